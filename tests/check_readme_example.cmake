# SPDX-License-Identifier: MIT
# The README's "Using it" code block is EXAMPLE without its licence line, so
# what a reader copies is the program that the suite builds and runs.
cmake_minimum_required(VERSION 3.25)
file(READ "${README}" readme)
if(NOT readme MATCHES "\n## Using it\n+```c\n(.*)")
  message(FATAL_ERROR "${README} has no C code block right under '## Using it'")
endif()
string(FIND "${CMAKE_MATCH_1}" "\n```\n" end)
if(end EQUAL -1)
  message(FATAL_ERROR "the code block under '## Using it' in ${README} does not end")
endif()
string(SUBSTRING "${CMAKE_MATCH_1}" 0 ${end} block)
string(APPEND block "\n")
file(READ "${EXAMPLE}" program)
string(REGEX REPLACE "^/\\* SPDX-License-Identifier: MIT \\*/\n" "" program "${program}")
if(NOT block STREQUAL program)
  file(WRITE "${WORK_FILE}" "${block}")
  message(FATAL_ERROR "the README's code block under '## Using it' differs from ${EXAMPLE}; see\n"
                      "  diff -u ${EXAMPLE} ${WORK_FILE}\nCopy the file into the README (without its SPDX line).")
endif()
