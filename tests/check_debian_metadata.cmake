# SPDX-License-Identifier: MIT
# What debian/ repeats of the build must agree with it, so that a release or
# an export cannot change in one place only:
#  - the newest debian/changelog entry carries project(VERSION), as its
#    upstream part;
#  - debian/libdjson1.symbols lists exactly the names of EXPORTS, for the
#    SONAME libdjson.so.<SOVERSION>, each with a version no newer than this
#    release;
#  - the runtime package in debian/control is libdjson<SOVERSION>.
cmake_minimum_required(VERSION 3.25)
foreach(var SOURCE_DIR VERSION SOVERSION EXPORTS)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()

set(debian "${SOURCE_DIR}/debian")
file(STRINGS "${debian}/changelog" first_line LIMIT_COUNT 1)
if(NOT first_line MATCHES "^djson \\(([^)]+)\\) ")
  message(FATAL_ERROR "debian/changelog begins '${first_line}', expected 'djson (VERSION) ...'")
endif()
set(deb_version "${CMAKE_MATCH_1}")
# [epoch:]upstream[-revision]
string(REGEX REPLACE "^[0-9]+:" "" upstream "${deb_version}")
string(REGEX REPLACE "-[^-]+$" "" upstream "${upstream}")
if(NOT upstream STREQUAL VERSION)
  message(FATAL_ERROR "debian/changelog's newest entry is ${deb_version}, the project is ${VERSION}: "
                      "add a changelog entry for ${VERSION} (dch -v)")
endif()

set(symbols_file "${debian}/libdjson${SOVERSION}.symbols")
if(NOT EXISTS "${symbols_file}")
  message(FATAL_ERROR "no ${symbols_file} for the SONAME libdjson.so.${SOVERSION}")
endif()
file(STRINGS "${symbols_file}" lines)
set(symbols "")
set(header "")
foreach(line IN LISTS lines)
  if(line MATCHES "^ ([A-Za-z_][A-Za-z0-9_]*)@Base ([^ ]+)$")
    list(APPEND symbols "${CMAKE_MATCH_1}")
    if(CMAKE_MATCH_2 VERSION_GREATER VERSION)
      message(FATAL_ERROR "${symbols_file}: ${CMAKE_MATCH_1} comes with ${CMAKE_MATCH_2}, after this release ${VERSION}")
    endif()
  elseif(line MATCHES "^[^ #*|]")
    list(APPEND header "${line}")
  elseif(line MATCHES "^ ")
    message(FATAL_ERROR "${symbols_file}: unexpected symbol line '${line}'")
  endif()
endforeach()
if(NOT header STREQUAL "libdjson.so.${SOVERSION} libdjson${SOVERSION} #MINVER#")
  message(FATAL_ERROR "${symbols_file} is for '${header}', expected libdjson.so.${SOVERSION} of libdjson${SOVERSION}")
endif()

file(STRINGS "${EXPORTS}" exports REGEX "^[A-Za-z_]")
foreach(list_name symbols exports)
  list(SORT ${list_name})
  set(sorted "${${list_name}}")
  list(REMOVE_DUPLICATES ${list_name})
  if(NOT sorted STREQUAL ${list_name})
    message(FATAL_ERROR "a name appears twice among the ${list_name}")
  endif()
endforeach()
set(only_symbols "${symbols}")
list(REMOVE_ITEM only_symbols ${exports})
set(only_exports "${exports}")
list(REMOVE_ITEM only_exports ${symbols})
if(only_symbols OR only_exports)
  message(FATAL_ERROR "debian/libdjson${SOVERSION}.symbols and tests/exported_symbols.txt differ:\n"
                      "  only in the symbols file: ${only_symbols}\n"
                      "  only in exported_symbols.txt: ${only_exports}\n"
                      "A new export is a line ' NAME@Base ${VERSION}' in the symbols file.")
endif()

file(STRINGS "${debian}/control" packages REGEX "^Package: ")
if(NOT "Package: libdjson${SOVERSION}" IN_LIST packages)
  message(FATAL_ERROR "debian/control has no package libdjson${SOVERSION} for libdjson.so.${SOVERSION}: ${packages}")
endif()
list(LENGTH symbols count)
message(STATUS "debian/ agrees: version ${deb_version}, ${count} symbols of libdjson.so.${SOVERSION}")
