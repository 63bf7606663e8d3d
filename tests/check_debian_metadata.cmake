# SPDX-License-Identifier: MIT
# What debian/ repeats of the build must agree with it, so that a release or
# an export cannot change in one place only:
#  - the newest debian/changelog entry carries project(VERSION), as its
#    upstream part;
#  - debian/libdjson1.symbols is for the SONAME libdjson.so.<SOVERSION>,
#    each symbol with a version no newer than this release, and (given LIB,
#    the library built) lists exactly its exports: dpkg-gensymbols -c4 says
#    so, as in the package build, so that a wrong symbols file fails without
#    building the packages (shared_object_hygiene holds the library to
#    tests/exported_symbols.txt);
#  - the runtime package in debian/control is libdjson<SOVERSION>.
cmake_minimum_required(VERSION 3.25)
foreach(var SOURCE_DIR VERSION SOVERSION)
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

list(SORT symbols)
set(sorted "${symbols}")
list(REMOVE_DUPLICATES symbols)
if(NOT sorted STREQUAL symbols)
  message(FATAL_ERROR "${symbols_file} names a symbol twice")
endif()
if(DEFINED LIB AND NOT LIB STREQUAL "")
  set(arch_option "")
  if(DEFINED HOST_ARCH AND NOT HOST_ARCH STREQUAL "")
    set(arch_option "-a${HOST_ARCH}")
  endif()
  file(REMOVE_RECURSE "${WORK_DIR}")
  file(MAKE_DIRECTORY "${WORK_DIR}")
  execute_process(COMMAND dpkg-gensymbols ${arch_option} -plibdjson${SOVERSION} -v${deb_version} -P${WORK_DIR}
                          -e${LIB} -I${symbols_file} -O${WORK_DIR}/symbols -c4
                  WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-gensymbols -c4: ${symbols_file} does not list exactly the exports of ${LIB} (a new "
                        "export is a line ' NAME@Base ${VERSION}' there):\n${out}")
  endif()
endif()
file(STRINGS "${debian}/control" packages REGEX "^Package: ")
if(NOT "Package: libdjson${SOVERSION}" IN_LIST packages)
  message(FATAL_ERROR "debian/control has no package libdjson${SOVERSION} for libdjson.so.${SOVERSION}: ${packages}")
endif()
list(LENGTH symbols count)
message(STATUS "debian/ agrees: version ${deb_version}, ${count} symbols of libdjson.so.${SOVERSION}")
