// OpenGL 3.3 core entry points, looked up through SDL's GL procedure lookup once a context is
// current, and the context set-up that every OpenGL window of the host shares (the game
// window's output and the launcher window).
//
// The entry points live in one table, `g_gl`, rather than under their usual names: the
// program also links the system GL library (the launcher's cover textures), and the table
// keeps the two from meeting.
#pragma once

#include <GL/glcorearb.h>

struct SDL_Window;
typedef void* SDL_GLContext;

#define KESTRAVA_GL_PROCS(X)                                                \
    X(PFNGLGETSTRINGPROC, GetString)                                        \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                    \
    X(PFNGLGETERRORPROC, GetError)                                          \
    X(PFNGLFINISHPROC, Finish)                                              \
    X(PFNGLVIEWPORTPROC, Viewport)                                          \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                      \
    X(PFNGLCLEARPROC, Clear)                                                \
    X(PFNGLENABLEPROC, Enable)                                              \
    X(PFNGLDISABLEPROC, Disable)                                            \
    X(PFNGLBLENDFUNCPROC, BlendFunc)                                        \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                      \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                      \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                    \
    X(PFNGLGENTEXTURESPROC, GenTextures)                                    \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                              \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                                    \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                      \
    X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                \
    X(PFNGLGETTEXIMAGEPROC, GetTexImage)                                    \
    X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap)                              \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                      \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                      \
    X(PFNGLBUFFERDATAPROC, BufferData)                                      \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                            \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                      \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                            \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                    \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)            \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)          \
    X(PFNGLCREATESHADERPROC, CreateShader)                                  \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                  \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                    \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                          \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                  \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                  \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                    \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                  \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                        \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                      \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                      \
    X(PFNGLGETATTRIBLOCATIONPROC, GetAttribLocation)                        \
    X(PFNGLGETUNIFORMINDICESPROC, GetUniformIndices)                        \
    X(PFNGLGETACTIVEUNIFORMSIVPROC, GetActiveUniformsiv)                    \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                        \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                                        \
    X(PFNGLUNIFORM2FPROC, Uniform2f)                                        \
    X(PFNGLUNIFORM4FPROC, Uniform4f)                                        \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                          \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                            \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                      \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                            \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                  \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)

struct GlProcs {
#define KESTRAVA_GL_FIELD(type, name) type name;
    KESTRAVA_GL_PROCS(KESTRAVA_GL_FIELD)
#undef KESTRAVA_GL_FIELD
};

extern GlProcs g_gl;

// Fills `g_gl` for the current context. False (the table cleared) when an entry point is
// missing; `missing` then names it.
bool gl_loader_load(const char** missing);
// The current context's version as major * 10 + minor (33 for 3.3); 0 when unknown.
int gl_loader_context_version();

// Asks SDL for a double-buffered OpenGL 3.3 core-profile context on the next window made with
// the OpenGL window flag. Call before that window is created.
void gl_request_core_context();

enum GlContextResult {
    kGlContextOk = 0,
    kGlContextNone,        // SDL could not make a context for the window
    kGlContextTooOld,      // the context is below OpenGL 3.3
    kGlContextNoProcs,     // an entry point is missing
};
// Makes a context for the window, makes it current and loads the entry points. On success the
// context is stored in *context; on failure nothing is left behind and `why` (when given)
// holds a short reason for the message the caller prints.
// SDL_CreateWindow, with the X protocol errors of a GL driver that cannot serve an OpenGL
// window (it loads the driver and asks it for a context) counted: the window is then
// destroyed and null returned, with the reason in `why`, instead of the process ending.
SDL_Window* gl_create_window(const char* title, int x, int y, int w, int h, uint32_t flags, char* why, int why_size);
GlContextResult gl_create_context(SDL_Window* window, SDL_GLContext* context, char* why, int why_size);
