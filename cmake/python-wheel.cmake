# Builds the pcbtrans wheel from the installed libraries and installs it as
# share/pcbtrans/python/pcbtrans-VERSION-py3-none-PLATFORM.whl. Included by
# `cmake --install` (and so by cpack) once the libraries are in place, with
#   PCBTRANS_WHEEL_PYTHON  a python3 with the build, setuptools and wheel modules
#   PCBTRANS_WHEEL_SOURCE  bindings/python
#   PCBTRANS_WHEEL_STAGE   a folder of the build tree to build it in
#   PCBTRANS_WHEEL_PLATFORM (manylinux_2_@_…: @ the newest GLIBC_2.N the
#   libraries need, read with PCBTRANS_WHEEL_OBJDUMP), PCBTRANS_WHEEL_LIBS
#   (relative to the prefix), PCBTRANS_WHEEL_LICENSES (the installed licence
#   texts, relative to the prefix, which go into the wheel's .dist-info),
#   PCBTRANS_WHEEL_README, PCBTRANS_VERSION, PCBTRANS_SOURCE_DATE
# Offline (--no-isolation: the build machine's own setuptools), and the same
# bytes every time: the zip entries are dated at the commit's time.
set(_prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
# One folder per destination: two installs of one build at once (a cpack run
# and an install to compare it with) never share it.
string(MD5 _for "${_prefix}")
set(_stage "${PCBTRANS_WHEEL_STAGE}-${_for}")
file(REMOVE_RECURSE "${_stage}")
file(MAKE_DIRECTORY "${_stage}/pcbtrans")
set(PROJECT_VERSION "${PCBTRANS_VERSION}")
configure_file("${PCBTRANS_WHEEL_SOURCE}/pyproject.toml" "${_stage}/pyproject.toml" @ONLY)
file(COPY_FILE "${PCBTRANS_WHEEL_SOURCE}/setup.py" "${_stage}/setup.py")
file(COPY_FILE "${PCBTRANS_WHEEL_README}" "${_stage}/README.md")
file(COPY_FILE "${PCBTRANS_WHEEL_SOURCE}/pcbtrans.py" "${_stage}/pcbtrans/__init__.py")
file(WRITE "${_stage}/pcbtrans/py.typed" "")
foreach(_lib IN LISTS PCBTRANS_WHEEL_LIBS)
    file(GLOB _files "${_prefix}/${_lib}")
    if(NOT _files)
        message(FATAL_ERROR "the wheel needs ${_prefix}/${_lib}, which the install lacks")
    endif()
    foreach(_file IN LISTS _files)
        get_filename_component(_name "${_file}" NAME)
        file(REAL_PATH "${_file}" _real)
        file(COPY_FILE "${_real}" "${_stage}/pcbtrans/${_name}")
    endforeach()
endforeach()
if(PCBTRANS_WHEEL_PLATFORM MATCHES "@")
    include("${CMAKE_CURRENT_LIST_DIR}/binary-checks.cmake")
    file(GLOB _libs "${_stage}/pcbtrans/*.so*")
    pcbtrans_newest_glibc(_newest "${PCBTRANS_WHEEL_OBJDUMP}" ${_libs})
    if(_newest EQUAL 0)
        message(FATAL_ERROR "no GLIBC_2.N symbol version in ${_libs}")
    endif()
    string(REPLACE "@" "${_newest}" PCBTRANS_WHEEL_PLATFORM "${PCBTRANS_WHEEL_PLATFORM}")
endif()
# The licence texts of the package: the project's and those of what the
# libraries carry (the GCC runtime and winpthreads in the Windows wheel).
file(GLOB _licenses "${_prefix}/${PCBTRANS_WHEEL_LICENSES}/*.txt")
file(COPY ${_licenses} DESTINATION "${_stage}/licenses")
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "SOURCE_DATE_EPOCH=${PCBTRANS_SOURCE_DATE}"
        "PCBTRANS_WHEEL_PLATFORM=${PCBTRANS_WHEEL_PLATFORM}" PYTHONDONTWRITEBYTECODE=1
        "${PCBTRANS_WHEEL_PYTHON}" -m build --wheel --no-isolation --outdir "${_stage}/dist" "${_stage}"
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
file(GLOB _wheel "${_stage}/dist/pcbtrans-${PCBTRANS_VERSION}-py3-none-${PCBTRANS_WHEEL_PLATFORM}.whl")
if(NOT _rc EQUAL 0 OR NOT _wheel)
    message(FATAL_ERROR "building the Python wheel failed:\n${_out}")
endif()
file(INSTALL "${_wheel}" DESTINATION "${_prefix}/share/pcbtrans/python")
file(REMOVE_RECURSE "${_stage}")
