# The desktop host talks to SDL2 (window, renderer, audio, events).
pkg_check_modules(KESTRAVA_SDL2 REQUIRED IMPORTED_TARGET sdl2)
target_link_libraries(${KESTRAVA_TARGET} PUBLIC PkgConfig::KESTRAVA_SDL2)
