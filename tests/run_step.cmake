# SPDX-License-Identifier: MIT
# run(WHAT COMMAND...): runs a command for a check script and fails the
# script with its output when it exits non-zero; its standard output is left
# in `run_output` for the caller.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()
