# nlohmann_json for a cross build. Its CMake package points at the build
# machine's /usr/include, which would pull the native C headers into the
# target's include path; the build links the library's own header folder into
# a folder of its own and uses that alone.
find_path(PCBTRANS_NLOHMANN_DIR nlohmann/json.hpp
    PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)

file(GLOB _version_headers "${PCBTRANS_NLOHMANN_DIR}/nlohmann/json.hpp"
                           "${PCBTRANS_NLOHMANN_DIR}/nlohmann/detail/abi_macros.hpp")
set(_defines)
foreach(_header IN LISTS _version_headers)
    file(STRINGS "${_header}" _found REGEX "#define NLOHMANN_JSON_VERSION_(MAJOR|MINOR|PATCH) +[0-9]+")
    list(APPEND _defines ${_found})
endforeach()
set(_version)
foreach(_part MAJOR MINOR PATCH)
    string(REGEX MATCH "VERSION_${_part} +([0-9]+)" _ "${_defines}")
    list(APPEND _version "${CMAKE_MATCH_1}")
endforeach()
list(JOIN _version "." _version)
if(_version VERSION_LESS 3.7.3)
    message(FATAL_ERROR "nlohmann_json ${_version} found in ${PCBTRANS_NLOHMANN_DIR}; 3.7.3 or later needed")
endif()

set(_json_include "${PROJECT_BINARY_DIR}/nlohmann-json-include")
file(MAKE_DIRECTORY "${_json_include}")
file(CREATE_LINK "${PCBTRANS_NLOHMANN_DIR}/nlohmann" "${_json_include}/nlohmann" SYMBOLIC)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_json_include}")
message(STATUS "nlohmann_json ${_version}: headers from ${PCBTRANS_NLOHMANN_DIR}/nlohmann only")
