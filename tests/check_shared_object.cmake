# SPDX-License-Identifier: MIT
# Checks libdjson.so as a caller's loader sees it:
#  - the dynamic symbol table defines exactly the functions in EXPORTS;
#  - NEEDED lists only libcjson and libc (no libstdc++, libm, libgcc_s);
#  - SONAME is libdjson.so.1;
#  - no writable data of the library's own: no variable in a writable
#    section, and .data/.bss no larger than what the toolchain puts into
#    every shared object.
# READELF and NM may be the host's or the cross binutils; readelf reads any
# ELF class and machine.
cmake_minimum_required(VERSION 3.25)

foreach(var LIB READELF NM EXPORTS)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()

execute_process(COMMAND ${READELF} -d ${LIB} OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf -d failed on ${LIB}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[([^]]*)\\]" needed_lines "${dyn}")
set(needed "")
foreach(line IN LISTS needed_lines)
  string(REGEX REPLACE ".*\\[([^]]*)\\].*" "\\1" lib "${line}")
  list(APPEND needed "${lib}")
endforeach()
list(SORT needed)
if(NOT needed STREQUAL "libc.so.6;libcjson.so.1")
  message(FATAL_ERROR "NEEDED is '${needed}', expected only libc.so.6 and libcjson.so.1")
endif()
if(NOT dyn MATCHES "\\(SONAME\\)[^\n]*\\[libdjson\\.so\\.1\\]")
  message(FATAL_ERROR "SONAME is not libdjson.so.1:\n${dyn}")
endif()

# Defined dynamic symbols (nm -D --defined-only prints "addr T name").
execute_process(COMMAND ${NM} -D --defined-only ${LIB} OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm -D failed on ${LIB}")
endif()
string(REPLACE "\n" ";" sym_lines "${syms}")
set(exported "")
foreach(line IN LISTS sym_lines)
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^ @]+)")
    set(type "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(NOT type STREQUAL "T")
      message(FATAL_ERROR "exported symbol '${name}' is not a function (type ${type})")
    endif()
    list(APPEND exported "${name}")
  endif()
endforeach()
file(STRINGS ${EXPORTS} expected)
list(SORT exported)
list(SORT expected)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exports differ.\n got:      ${exported}\n expected: ${expected}")
endif()

# Writable data. Every variable of the library's own, however small, is an
# OBJECT symbol in a writable section (.data, .bss, .data.rel.ro, ...); the
# only ones allowed are those the toolchain's start files put into every
# shared object. That needs the full symbol table, present in every build of
# the project (none is stripped).
execute_process(COMMAND ${READELF} -S -W ${LIB} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf -S failed on ${LIB}")
endif()
string(REPLACE "\n" ";" section_lines "${sections}")
set(writable_sections "")
foreach(line IN LISTS section_lines)
  # [Nr] Name Type Address Off Size ES Flg Lk Inf Al
  if(line MATCHES "\\[ *([0-9]+)\\] ([^ ]+) +[A-Z_]+ +[0-9a-f]+ +[0-9a-f]+ +([0-9a-f]+) +[0-9a-f]+ +([A-Za-z]*) ")
    set(index "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    set(size "${CMAKE_MATCH_3}")
    set(flags "${CMAKE_MATCH_4}")
    if(flags MATCHES "W" AND flags MATCHES "A")
      list(APPEND writable_sections "${index}")
      set(section_name_${index} "${name}")
    endif()
    if(name MATCHES "^\\.(data|bss)$")
      math(EXPR section_bytes "0x${size}")
      set(${name}_bytes ${section_bytes})
    endif()
  endif()
endforeach()
if(NOT sections MATCHES "\\] \\.symtab ")
  message(FATAL_ERROR "${LIB} has no symbol table: its variables cannot be listed")
endif()

set(toolchain_objects __dso_handle completed.0 __TMC_END__ __TMC_LIST__ _DYNAMIC _GLOBAL_OFFSET_TABLE_
    __frame_dummy_init_array_entry __do_global_dtors_aux_fini_array_entry)
execute_process(COMMAND ${READELF} -s -W ${LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf -s failed on ${LIB}")
endif()
string(REPLACE "\n" ";" symbol_lines "${symbols}")
set(variables "")
foreach(line IN LISTS symbol_lines)
  # Num: Value Size Type Bind Vis Ndx Name
  if(line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ (OBJECT|TLS) +[A-Z]+ +[A-Z]+ +([0-9]+) ([^ ]+)")
    set(type "${CMAKE_MATCH_1}")
    set(index "${CMAKE_MATCH_2}")
    set(name "${CMAKE_MATCH_3}")
    if((type STREQUAL "TLS" OR index IN_LIST writable_sections) AND NOT name IN_LIST toolchain_objects)
      list(APPEND variables "${name} (${section_name_${index}})")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES variables)
if(variables)
  string(REPLACE ";" "\n  " variables "${variables}")
  message(FATAL_ERROR "the library has writable data of its own:\n  ${variables}")
endif()

# And the sizes, which also show writable data that has no symbol: the start
# files' .data (__dso_handle) and .bss (completed.0, padded to a pointer) are
# one pointer each, 4 bytes on armhf and 8 on x86-64.
execute_process(COMMAND ${READELF} -h ${LIB} OUTPUT_VARIABLE header)
if(header MATCHES "Class: +ELF32")
  set(pointer_bytes 4)
else()
  set(pointer_bytes 8)
endif()
foreach(section .data .bss)
  if(DEFINED ${section}_bytes AND ${section}_bytes GREATER pointer_bytes)
    message(FATAL_ERROR "${section} holds ${${section}_bytes} bytes, more than the start files' "
                        "${pointer_bytes}: the library has writable data of its own")
  endif()
endforeach()
message(STATUS "${LIB}: exports ${exported}; NEEDED ${needed}")
