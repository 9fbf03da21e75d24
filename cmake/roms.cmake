# Test and demo ROMs: 65816 assembly built with ca65/ld65, then the header checksum written
# by the project's own snes_romfix tool.
#   add_snes_rom(NAME name SOURCES a.s [b.s] [MAP lorom|hirom] [CONFIG file.cfg] [DEPENDS files])
# makes ${KESTRAVA_ROM_OUTPUT_DIR}/name.sfc and a target rom_name; all ROMs hang off the
# target "roms". DEPENDS names generated files the sources take in (.incbin finds them in
# ${KESTRAVA_CX4_OUTPUT_DIR}).
find_program(CA65 ca65 REQUIRED)
find_program(LD65 ld65 REQUIRED)
set(KESTRAVA_ROM_OUTPUT_DIR ${CMAKE_BINARY_DIR}/roms)
set(KESTRAVA_ROM_INCLUDE ${CMAKE_SOURCE_DIR}/tools/roms/include)
set(KESTRAVA_CX4_OUTPUT_DIR ${CMAKE_BINARY_DIR}/roms/cx4)
add_custom_target(roms ALL)

function(add_snes_rom)
  cmake_parse_arguments(ROM "" "NAME;MAP;CONFIG" "SOURCES;DEPENDS" ${ARGN})
  if(NOT ROM_MAP)
    set(ROM_MAP lorom)
  endif()
  if(NOT ROM_CONFIG)
    set(ROM_CONFIG ${CMAKE_SOURCE_DIR}/tools/roms/${ROM_MAP}.cfg)
  endif()
  set(objdir ${CMAKE_BINARY_DIR}/roms/obj/${ROM_NAME})
  set(objects "")
  foreach(src ${ROM_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(base ${src} NAME_WE)
    set(obj ${objdir}/${base}.o)
    file(GLOB incs CONFIGURE_DEPENDS ${KESTRAVA_ROM_INCLUDE}/*.inc)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${objdir}
      COMMAND ${CA65} --cpu 65816 -I ${KESTRAVA_ROM_INCLUDE} -I ${CMAKE_CURRENT_SOURCE_DIR}
              --bin-include-dir ${KESTRAVA_CX4_OUTPUT_DIR} -D ROM_MAP_${ROM_MAP}=1 -o ${obj} ${abs}
      DEPENDS ${abs} ${incs} ${ROM_DEPENDS}
      COMMENT "ca65 ${src}" VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(out ${KESTRAVA_ROM_OUTPUT_DIR}/${ROM_NAME}.sfc)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTRAVA_ROM_OUTPUT_DIR}
    COMMAND ${LD65} -C ${ROM_CONFIG} -o ${out} ${objects}
    COMMAND snes_romfix ${out} ${ROM_MAP}
    DEPENDS ${objects} ${ROM_CONFIG} snes_romfix
    COMMENT "ld65 ${ROM_NAME}.sfc" VERBATIM)
  add_custom_target(rom_${ROM_NAME} DEPENDS ${out})
  add_dependencies(roms rom_${ROM_NAME})
endfunction()
