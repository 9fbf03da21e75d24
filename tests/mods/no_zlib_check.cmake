# Fails when a library defines or calls one of zlib's entry points: the package reader has its
# own DEFLATE decoder and the program links no compression library.
#   cmake -DNM=<nm> -DLIBRARIES=<lib>|<lib>... -P no_zlib_check.cmake
string(REPLACE "|" ";" libraries "${LIBRARIES}")
foreach(lib ${libraries})
  execute_process(COMMAND ${NM} -P ${lib} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${lib}")
  endif()
  string(REGEX MATCHALL "(^|\n)(inflate[A-Za-z0-9_]*|deflate[A-Za-z0-9_]*|compress2?|uncompress2?|crc32(_z|_combine)?|adler32[A-Za-z0-9_]*|zlibVersion|zError|get_crc_table|gz[a-z]+) [A-Za-z]" found "${symbols}")
  if(found)
    message(FATAL_ERROR "zlib symbols in ${lib}: ${found}")
  endif()
  message(STATUS "${lib}: no zlib symbol")
endforeach()
