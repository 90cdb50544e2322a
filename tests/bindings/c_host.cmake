# The C example host on a table of naming files, in a folder of its own (the
# debug log goes there):
#   cmake -DHOST=c_host[.exe] [-DEMULATOR=wine-run] -DWORK=... -P c_host.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/检测数据")
file(WRITE "${WORK}/found.json" "{\"12\": {\"en\": \"Scratch\", \"cn\": \"划伤\"}}")
file(WRITE "${WORK}/检测数据/名称.json" "{\"12\": {\"en\": \"Scratch\", \"cn\": \"划伤\"}}")
# Outside code page 936 (Thai, and a "ü", which GBK spells otherwise): an
# ANSI argv cannot name it.
file(WRITE "${WORK}/Prüfung-ไทย.json" "{\"12\": {\"en\": \"Scratch\", \"cn\": \"划伤\"}}")
file(WRITE "${WORK}/partial.json" "{\"12\": {\"en\": \"Scratch\"}}")
file(WRITE "${WORK}/cut.json" "{\"12\": {\"en\": \"Scr")
file(WRITE "${WORK}/number.json" "{\"12\": {\"en\": \"Scratch\", \"cn\": 5}}")

set(failures 0)
# check(FILE STATUS REGEX): the host's exit status and its second line.
function(check file status regex)
    execute_process(COMMAND ${EMULATOR} "${HOST}" "${file}" 12 WORKING_DIRECTORY "${WORK}"
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REPLACE "\r" "" out "${out}")
    string(REGEX MATCHALL "[^\n]+" lines "${out}")
    list(LENGTH lines n)
    set(second "")
    if(n GREATER 1)
        list(GET lines 1 second)
    endif()
    list(GET lines 0 first)
    if(NOT rc EQUAL status OR NOT second MATCHES "${regex}" OR NOT first STREQUAL "Initial\t初始状态\tfound")
        message(SEND_ERROR "${file}: exit ${rc} (want ${status}); got:\n${out}${err}\nwant a second line matching: ${regex}")
    else()
        message(STATUS "${file}: ${second}")
    endif()
endfunction()

check(found.json 0 "^Scratch\t划伤\tfound$")
check(检测数据/名称.json 0 "^Scratch\t划伤\tfound$")
check(Prüfung-ไทย.json 0 "^Scratch\t划伤\tfound$")
check(partial.json 1 "^Scratch\t未配置缺陷名\tmissing$")
check(cut.json 2 "^error 3 \\(the naming file is not valid JSON\\) at byte 19, id 101: \\[json.exception.parse_error.101\\]")
check(number.json 2 "^error 4 .*: \\[json.exception.type_error.302\\] type must be string, but is number$")
check(missing.json 2 "^error 2 \\(the naming file could not be opened.*\\), errno 2: No such file or directory$")
file(READ "${WORK}/DebugMessage/Veldrin.log" log)
if(NOT log MATCHES "transDefectEnumToString: Open missing.json failed!\r?\n$")
    message(SEND_ERROR "the debug log lacks the entry of missing.json:\n${log}")
endif()
