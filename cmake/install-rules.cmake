# Installs the headers, the libraries (pcbtrans, jotbook, the C companion
# pcbtrans_c and its bindings), the tool with its sample naming file,
# and a CMake package: find_package(pcbtrans) gives pcbtrans::pcbtrans,
# pcbtrans::jotbook and pcbtrans::c. A Windows build installs what a host needs beside its
# exe too: the MinGW runtime DLLs and the JSON library's headers. CPack makes
# the same tree into a zip.
include(CMakePackageConfigHelpers)

# Headers under a versioned folder keep the generic logging/ out of a shared
# include directory; the targets point there.
set(pcbtrans_include_dir "${CMAKE_INSTALL_INCLUDEDIR}/pcbtrans-${PROJECT_VERSION}")
set(pcbtrans_config_dir "${CMAKE_INSTALL_LIBDIR}/cmake/pcbtrans")
set(pcbtrans_data_dir "${CMAKE_INSTALL_DATADIR}/pcbtrans")

install(DIRECTORY include/ DESTINATION "${pcbtrans_include_dir}" COMPONENT Development)
install(FILES "${PCBTRANS_GENERATED_INCLUDE}/pcbtrans_json_abi.h" "${PCBTRANS_GENERATED_INCLUDE}/pcbtrans_version.h"
              "${PCBTRANS_TOOLCHAIN_HEADER}"
    DESTINATION "${pcbtrans_include_dir}" COMPONENT Development)
# Two export sets: the C companion's stands alone, so that a C host needs
# neither the C++ target nor the JSON library it brings.
install(TARGETS pcbtrans jotbook EXPORT pcbtransTargets
    RUNTIME COMPONENT Runtime
    LIBRARY COMPONENT Runtime NAMELINK_COMPONENT Development
    ARCHIVE COMPONENT Development
    INCLUDES DESTINATION "${pcbtrans_include_dir}")
install(TARGETS pcbtrans_c EXPORT pcbtrans_cTargets
    RUNTIME COMPONENT Runtime
    LIBRARY COMPONENT Runtime NAMELINK_COMPONENT Development
    ARCHIVE COMPONENT Development
    INCLUDES DESTINATION "${pcbtrans_include_dir}")
install(EXPORT pcbtransTargets NAMESPACE pcbtrans::
    DESTINATION "${pcbtrans_config_dir}" COMPONENT Development)
install(EXPORT pcbtrans_cTargets NAMESPACE pcbtrans::
    DESTINATION "${pcbtrans_config_dir}" COMPONENT Development)

# Licence texts of what the package ships, from the Debian package that
# provides each file.
set(PCBTRANS_LICENSE_FILES)
function(pcbtrans_license_of file name)
    find_program(PCBTRANS_DPKG_QUERY dpkg-query)
    if(NOT PCBTRANS_DPKG_QUERY)
        message(WARNING "no dpkg-query: the package will lack the licence text of ${name}")
        return()
    endif()
    execute_process(COMMAND "${PCBTRANS_DPKG_QUERY}" -S "${file}" OUTPUT_VARIABLE owner
                    RESULT_VARIABLE rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX REPLACE ":.*" "" owner "${owner}")
    string(REGEX REPLACE ":[a-z0-9]+$" "" owner "${owner}")  # the architecture
    set(copyright "/usr/share/doc/${owner}/copyright")
    if(rc EQUAL 0 AND EXISTS "${copyright}")
        install(FILES "${copyright}" DESTINATION "${pcbtrans_data_dir}/licenses" RENAME "${name}.txt"
            COMPONENT Runtime)
    else()
        message(WARNING "no licence text found for ${name} (${file})")
    endif()
endfunction()

# The JSON library's headers, so that hosts catch the exceptions the library
# throws (see pcbtrans_json_abi.h), with a CMake package of their own, so that
# a host's own find_package(nlohmann_json) finds exactly them.
set(pcbtrans_licenses_dir "${pcbtrans_data_dir}/licenses")
if(CMAKE_CROSSCOMPILING)
    # The very headers compiled with, as files, whatever links lead to them
    # on the build machine.
    get_filename_component(_json_headers "${PCBTRANS_CROSS_nlohmann_SOURCE}" REALPATH)
    file(GLOB_RECURSE _json_files RELATIVE "${_json_headers}" "${_json_headers}/*")
    foreach(_file IN LISTS _json_files)
        get_filename_component(_real "${_json_headers}/${_file}" REALPATH)
        get_filename_component(_dir "${_file}" DIRECTORY)
        get_filename_component(_name "${_file}" NAME)
        install(FILES "${_real}" DESTINATION "${pcbtrans_include_dir}/nlohmann/${_dir}" RENAME "${_name}"
            COMPONENT Development)
    endforeach()
    set(PCBTRANS_SHIPS_JSON ON)
    configure_file(cmake/nlohmann_jsonConfig.cmake.in "${PROJECT_BINARY_DIR}/nlohmann_jsonConfig.cmake" @ONLY)
    write_basic_package_version_file("${PROJECT_BINARY_DIR}/nlohmann_jsonConfigVersion.cmake"
        VERSION "${nlohmann_json_VERSION}" COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
    install(FILES "${PROJECT_BINARY_DIR}/nlohmann_jsonConfig.cmake" "${PROJECT_BINARY_DIR}/nlohmann_jsonConfigVersion.cmake"
        DESTINATION "${CMAKE_INSTALL_LIBDIR}/cmake/nlohmann_json" COMPONENT Development)
    pcbtrans_license_of("${PCBTRANS_CROSS_nlohmann_SOURCE}/json.hpp" nlohmann-json)
else()
    set(PCBTRANS_SHIPS_JSON OFF)
endif()

# pcbtrans's own licence, and the texts of what its binaries contain.
install(FILES LICENSE DESTINATION "${pcbtrans_licenses_dir}" RENAME pcbtrans.txt COMPONENT Runtime)
# Boost.JSON's parser is compiled into pcbtrans.dll.
install(FILES cmake/licenses/BSL-1.0.txt DESTINATION "${pcbtrans_licenses_dir}" RENAME boost.txt COMPONENT Runtime)
if(PCBTRANS_BUILD_TOOLS)
    # utfcpp is compiled into the program.
    find_file(PCBTRANS_UTF8_H utf8.h PATHS /usr/include/utf8cpp NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
    if(PCBTRANS_UTF8_H)
        pcbtrans_license_of("${PCBTRANS_UTF8_H}" utfcpp)
    else()
        message(WARNING "utfcpp's headers not at /usr/include/utf8cpp: the package will lack its licence text")
    endif()
endif()

# The MinGW runtime the DLLs were linked with, from the compiler itself: a
# host must run with these very DLLs (see the README on compilers). Shipped
# stripped: their DWARF makes libstdc++-6.dll twelve times larger.
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    find_program(PCBTRANS_STRIP NAMES ${CMAKE_STRIP} x86_64-w64-mingw32-strip REQUIRED)
    set(_runtime_dir "${PROJECT_BINARY_DIR}/runtime")
    set(_runtime)
    foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${dll}
                        OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE)
        get_filename_component(file "${file}" REALPATH)
        if(NOT EXISTS "${file}")
            message(FATAL_ERROR "${CMAKE_CXX_COMPILER} names no ${dll}")
        endif()
        add_custom_command(OUTPUT "${_runtime_dir}/${dll}"
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${_runtime_dir}"
            COMMAND "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${PCBTRANS_SOURCE_DATE}"
                    "${PCBTRANS_STRIP}" --strip-all -o "${_runtime_dir}/${dll}" "${file}"
            DEPENDS "${file}" VERBATIM)
        list(APPEND _runtime "${_runtime_dir}/${dll}")
    endforeach()
    add_custom_target(pcbtrans_runtime_dlls ALL DEPENDS ${_runtime})
    install(FILES ${_runtime} DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT Runtime)
    # GCC's runtime (libstdc++, libgcc): GPL-3 with the GCC Runtime Library
    # Exception; winpthreads: the MinGW-w64 project's terms.
    set(_gpl /usr/share/common-licenses/GPL-3)
    if(EXISTS "${_gpl}")
        file(READ cmake/licenses/GCC-exception-3.1.txt _exception)
        file(READ "${_gpl}" _gpl_text)
        file(WRITE "${PROJECT_BINARY_DIR}/licenses/gcc-runtime.txt"
            "libstdc++-6.dll and libgcc_s_seh-1.dll are GCC's runtime libraries, under the GNU General\n"
            "Public License version 3 with the GCC Runtime Library Exception 3.1, both below.\n\n"
            "${_exception}\n\n${_gpl_text}")
        install(FILES "${PROJECT_BINARY_DIR}/licenses/gcc-runtime.txt" DESTINATION "${pcbtrans_licenses_dir}"
            COMPONENT Runtime)
    else()
        message(WARNING "no ${_gpl}: the package will lack the GPL-3 text of GCC's runtime")
    endif()
    execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=libwinpthread-1.dll
                    OUTPUT_VARIABLE _winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(_winpthread "${_winpthread}" REALPATH)
    pcbtrans_license_of("${_winpthread}" winpthreads)
endif()

# A property sheet that sets a .vcxproj up for the MSVC zip, at its top.
if(MSVC)
    configure_file(cmake/pcbtrans.props.in "${PROJECT_BINARY_DIR}/pcbtrans.props" @ONLY)
    install(FILES "${PROJECT_BINARY_DIR}/pcbtrans.props" DESTINATION . COMPONENT Development)
endif()

# The Microsoft STL's templates are compiled into the MSVC-ABI binaries.
if(MSVC AND PCBTRANS_MSVC_SYSROOT AND EXISTS "${PCBTRANS_MSVC_SYSROOT}/sysroot/msvc-stl/LICENSE.txt")
    install(FILES "${PCBTRANS_MSVC_SYSROOT}/sysroot/msvc-stl/LICENSE.txt"
        DESTINATION "${pcbtrans_data_dir}/licenses" RENAME msvc-stl.txt COMPONENT Runtime)
endif()

configure_package_config_file(cmake/pcbtransConfig.cmake.in
    "${PROJECT_BINARY_DIR}/pcbtransConfig.cmake"
    INSTALL_DESTINATION "${pcbtrans_config_dir}"
    PATH_VARS pcbtrans_include_dir)
write_basic_package_version_file("${PROJECT_BINARY_DIR}/pcbtransConfigVersion.cmake"
    COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/pcbtransConfig.cmake"
              "${PROJECT_BINARY_DIR}/pcbtransConfigVersion.cmake"
    DESTINATION "${pcbtrans_config_dir}" COMPONENT Development)

# pkg-config files for hosts built without CMake. The Windows packages ship
# the JSON headers in their own include folder; Linux hosts take the
# system's, of the version built with.
set(pcbtrans_pkgconfig_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
file(RELATIVE_PATH PCBTRANS_PC_TO_PREFIX "/root/${pcbtrans_pkgconfig_dir}" "/root")
if(PCBTRANS_SHIPS_JSON)
    set(PCBTRANS_PC_REQUIRES "")
else()
    set(PCBTRANS_PC_REQUIRES "Requires: nlohmann_json = ${nlohmann_json_VERSION}")
endif()
foreach(pc pcbtrans pcbtrans_c)
    configure_file("cmake/${pc}.pc.in" "${PROJECT_BINARY_DIR}/${pc}.pc" @ONLY)
    install(FILES "${PROJECT_BINARY_DIR}/${pc}.pc" DESTINATION "${pcbtrans_pkgconfig_dir}" COMPONENT Development)
endforeach()

install(FILES README.md docs/operator-guide.en.txt docs/operator-guide.zh.txt
    DESTINATION "${pcbtrans_data_dir}" COMPONENT Runtime)
# What the README links to: the host integrator's guide and the program's reference.
install(FILES docs/hosts.md docs/tool.md DESTINATION "${pcbtrans_data_dir}/docs" COMPONENT Runtime)
# The bindings of the C companion, and a C host to start from.
install(FILES bindings/python/pcbtrans.py bindings/csharp/Pcbtrans.cs examples/c_host.c
    DESTINATION "${pcbtrans_data_dir}/bindings" COMPONENT Development)
# A sample host per language, each a whole project: C with CMake, Python, C#
# (SDK style and packages.config).
install(DIRECTORY examples/c examples/python examples/csharp examples/csharp-packages-config
    DESTINATION "${pcbtrans_data_dir}/examples" COMPONENT Development)
install(FILES examples/c_host.c examples/defect_names.json DESTINATION "${pcbtrans_data_dir}/examples"
    COMPONENT Development)
# The Python wheel, built from the installed libraries: pip install of the
# file gives a working `import pcbtrans`. Debian's python3, whatever python3
# comes first on the PATH, with its python3-build, -setuptools and -wheel.
find_program(PCBTRANS_WHEEL_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(PCBTRANS_WHEEL_PYTHON python3)
set(_wheel_tools 1)
if(PCBTRANS_WHEEL_PYTHON)
    execute_process(COMMAND "${PCBTRANS_WHEEL_PYTHON}" -c "import build, setuptools, wheel"
                    RESULT_VARIABLE _wheel_tools OUTPUT_QUIET ERROR_QUIET)
endif()
if(MSVC)
    # One Windows wheel, of one name: the MinGW build's, which carries every
    # DLL it needs; this one would need the Visual C++ runtime installed.
    message(STATUS "the MSVC build makes no Python wheel: the MinGW build's serves Windows")
elseif(_wheel_tools EQUAL 0)
    if(WIN32)
        set(_wheel_platform win_amd64)
        set(_wheel_libs "${CMAKE_INSTALL_BINDIR}/*.dll")
    else()
        # manylinux_2_N, N from the newest glibc symbol the libraries need:
        # worked out from them when the wheel is made.
        string(TOLOWER "manylinux_2_@_${CMAKE_SYSTEM_PROCESSOR}" _wheel_platform)
        set(_wheel_libs "${CMAKE_INSTALL_LIBDIR}/libpcbtrans_c.so.1" "${CMAKE_INSTALL_LIBDIR}/libpcbtrans.so.1"
            "${CMAKE_INSTALL_LIBDIR}/libjotbook.so.1")
    endif()
    install(CODE "
        set(PCBTRANS_WHEEL_PYTHON \"${PCBTRANS_WHEEL_PYTHON}\")
        set(PCBTRANS_WHEEL_SOURCE \"${PROJECT_SOURCE_DIR}/bindings/python\")
        set(PCBTRANS_WHEEL_README \"${PROJECT_SOURCE_DIR}/README.md\")
        set(PCBTRANS_WHEEL_STAGE \"${PROJECT_BINARY_DIR}/python-wheel\")
        set(PCBTRANS_WHEEL_PLATFORM ${_wheel_platform})
        set(PCBTRANS_WHEEL_LIBS \"${_wheel_libs}\")
        set(PCBTRANS_WHEEL_OBJDUMP \"${CMAKE_OBJDUMP}\")
        set(PCBTRANS_WHEEL_LICENSES \"share/pcbtrans/licenses\")
        set(PCBTRANS_VERSION ${PROJECT_VERSION})
        set(PCBTRANS_SOURCE_DATE ${PCBTRANS_SOURCE_DATE})
        include(\"${PROJECT_SOURCE_DIR}/cmake/python-wheel.cmake\")" COMPONENT Runtime)
else()
    message(WARNING "no python3 with the build, setuptools and wheel modules (Debian python3-build, "
        "python3-setuptools, python3-wheel): the package will lack its Python wheel")
endif()

if(PCBTRANS_BUILD_TOOLS)
    install(TARGETS pcbtrans_tool RUNTIME COMPONENT Runtime)
    install(FILES examples/defect_names.json DESTINATION "${pcbtrans_data_dir}" COMPONENT Runtime)
endif()

# `cpack` (or `cpack --preset mingw`): pcbtrans-VERSION-win64.zip, or
# -linux-ARCH.zip, holding exactly the installed tree.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME pcbtrans)
set(CPACK_PACKAGE_VENDOR pcbtrans)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
if(WIN32 AND MSVC)
    set(CPACK_SYSTEM_NAME win64-msvc)
elseif(WIN32)
    set(CPACK_SYSTEM_NAME win64)
else()
    set(CPACK_SYSTEM_NAME "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
    string(TOLOWER "${CPACK_SYSTEM_NAME}" CPACK_SYSTEM_NAME)
endif()
set(CPACK_PACKAGE_FILE_NAME "pcbtrans-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)  # unpacks to pcbtrans-VERSION-SYSTEM/{bin,lib,include,share}
set(CPACK_STRIP_FILES OFF)  # stripped when built: the zip holds the bytes `cmake --install` does
# Reproducible: every entry of the zips dated at the commit's time. The debug
# files go into a zip of their own, NAME-debug.zip, beside the package.
set(CPACK_PCBTRANS_SOURCE_DATE "${PCBTRANS_SOURCE_DATE}")
set(CPACK_PCBTRANS_BUILD_DIR "${PROJECT_BINARY_DIR}")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/cpack-project.cmake")
if(WIN32)
    set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/cpack-debug-zip.cmake")
endif()
include(CPack)
