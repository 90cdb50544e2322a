# CPack, after packing: NAME-debug.zip beside NAME.zip, with the debug files
# of the shipped binaries (the Debug component) under NAME-debug/, dated at
# the commit's time.
set(_name "${CPACK_PACKAGE_FILE_NAME}-debug")
# Where the packages go (cpack -B, or the build folder).
set(_dir "${CPACK_PACKAGE_DIRECTORY}")
if(NOT _dir)
    set(_dir "${CPACK_PCBTRANS_BUILD_DIR}")
endif()
# Staged beside the packages: two cpack runs of one build into different
# folders (the package tests run at once) never share it.
set(_stage "${_dir}/debug-zip")
file(REMOVE_RECURSE "${_stage}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${CPACK_PCBTRANS_BUILD_DIR}" --component Debug
                        --prefix "${_stage}/${_name}"
                RESULT_VARIABLE _rc OUTPUT_QUIET)
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "installing the debug files failed")
endif()
file(GLOB_RECURSE _files RELATIVE "${_stage}" "${_stage}/*")
list(SORT _files)
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${_dir}/${_name}.zip" --format=zip -- ${_files}
                WORKING_DIRECTORY "${_stage}" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "writing ${_name}.zip failed")
endif()
message(STATUS "debug files: ${_dir}/${_name}.zip")
