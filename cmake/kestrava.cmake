# One static library per source folder, made from every .cpp in it (game/main.cpp is the
# executable's own). Folders may add a CMakeLists.txt fragment named "folder.cmake" for extra
# dependencies; it sees the target name in KESTRAVA_TARGET. Each library links PUBLIC the
# folders below it (cmake/layers.cmake), so a program links the top one and gets them in order.
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

set(KESTRAVA_LIBRARIES "")

function(kestrava_folder_library folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
  list(FILTER sources EXCLUDE REGEX "/game/main\\.cpp$")
  if(NOT sources)
    return()
  endif()
  set(target kestrava_${folder})
  add_library(${target} STATIC ${sources})
  target_link_libraries(${target} PUBLIC Threads::Threads)
  foreach(below ${KESTRAVA_LAYERS_${folder}})
    if(TARGET kestrava_${below})
      target_link_libraries(${target} PUBLIC kestrava_${below})
    endif()
  endforeach()
  set(KESTRAVA_TARGET ${target})
  if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/folder.cmake)
    include(${CMAKE_SOURCE_DIR}/${folder}/folder.cmake)
  endif()
  set(KESTRAVA_LIBRARIES ${KESTRAVA_LIBRARIES} ${target} PARENT_SCOPE)
endfunction()

# A program links the top folder; the layers below come with it, in order. Programs export
# none of their symbols: with link-time optimisation an exported global is reached through the
# GOT, a load more at every access. The crash report names the program's frames from the
# symbol table of its file instead.
function(kestrava_link_all target)
  kestrava_link_folder(${target} host)
endfunction()

# A program that needs only one folder and the layers below it (a folder's own test program).
function(kestrava_link_folder target folder)
  target_link_libraries(${target} PRIVATE kestrava_${folder} Threads::Threads ${CMAKE_DL_LIBS})
endfunction()
