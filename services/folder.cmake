# The crash report names the SDL version and drivers in use.
if(NOT TARGET PkgConfig::KESTRAVA_SDL2)
  pkg_check_modules(KESTRAVA_SDL2 REQUIRED IMPORTED_TARGET sdl2)
endif()
target_link_libraries(${KESTRAVA_TARGET} PUBLIC PkgConfig::KESTRAVA_SDL2)
