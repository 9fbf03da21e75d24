# One static library per source folder, made from every .cpp in it (game/main.cpp is the
# executable's own). Folders may add a CMakeLists.txt fragment named "folder.cmake" for extra
# dependencies; it sees the target name in KESTRAVA_TARGET.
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
  set(KESTRAVA_TARGET ${target})
  if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/folder.cmake)
    include(${CMAKE_SOURCE_DIR}/${folder}/folder.cmake)
  endif()
  set(KESTRAVA_LIBRARIES ${KESTRAVA_LIBRARIES} ${target} PARENT_SCOPE)
endfunction()

# The folder libraries call each other both ways (the console calls the runtime's bus, the
# runtime's bridge calls the console), so they are linked as one group.
# Programs export their symbols (-rdynamic): the crash report names the frames it walks.
function(kestrava_link_all target)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  if(NOT KESTRAVA_LIBRARIES)
    target_link_libraries(${target} PRIVATE Threads::Threads)
    return()
  endif()
  string(REPLACE ";" "," libs "${KESTRAVA_LIBRARIES}")
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${libs}>" Threads::Threads ${CMAKE_DL_LIBS})
  foreach(lib ${KESTRAVA_LIBRARIES})
    get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
    if(deps)
      target_link_libraries(${target} PRIVATE ${deps})
    endif()
  endforeach()
endfunction()
