# Installs the headers, both libraries, the tool with its sample naming file,
# and a CMake package: find_package(pcbtrans) gives pcbtrans::pcbtrans and
# pcbtrans::jotbook. A Windows build installs what a host needs beside its
# exe too: the MinGW runtime DLLs and the JSON library's headers. CPack makes
# the same tree into a zip.
include(CMakePackageConfigHelpers)

# Headers under a versioned folder keep the generic logging/ out of a shared
# include directory; the targets point there.
set(pcbtrans_include_dir "${CMAKE_INSTALL_INCLUDEDIR}/pcbtrans-${PROJECT_VERSION}")
set(pcbtrans_config_dir "${CMAKE_INSTALL_LIBDIR}/cmake/pcbtrans")
set(pcbtrans_data_dir "${CMAKE_INSTALL_DATADIR}/pcbtrans")

install(DIRECTORY include/ DESTINATION "${pcbtrans_include_dir}" COMPONENT Development)
install(FILES "${PCBTRANS_GENERATED_INCLUDE}/pcbtrans_json_abi.h" "${PCBTRANS_TOOLCHAIN_HEADER}"
    DESTINATION "${pcbtrans_include_dir}" COMPONENT Development)
install(TARGETS pcbtrans jotbook EXPORT pcbtransTargets
    RUNTIME COMPONENT Runtime
    LIBRARY COMPONENT Runtime NAMELINK_COMPONENT Development
    ARCHIVE COMPONENT Development
    INCLUDES DESTINATION "${pcbtrans_include_dir}")
install(EXPORT pcbtransTargets NAMESPACE pcbtrans::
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
# throws (see pcbtrans_json_abi.h).
if(CMAKE_CROSSCOMPILING)
    # The very headers compiled with, as files: the build only links to them.
    install(DIRECTORY "${PCBTRANS_CROSS_nlohmann_SOURCE}/" DESTINATION "${pcbtrans_include_dir}/nlohmann"
        COMPONENT Development)
    set(PCBTRANS_SHIPS_JSON ON)
    pcbtrans_license_of("${PCBTRANS_CROSS_nlohmann_SOURCE}/json.hpp" nlohmann-json)
    set(_boost_json "${PCBTRANS_CROSS_boost_SOURCE}/json.hpp")
else()
    set(PCBTRANS_SHIPS_JSON OFF)
    set(_boost_json "${Boost_INCLUDE_DIRS}/boost/json.hpp")
endif()
pcbtrans_license_of("${_boost_json}" boost)  # its parser is compiled into the library

# The MinGW runtime the DLLs were linked with, from the compiler itself: a
# host must run with these very DLLs (see the README on compilers).
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${dll}
                        OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE)
        get_filename_component(file "${file}" REALPATH)
        if(NOT EXISTS "${file}")
            message(FATAL_ERROR "${CMAKE_CXX_COMPILER} names no ${dll}")
        endif()
        install(FILES "${file}" DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT Runtime)
        string(REGEX REPLACE "-[0-9]+\\.dll$|\\.dll$" "" name "${dll}")
        pcbtrans_license_of("${file}" "${name}")
    endforeach()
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

install(FILES README.md DESTINATION "${pcbtrans_data_dir}" COMPONENT Runtime)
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
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)  # unpacks to bin/, lib/, include/, share/
set(CPACK_STRIP_FILES ON)
include(CPack)
