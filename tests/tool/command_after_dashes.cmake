# Sets `cmd` to the arguments after "--" of this cmake -P run: the command
# that the including script runs.
math(EXPR _last "${CMAKE_ARGC} - 1")
set(cmd)
set(_seen_dashes FALSE)
foreach(_i RANGE 1 ${_last})
    if(_seen_dashes)
        list(APPEND cmd "${CMAKE_ARGV${_i}}")
    elseif("${CMAKE_ARGV${_i}}" STREQUAL "--")
        set(_seen_dashes TRUE)
    endif()
endforeach()
