# Installs the build into a fresh prefix, then configures, builds and runs a
# host that finds it with find_package(pcbtrans CONFIG REQUIRED).
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        list(JOIN ARGN " " cmd)
        message(FATAL_ERROR "failed (${rc}): ${cmd}")
    endif()
endfunction()

run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/host" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${prefix}" -DCMAKE_BUILD_TYPE=Release
    # a sanitizer build's libraries need the host built the same way
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/host")

file(WRITE "${WORK_DIR}/names.json" [=[{"12": {"en": "SolderBridge", "cn": "连锡"}}]=])
file(WRITE "${WORK_DIR}/broken.json" [=[{"12": ]=])
run("${WORK_DIR}/host/host" "${WORK_DIR}/names.json" "${WORK_DIR}/broken.json" WORKING_DIRECTORY "${WORK_DIR}")
file(READ "${WORK_DIR}/DebugMessage/Veldrin.log" log)
if(NOT log MATCHES "transDefectEnumToString: Open missing.json failed!\n$")
    message(FATAL_ERROR "unexpected debug log: ${log}")
endif()
