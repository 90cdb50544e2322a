# Every C and C++ source of the project is as clang-format leaves it (the
# style is .clang-format at the top). Run as: cmake -DCLANG_FORMAT=...
# -DSOURCE_DIR=... -P check_format.cmake
if(NOT CLANG_FORMAT)
    message(FATAL_ERROR "clang-format was not found: scripts/setup.sh installs it (apt-get install clang-format)")
endif()
set(_dirs bench examples fuzz include src tests tools)
set(_files)
foreach(_dir IN LISTS _dirs)
    file(GLOB_RECURSE _found "${SOURCE_DIR}/${_dir}/*.h" "${SOURCE_DIR}/${_dir}/*.c" "${SOURCE_DIR}/${_dir}/*.cpp")
    list(APPEND _files ${_found})
endforeach()
list(FILTER _files EXCLUDE REGEX "/node_modules/")
list(LENGTH _files _count)
if(_count EQUAL 0)
    message(FATAL_ERROR "no sources found under ${SOURCE_DIR}")
endif()
execute_process(COMMAND "${CLANG_FORMAT}" --style=file --dry-run -Werror ${_files}
    WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE _result ERROR_VARIABLE _errors)
if(NOT _result EQUAL 0)
    message(FATAL_ERROR "${_errors}\nnot as clang-format leaves it: run clang-format -i --style=file on the files above")
endif()
message(STATUS "${_count} sources as clang-format leaves them")
