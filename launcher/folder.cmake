# Key names come from SDL2; cover images are decoded by stb_image (libstb holds the code) and
# uploaded through OpenGL.
pkg_check_modules(KESTRAVA_LAUNCHER_DEPS REQUIRED IMPORTED_TARGET sdl2 stb gl)
target_link_libraries(${KESTRAVA_TARGET} PUBLIC PkgConfig::KESTRAVA_LAUNCHER_DEPS)
