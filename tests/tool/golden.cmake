# cmake -DEXPECTED=FILE -DSTATUS=N -P golden.cmake -- COMMAND...: passes when
# COMMAND exits with N and prints exactly the contents of FILE (line endings
# aside: Windows programs write CRLF). -DANY_OUTPUT=1 checks the status alone.
include("${CMAKE_CURRENT_LIST_DIR}/command_after_dashes.cmake")
execute_process(COMMAND ${cmd} RESULT_VARIABLE rc OUTPUT_VARIABLE got)
string(REPLACE "\r\n" "\n" got "${got}")
file(READ "${EXPECTED}" want)
if(NOT ANY_OUTPUT AND NOT got STREQUAL want)
    message(FATAL_ERROR "output differs from ${EXPECTED}:\n--- got\n${got}--- expected\n${want}")
endif()
if(NOT rc STREQUAL "${STATUS}")
    message(FATAL_ERROR "exit status ${rc}, expected ${STATUS}")
endif()
