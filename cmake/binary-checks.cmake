# What shipped binaries need of the system they run on, read from the
# binaries themselves; for the packaging scripts and the package tests.

# pcbtrans_newest_glibc(OUT OBJDUMP FILE...): N of the newest GLIBC_2.N
# symbol version the ELF files need (0 when none).
function(pcbtrans_newest_glibc out objdump)
    set(newest 0)
    foreach(file IN LISTS ARGN)
        execute_process(COMMAND "${objdump}" -T "${file}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "${objdump} -T ${file} failed")
        endif()
        string(REGEX MATCHALL "GLIBC_2\\.[0-9]+" versions "${symbols}")
        foreach(v IN LISTS versions)
            string(REGEX REPLACE "GLIBC_2\\." "" n "${v}")
            if(n GREATER newest)
                set(newest ${n})
            endif()
        endforeach()
    endforeach()
    set(${out} ${newest} PARENT_SCOPE)
endfunction()

# pcbtrans_check_dll_imports(OBJDUMP DIR WHAT): every DLL of DIR imports only
# DLLs of DIR or Windows' own; a fatal error naming WHAT otherwise.
function(pcbtrans_check_dll_imports objdump dir what)
    file(GLOB dlls RELATIVE "${dir}" "${dir}/*.dll")
    foreach(dll IN LISTS dlls)
        execute_process(COMMAND "${objdump}" -p "${dir}/${dll}" OUTPUT_VARIABLE imports)
        string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${imports}")
        foreach(name IN LISTS names)
            string(REPLACE "DLL Name: " "" name "${name}")
            string(TOLOWER "${name}" lower)
            list(FIND dlls "${name}" inside)
            if(inside EQUAL -1 AND NOT lower MATCHES
                    "^(kernel32|user32|advapi32|shell32|ole32|ws2_32|bcrypt|msvcrt|ucrtbase|ntdll)\\.dll$|^api-ms-win-")
                message(FATAL_ERROR "${dll} of ${what} imports ${name}, which ${what} lacks")
            endif()
        endforeach()
    endforeach()
endfunction()
