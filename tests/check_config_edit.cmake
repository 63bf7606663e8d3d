# SPDX-License-Identifier: MIT
# Runs the config editor PROGRAM (through EMULATOR on a cross-build) on a
# copy of INPUT in WORK_DIR and fails unless it exits 0 and leaves exactly
# EXPECTED there, with no file beside it; then on BROKEN, which it must
# refuse with exit status 1, naming the line and column where the text
# broke, and leave as it was.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(COPY "${INPUT}" DESTINATION "${WORK_DIR}")
get_filename_component(name "${INPUT}" NAME)
set(config "${WORK_DIR}/${name}")
execute_process(COMMAND ${EMULATOR} "${PROGRAM}" "${config}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ "${config}" edited)
file(READ "${EXPECTED}" expected)
file(GLOB left "${WORK_DIR}/*")
list(LENGTH left count)
if(NOT rc EQUAL 0 OR NOT edited STREQUAL expected OR NOT count EQUAL 1 OR NOT out STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} ${config} exited ${rc}, printed '${out}${err}', left ${left} and wrote:\n"
                      "${edited}\nexpected:\n${expected}")
endif()
file(COPY "${BROKEN}" DESTINATION "${WORK_DIR}")
get_filename_component(name "${BROKEN}" NAME)
execute_process(COMMAND ${EMULATOR} "${PROGRAM}" "${WORK_DIR}/${name}" RESULT_VARIABLE rc ERROR_VARIABLE err)
file(READ "${BROKEN}" before)
file(READ "${WORK_DIR}/${name}" after)
if(NOT rc EQUAL 1 OR NOT err STREQUAL "${WORK_DIR}/${name}:2:33: not JSON\n" OR NOT before STREQUAL after)
  message(FATAL_ERROR "${PROGRAM} on ${BROKEN} exited ${rc} and printed '${err}'")
endif()
