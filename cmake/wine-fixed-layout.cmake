# Test programs under Wine run with the address-space layout fixed
# (`setarch -R`), which every process they start inherits. With Linux's
# randomisation, the heap of Wine's loader now and then starts where Windows'
# shared user data page must go (0x7ffe0000), and the program ends before it
# runs: "failed to map the shared user data", exit status 1, nothing else
# printed. Here that was about one start in a few thousand, in test runs that
# start Wine programs by the thousand.
#
# Sets PCBTRANS_FIXED_LAYOUT to the command prefix (empty where the layout
# cannot be fixed, e.g. where personality() is refused) and puts it before
# CMAKE_CROSSCOMPILING_EMULATOR for the targets and tests defined after this.
set(PCBTRANS_FIXED_LAYOUT)
if(CMAKE_CROSSCOMPILING_EMULATOR AND CMAKE_HOST_SYSTEM_NAME STREQUAL "Linux")
    find_program(PCBTRANS_SETARCH setarch)
    if(PCBTRANS_SETARCH)
        set(_fixed "${PCBTRANS_SETARCH}" "${CMAKE_HOST_SYSTEM_PROCESSOR}" -R)
        execute_process(COMMAND ${_fixed} true RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
        if(_rc EQUAL 0)
            set(PCBTRANS_FIXED_LAYOUT ${_fixed})
            set(CMAKE_CROSSCOMPILING_EMULATOR ${_fixed} ${CMAKE_CROSSCOMPILING_EMULATOR})
        endif()
    endif()
    if(NOT PCBTRANS_FIXED_LAYOUT)
        message(WARNING "setarch -R does not work here: now and then a Wine start of a test program fails")
    endif()
endif()
