# SPDX-License-Identifier: MIT
# Installs the build tree in both ways a packager or user does, and checks
# each install as the library's users see it:
#  - configured prefix, staged with DESTDIR (as a package build does);
#  - another prefix given at install time (`cmake --install --prefix`).
# For each it builds consumer.c twice, through pkg-config (djson.pc,
# Requires: libcjson) compiled by hand and through find_package(djson) in
# tests/consumer/CMakeLists.txt, and runs both (under the emulator on a
# cross-build); each must print the decoded message, its encoding and what
# the document API reads back, exactly. The installed djson tool must carry
# a RUNPATH relative to itself and run from there. The first install also
# shows that the installed headers declare every exported function.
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

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# A function exported without its header installed is one no user can call.
function(check_declarations prefix)
  file(GLOB headers "${prefix}/include/djson/*.h")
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
endfunction()

if(PKG_CONFIG_TARGET_LIBDIR STREQUAL "")
  run("pkg-config --variable pc_path" ${PKG_CONFIG} --variable pc_path pkg-config)
  string(STRIP "${run_output}" PKG_CONFIG_TARGET_LIBDIR)
endif()

# check_install(STYLE PREFIX CONFIGURED): the install whose files are under
# PREFIX on this machine, configured to go to CONFIGURED (PREFIX itself
# unless staged).
function(check_install style prefix configured)
  set(libdir "${prefix}/${INSTALL_LIBDIR}")
  set(work "${WORK_DIR}/${style}")

  # pkg-config: this install's djson.pc first, the target's own .pc files
  # after it (libcjson where it is). Nothing tells it where the install went.
  set(pc_env "PKG_CONFIG_LIBDIR=${libdir}/pkgconfig:${PKG_CONFIG_TARGET_LIBDIR}")
  run("pkg-config djson (${style})" ${CMAKE_COMMAND} -E env "${pc_env}" --unset=PKG_CONFIG_PATH
      ${PKG_CONFIG} --cflags --libs djson)
  separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
  if(NOT "-ldjson" IN_LIST pc_flags OR NOT "-lcjson" IN_LIST pc_flags)
    message(FATAL_ERROR "pkg-config djson gave '${run_output}': -ldjson and -lcjson expected")
  endif()
  foreach(variable prefix includedir)
    run("pkg-config --variable=${variable} djson (${style})" ${CMAKE_COMMAND} -E env "${pc_env}"
        --unset=PKG_CONFIG_PATH ${PKG_CONFIG} --variable=${variable} djson)
    string(STRIP "${run_output}" pc_${variable})
  endforeach()
  if(configured MATCHES "^/usr(/local)?$")
    # In the system's directories the file names them plainly, as the
    # system's own .pc files do, and pkg-config drops those the compiler
    # searches anyway. A staged install is built against by naming the
    # stage's directories, as a package build would.
    if(NOT pc_prefix STREQUAL configured OR NOT pc_includedir STREQUAL "${configured}/include")
      message(FATAL_ERROR "djson.pc of the ${style} install gives prefix '${pc_prefix}' and includedir"
                          " '${pc_includedir}': ${configured} and ${configured}/include expected")
    endif()
    if(configured STREQUAL "/usr" AND pc_flags MATCHES "pkgconfig|-I/usr/include(;|$)")
      message(FATAL_ERROR "pkg-config djson of the ${style} install gave '${pc_flags}': no system directory expected")
    endif()
    set(pc_flags "-I${prefix}/include" "-L${libdir}" ${pc_flags})
  else()
    # Elsewhere the prefix is found from where the file lies.
    if(NOT pc_prefix MATCHES "/pkgconfig/")
      message(FATAL_ERROR "djson.pc of the ${style} install gives the fixed prefix '${pc_prefix}'")
    endif()
    file(REAL_PATH "${pc_includedir}" includedir)
    file(REAL_PATH "${prefix}/include" installed_includedir)
    if(NOT includedir STREQUAL installed_includedir)
      message(FATAL_ERROR "djson.pc of the ${style} install points at ${includedir}, not at ${installed_includedir}")
    endif()
  endif()
  file(MAKE_DIRECTORY "${work}")
  run("cc consumer.c (pkg-config, ${style})" "${C_COMPILER}" -std=c11 -Wall -Wextra -Werror
      "${SOURCE_DIR}/consumer.c" ${pc_flags} "-Wl,-rpath,${libdir}" -o "${work}/consumer-pkg-config")
  check_program("consumer built through pkg-config (${style})" "${work}/consumer-pkg-config")

  # find_package(djson), with the compiler or toolchain of this build.
  set(configure_args -G "${GENERATOR}" "-DCMAKE_PREFIX_PATH=${prefix}")
  if(TOOLCHAIN_FILE)
    list(APPEND configure_args "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}")
  else()
    list(APPEND configure_args "-DCMAKE_C_COMPILER=${C_COMPILER}")
  endif()
  run("configure tests/consumer (${style})" ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${work}/find-package"
      ${configure_args})
  file(STRINGS "${work}/find-package/CMakeCache.txt" djson_dir REGEX "^djson_DIR:")
  if(NOT djson_dir MATCHES "=${libdir}/cmake/djson$")
    message(FATAL_ERROR "find_package(djson) did not take the ${style} install: ${djson_dir}")
  endif()
  run("build tests/consumer (${style})" ${CMAKE_COMMAND} --build "${work}/find-package")
  check_program("consumer built through find_package (${style})" "${work}/find-package/consumer")

  # The tool finds the library installed with it through a RUNPATH relative
  # to its own directory, so the install works wherever it was put. A tree
  # configured without RUNPATHs (as the Debian packages are) installs a tool
  # that has none and finds the library on the loader's path.
  set(tool "${prefix}/${INSTALL_BINDIR}/djson")
  file(RELATIVE_PATH tool_to_libdir "${prefix}/${INSTALL_BINDIR}" "${libdir}")
  run("readelf -d djson (${style})" "${READELF}" -d -W "${tool}")
  set(tool_env "")
  if(TOOL_HAS_RUNPATH)
    if(NOT run_output MATCHES "\\(RUNPATH\\) +Library runpath: \\[\\$ORIGIN/${tool_to_libdir}\\]")
      message(FATAL_ERROR "the installed djson (${style}) lacks the RUNPATH $ORIGIN/${tool_to_libdir}:\n${run_output}")
    endif()
  else()
    if(run_output MATCHES "\\((RUNPATH|RPATH)\\)[^\n]*")
      message(FATAL_ERROR "the installed djson (${style}) has a search path: ${CMAKE_MATCH_0}")
    endif()
    set(tool_env "LD_LIBRARY_PATH=${libdir}")
  endif()
  run("djson codes (${style})" ${CMAKE_COMMAND} -E env ${tool_env} ${EMULATOR} "${tool}" codes)
  if(NOT run_output MATCHES "device_discovery")
    message(FATAL_ERROR "the installed djson (${style}) printed:\n${run_output}")
  endif()
  message(STATUS "installed djson (${style}): ok")
endfunction()

# Configured prefix, staged: the three components, as the Debian packages
# take them.
set(stage "${WORK_DIR}/stage")
foreach(component runtime development tools)
  run("cmake --install --component ${component}" ${CMAKE_COMMAND} -E env "DESTDIR=${stage}"
      ${CMAKE_COMMAND} --install "${BUILD_DIR}" --component ${component})
endforeach()
check_declarations("${stage}${INSTALL_PREFIX}")
string(REGEX REPLACE "(.)/+$" "\\1" configured_prefix "${INSTALL_PREFIX}")
check_install(staged "${stage}${INSTALL_PREFIX}" "${configured_prefix}")

# A cross-build as a user writes it: a toolchain file that names the
# compiler and the target's multiarch directory and nothing else (no
# PKG_CONFIG_EXECUTABLE, no PKG_CONFIG_LIBDIR), against the staged install.
# find_package(djson) must take the target's cJSON (its CMake package beside
# the target's libraries), never the build machine's, and the program runs
# under the emulator.
if(PLAIN_CROSS_ARCH)
  set(work "${WORK_DIR}/plain-toolchain")
  file(MAKE_DIRECTORY "${work}")
  file(WRITE "${work}/toolchain.cmake" "set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${SYSTEM_PROCESSOR})
set(CMAKE_C_COMPILER ${C_COMPILER})
set(CMAKE_LIBRARY_ARCHITECTURE ${PLAIN_CROSS_ARCH})
")
  run("configure tests/consumer (plain toolchain file)" ${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_LIBDIR
      --unset=PKG_CONFIG_PATH --unset=PKG_CONFIG_SYSROOT_DIR
      ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${work}/build" -G "${GENERATOR}"
      "-DCMAKE_TOOLCHAIN_FILE=${work}/toolchain.cmake" "-DCMAKE_PREFIX_PATH=${stage}${INSTALL_PREFIX}")
  file(STRINGS "${work}/build/CMakeCache.txt" cjson_dir REGEX "^cJSON_DIR:")
  if(NOT cjson_dir MATCHES "=/usr/lib/${PLAIN_CROSS_ARCH}/cmake/cJSON$")
    message(FATAL_ERROR "find_package(djson) with a plain toolchain file took another cJSON: ${cjson_dir}")
  endif()
  run("build tests/consumer (plain toolchain file)" ${CMAKE_COMMAND} --build "${work}/build")
  check_program("consumer cross-built with a plain toolchain file" "${work}/build/consumer")
endif()

# Another prefix at install time, the whole install at once.
set(moved "${WORK_DIR}/moved/prefix")
run("cmake --install --prefix" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${moved}")
check_install(install-time-prefix "${moved}" "${moved}")
