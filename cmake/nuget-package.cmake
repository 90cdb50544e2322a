# Makes the NuGet package Pcbtrans.VERSION.nupkg from a Runtime install of
# each build: the managed Pcbtrans.dll with its XML docs (compiled by mcs
# against Mono's 4.x mscorlib, as a .NET Framework 4 assembly, which .NET
# Framework 4.6.2 and .NET 6 and later load), the native libraries of each
# build under runtimes/RID/native, and build/Pcbtrans.targets. The package
# hosts take holds linux-x64 (the Linux build) and win-x64 (the MinGW build:
# a plain C interface, and every DLL it needs beside it); scripts/package.sh
# makes it.
# nuget pack dates its entries now: the package is written again with the
# commit's time on every entry, in a fixed order, so that two builds of one
# commit give the same bytes and the install and the zip hold the same file.
#   -DMCS -DNUGET -DSOURCE=<project> -DRIDS=linux-x64;win-x64 -DBUILD_DIRS=<one per RID>
#   -DVERSION -DOUT=<folder> -DSOURCE_DATE=<seconds since 1970>
set(stage "${OUT}/nuget-stage")
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}/lib/net462" "${stage}/build")
set(PROJECT_VERSION "${VERSION}")
configure_file("${SOURCE}/bindings/csharp/AssemblyInfo.cs.in" "${stage}/AssemblyInfo.cs" @ONLY)
# Strong-named with the key in the repository, as open-source .NET libraries
# are: a name that says who made it, not a secret.
execute_process(COMMAND "${MCS}" -nologo -target:library -optimize+ -warnaserror -warnaserror:1591
    "-keyfile:${SOURCE}/bindings/csharp/Pcbtrans.snk"
    "-doc:${stage}/lib/net462/Pcbtrans.xml" "-out:${stage}/lib/net462/Pcbtrans.dll"
    "${SOURCE}/bindings/csharp/Pcbtrans.cs" "${stage}/AssemblyInfo.cs" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "mcs failed on Pcbtrans.cs")
endif()
set(file_entries "")
foreach(RID BUILD_DIR IN ZIP_LISTS RIDS BUILD_DIRS)
    set(installed "${stage}/installed-${RID}")
    execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${installed}" --component Runtime
        OUTPUT_QUIET RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "the Runtime install of ${BUILD_DIR} for the NuGet package failed")
    endif()
    file(MAKE_DIRECTORY "${stage}/runtimes/${RID}/native")
    if(RID STREQUAL "win-x64")
        file(GLOB natives "${installed}/bin/*.dll")
    else()
        file(GLOB natives "${installed}/lib/libpcbtrans_c.so.1" "${installed}/lib/libpcbtrans.so.1"
            "${installed}/lib/libjotbook.so.1")
    endif()
    if(NOT natives)
        message(FATAL_ERROR "no native libraries in the install of ${BUILD_DIR}")
    endif()
    foreach(native IN LISTS natives)
        get_filename_component(name "${native}" NAME)
        if(name STREQUAL "libpcbtrans_c.so.1")
            set(name libpcbtrans_c.so)  # the name [DllImport("pcbtrans_c")] looks for on Linux
        endif()
        file(REAL_PATH "${native}" real)
        file(COPY_FILE "${real}" "${stage}/runtimes/${RID}/native/${name}")
    endforeach()
    # The licence texts of the package: the project's and those of what its
    # native libraries carry.
    file(GLOB licenses "${installed}/share/pcbtrans/licenses/*.txt")
    file(COPY ${licenses} DESTINATION "${stage}/licenses")
    string(APPEND file_entries
        "    <file src=\"runtimes/${RID}/native/*\" target=\"runtimes/${RID}/native\" />\n")
endforeach()
list(JOIN RIDS ", " PCBTRANS_NUGET_RIDS)
set(PCBTRANS_NUGET_NATIVE_FILES "${file_entries}")
file(COPY_FILE "${SOURCE}/bindings/csharp/Pcbtrans.targets" "${stage}/build/Pcbtrans.targets")
file(COPY_FILE "${SOURCE}/bindings/csharp/README.md" "${stage}/README.md")
set(PCBTRANS_NUGET_RID "${RID}")
configure_file("${SOURCE}/bindings/csharp/Pcbtrans.package.xml.in" "${stage}/Pcbtrans.nuspec" @ONLY)
file(MAKE_DIRECTORY "${OUT}" "${stage}/home")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "HOME=${stage}/home" "${NUGET}" pack "${stage}/Pcbtrans.nuspec"
        -BasePath "${stage}" -OutputDirectory "${OUT}" -NoPackageAnalysis -NonInteractive
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
set(nupkg "${OUT}/Pcbtrans.${VERSION}.nupkg")
if(NOT rc EQUAL 0 OR NOT EXISTS "${nupkg}")
    message(FATAL_ERROR "nuget pack failed:\n${out}")
endif()
file(MAKE_DIRECTORY "${stage}/packed")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${nupkg}" WORKING_DIRECTORY "${stage}/packed" RESULT_VARIABLE rc)
# The elements Debian's nuget (2.8) cannot pack but feeds and Visual Studio
# read: the licence as an SPDX expression (licenseUrl then points where
# NuGet's own pack points it) and the readme; and net6.0, which it takes for
# a .NET Framework version.
file(READ "${stage}/packed/Pcbtrans.nuspec" nuspec)
string(REPLACE "targetFramework=\".NETFramework6.0\"" "targetFramework=\"net6.0\"" nuspec "${nuspec}")
string(REGEX REPLACE "<licenseUrl>[^<]*</licenseUrl>"
    "<license type=\"expression\">MIT</license>\n    <licenseUrl>https://aka.ms/deprecateLicenseUrl</licenseUrl>\n    <readme>README.md</readme>"
    nuspec "${nuspec}")
if(NOT nuspec MATCHES "<license type=\"expression\">MIT</license>")
    message(FATAL_ERROR "the packed nuspec has no licenseUrl to put the licence beside:\n${nuspec}")
endif()
file(WRITE "${stage}/packed/Pcbtrans.nuspec" "${nuspec}")
file(GLOB_RECURSE entries RELATIVE "${stage}/packed" "${stage}/packed/*")
list(SORT entries)
execute_process(COMMAND ${CMAKE_COMMAND} -E env "SOURCE_DATE_EPOCH=${SOURCE_DATE}"
        ${CMAKE_COMMAND} -E tar cf "${nupkg}" --format=zip -- ${entries}
    WORKING_DIRECTORY "${stage}/packed" RESULT_VARIABLE rc2)
if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0)
    message(FATAL_ERROR "writing ${nupkg} again with fixed dates failed")
endif()
file(REMOVE_RECURSE "${stage}")
