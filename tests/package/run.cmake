# A host team's view of the package. In a fresh folder outside the source and
# build trees: get the package (Linux: `cmake --install`; Windows: the zip
# from cpack, unpacked), configure, build and run a separate host project
# against it alone, then make sure that hosts which could not catch the
# library's exceptions, or would crash in its C++ runtime, fail to build.
#
#   -DMODE=linux|mingw|msvc -DBUILD_DIR=... -DSOURCE_DIR=<this folder> -DGENERATOR=...
#   linux: -DCXX_FLAGS= -DEXE_LINKER_FLAGS= (a sanitizer build's flags)
#   mingw: -DWINE=<wine program> [-DFIXED_LAYOUT=<setarch ... -R, which Wine runs under>]
#   msvc:  the same, and -DSYSROOT=<the stand-in MSVC toolchain>
string(RANDOM LENGTH 8 tag)
if(DEFINED ENV{TMPDIR})
    set(work "$ENV{TMPDIR}/pcbtrans-host-${tag}")
else()
    set(work "/tmp/pcbtrans-host-${tag}")
endif()
file(MAKE_DIRECTORY "${work}")
file(COPY "${SOURCE_DIR}/CMakeLists.txt" "${SOURCE_DIR}/host.cpp" DESTINATION "${work}/src")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        list(JOIN ARGN " " cmd)
        message(FATAL_ERROR "failed (${rc}): ${cmd}")
    endif()
endfunction()

# must_fail(TEXT ARGS...): the command fails and its output holds TEXT.
function(must_fail text)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    list(JOIN ARGN " " cmd)
    if(rc EQUAL 0)
        message(FATAL_ERROR "should have failed: ${cmd}")
    endif()
    string(REGEX REPLACE "[ \n]+" " " flat "${out}")  # CMake wraps its messages
    string(FIND "${flat}" "${text}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "failed without saying \"${text}\": ${cmd}\n${out}")
    endif()
    message(STATUS "refused as it should be: ${text}")
endfunction()

# Unpacked where an integrator might: under a name with a space and Chinese.
set(unpacked "${work}/第三方 libs")
if(MODE MATCHES "mingw|msvc")
    run(cpack -G ZIP --config "${BUILD_DIR}/CPackConfig.cmake" -B "${work}/cpack")
    if(MODE STREQUAL "msvc")
        set(name pcbtrans-*-win64-msvc)
    else()
        set(name pcbtrans-*-win64)
    endif()
    file(GLOB zip "${work}/cpack/${name}.zip")
    file(MAKE_DIRECTORY "${unpacked}")
    run(${CMAKE_COMMAND} -E tar xf "${zip}" WORKING_DIRECTORY "${unpacked}")
    # One folder, named as the zip, holds everything.
    file(GLOB top RELATIVE "${unpacked}" "${unpacked}/*")
    string(REGEX REPLACE "\\.zip$" "" zip_name "${zip}")
    get_filename_component(zip_name "${zip_name}" NAME)
    if(NOT top STREQUAL zip_name)
        message(FATAL_ERROR "the zip should unpack to one folder ${zip_name}, not: ${top}")
    endif()
    set(root "${unpacked}/${zip_name}")

    # The zip holds the very bytes `cmake --install` gives.
    run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${work}/installed")
    file(GLOB_RECURSE installed RELATIVE "${work}/installed" "${work}/installed/*")
    file(GLOB_RECURSE zipped RELATIVE "${root}" "${root}/*")
    list(SORT installed)
    list(SORT zipped)
    if(NOT installed STREQUAL zipped)
        message(FATAL_ERROR "the zip and the install hold other files:\n${zipped}\n${installed}")
    endif()
    foreach(file IN LISTS installed)
        execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${work}/installed/${file}" "${root}/${file}"
                        RESULT_VARIABLE differ)
        if(differ)
            message(FATAL_ERROR "${file} differs between the zip and the install")
        endif()
    endforeach()
    # No file is a link: the zip stands alone on any machine.
    file(GLOB_RECURSE links LIST_DIRECTORIES true "${root}/*")
    foreach(entry IN LISTS links)
        if(IS_SYMLINK "${entry}")
            message(FATAL_ERROR "a link in the zip: ${entry}")
        endif()
    endforeach()
    # The debug zip: one file of symbols for each shipped binary.
    file(GLOB debug_zip "${work}/cpack/${name}-debug.zip")
    if(NOT debug_zip)
        message(FATAL_ERROR "no debug zip beside ${zip}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf "${debug_zip}" OUTPUT_VARIABLE debug_files)
    foreach(binary pcbtrans.dll jotbook.dll pcbtrans_c.dll pcbtrans.exe)
        if(MODE STREQUAL "msvc")
            string(REGEX REPLACE "\\.(dll|exe)$" ".pdb" symbols "${binary}")
            string(REPLACE "pcbtrans.pdb" "pcbtrans-tool.pdb" symbols "${symbols}")
            if(binary STREQUAL "pcbtrans.dll")
                set(symbols pcbtrans.pdb)
            endif()
        else()
            set(symbols "${binary}.debug")
        endif()
        if(NOT debug_files MATCHES "/bin/${symbols}")
            message(FATAL_ERROR "the debug zip lacks ${symbols}:\n${debug_files}")
        endif()
    endforeach()
    message(STATUS "zip: one folder, the install's bytes, no links, a debug zip")

    set(ROOT "${root}")
    foreach(threads -posix -win32)
        set(THREADS ${threads})
        configure_file("${SOURCE_DIR}/mingw-toolchain.cmake.in" "${work}/mingw${threads}.cmake" @ONLY)
    endforeach()
    if(MODE STREQUAL "msvc")
        configure_file("${SOURCE_DIR}/msvc-toolchain.cmake.in" "${work}/msvc.cmake" @ONLY)
        set(configure -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_TOOLCHAIN_FILE=${work}/msvc.cmake")
    else()
        set(configure -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_TOOLCHAIN_FILE=${work}/mingw-posix.cmake")
    endif()
    set(exe host.exe)
else()
    set(root "${unpacked}/pcbtrans")
    run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${root}")
    set(configure -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_PREFIX_PATH=${root}"
        # a sanitizer build's libraries need the host built the same way
        "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}")
    set(exe host)
endif()

run(${CMAKE_COMMAND} -S "${work}/src" -B "${work}/host" ${configure})
run(${CMAKE_COMMAND} --build "${work}/host")

file(WRITE "${work}/names.json" [=[{"12": {"en": "SolderBridge", "cn": "连锡"}}]=])
file(WRITE "${work}/broken.json" [=[{"12": ]=])
if(MODE MATCHES "mingw|msvc")
    # Nothing but the zip's bin/ beside the host, a new Wine prefix, no WINEPATH.
    file(GLOB dlls "${root}/bin/*")
    file(COPY ${dlls} DESTINATION "${work}/host")
    run(${CMAKE_COMMAND} -E env --unset=WINEPATH "WINEPREFIX=${work}/wineprefix" WINEDEBUG=-all
        "WINEDLLOVERRIDES=mscoree,mshtml=" ${FIXED_LAYOUT} "${WINE}" "${work}/host/${exe}" names.json broken.json
        WORKING_DIRECTORY "${work}")
else()
    run("${work}/host/${exe}" names.json broken.json WORKING_DIRECTORY "${work}")
endif()
file(READ "${work}/DebugMessage/Veldrin.log" log)
if(NOT log MATCHES "transDefectEnumToString: Open missing.json failed!\r?\n$")
    message(FATAL_ERROR "unexpected debug log: ${log}")
endif()

# A C host through pcbtrans::c, from the sources the package ships, in a
# project without C++ (no JSON library, no check of a C++ compiler), once
# with the component named and once without; on Linux the Python binding
# too, loading the library of its own install.
foreach(components "COMPONENTS c" "")
    string(MAKE_C_IDENTIFIER "c-host${components}" dir)
    file(MAKE_DIRECTORY "${work}/${dir}-src")
    file(WRITE "${work}/${dir}-src/CMakeLists.txt" "cmake_minimum_required(VERSION 3.21)
project(c_host LANGUAGES C)
find_package(pcbtrans 1.0 CONFIG REQUIRED ${components})
if(TARGET nlohmann_json::nlohmann_json)
    message(FATAL_ERROR \"a C host was given the JSON library\")
endif()
add_executable(c_host \"${root}/share/pcbtrans/bindings/c_host.c\")
target_link_libraries(c_host PRIVATE pcbtrans::c)
if(WIN32)
    target_link_libraries(c_host PRIVATE shell32)
endif()
")
    run(${CMAKE_COMMAND} -S "${work}/${dir}-src" -B "${work}/${dir}" ${configure})
    run(${CMAKE_COMMAND} --build "${work}/${dir}")
endforeach()
file(RENAME "${work}/c_hostCOMPONENTS_c" "${work}/c-host")
# The package's own C sample project builds as it stands.
run(${CMAKE_COMMAND} -S "${root}/share/pcbtrans/examples/c" -B "${work}/c-example" ${configure})
run(${CMAKE_COMMAND} --build "${work}/c-example")
# The same host with pkg-config alone, on a plain command line (Linux and
# MinGW; a Visual Studio project takes the CMake package or pcbtrans.props).
if(NOT MODE STREQUAL "msvc")
    find_program(pkg_config pkg-config REQUIRED)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "PKG_CONFIG_LIBDIR=${root}/lib/pkgconfig" PKG_CONFIG_PATH=
        "${pkg_config}" --cflags --libs pcbtrans_c OUTPUT_VARIABLE pc_flags RESULT_VARIABLE rc
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "pkg-config does not know pcbtrans_c in ${root}/lib/pkgconfig")
    endif()
    separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
    file(MAKE_DIRECTORY "${work}/pc-host")
    if(MODE STREQUAL "mingw")
        run(x86_64-w64-mingw32-gcc-posix -std=c99 -Wall -Werror "${root}/share/pcbtrans/bindings/c_host.c"
            ${pc_flags} -lshell32 -o "${work}/pc-host/c_host.exe")
    else()
        # A sanitizer build's libraries need their runtime in the host too.
        separate_arguments(sanitizer UNIX_COMMAND "${EXE_LINKER_FLAGS}")
        run(cc -std=c99 -Wall -Werror "${root}/share/pcbtrans/bindings/c_host.c" ${pc_flags} ${sanitizer}
            -o "${work}/pc-host/c_host")
    endif()
    message(STATUS "a C host built with pkg-config alone")
endif()
set(c_hosts c-host)
if(NOT MODE STREQUAL "msvc")
    list(APPEND c_hosts pc-host)
endif()
foreach(c_host IN LISTS c_hosts)
    if(MODE MATCHES "mingw|msvc")
        file(GLOB dlls "${root}/bin/*")
        file(COPY ${dlls} DESTINATION "${work}/${c_host}")
        set(c_run ${CMAKE_COMMAND} -E env --unset=WINEPATH "WINEPREFIX=${work}/wineprefix" WINEDEBUG=-all
            "WINEDLLOVERRIDES=mscoree,mshtml=" ${FIXED_LAYOUT} "${WINE}" "${work}/${c_host}/c_host.exe")
    elseif(c_host STREQUAL "pc-host")
        # pkg-config gives no run path: the loader is told, as a host's start script would.
        set(c_run ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${root}/lib" "${work}/${c_host}/c_host")
    else()
        set(c_run "${work}/${c_host}/c_host")
    endif()
    # A path outside code page 936 too, which only a UTF-16 argument reaches.
    configure_file("${work}/names.json" "${work}/Prüfung-ไทย.json" COPYONLY)
    foreach(file names.json Prüfung-ไทย.json)
        execute_process(COMMAND ${c_run} ${file} 12 WORKING_DIRECTORY "${work}" RESULT_VARIABLE rc OUTPUT_VARIABLE out)
        if(NOT rc EQUAL 0 OR NOT out MATCHES "SolderBridge	连锡	found")
            message(FATAL_ERROR "the C host (${c_host}) against the package, ${file}: exit ${rc}:
${out}")
        endif()
    endforeach()
endforeach()
foreach(binding pcbtrans.py Pcbtrans.cs c_host.c)
    if(NOT EXISTS "${root}/share/pcbtrans/bindings/${binding}")
        message(FATAL_ERROR "the package lacks share/pcbtrans/bindings/${binding}")
    endif()
endforeach()
# The Python wheel of the package: its tags, and the module and every native
# library it needs at its root; on Linux installed with pip into a fresh
# virtualenv, offline, where the binding's tests pass with no setting.
find_program(wheel_python python3 PATHS /usr/bin NO_DEFAULT_PATH)
include("${SOURCE_DIR}/../../cmake/binary-checks.cmake")
if(MODE STREQUAL "msvc")
    # One Windows wheel: the MinGW zip's, which needs no runtime installed.
    file(GLOB wheels "${root}/share/pcbtrans/python/*.whl")
    if(wheels)
        message(FATAL_ERROR "the MSVC zip holds a wheel, which the MinGW zip's name would clash with: ${wheels}")
    endif()
elseif(MODE STREQUAL "linux")
    # Tagged manylinux_2_N for the newest glibc its libraries need.
    set(wheel_libs libpcbtrans_c.so.1 libpcbtrans.so.1 libjotbook.so.1)
    find_program(objdump objdump REQUIRED)
    list(TRANSFORM wheel_libs PREPEND "${root}/lib/" OUTPUT_VARIABLE lib_files)
    pcbtrans_newest_glibc(newest "${objdump}" ${lib_files})
    set(wheel_platform manylinux_2_${newest}_x86_64)
else()
    set(wheel_platform win_amd64)
    file(GLOB wheel_libs RELATIVE "${root}/bin" "${root}/bin/*.dll")
    list(FIND wheel_libs pcbtrans_c.dll at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the zip's bin/ lacks pcbtrans_c.dll")
    endif()
    # Whole by itself: every DLL its DLLs import is in it, or is Windows' own.
    find_program(pe_objdump x86_64-w64-mingw32-objdump REQUIRED)
    pcbtrans_check_dll_imports("${pe_objdump}" "${root}/bin" "the zip's bin/ (the wheel's DLLs)")
endif()
if(NOT MODE STREQUAL "msvc")
set(wheel "${root}/share/pcbtrans/python/pcbtrans-1.0.0-py3-none-${wheel_platform}.whl")
if(NOT EXISTS "${wheel}")
    file(GLOB wheels "${root}/share/pcbtrans/python/*")
    message(FATAL_ERROR "the package lacks ${wheel}; it holds ${wheels}")
endif()
run("${wheel_python}" -c "
import sys, zipfile
names = set(zipfile.ZipFile(sys.argv[1]).namelist())
want = {'pcbtrans/__init__.py', 'pcbtrans/py.typed'} | {'pcbtrans/' + lib for lib in sys.argv[2:]}
assert want <= names, sorted(want - names)
wheel = zipfile.ZipFile(sys.argv[1]).read('pcbtrans-1.0.0.dist-info/WHEEL').decode()
assert 'Tag: py3-none-' in wheel and 'Root-Is-Purelib: false' in wheel, wheel
licences = {n.rsplit('/', 1)[-1] for n in names if n.startswith('pcbtrans-1.0.0.dist-info/')}
assert 'pcbtrans.txt' in licences, sorted(licences)
if sys.argv[1].endswith('win_amd64.whl'):
    assert {'gcc-runtime.txt', 'winpthreads.txt'} <= licences, sorted(licences)
" "${wheel}" ${wheel_libs})
message(STATUS "the wheel: ${wheel_platform}, the module and ${wheel_libs}, the licences")
endif()
# No package carries a NuGet package of its build alone: the one NuGet
# package (linux-x64 and win-x64 together) is made by scripts/package.sh.
file(GLOB_RECURSE nupkgs "${root}/*.nupkg")
if(nupkgs)
    message(FATAL_ERROR "the package holds a NuGet package of one build: ${nupkgs}")
endif()
if(MODE STREQUAL "linux" AND NOT CXX_FLAGS MATCHES "-fsanitize")
    run("${wheel_python}" -m venv "${work}/venv")
    run("${work}/venv/bin/python" -m pip install --no-index --quiet "${wheel}")
    run(${CMAKE_COMMAND} -E env --unset=PCBTRANS_LIBRARY --unset=PYTHONPATH "${work}/venv/bin/python"
        "${SOURCE_DIR}/../bindings/test_pcbtrans.py" WORKING_DIRECTORY "${work}")
    run(${CMAKE_COMMAND} -E env --unset=PCBTRANS_LIBRARY --unset=PYTHONPATH "${work}/venv/bin/python" -c
        "import pcbtrans, sys; assert pcbtrans.__file__.startswith(sys.prefix), pcbtrans.__file__")
    message(STATUS "the wheel installed offline into a fresh venv: the binding's tests pass there")
    # The package's Python sample, in that venv.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=PCBTRANS_LIBRARY --unset=PYTHONPATH
        "${work}/venv/bin/python" "${root}/share/pcbtrans/examples/python/names.py" names.json 12
        WORKING_DIRECTORY "${work}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0 OR NOT out MATCHES "defect 12: SolderBridge / 连锡")
        message(FATAL_ERROR "the Python sample: exit ${rc}:\n${out}")
    endif()
    # A plain copy of the module beside the libraries imports too.
    file(MAKE_DIRECTORY "${work}/plain-copy")
    file(COPY "${root}/share/pcbtrans/bindings/pcbtrans.py" DESTINATION "${work}/plain-copy")
    foreach(lib IN LISTS wheel_libs)
        file(REAL_PATH "${root}/lib/${lib}" real)
        file(COPY_FILE "${real}" "${work}/plain-copy/${lib}")
    endforeach()
    run(${CMAKE_COMMAND} -E env --unset=PCBTRANS_LIBRARY "${wheel_python}" -c
        "import sys; sys.path.insert(0, sys.argv[1]); import pcbtrans; assert pcbtrans.status_names(2).en == 'Finished'"
        "${work}/plain-copy")
endif()
if(MODE STREQUAL "linux" AND NOT CXX_FLAGS MATCHES "-fsanitize")
    find_program(python3 python3 REQUIRED)
    run(${CMAKE_COMMAND} -E env --unset=PCBTRANS_LIBRARY "${python3}" -c
        "import sys; sys.path.insert(0, sys.argv[1]); import pcbtrans; n = pcbtrans.defect_names('names.json', 12); assert n == ('SolderBridge', '连锡', True), n"
        "${root}/share/pcbtrans/bindings" WORKING_DIRECTORY "${work}")
endif()
message(STATUS "the C companion: a C host through pcbtrans::c, the bindings in the package")
# The operator's guide, as Notepad opens it: UTF-8 with a byte-order mark.
foreach(lang en zh)
    file(READ "${root}/share/pcbtrans/operator-guide.${lang}.txt" bom LIMIT 3 HEX)
    if(NOT bom STREQUAL "efbbbf")
        message(FATAL_ERROR "share/pcbtrans/operator-guide.${lang}.txt is missing or has no byte-order mark")
    endif()
endforeach()

# A host that finds the JSON library itself, before pcbtrans: on Windows the
# package's own nlohmann_json config, the very headers.
run(${CMAKE_COMMAND} -S "${work}/src" -B "${work}/finds-json" ${configure} -DHOST_FINDS_JSON=ON)
run(${CMAKE_COMMAND} --build "${work}/finds-json")

# On Windows, where the package ships the JSON headers: a team's own
# nlohmann_json of another version is refused at configure, found before
# pcbtrans or after it, naming both versions.
if(MODE MATCHES "mingw|msvc")
    set(other "${work}/json-3.11.3/lib/cmake/nlohmann_json")
    file(MAKE_DIRECTORY "${other}")
    file(WRITE "${other}/nlohmann_jsonConfig.cmake"
        "if(NOT TARGET nlohmann_json::nlohmann_json)\n  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)\nendif()\n")
    file(WRITE "${other}/nlohmann_jsonConfigVersion.cmake"
        "set(PACKAGE_VERSION 3.11.3)\nif(PACKAGE_FIND_VERSION VERSION_EQUAL 3.11.3)\n  set(PACKAGE_VERSION_EXACT TRUE)\nendif()\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
    foreach(order "json-first:found nlohmann_json 3.11.3 before pcbtrans" "pcbtrans-first:asks for nlohmann_json 3.11.3 after finding pcbtrans")
        string(REGEX MATCH "^[^:]+" name "${order}")
        string(REGEX REPLACE "^[^:]+:" "" text "${order}")
        set(json "find_package(nlohmann_json 3.11.3 EXACT CONFIG REQUIRED)")
        set(pcbtrans "find_package(pcbtrans 1.0 CONFIG REQUIRED)")
        if(name STREQUAL "json-first")
            set(finds "${json}\n${pcbtrans}")
        else()
            set(finds "${pcbtrans}\n${json}")
        endif()
        file(MAKE_DIRECTORY "${work}/${name}-src")
        file(WRITE "${work}/${name}-src/CMakeLists.txt"
            "cmake_minimum_required(VERSION 3.21)\nproject(${name} LANGUAGES CXX)\n${finds}\n")
        must_fail("${text}" ${CMAKE_COMMAND} -S "${work}/${name}-src" -B "${work}/${name}" ${configure}
            "-Dnlohmann_json_DIR=${other}")
    endforeach()
endif()

# Hosts whose JSON library settings change the exceptions' types, the one
# whose macro the JSON headers take back at their end among them: each fails
# to compile with its message.
set(flags "${CXX_FLAGS} ")  # a sanitizer build's, on Linux
if(MODE STREQUAL "msvc")
    set(flags "/DWIN32 /D_WINDOWS /GR /EHsc ")  # CMAKE_CXX_FLAGS replaces the defaults
endif()
foreach(setting "JSON_DIAGNOSTICS:Remove the JSON_DIAGNOSTICS definition"
                "JSON_USE_LEGACY_DISCARDED_VALUE_COMPARISON:Remove JSON_USE_LEGACY_DISCARDED_VALUE_COMPARISON")
    string(REGEX MATCH "^[^:]+" name "${setting}")
    string(REGEX REPLACE "^[^:]+:" "" text "${setting}")
    run(${CMAKE_COMMAND} -S "${work}/src" -B "${work}/${name}" ${configure} "-DCMAKE_CXX_FLAGS=${flags}-D${name}=1")
    must_fail("${text}" ${CMAKE_COMMAND} --build "${work}/${name}")
endforeach()
if(MODE STREQUAL "mingw")
    # A host built by the win32-thread compiler.
    must_fail("x86_64-w64-mingw32-g++-posix" ${CMAKE_COMMAND} -S "${work}/src" -B "${work}/win32"
        -G "${GENERATOR}" "-DCMAKE_TOOLCHAIN_FILE=${work}/mingw-win32.cmake")
    # A plain command line against the unpacked zip, as the README gives it.
    file(GLOB include "${root}/include/pcbtrans-*")
    file(MAKE_DIRECTORY "${work}/plain")
    run(x86_64-w64-mingw32-g++-posix -std=c++17 -O2 "-I${include}" "${work}/src/host.cpp" "-L${root}/lib"
        -lpcbtrans -ljotbook -o "${work}/plain/host.exe")
    file(GLOB dlls "${root}/bin/*.dll")
    file(COPY ${dlls} DESTINATION "${work}/plain")
    run(${CMAKE_COMMAND} -E env --unset=WINEPATH "WINEPREFIX=${work}/wineprefix" WINEDEBUG=-all
        "WINEDLLOVERRIDES=mscoree,mshtml=" ${FIXED_LAYOUT} "${WINE}" "${work}/plain/host.exe" names.json broken.json
        WORKING_DIRECTORY "${work}")
    # ... and the same line with the win32-thread compiler.
    must_fail("win32 thread model" x86_64-w64-mingw32-g++-win32 -std=c++17 "-I${include}" -c
        "${work}/src/host.cpp" -o "${work}/plain/host.o")
    # The runtime DLLs ship without debug sections.
    foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND x86_64-w64-mingw32-objdump -h "${root}/bin/${dll}" OUTPUT_VARIABLE sections)
        if(sections MATCHES "\\.debug_")
            message(FATAL_ERROR "${dll} carries debug sections")
        endif()
    endforeach()
elseif(MODE STREQUAL "msvc")
    # Hosts in every project mode a Visual Studio team meets: the default of
    # new projects (/permissive-), newer standards, warnings as errors, and
    # the packings of hardware structs; each built against the zip and run.
    # A tighter packing either works (the header reads the JSON types under
    # the default one) or stops the build with the layout check's message:
    # under this stand-in, Wine's C runtime headers reset the packing to the
    # command line's, so it is the message.
    foreach(mode "/permissive- /W4 /WX" "/std:c++20 /permissive-" "/std:c++latest" "/Zp1" "/Zp2" "/Zp4")
        string(MAKE_C_IDENTIFIER "${mode}" dir)
        run(${CMAKE_COMMAND} -S "${work}/src" -B "${work}/${dir}" ${configure}
            "-DCMAKE_CXX_FLAGS=${flags}/utf-8 ${mode}")
        execute_process(COMMAND ${CMAKE_COMMAND} --build "${work}/${dir}" RESULT_VARIABLE rc OUTPUT_VARIABLE out
            ERROR_VARIABLE out)
        if(NOT rc EQUAL 0 AND mode MATCHES "^/Zp" AND out MATCHES "compiled under another packing")
            message(STATUS "a host built with ${mode} is refused with the layout check's message")
            continue()
        elseif(NOT rc EQUAL 0)
            message(FATAL_ERROR "a host built with ${mode} failed:\n${out}")
        endif()
        file(GLOB dlls "${root}/bin/*")
        file(COPY ${dlls} DESTINATION "${work}/${dir}")
        run(${CMAKE_COMMAND} -E env --unset=WINEPATH "WINEPREFIX=${work}/wineprefix" WINEDEBUG=-all
            "WINEDLLOVERRIDES=mscoree,mshtml=" ${FIXED_LAYOUT} "${WINE}" "${work}/${dir}/${exe}" names.json broken.json
            WORKING_DIRECTORY "${work}")
        message(STATUS "a host built with ${mode} runs")
    endforeach()
    # The property sheet for a .vcxproj: well-formed, and every file and
    # folder it names is in the unpacked zip.
    find_program(python3 python3 REQUIRED)
    run("${python3}" -c "
import os, re, sys, xml.etree.ElementTree as et
root, props = sys.argv[1], os.path.join(sys.argv[1], 'pcbtrans.props')
text = open(props, encoding='utf-8').read()
et.parse(props)
paths = re.findall(r'\\$\\(PcbtransRoot\\)([^;<\"]+)', text)
assert len(paths) >= 5, paths
missing = [p for p in paths if not os.path.exists(os.path.join(root, p.replace('\\\\', '/')))]
assert not missing, missing
" "${root}")
    message(STATUS "pcbtrans.props: well-formed, every path it names in the zip")
    # One that reads the JSON headers itself first, under /Zp1; and C++14,
    # the default of a plain .vcxproj.
    file(GLOB include "${root}/include/pcbtrans-*")
    file(WRITE "${work}/json-first.cpp" "#include <nlohmann/json.hpp>\n#include <pcbtrans.h>\nint main() { return 0; }\n")
    must_fail("another packing" "${SYSROOT}/bin/clang-cl" /nologo /EHsc /std:c++17 /Zp1 "/I${include}" /c
        "/Fo${work}/json-first.obj" -- "${work}/json-first.cpp")
    must_fail("needs C++17" "${SYSROOT}/bin/clang-cl" /nologo /EHsc /std:c++14 "/I${include}" /c
        "/Fo${work}/cxx14.obj" -- "${work}/src/host.cpp")
    # Each binary's symbols in the debug zip are its own: the GUID and age
    # recorded in the binary are those of the .pdb of its name.
    find_program(readobj NAMES llvm-readobj llvm-readobj-16 PATHS /usr/lib/llvm-16/bin REQUIRED)
    find_program(pdbutil NAMES llvm-pdbutil llvm-pdbutil-16 PATHS /usr/lib/llvm-16/bin REQUIRED)
    file(MAKE_DIRECTORY "${work}/debug")
    run(${CMAKE_COMMAND} -E tar xf "${debug_zip}" WORKING_DIRECTORY "${work}/debug")
    file(GLOB_RECURSE binaries "${root}/bin/*.dll" "${root}/bin/*.exe")
    list(FILTER binaries INCLUDE REGEX "/(pcbtrans|jotbook|pcbtrans_c)\\.(dll|exe)$")
    foreach(binary IN LISTS binaries)
        execute_process(COMMAND "${readobj}" --coff-debug-directory "${binary}" OUTPUT_VARIABLE dir)
        string(REGEX MATCH "PDBGUID: \\(([^)]+)\\)" _ "${dir}")
        # The bytes as stored; pdbutil writes the GUID's first three fields
        # in their little-endian order.
        string(REPLACE " " ";" b "${CMAKE_MATCH_1}")
        set(guid "")
        foreach(i 3 2 1 0 5 4 7 6 8 9 10 11 12 13 14 15)
            list(GET b ${i} byte)
            string(APPEND guid "${byte}")
        endforeach()
        string(REGEX MATCH "PDBAge: ([0-9]+)" _ "${dir}")
        set(age "${CMAKE_MATCH_1}")
        string(REGEX MATCH "PDBFileName: ([^\n]+)" _ "${dir}")
        get_filename_component(pdb_name "${CMAKE_MATCH_1}" NAME)
        file(GLOB_RECURSE pdb "${work}/debug/*/${pdb_name}")
        if(NOT guid OR NOT pdb)
            message(FATAL_ERROR "${binary}: no symbols named in it, or no ${pdb_name} in the debug zip:\n${dir}")
        endif()
        execute_process(COMMAND "${pdbutil}" dump --summary "${pdb}" OUTPUT_VARIABLE summary)
        string(REGEX MATCH "GUID: {([^}]+)}" _ "${summary}")
        set(pdb_guid "${CMAKE_MATCH_1}")
        string(REGEX MATCH "Age: ([0-9]+)" _ "${summary}")
        string(TOUPPER "${guid}" guid)
        string(TOUPPER "${pdb_guid}" pdb_guid)
        string(REPLACE "-" "" guid "${guid}")
        string(REPLACE "-" "" pdb_guid "${pdb_guid}")
        if(NOT guid STREQUAL pdb_guid OR NOT age STREQUAL CMAKE_MATCH_1)
            message(FATAL_ERROR "${binary} records symbols ${guid} age ${age}; ${pdb_name} in the debug zip is ${pdb_guid} age ${CMAKE_MATCH_1}")
        endif()
        message(STATUS "${binary}: its own ${pdb_name}")
    endforeach()
    # Hosts with another C runtime, from a plain command line.
    foreach(runtime "/MDd:debug C runtime" "/MT:static C runtime" "/MTd:static C runtime")
        string(REGEX MATCH "^[^:]+" flag "${runtime}")
        string(REGEX REPLACE "^[^:]+:" "" text "${runtime}")
        must_fail("${text}" "${SYSROOT}/bin/clang-cl" /nologo /EHsc /std:c++17 ${flag}
            "/I${include}" /c "/Fo${work}/host.obj" -- "${work}/src/host.cpp")
    endforeach()
    # A MinGW host and the MSVC package.
    find_program(mingw_cxx x86_64-w64-mingw32-g++-posix)
    if(mingw_cxx)
        must_fail("built for the MSVC ABI" ${CMAKE_COMMAND} -S "${work}/src" -B "${work}/mingw"
            -G "${GENERATOR}" "-DCMAKE_TOOLCHAIN_FILE=${work}/mingw-posix.cmake")
    else()
        message(WARNING "no MinGW-w64 compiler: a MinGW host against the MSVC package was not tried")
    endif()
endif()

file(REMOVE_RECURSE "${work}")
