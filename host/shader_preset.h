// Shader presets: a key = value text file that chains 1 to 20 GLSL passes, each rendering into
// a framebuffer of its own at a size set by scale rules, with look-up textures (PNG), named
// float parameters and a ring of previous frames. The last pass draws into the OpenGL
// output's letterbox rectangle. A path ending in ".glsl" is a one-pass preset of that file.
//
// Every source file holds both stages: it is compiled once with VERTEX and once with FRAGMENT
// defined (and PARAMETER_UNIFORM, so parameters arrive as uniforms).
//
// Pass records: entry 0 stands for the incoming frame, entries 1..pass_count are the passes
// ("shader0" of the file is entry 1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/gl_output.h"

constexpr int kShaderPassLimit = 20;
constexpr int kShaderLutLimit = 10;
constexpr int kShaderHistorySlots = 8;     // ring size; up to 7 previous frames are kept
constexpr int kShaderPrevSets = 7;         // "Prev", "Prev1" .. "Prev6"
constexpr int kShaderIncludeDepth = 16;    // "#include" nesting beyond this fails the source
constexpr int kShaderLogChars = 256;       // compile and link logs are cut here

enum ShaderScaleType : uint8_t { kScaleUnset = 0, kScaleSource = 1, kScaleViewport = 2, kScaleAbsolute = 3 };
enum ShaderStage { kShaderVertex, kShaderFragment };

// The locations looked up for a prefix P: P "Texture" (sampler), P "InputSize" and
// P "TextureSize" (vec2), and the attribute P "TexCoord". -1 where the program has none.
struct ShaderInputSet {
    int texture, input_size, texture_size, tex_coord;
};

struct ShaderPass {
    std::string shader_path;
    uint8_t scale_type_x, scale_type_y;
    uint8_t float_framebuffer, srgb_framebuffer, mipmap_input;
    float scale_x, scale_y;
    uint32_t wrap_mode;
    int frame_count_mod;
    uint32_t program, framebuffer;
    uint32_t filter;               // 0 unset, GL_NEAREST or GL_LINEAR
    uint32_t texture;
    uint16_t out_width, out_height;
    uint32_t texture_format;       // internal format of the output storage (0: none yet)
    uint16_t storage_width, storage_height;
    ShaderInputSet own;
    int output_size, frame_count, frame_direction, lut_tex_coord, vertex_coord, mvp;
    uint32_t frame_count_type, frame_direction_type;   // GL type of those uniforms
    ShaderInputSet orig;
    ShaderInputSet prev[kShaderPrevSets];
    ShaderInputSet pass[kShaderPassLimit];
    ShaderInputSet pass_prev[kShaderPassLimit];
    int lut[kShaderLutLimit];
};

struct ShaderParam {
    std::string name;
    uint8_t set_by_preset;
    float value, minimum, maximum;
    int location[kShaderPassLimit + 1];   // per pass record
};

struct ShaderLut {
    std::string name, path;
    uint32_t filter;
    uint32_t texture;
    uint32_t wrap_mode;
    uint8_t mipmap;
};

struct ShaderPreset {
    int pass_count;
    std::vector<ShaderPass> passes;   // pass_count + 1 records
    std::vector<ShaderParam> params;
    std::vector<ShaderLut> luts;
    uint32_t vertex_buffer;
    uint32_t vertex_array;            // a core context draws only with a vertex array bound
    uint32_t frame_counter;
    uint32_t history_depth;
    GlTexture history[kShaderHistorySlots];
    std::string path;                 // the file the preset was read from
    int max_texture_units;
};

// Parses, compiles, links and loads the look-up textures. Null on failure (the reason was
// printed on standard error), with nothing left behind. Needs a current OpenGL context.
ShaderPreset* shader_preset_load(const char* path);
void shader_preset_free(ShaderPreset* preset);
// Renders the chain into the rectangle (GL window coordinates, origin bottom-left) of the
// framebuffer bound now. With a history ring, the frame texture record is swapped with a ring
// slot, so the next frame is uploaded into a recycled texture.
void shader_preset_render(ShaderPreset* preset, GlTexture* frame, int x, int y, int width, int height);

// The pieces, for the loader and for tests.
bool shader_preset_parse(ShaderPreset* preset, const char* path);
// Appends the source at `path` to `out`, following "#include" and taking "#pragma parameter"
// lines into the preset (which may be null). False when the include nesting runs too deep.
bool shader_preset_read_source(ShaderPreset* preset, const char* path, std::string* out, int depth = 0);
bool shader_preset_compile_stage(ShaderPass* pass, ShaderStage stage, const char* source, int length);
void shader_preset_alloc_passes(ShaderPreset* preset, int count);
ShaderParam* shader_preset_find_param(ShaderPreset* preset, const char* name);
void shader_preset_lookup_uniforms(ShaderPreset* preset);
uint32_t shader_preset_parse_wrap_mode(const char* word);
void shader_preset_texture_uniforms(uint32_t program, const char* prefix, int index, ShaderInputSet* out);
