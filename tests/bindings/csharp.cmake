# Compiles the C# binding with its test under Mono and runs it against the
# library in LIBRARY_DIR:
#   cmake -DMCS=... -DMONO=... -DSOURCES=a.cs;b.cs -DLIBRARY_DIR=... -DWORK=... -P csharp.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${MCS}" -nologo -warnaserror -out:${WORK}/PcbtransTest.exe ${SOURCES}
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "mcs failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${LIBRARY_DIR}" "${MONO}" "${WORK}/PcbtransTest.exe"
    WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the C# host failed (${rc})")
endif()
