// One OpenGL 3.3 core context on SDL's offscreen video driver (Mesa, no display needed) for
// the whole test program, made on first use and kept: the driver stays loaded until the
// program ends.
#pragma once

// True when the context exists and is current on the calling thread.
bool launcher_gl_context();
