# cmake -DTOOL=... -DSAMPLE=... -DSHUFFLED=... -DBROKEN=... -DWORK=... -P fmt_round_trip.cmake [-- EMULATOR]
# fmt gives the shipped sample and a shuffled copy of it (other order, "cn"
# first, escapes, a byte-order mark) the same bytes; fmt --check tells them
# apart; fmt keeps CR LF; the texts hosts get do not change; a file with
# errors is refused and left alone.
include("${CMAKE_CURRENT_LIST_DIR}/command_after_dashes.cmake")  # cmd: the emulator, if any
set(tool ${cmd} "${TOOL}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(expect_status want)
    execute_process(COMMAND ${tool} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out
                    WORKING_DIRECTORY "${WORK}")
    if(NOT rc STREQUAL "${want}")
        message(FATAL_ERROR "pcbtrans ${ARGN}: exit status ${rc}, expected ${want}\n${out}")
    endif()
    set(output "${out}" PARENT_SCOPE)
endfunction()

function(listing file var)
    expect_status(0 list --names "${file}" --format json)
    set(${var} "${output}" PARENT_SCOPE)
endfunction()

file(COPY_FILE "${SAMPLE}" "${WORK}/sample.json")
file(COPY_FILE "${SHUFFLED}" "${WORK}/shuffled.json")
file(COPY_FILE "${BROKEN}" "${WORK}/broken.json")

expect_status(0 fmt --check sample.json)
expect_status(1 fmt --check shuffled.json)
file(READ "${SHUFFLED}" before)
file(READ "${WORK}/shuffled.json" after)
if(NOT before STREQUAL after)
    message(FATAL_ERROR "fmt --check changed the file")
endif()

listing(shuffled.json texts_before)
expect_status(0 fmt shuffled.json)
listing(shuffled.json texts_after)
if(NOT texts_before STREQUAL texts_after)
    message(FATAL_ERROR "the texts changed:\n${texts_before}\n---\n${texts_after}")
endif()
file(SHA256 "${WORK}/shuffled.json" got)
file(SHA256 "${SAMPLE}" want)
if(NOT got STREQUAL want)
    message(FATAL_ERROR "fmt of the shuffled copy differs from the sample")
endif()
expect_status(0 fmt sample.json shuffled.json)  # fmt of fmt output: unchanged
if(NOT output MATCHES "sample.json: (already formatted|已经是统一格式)\r?\nshuffled.json: (already formatted|已经是统一格式)")
    message(FATAL_ERROR "fmt of a tidy file did not say so:\n${output}")
endif()
file(SHA256 "${WORK}/sample.json" again)
if(NOT again STREQUAL want)
    message(FATAL_ERROR "fmt changed a formatted file")
endif()

# CR LF stays CR LF.
file(READ "${SHUFFLED}" text)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${WORK}/crlf.json" "${text}")
expect_status(0 fmt crlf.json)
file(READ "${SAMPLE}" sample)
string(REPLACE "\n" "\r\n" sample "${sample}")
file(WRITE "${WORK}/sample-crlf.json" "${sample}")
file(SHA256 "${WORK}/sample-crlf.json" want)
file(SHA256 "${WORK}/crlf.json" got)  # file(READ) would drop the CRs
if(NOT got STREQUAL want)
    message(FATAL_ERROR "fmt did not keep CR LF")
endif()

file(SHA256 "${BROKEN}" want)
expect_status(2 fmt broken.json)
file(SHA256 "${WORK}/broken.json" got)
if(NOT got STREQUAL want)
    message(FATAL_ERROR "fmt changed a file with errors")
endif()
