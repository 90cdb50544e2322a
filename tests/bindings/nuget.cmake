# The NuGet package as a .NET team meets it, under Mono: installed from a
# local folder, a host compiled against its lib/ alone, run with the native
# libraries of its runtimes/linux-x64/native.
#   cmake -DNUPKG=... -DNUGET=... -DMCS=... -DMONO=... -DTEST=PcbtransTest.cs -DWORK=... -P nuget.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/feed" "${WORK}/home" "${WORK}/host")
file(COPY "${NUPKG}" DESTINATION "${WORK}/feed")
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        list(JOIN ARGN " " cmd)
        message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}")
    endif()
endfunction()
run(${CMAKE_COMMAND} -E env "HOME=${WORK}/home" "${NUGET}" install Pcbtrans -Source "${WORK}/feed"
    -OutputDirectory "${WORK}/packages" -NonInteractive)
file(GLOB package "${WORK}/packages/Pcbtrans.*")
foreach(file lib/net462/Pcbtrans.dll lib/net462/Pcbtrans.xml build/Pcbtrans.targets buildTransitive/Pcbtrans.targets
        runtimes/linux-x64/native/libpcbtrans_c.so runtimes/linux-x64/native/libpcbtrans.so.1
        runtimes/linux-x64/native/libjotbook.so.1)
    if(NOT EXISTS "${package}/${file}")
        message(FATAL_ERROR "the installed package lacks ${file}")
    endif()
endforeach()
file(READ "${package}/lib/net462/Pcbtrans.xml" docs)
if(NOT docs MATCHES "M:Pcbtrans.Translator.Defect")
    message(FATAL_ERROR "the package's XML docs lack Translator.Defect")
endif()
run("${MCS}" -nologo -warnaserror "-r:${package}/lib/net462/Pcbtrans.dll" "-out:${WORK}/host/PcbtransTest.exe" "${TEST}")
file(COPY "${package}/lib/net462/Pcbtrans.dll" DESTINATION "${WORK}/host")
run(${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${package}/runtimes/linux-x64/native" "${MONO}"
    "${WORK}/host/PcbtransTest.exe")
run("${MONO}" "${WORK}/host/PcbtransTest.exe" packaged 1.0.0)
# What a feed and Visual Studio show of it, and the licences inside.
file(MAKE_DIRECTORY "${WORK}/unpacked")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${NUPKG}" WORKING_DIRECTORY "${WORK}/unpacked")
file(READ "${WORK}/unpacked/Pcbtrans.nuspec" nuspec)
foreach(want "<license type=\"expression\">MIT</license>" "<readme>README.md</readme>"
        "<authors>the pcbtrans authors</authors>" "<copyright>Copyright (c) 2026 the pcbtrans authors</copyright>"
        "<group targetFramework=\".NETFramework4.6.2\" />" "<group targetFramework=\"net6.0\" />" "<tags>aoi pcb")
    string(FIND "${nuspec}" "${want}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the package's nuspec lacks ${want}:\n${nuspec}")
    endif()
endforeach()
foreach(file README.md licenses/pcbtrans.txt)
    if(NOT EXISTS "${package}/${file}")
        message(FATAL_ERROR "the installed package lacks ${file}")
    endif()
endforeach()
message(STATUS "the NuGet package: installed from a folder, a host built against lib/net462, run on runtimes/linux-x64; strong-named and versioned, its metadata and licences")
