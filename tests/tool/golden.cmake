# cmake -DEXPECTED=FILE -DSTATUS=N -P golden.cmake -- COMMAND...: passes when
# COMMAND exits with N and prints exactly the contents of FILE (line endings
# aside: Windows programs write CRLF). -DANY_OUTPUT=1 checks the status alone.
# -DUI=en|zh runs it for a user whose language that is (on POSIX through the
# locale variables, under Wine through the launcher's WINE_LANG).
include("${CMAKE_CURRENT_LIST_DIR}/command_after_dashes.cmake")
if(UI STREQUAL "zh")
    set(ENV{LC_MESSAGES} zh_CN.UTF-8)
    set(ENV{WINE_LANG} zh_CN.UTF-8)
elseif(UI STREQUAL "en")
    set(ENV{LC_MESSAGES} C.UTF-8)
    set(ENV{WINE_LANG} C.UTF-8)
endif()
if(UI)
    unset(ENV{LANGUAGE})
    unset(ENV{LC_ALL})
endif()
execute_process(COMMAND ${cmd} RESULT_VARIABLE rc OUTPUT_VARIABLE got)
string(REPLACE "\r\n" "\n" got "${got}")
# The folder the command ran in, as "<here>" (also as Wine names it).
string(REPLACE "/" "\\" _windows "Z:${CMAKE_CURRENT_SOURCE_DIR}")
string(REPLACE "${_windows}" "<here>" got "${got}")
string(REPLACE "${CMAKE_CURRENT_SOURCE_DIR}" "<here>" got "${got}")
# PCBTRANS_UPDATE_GOLDEN=1 writes what the program printed as the expected
# text, for a change of wording; review the difference before committing it.
if(DEFINED ENV{PCBTRANS_UPDATE_GOLDEN} AND NOT ANY_OUTPUT)
    file(WRITE "${EXPECTED}" "${got}")
endif()
file(READ "${EXPECTED}" want)
if(NOT ANY_OUTPUT AND NOT got STREQUAL want)
    message(FATAL_ERROR "output differs from ${EXPECTED}:\n--- got\n${got}--- expected\n${want}")
endif()
if(NOT rc STREQUAL "${STATUS}")
    message(FATAL_ERROR "exit status ${rc}, expected ${STATUS}")
endif()
