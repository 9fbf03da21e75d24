# Runs one test program whole, as one process, in its working directory, and fails when the
# program fails or when it leaves a crash report or a crash dump there: the exit report of a
# process that recorded a fatal error (or crashed) is kept under a time-stamped name, so a
# test that leaves such state behind shows here even when every test passed.
#   cmake -DPROGRAM=<test program> -P whole_program.cmake   (from the working directory)
if(NOT PROGRAM)
  message(FATAL_ERROR "whole_program.cmake needs -DPROGRAM=<test program>")
endif()
set(crash_patterns crash_report_*.json crash_minidump_*.dmp)
file(GLOB before ${crash_patterns})
execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE result)
file(GLOB after ${crash_patterns})
if(before)
  list(REMOVE_ITEM after ${before})
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed: ${result}")
endif()
if(after)
  list(JOIN after "\n  " left)
  message(FATAL_ERROR "${PROGRAM} passed but left a crash report behind:\n  ${left}")
endif()
