# Two builds of one commit give the same zips: the build under test, and a
# second one of the same sources in a folder of its own, byte for byte.
#   -DBUILD_DIR=... -DSOURCE=<project> -DTOOLCHAIN=<toolchain file> -DGENERATOR=...
string(RANDOM LENGTH 8 tag)
set(work "/tmp/pcbtrans-repro-${tag}")
if(DEFINED ENV{TMPDIR})
    set(work "$ENV{TMPDIR}/pcbtrans-repro-${tag}")
endif()

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_QUIET)
    if(NOT rc EQUAL 0)
        list(JOIN ARGN " " cmd)
        message(FATAL_ERROR "failed (${rc}): ${cmd}")
    endif()
endfunction()

run(cpack -G ZIP --config "${BUILD_DIR}/CPackConfig.cmake" -B "${work}/first")
run(${CMAKE_COMMAND} -S "${SOURCE}" -B "${work}/second" -G "${GENERATOR}" "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}"
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF)
run(${CMAKE_COMMAND} --build "${work}/second" -j 2)
run(cpack -G ZIP --config "${work}/second/CPackConfig.cmake" -B "${work}/second-zips")

file(GLOB zips RELATIVE "${work}/first" "${work}/first/*.zip")
if(NOT zips)
    message(FATAL_ERROR "cpack made no zip")
endif()
foreach(zip IN LISTS zips)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${work}/first/${zip}" "${work}/second-zips/${zip}"
                    RESULT_VARIABLE differ)
    if(differ)
        message(FATAL_ERROR "${zip} differs between two builds of the same sources (kept in ${work})")
    endif()
    message(STATUS "${zip}: the same bytes from both builds")
endforeach()
file(REMOVE_RECURSE "${work}")
