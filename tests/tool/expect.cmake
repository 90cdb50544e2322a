# cmake -DREGEX_FILE=FILE -DSTATUS=N -P expect.cmake -- COMMAND...: passes when
# COMMAND exits with N and its output (standard output and error together)
# matches the regular expression in FILE (empty: any output). One start of
# the program checks both, which under Wine is most of a test's time.
include("${CMAKE_CURRENT_LIST_DIR}/command_after_dashes.cmake")
execute_process(COMMAND ${cmd} RESULT_VARIABLE rc OUTPUT_VARIABLE got ERROR_VARIABLE got)
file(READ "${REGEX_FILE}" regex)
if(NOT regex STREQUAL "" AND NOT got MATCHES "${regex}")
    message(FATAL_ERROR "output does not match ${regex} (exit status ${rc}):\n${got}")
endif()
if(NOT rc STREQUAL "${STATUS}")
    message(FATAL_ERROR "exit status ${rc}, expected ${STATUS}; output:\n${got}")
endif()
