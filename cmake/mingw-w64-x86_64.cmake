# Windows x64 with Debian's MinGW-w64 (the -posix compilers: the code uses the
# standard thread library). Test programs run under Wine with code page 936.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime stays a DLL shared with the host; Wine finds it through
# WINEPATH (Z: is the root of the build machine).
set(_winepath)
foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
                    OUTPUT_VARIABLE _file OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(_dir "${_file}" DIRECTORY)
    get_filename_component(_dir "${_dir}" REALPATH)
    string(REPLACE "/" "\\" _dir "Z:${_dir}")
    list(APPEND _winepath "${_dir}")
endforeach()
list(REMOVE_DUPLICATES _winepath)
list(JOIN _winepath ";" _winepath)

find_program(PCBTRANS_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(PCBTRANS_WINE)
    # Test programs run through a small launcher: a Wine prefix of the build's
    # own, and LANG=zh_CN.UTF-8, which gives the active code page 936 that the
    # path re-encoding exists for, and a Chinese user interface (WINE_LANG
    # chooses another, as the MSVC stand-in's launcher does). `wine-run
    # PROGRAM.exe ARGS` works by hand too.
    set(_launcher "${CMAKE_BINARY_DIR}/wine-run")
    file(WRITE "${_launcher}" "#!/bin/sh
export WINEPATH='${_winepath}'
export WINEPREFIX='${CMAKE_BINARY_DIR}/wineprefix'
export WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
export LANG=\"\${WINE_LANG:-zh_CN.UTF-8}\" LC_ALL=\"\${WINE_LANG:-zh_CN.UTF-8}\"
exec '${PCBTRANS_WINE}' \"$@\"
")
    file(CHMOD "${_launcher}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${_launcher}")
endif()
