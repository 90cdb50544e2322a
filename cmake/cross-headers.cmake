# Header-only libraries for a cross build. Their CMake packages point at the
# build machine's /usr/include, which would pull the native C headers into the
# target's include path; the build links each library's own header folder into
# a folder of its own and uses that alone.

# pcbtrans_cross_headers(TARGET FOLDER HEADER): an imported target TARGET whose
# include directory holds only FOLDER (such as nlohmann), found by HEADER.
function(pcbtrans_cross_headers target folder header)
    string(MAKE_C_IDENTIFIER "PCBTRANS_${folder}_DIR" var)
    find_path(${var} "${header}" PATHS /usr/include /usr/local/include
              NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    set(include "${PROJECT_BINARY_DIR}/cross-include/${folder}")
    file(MAKE_DIRECTORY "${include}")
    file(CREATE_LINK "${${var}}/${folder}" "${include}/${folder}" SYMBOLIC)
    add_library(${target} INTERFACE IMPORTED)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${include}")
    set(PCBTRANS_CROSS_${folder}_SOURCE "${${var}}/${folder}" PARENT_SCOPE)
    message(STATUS "${folder}: headers from ${${var}}/${folder} only")
endfunction()

pcbtrans_cross_headers(nlohmann_json::nlohmann_json nlohmann nlohmann/json.hpp)
pcbtrans_cross_headers(Boost::headers boost boost/beast/core.hpp)

# utfcpp keeps its headers in a folder of their own already: the tool's
# include directory is that folder, through a link.
find_path(PCBTRANS_UTF8CPP_DIR utf8.h PATHS /usr/include/utf8cpp NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(PCBTRANS_UTF8CPP_DIR)
    file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/cross-include")
    file(CREATE_LINK "${PCBTRANS_UTF8CPP_DIR}" "${PROJECT_BINARY_DIR}/cross-include/utf8cpp-headers" SYMBOLIC)
    add_library(utf8cpp INTERFACE IMPORTED)
    set_target_properties(utf8cpp PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${PROJECT_BINARY_DIR}/cross-include/utf8cpp-headers")
endif()

# The JSON library's version, from its headers.
file(GLOB _version_headers "${PCBTRANS_CROSS_nlohmann_SOURCE}/json.hpp"
                           "${PCBTRANS_CROSS_nlohmann_SOURCE}/detail/abi_macros.hpp")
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
list(JOIN _version "." nlohmann_json_VERSION)
if(nlohmann_json_VERSION VERSION_LESS 3.8.0)
    message(FATAL_ERROR "nlohmann_json ${nlohmann_json_VERSION} found; 3.8.0 or later needed (the SAX interface with binary values)")
endif()
