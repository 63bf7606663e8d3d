# SPDX-License-Identifier: MIT
# Runs PROGRAM (through EMULATOR on a cross-build) and fails unless it exits
# 0 and prints exactly the contents of EXPECTED on standard output.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/run_step.cmake")
run("${PROGRAM}" ${EMULATOR} "${PROGRAM}")
file(READ "${EXPECTED}" expected)
if(NOT run_output STREQUAL expected)
  message(FATAL_ERROR "${PROGRAM} printed:\n${run_output}\nexpected:\n${expected}")
endif()
