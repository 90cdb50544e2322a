# Checks that the library exports exactly the documented names. Runs as
# cmake -DLIBRARY=... -DDUMP=nm|objdump -DWINDOWS=0|1 -P check_exports.cmake
set(string "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >")
set(expected
    "Jotbook::operator=(Jotbook&&)"
    "Jotbook::operator=(Jotbook const&)"
    "Jotbook::put(${string} const&, ${string} const&)"
    "transDefectEnumToString(char const*, PCBDefectType, ${string}&, ${string}&)"
    "transPCBStatusEnumToString(PCBStatus, ${string}&, ${string}&)")

if(WINDOWS)
    # The DLL's export table, decorated names demangled by c++filt.
    execute_process(COMMAND ${DUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
    string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t\\[ *[0-9]+\\] [^\n]+\n)*" table "${dump}")
    string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${table}")
    list(TRANSFORM rows REPLACE "^\\[ *[0-9]+\\] " "")
    string(REPLACE "objdump" "c++filt" filt "${DUMP}")
    list(JOIN rows "\n" mangled)
    file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/exports.txt" "${mangled}\n")
    execute_process(COMMAND ${filt} INPUT_FILE "${CMAKE_CURRENT_BINARY_DIR}/exports.txt"
                    OUTPUT_VARIABLE names)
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
    message(FATAL_ERROR "exports of ${LIBRARY} differ from the documented five:\n  ${got}")
endif()
message(STATUS "exports of ${LIBRARY}: the documented five")
