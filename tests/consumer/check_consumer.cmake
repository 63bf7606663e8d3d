# SPDX-License-Identifier: MIT
# Installs the build tree into a stage (DESTDIR), checks that the installed
# headers declare every exported function, then builds consumer.c against the
# staged install twice, as the library's users do:
#  - through pkg-config (djson.pc, Requires: libcjson), compiled by hand;
#  - through find_package(djson) in tests/consumer/CMakeLists.txt;
# and runs both builds (under the emulator on a cross-build). Each must print
# the decoded message, its encoding and what the document API reads back,
# exactly.
cmake_minimum_required(VERSION 3.25)
include("${SETTINGS}")

set(expected_output [[kitchen-speaker online=1
{"mac":"a8:5e:45:12:9c:03","interface":"wlan1","ip":"192.168.1.57","hostname":"kitchen-speaker","is_online":true}
document: hostname=kitchen-speaker
]])

include("${CMAKE_CURRENT_LIST_DIR}/../run_step.cmake")

function(check_program what program)
  run("${what}" ${EMULATOR} "${program}")
  if(NOT run_output STREQUAL expected_output)
    message(FATAL_ERROR "${what} printed:\n${run_output}\nexpected:\n${expected_output}")
  endif()
  message(STATUS "${what}: ok")
endfunction()

set(stage "${WORK_DIR}/stage")
set(staged_prefix "${stage}${INSTALL_PREFIX}")
set(staged_libdir "${stage}${INSTALL_LIBDIR}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
# The library's two components, as the Debian packages hold them.
foreach(component runtime development)
  run("cmake --install --component ${component}" ${CMAKE_COMMAND} -E env "DESTDIR=${stage}"
      ${CMAKE_COMMAND} --install "${BUILD_DIR}" --component ${component})
endforeach()

# A function exported without its header installed is one no user can call.
file(GLOB headers "${staged_prefix}/include/djson/*.h")
set(declarations "")
foreach(header IN LISTS headers)
  file(READ "${header}" text)
  string(APPEND declarations "${text}")
endforeach()
file(STRINGS "${EXPORTS}" exported)
set(undeclared "")
foreach(name IN LISTS exported)
  if(NOT declarations MATCHES "DJSON_API[^;(]*[^A-Za-z0-9_]${name} *\\(")
    list(APPEND undeclared "${name}")
  endif()
endforeach()
if(undeclared)
  message(FATAL_ERROR "no installed header under include/djson/ declares: ${undeclared}")
endif()

# pkg-config: the staged djson.pc first, the target's own .pc files after
# it; the prefix moved into the stage, libcjson where it is.
if(PKG_CONFIG_TARGET_LIBDIR STREQUAL "")
  run("pkg-config --variable pc_path" ${PKG_CONFIG} --variable pc_path pkg-config)
  string(STRIP "${run_output}" PKG_CONFIG_TARGET_LIBDIR)
endif()
set(pc_env "PKG_CONFIG_LIBDIR=${staged_libdir}/pkgconfig:${PKG_CONFIG_TARGET_LIBDIR}")
run("pkg-config djson" ${CMAKE_COMMAND} -E env "${pc_env}" --unset=PKG_CONFIG_PATH
    ${PKG_CONFIG} --define-variable=prefix=${staged_prefix} --cflags --libs djson)
separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
if(NOT "-ldjson" IN_LIST pc_flags OR NOT "-lcjson" IN_LIST pc_flags)
  message(FATAL_ERROR "pkg-config djson gave '${run_output}': -ldjson and -lcjson expected")
endif()
run("cc consumer.c (pkg-config)" "${C_COMPILER}" -std=c11 -Wall -Wextra -Werror "${SOURCE_DIR}/consumer.c"
    ${pc_flags} "-Wl,-rpath,${staged_libdir}" -o "${WORK_DIR}/consumer-pkg-config")
check_program("consumer built through pkg-config" "${WORK_DIR}/consumer-pkg-config")

# find_package(djson), with the compiler or toolchain of this build.
set(configure_args -G "${GENERATOR}" "-DCMAKE_PREFIX_PATH=${staged_prefix}")
if(TOOLCHAIN_FILE)
  list(APPEND configure_args "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}")
else()
  list(APPEND configure_args "-DCMAKE_C_COMPILER=${C_COMPILER}")
endif()
run("configure tests/consumer" ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/find-package" ${configure_args})
file(STRINGS "${WORK_DIR}/find-package/CMakeCache.txt" djson_dir REGEX "^djson_DIR:")
if(NOT djson_dir MATCHES "=${staged_libdir}/cmake/djson$")
  message(FATAL_ERROR "find_package(djson) did not take the staged package: ${djson_dir}")
endif()
run("build tests/consumer" ${CMAKE_COMMAND} --build "${WORK_DIR}/find-package")
check_program("consumer built through find_package" "${WORK_DIR}/find-package/consumer")
