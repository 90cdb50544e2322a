# The NuGet package as a .NET team meets it, under Mono: installed from a
# local folder, a host compiled against its lib/ alone, run with the native
# libraries of its runtimes/linux-x64/native. With WIN_X64 set (the package
# scripts/package.sh makes), its runtimes/win-x64/native too: the MinGW
# build's DLLs, each with every DLL it imports beside it or Windows' own.
#   cmake -DNUPKG=... -DNUGET=... -DMCS=... -DMONO=... -DTEST=PcbtransTest.cs -DEXAMPLES=<examples/> -DWORK=...
#         [-DWIN_X64=1 -DPE_OBJDUMP=x86_64-w64-mingw32-objdump] -P nuget.cmake
cmake_minimum_required(VERSION 3.21)
file(REAL_PATH "${NUPKG}" NUPKG)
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
if(WIN_X64)
    file(GLOB dlls RELATIVE "${package}/runtimes/win-x64/native" "${package}/runtimes/win-x64/native/*.dll")
    foreach(want pcbtrans_c.dll pcbtrans.dll jotbook.dll)
        if(NOT want IN_LIST dlls)
            message(FATAL_ERROR "the package's runtimes/win-x64/native lacks ${want}: ${dlls}")
        endif()
    endforeach()
    include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/binary-checks.cmake")
    pcbtrans_check_dll_imports("${PE_OBJDUMP}" "${package}/runtimes/win-x64/native" "runtimes/win-x64/native")
    message(STATUS "runtimes/win-x64/native: ${dlls}, each with all it imports")
endif()
file(READ "${package}/lib/net462/Pcbtrans.xml" docs)
if(NOT docs MATCHES "M:Pcbtrans.Translator.Defect")
    message(FATAL_ERROR "the package's XML docs lack Translator.Defect")
endif()
run("${MCS}" -nologo -warnaserror "-r:${package}/lib/net462/Pcbtrans.dll" "-out:${WORK}/host/PcbtransTest.exe" "${TEST}")
file(COPY "${package}/lib/net462/Pcbtrans.dll" DESTINATION "${WORK}/host")
run(${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${package}/runtimes/linux-x64/native" "${MONO}"
    "${WORK}/host/PcbtransTest.exe")
run("${MONO}" "${WORK}/host/PcbtransTest.exe" packaged 1.0.0)
# The C# sample of the package, against the package alone.
run("${MCS}" -nologo -warnaserror "-r:${package}/lib/net462/Pcbtrans.dll" "-out:${WORK}/host/Sample.exe"
    "${EXAMPLES}/csharp/Program.cs")
file(WRITE "${WORK}/names.json" "{\"12\": {\"en\": \"SolderBridge\", \"cn\": \"连锡\"}}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${package}/runtimes/linux-x64/native" "${MONO}"
    "${WORK}/host/Sample.exe" "${WORK}/names.json" 12 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out
    WORKING_DIRECTORY "${WORK}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "defect 12: SolderBridge / 连锡")
    message(FATAL_ERROR "the C# sample: exit ${rc}:\n${out}")
endif()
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
