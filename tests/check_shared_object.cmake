# Checks libdjson.so as a caller's loader sees it:
#  - the dynamic symbol table defines exactly the functions in EXPORTS;
#  - NEEDED lists only libcjson and libc (no libstdc++, libm, libgcc_s);
#  - SONAME is libdjson.so.1;
#  - no writable data of the library's own (.data/.bss hold nothing but what
#    the toolchain puts there for every shared object).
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

# Writable sections: the library's own variables would land in .data or .bss.
# The toolchain's own handful of bytes (__dso_handle, completed.0, the
# TM clone table) stay below 16 bytes; anything of ours shows above that.
execute_process(COMMAND ${READELF} -S -W ${LIB} OUTPUT_VARIABLE sections)
string(REPLACE "\n" ";" section_lines "${sections}")
foreach(line IN LISTS section_lines)
  if(line MATCHES "\\] \\.(data|bss) +[A-Z]+ +[0-9a-f]+ +[0-9a-f]+ +([0-9a-f]+)")
    math(EXPR size "0x${CMAKE_MATCH_2}")
    if(size GREATER 16)
      message(FATAL_ERROR ".${CMAKE_MATCH_1} holds ${size} bytes: the library has writable data of its own")
    endif()
  endif()
endforeach()
message(STATUS "${LIB}: exports ${exported}; NEEDED ${needed}")
