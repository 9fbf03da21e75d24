# The desktop host talks to SDL2 (window, renderer, audio, events, OpenGL contexts; the GL
# entry points come through SDL's lookup). Shader presets decode their PNG look-up textures
# with stb_image (libstb holds the code). The built-in launcher window draws with Dear ImGui
# (libimgui holds its SDL2 and OpenGL3 back ends).
if(NOT TARGET PkgConfig::KESTRAVA_SDL2)
  pkg_check_modules(KESTRAVA_SDL2 REQUIRED IMPORTED_TARGET sdl2)
endif()
pkg_check_modules(KESTRAVA_STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(KESTRAVA_HOST_IMGUI REQUIRED IMPORTED_TARGET imgui)
target_link_libraries(${KESTRAVA_TARGET} PUBLIC PkgConfig::KESTRAVA_SDL2 PkgConfig::KESTRAVA_STB
                      PkgConfig::KESTRAVA_HOST_IMGUI)
