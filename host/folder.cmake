# The desktop host talks to SDL2 (window, renderer, audio, events, OpenGL contexts; the GL
# entry points come through SDL's lookup). Shader presets decode their PNG look-up textures
# with stb_image (libstb holds the code).
if(NOT TARGET PkgConfig::KESTRAVA_SDL2)
  pkg_check_modules(KESTRAVA_SDL2 REQUIRED IMPORTED_TARGET sdl2)
endif()
pkg_check_modules(KESTRAVA_STB REQUIRED IMPORTED_TARGET stb)
target_link_libraries(${KESTRAVA_TARGET} PUBLIC PkgConfig::KESTRAVA_SDL2 PkgConfig::KESTRAVA_STB)
