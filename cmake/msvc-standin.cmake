# Windows x64 for the MSVC ABI without Visual Studio: the stand-in toolchain
# in ../shared/msvc (clang-cl and lld-link against the Microsoft STL, test
# programs under Wine). Its sysroot is made into the build folder on the first
# configure and kept while its sources are unchanged.
#   PCBTRANS_MSVC_STANDIN  the folder with make-sysroot.sh (default ../shared/msvc)
if(NOT PCBTRANS_MSVC_SYSROOT)
    if(DEFINED ENV{PCBTRANS_MSVC_SYSROOT})
        set(PCBTRANS_MSVC_SYSROOT "$ENV{PCBTRANS_MSVC_SYSROOT}")  # a try_compile of this configure
    else()
        if(NOT PCBTRANS_MSVC_STANDIN)
            get_filename_component(PCBTRANS_MSVC_STANDIN "${CMAKE_CURRENT_LIST_DIR}/../../shared/msvc" ABSOLUTE)
        endif()
        set(PCBTRANS_MSVC_STANDIN "${PCBTRANS_MSVC_STANDIN}" CACHE PATH "Folder of the stand-in MSVC toolchain")
        if(NOT EXISTS "${PCBTRANS_MSVC_STANDIN}/make-sysroot.sh")
            message(FATAL_ERROR "no stand-in MSVC toolchain at ${PCBTRANS_MSVC_STANDIN} "
                "(set PCBTRANS_MSVC_STANDIN to the folder holding make-sysroot.sh)")
        endif()
        # clang-cl reads an argument that starts with some option's name as
        # that option (/work/... is /wo with "rk/..."), and the sysroot's own
        # build passes absolute paths; where the build folder's path is one of
        # those, the sysroot goes into a folder of its own under the temporary
        # folder instead.
        set(_tmp /tmp)
        if(DEFINED ENV{TMPDIR})
            set(_tmp "$ENV{TMPDIR}")
        endif()
        string(MD5 _hash "${CMAKE_BINARY_DIR}")
        string(SUBSTRING "${_hash}" 0 12 _hash)
        foreach(_dest "${CMAKE_BINARY_DIR}/msvc-sysroot" "${_tmp}/pcbtrans-msvc-sysroot-${_hash}")
            execute_process(COMMAND bash "${PCBTRANS_MSVC_STANDIN}/make-sysroot.sh" "${_dest}"
                            OUTPUT_QUIET ERROR_VARIABLE _log RESULT_VARIABLE _rc)
            if(_rc EQUAL 0)
                set(PCBTRANS_MSVC_SYSROOT "${_dest}" CACHE PATH "The stand-in MSVC sysroot, made by make-sysroot.sh")
                break()
            endif()
            message(STATUS "make-sysroot.sh ${_dest} failed (${_rc}):\n${_log}")
            file(REMOVE_RECURSE "${_dest}")
        endforeach()
        if(NOT PCBTRANS_MSVC_SYSROOT)
            message(FATAL_ERROR "the stand-in MSVC sysroot could not be made (see above)")
        endif()
    endif()
    set(ENV{PCBTRANS_MSVC_SYSROOT} "${PCBTRANS_MSVC_SYSROOT}")
endif()
include("${PCBTRANS_MSVC_SYSROOT}/msvc-toolchain.cmake")
