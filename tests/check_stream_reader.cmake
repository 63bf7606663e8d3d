# SPDX-License-Identifier: MIT
# Runs the stream reader PROGRAM (through EMULATOR on a cross-build) on
# INPUT with reads of every size from one byte to the whole input, so that
# every message is split at every byte boundary, and fails unless each run
# exits 0 and prints exactly EXPECTED: every whole message decoded, the
# broken one reported, the cut-off last one reported.
cmake_minimum_required(VERSION 3.25)
file(READ "${EXPECTED}" expected)
file(SIZE "${INPUT}" size)
math(EXPR last "${size} + 1")
foreach(piece RANGE 1 ${last})
  execute_process(COMMAND ${EMULATOR} "${PROGRAM}" ${piece} INPUT_FILE "${INPUT}" RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
    message(FATAL_ERROR "${PROGRAM} ${piece} < ${INPUT} exited ${rc} and printed:\n${out}${err}\nexpected:\n${expected}")
  endif()
endforeach()
