# Compiles the C# binding with its test under Mono and runs it against the
# library in LIBRARY_DIR:
#   cmake -DMCS=... -DMONO=... -DSOURCES=a.cs;b.cs -DLIBRARY_DIR=... -DWORK=... -P csharp.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
# The binding alone, as the NuGet package ships it: every public member
# documented (CS1591 is an error).
list(GET SOURCES 0 binding)
execute_process(COMMAND "${MCS}" -nologo -target:library -warnaserror -warnaserror:1591
    -doc:${WORK}/Pcbtrans.xml -out:${WORK}/Pcbtrans.dll "${binding}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "mcs failed on the binding alone, with its documentation")
endif()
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
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH "${MONO}" "${WORK}/PcbtransTest.exe"
    without-library WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "without its library, the C# host did not say what to ship (${rc})")
endif()
