# Key names come from SDL2; cover images are decoded by stb_image (libstb holds the code) and
# uploaded through OpenGL; the pages draw with Debian's Dear ImGui 1.86 (libimgui, which also
# holds its SDL2 and OpenGL3 back ends for whoever embeds the pages in a window).
pkg_check_modules(KESTRAVA_LAUNCHER_DEPS REQUIRED IMPORTED_TARGET sdl2 stb gl imgui)
target_link_libraries(${KESTRAVA_TARGET} PUBLIC PkgConfig::KESTRAVA_LAUNCHER_DEPS)
