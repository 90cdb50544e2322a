# Installs the headers, both libraries, the tool with its sample naming file,
# and a CMake package: find_package(pcbtrans) gives pcbtrans::pcbtrans and
# pcbtrans::jotbook.
include(CMakePackageConfigHelpers)

# Headers under a versioned folder keep the generic logging/ out of a shared
# include directory; the targets point there.
set(pcbtrans_include_dir "${CMAKE_INSTALL_INCLUDEDIR}/pcbtrans-${PROJECT_VERSION}")
set(pcbtrans_config_dir "${CMAKE_INSTALL_LIBDIR}/cmake/pcbtrans")

install(DIRECTORY include/ DESTINATION "${pcbtrans_include_dir}" COMPONENT Development)
install(TARGETS pcbtrans jotbook EXPORT pcbtransTargets
    RUNTIME COMPONENT Runtime
    LIBRARY COMPONENT Runtime NAMELINK_COMPONENT Development
    ARCHIVE COMPONENT Development
    INCLUDES DESTINATION "${pcbtrans_include_dir}")
install(EXPORT pcbtransTargets NAMESPACE pcbtrans::
    DESTINATION "${pcbtrans_config_dir}" COMPONENT Development)

configure_package_config_file(cmake/pcbtransConfig.cmake.in
    "${PROJECT_BINARY_DIR}/pcbtransConfig.cmake"
    INSTALL_DESTINATION "${pcbtrans_config_dir}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/pcbtransConfigVersion.cmake"
    COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/pcbtransConfig.cmake"
              "${PROJECT_BINARY_DIR}/pcbtransConfigVersion.cmake"
    DESTINATION "${pcbtrans_config_dir}" COMPONENT Development)

if(PCBTRANS_BUILD_TOOLS)
    install(TARGETS pcbtrans_tool RUNTIME COMPONENT Runtime)
    install(FILES examples/defect_names.json
        DESTINATION "${CMAKE_INSTALL_DATADIR}/pcbtrans" COMPONENT Runtime)
endif()
