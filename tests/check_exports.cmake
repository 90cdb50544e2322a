# Checks that the library exports exactly the documented names. Runs as
# cmake -DLIBRARY=... -DFLAVOUR=elf|mingw|msvc -DDUMP=... [-DDEMANGLE=...] [-DNAMES=c] -P check_exports.cmake
# NAMES=c checks the C companion: its C names alone, undecorated.
#   elf:   DUMP is nm
#   mingw: DUMP is objdump, DEMANGLE c++filt (the Itanium names of libstdc++)
#   msvc:  DUMP is llvm-readobj, DEMANGLE llvm-undname (Microsoft decoration)
if(NAMES STREQUAL "c")
    set(expected pcbtrans_abi_version pcbtrans_code_text pcbtrans_defect_names pcbtrans_names_code
        pcbtrans_names_error_id pcbtrans_names_error_offset pcbtrans_names_free pcbtrans_names_os_error
        pcbtrans_names_text
        pcbtrans_status_names pcbtrans_version)
    set(DEMANGLE "")
elseif(FLAVOUR STREQUAL "msvc")
    set(string "class std::basic_string<char, struct std::char_traits<char>, class std::allocator<char>>")
    set(expected
        "public: class Jotbook & __cdecl Jotbook::operator=(class Jotbook &&)"
        "public: class Jotbook & __cdecl Jotbook::operator=(class Jotbook const &)"
        "public: static void __cdecl Jotbook::put(${string} const &, ${string} const &)"
        "bool __cdecl transDefectEnumToString(char const *, enum PCBDefectType, ${string} &, ${string} &)"
        "bool __cdecl transPCBStatusEnumToString(enum PCBStatus, ${string} &, ${string} &)")
else()
    set(string "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >")
    set(expected
        "Jotbook::operator=(Jotbook&&)"
        "Jotbook::operator=(Jotbook const&)"
        "Jotbook::put(${string} const&, ${string} const&)"
        "transDefectEnumToString(char const*, PCBDefectType, ${string}&, ${string}&)"
        "transPCBStatusEnumToString(PCBStatus, ${string}&, ${string}&)")
endif()

# demangle(OUT NAMES): NAMES (one per line) through DEMANGLE.
function(demangle out names)
    if(NOT DEMANGLE)  # C names: as they are
        set(${out} "${names}" PARENT_SCOPE)
        return()
    endif()
    file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/exports.txt" "${names}\n")
    execute_process(COMMAND ${DEMANGLE} INPUT_FILE "${CMAKE_CURRENT_BINARY_DIR}/exports.txt"
                    OUTPUT_VARIABLE text RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${DEMANGLE} failed")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(FLAVOUR STREQUAL "mingw")
    # The DLL's export table.
    execute_process(COMMAND ${DUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
    string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t\\[ *[0-9]+\\] [^\n]+\n)*" table "${dump}")
    string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${table}")
    list(TRANSFORM rows REPLACE "^\\[ *[0-9]+\\] " "")
    list(JOIN rows "\n" mangled)
    demangle(names "${mangled}")
elseif(FLAVOUR STREQUAL "msvc")
    execute_process(COMMAND ${DUMP} --coff-exports ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
    string(REGEX MATCHALL "\n *Name: [^\n]+" rows "${dump}")
    list(TRANSFORM rows REPLACE "^\n *Name: " "")
    list(JOIN rows "\n" mangled)
    # llvm-undname echoes each name, then its meaning and a blank line.
    if(DEMANGLE)
        demangle(text "${mangled}")
        string(REGEX MATCHALL "[^\n]+" lines "${text}")
        set(names)
        foreach(line IN LISTS lines)
            if(NOT line MATCHES "^\\?")
                string(APPEND names "${line}\n")
            endif()
        endforeach()
    else()
        set(names "${mangled}")
    endif()
else()
    execute_process(COMMAND ${DUMP} -DC --defined-only ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
    string(REGEX REPLACE "[^\n]* [A-Za-z] ([^\n]*)" "\\1" names "${dump}")
endif()
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${DUMP} failed on ${LIBRARY}")
endif()

string(STRIP "${names}" names)
string(REPLACE "\n" ";" names "${names}")
list(SORT names)
list(SORT expected)
if(NOT names STREQUAL expected)
    list(JOIN names "\n  " got)
    message(FATAL_ERROR "exports of ${LIBRARY} differ from the documented names:\n  ${got}")
endif()
message(STATUS "exports of ${LIBRARY}: the documented names")
