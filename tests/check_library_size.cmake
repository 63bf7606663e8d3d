# SPDX-License-Identifier: MIT
# Measures libdjson.so as it ships, stripped: the file's bytes and its text
# (what `size` counts as text: every allocated section that is not writable,
# code, read-only data and the dynamic tables). Fails when MAX_FILE or
# MAX_TEXT is given and exceeded; prints the figures either way.
#   LIB STRIP READELF OUT   the library, the tools of its target, a scratch file
#   MAX_FILE MAX_TEXT       limits in bytes (optional)
cmake_minimum_required(VERSION 3.25)

foreach(var LIB STRIP READELF OUT)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()

execute_process(COMMAND ${STRIP} -o ${OUT} ${LIB} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${STRIP} failed on ${LIB}")
endif()
file(SIZE ${OUT} file_bytes)

execute_process(COMMAND ${READELF} -S -W ${OUT} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf -S failed on ${OUT}")
endif()
string(REPLACE "\n" ";" section_lines "${sections}")
set(text_bytes 0)
set(code_bytes 0)
set(rodata_bytes 0)
foreach(line IN LISTS section_lines)
  # [Nr] Name Type Address Off Size ES Flg Lk Inf Al
  if(line MATCHES "\\[ *[0-9]+\\] ([^ ]+) +([A-Z_]+) +[0-9a-f]+ +[0-9a-f]+ +([0-9a-f]+) +[0-9a-f]+ +([A-Za-z]*) ")
    set(name "${CMAKE_MATCH_1}")
    set(type "${CMAKE_MATCH_2}")
    math(EXPR bytes "0x${CMAKE_MATCH_3}")
    set(flags "${CMAKE_MATCH_4}")
    if(flags MATCHES "A" AND NOT flags MATCHES "W" AND NOT type STREQUAL "NOBITS")
      math(EXPR text_bytes "${text_bytes} + ${bytes}")
    endif()
    if(name STREQUAL ".text")
      set(code_bytes ${bytes})
    elseif(name STREQUAL ".rodata")
      set(rodata_bytes ${bytes})
    endif()
  endif()
endforeach()

message(STATUS "stripped ${LIB}: file ${file_bytes} bytes, text ${text_bytes} "
               "(code ${code_bytes}, read-only data ${rodata_bytes})")
set(failed "")
if(DEFINED MAX_FILE AND file_bytes GREATER MAX_FILE)
  string(APPEND failed "the stripped file is ${file_bytes} bytes, more than ${MAX_FILE}\n")
endif()
if(DEFINED MAX_TEXT AND text_bytes GREATER MAX_TEXT)
  string(APPEND failed "the text is ${text_bytes} bytes, more than ${MAX_TEXT}\n")
endif()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
