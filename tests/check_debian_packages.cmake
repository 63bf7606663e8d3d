# SPDX-License-Identifier: MIT
# Builds the Debian packages as Debian builds them (dpkg-buildpackage, dh, the
# cmake build system, Debian's build flags) from a copy of the source, for
# HOST_ARCH (cross-built with -a and -Pcross,nocheck when it is not the build
# machine's), and checks them:
#  - a native build runs the test suite (dh_auto_test), a nocheck build runs
#    none, and no build leaves a warning from dh;
#  - reprotest builds them twice more with nocheck, the second time with
#    another build path, environment, locale, umask and more, and finds the
#    same bytes; those are the bytes of the first build, so the tests change
#    no package (which reprotest does not check);
#  - exactly djson, libdjson1, libdjson-dev and their dbgsym packages, for
#    HOST_ARCH, each holding exactly the files and links of EXPECTED;
#  - their Multi-Arch fields, and their dependencies: libdjson1 on libc6 and
#    libcjson1 only (what dpkg-shlibdeps reads off libdjson.so.1),
#    libdjson-dev on exactly this libdjson1, on libcjson-dev and on pkgconf
#    (for djson.pc, and for find_package(djson) where cJSON has no CMake
#    package), djson on libdjson1 through its symbols file;
#  - libdjson1 carries the symbols file, a shlibs file and a triggers file,
#    and no maintainer script;
#  - the library and the tool have no RUNPATH, not even one relative to
#    $ORIGIN, which lintian lets pass;
#  - lintian reports no error and no warning: among them an unstripped
#    binary (unstripped-binary-or-object), a RUNPATH (custom-library-search-path)
#    and a shared library without the ldconfig trigger (lacks-ldconfig-trigger);
#  - on the build machine's architecture, the autopkgtest (debian/tests)
#    passes on the packages: through autopkgtest's null runner on a CI
#    machine, else run directly against them in a throwaway dpkg root;
#  - with NATIVE_ARCH set (a cross-build), libdjson1 and libdjson-dev of both
#    architectures install side by side in a throwaway dpkg root.
cmake_minimum_required(VERSION 3.25)
foreach(var SOURCE_DIR WORK_DIR EXPECTED HOST_ARCH VERSION READELF)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/run_step.cmake")

# dpkg-buildpackage needs a clean tree and writes beside it, so each build
# gets a copy of the source of its own: the files git knows (committed or
# not, less those deleted and those of a build tree inside it), or, outside
# a git checkout, the tree without build directories.
function(copy_source destination)
  execute_process(COMMAND git -c core.quotePath=false -C "${SOURCE_DIR}" ls-files --cached --others --exclude-standard
                  RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_QUIET)
  file(MAKE_DIRECTORY "${destination}")
  if(rc EQUAL 0 AND NOT listing STREQUAL "")
    string(REPLACE ";" "\\;" listing "${listing}")
    string(REPLACE "\n" ";" files "${listing}")
    set(present "")
    foreach(file IN LISTS files)
      set(path "${SOURCE_DIR}/${file}")
      if(NOT file STREQUAL "" AND EXISTS "${path}" AND NOT IS_DIRECTORY "${path}"
         AND NOT (DEFINED BUILD_TREE AND path MATCHES "^${BUILD_TREE}/"))
        string(APPEND present "${file}\n")
      endif()
    endforeach()
    file(WRITE "${WORK_DIR}/source-files.txt" "${present}")
    run("tar the source" ${CMAKE_COMMAND} -E chdir "${SOURCE_DIR}"
        ${CMAKE_COMMAND} -E tar cf "${WORK_DIR}/source.tar" "--files-from=${WORK_DIR}/source-files.txt")
    run("untar the source" ${CMAKE_COMMAND} -E chdir "${destination}" ${CMAKE_COMMAND} -E tar xf "${WORK_DIR}/source.tar")
  else()
    file(COPY "${SOURCE_DIR}/" DESTINATION "${destination}"
         REGEX "^${SOURCE_DIR}/(build[^/]*|obj-[^/]*|\\.git)$" EXCLUDE)
  endif()
endfunction()

# build(DIR ARCH CHECK): the packages of ARCH from a fresh copy in DIR/djson;
# the results land in DIR. With CHECK the build runs the test suite, which
# must pass; without, the build has the nocheck profile (and a cross-build
# the cross profile, as the README says) and must run no test. Neither may
# leave a warning from dh.
function(build dir arch check)
  file(REMOVE_RECURSE "${dir}")
  copy_source("${dir}/djson")
  set(options "")
  if(NOT arch STREQUAL BUILD_ARCH)
    list(APPEND options "-a${arch}" -Pcross,nocheck)
  elseif(NOT check)
    list(APPEND options -Pnocheck)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_OPTIONS=parallel=${jobs}"
                          --unset=DEB_BUILD_PROFILES --unset=MAKEFLAGS --unset=DESTDIR --unset=PKG_CONFIG_LIBDIR
                          --unset=PKG_CONFIG_PATH
                          ${CMAKE_COMMAND} -E chdir "${dir}/djson" dpkg-buildpackage -us -uc ${options}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  file(WRITE "${dir}/build.log" "${log}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-buildpackage ${options} in ${dir} failed (${rc}):\n${log}")
  endif()
  if(log MATCHES "(^|\n)(dh[a-z_]*: warning: [^\n]*)")
    message(FATAL_ERROR "dpkg-buildpackage ${options} in ${dir}: ${CMAKE_MATCH_2} (log: ${dir}/build.log)")
  endif()
  string(REGEX MATCH "(^|\n)[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+" tests_run "${log}")
  if(check AND NOT tests_run MATCHES "100% tests passed")
    message(FATAL_ERROR "dpkg-buildpackage in ${dir} ran no test suite (log: ${dir}/build.log)")
  elseif(NOT check AND NOT tests_run STREQUAL "")
    message(FATAL_ERROR "dpkg-buildpackage ${options} in ${dir} ran the test suite (log: ${dir}/build.log)")
  endif()
  if(check)
    string(STRIP "${tests_run}" tests_run)
    message(STATUS "dpkg-buildpackage in ${dir}: ${tests_run}")
  endif()
endfunction()

# reprotest(DIR ARCH): reprotest builds the packages of ARCH twice from
# copies of the source in DIR/djson, with the nocheck profile (and cross for
# another architecture), the second build varied: another build path,
# environment, home, locale, time zone, umask, number of CPUs, kernel
# version, address layout and PATH. Any .deb that differs fails; the first
# build's packages stay in DIR/store/control. Left out are the variations
# that need what a build machine may lack: faked time (faketime), file order
# (disorderfs, a FUSE mount), another user (a second account) and another
# host and domain name (namespaces).
function(reprotest dir arch)
  file(REMOVE_RECURSE "${dir}")
  copy_source("${dir}/djson")
  set(options -Pnocheck)
  if(NOT arch STREQUAL BUILD_ARCH)
    set(options "-a${arch}" -Pcross,nocheck)
  endif()
  list(JOIN options " " options)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DEB_BUILD_PROFILES --unset=DEB_BUILD_OPTIONS
                          --unset=MAKEFLAGS --unset=DESTDIR --unset=PKG_CONFIG_LIBDIR --unset=PKG_CONFIG_PATH
                          reprotest --no-diffoscope --vary=-time,-fileordering,-user_group,-domain_host
                          --store-dir "${dir}/store"
                          -c "DEB_BUILD_OPTIONS=parallel=${jobs} dpkg-buildpackage -us -uc ${options}"
                          "${dir}/djson" "../*.deb" -- null
                  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  file(WRITE "${dir}/reprotest.log" "${log}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "reprotest (dpkg-buildpackage ${options}) failed (${rc}): the packages differ between "
                        "two builds, or a build failed (log: ${dir}/reprotest.log)")
  endif()
  if(log MATCHES "(^|\n)(dh[a-z_]*: warning: [^\n]*)")
    message(FATAL_ERROR "reprotest's dpkg-buildpackage ${options}: ${CMAKE_MATCH_2} (log: ${dir}/reprotest.log)")
  endif()
  if(log MATCHES "tests passed, [0-9]+ tests failed")
    message(FATAL_ERROR "reprotest's dpkg-buildpackage ${options} ran the test suite (log: ${dir}/reprotest.log)")
  endif()
  message(STATUS "reprotest: the packages are the same from two varied builds")
endfunction()

function(control_field deb field out_var)
  run("dpkg-deb -f ${deb} ${field}" dpkg-deb -f "${deb}" "${field}")
  string(STRIP "${run_output}" value)
  set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

function(expect_field deb field regex)
  control_field("${deb}" "${field}" value)
  if(NOT value MATCHES "${regex}")
    get_filename_component(name "${deb}" NAME)
    message(FATAL_ERROR "${name}: ${field} is '${value}', expected to match '${regex}'")
  endif()
endfunction()

run("dpkg-architecture" dpkg-architecture -q DEB_BUILD_ARCH)
string(STRIP "${run_output}" BUILD_ARCH)
set(version "${VERSION}")
# As many jobs as nproc says (OMP_NUM_THREADS may lower it).
execute_process(COMMAND nproc OUTPUT_VARIABLE jobs OUTPUT_STRIP_TRAILING_WHITESPACE)
set(packages djson djson-dbgsym libdjson-dev libdjson1 libdjson1-dbgsym)

set(first "${WORK_DIR}/first")
set(reproduced "${WORK_DIR}/reprotest")
file(REMOVE_RECURSE "${WORK_DIR}")
# The first build (on the build machine's architecture) runs the test suite;
# reprotest's, with nocheck, show that the packages are reproducible and, as
# they are the first build's bytes, that the tests change no package.
set(check OFF)
if(HOST_ARCH STREQUAL BUILD_ARCH)
  set(check ON)
endif()
build("${first}" "${HOST_ARCH}" ${check})
reprotest("${reproduced}" "${HOST_ARCH}")

file(GLOB debs RELATIVE "${first}" "${first}/*.deb")
list(SORT debs)
set(expected_debs "")
foreach(package IN LISTS packages)
  list(APPEND expected_debs "${package}_${version}_${HOST_ARCH}.deb")
endforeach()
list(SORT expected_debs)
if(NOT debs STREQUAL expected_debs)
  message(FATAL_ERROR "dpkg-buildpackage made '${debs}', expected '${expected_debs}'")
endif()

# The first build, with the tests, and reprotest's, without, in another
# directory: the same bytes.
foreach(deb IN LISTS debs)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${first}/${deb}" "${reproduced}/store/control/${deb}"
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${deb} differs between the build with the tests (${first}) and without "
                        "(${reproduced}/store/control)")
  endif()
endforeach()

# File lists.
run("dpkg-architecture -a${HOST_ARCH}" dpkg-architecture "-a${HOST_ARCH}" -q DEB_HOST_MULTIARCH)
string(STRIP "${run_output}" multiarch)
file(STRINGS "${EXPECTED}" expected_lines REGEX "^[^#]")
foreach(package IN LISTS packages)
  set(expected_${package} "")
endforeach()
foreach(line IN LISTS expected_lines)
  string(REPLACE "@MULTIARCH@" "${multiarch}" line "${line}")
  if(NOT line MATCHES "^([^ ]+) (.+)$" OR NOT CMAKE_MATCH_1 IN_LIST packages)
    message(FATAL_ERROR "bad line in ${EXPECTED}: ${line}")
  endif()
  list(APPEND expected_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
foreach(package IN LISTS packages)
  set(deb "${first}/${package}_${version}_${HOST_ARCH}.deb")
  run("dpkg-deb -c ${deb}" dpkg-deb -c "${deb}")
  string(REPLACE "\n" ";" listing "${run_output}")
  set(got "")
  foreach(line IN LISTS listing)
    # mode owner/group size date time path [-> target]
    if(line MATCHES "^([-l][rwxsStT-]+) +[^ ]+ +[0-9]+ +[0-9-]+ +[0-9:]+ +(.+)$")
      set(mode "${CMAKE_MATCH_1}")
      # A build ID changes with every change of the code.
      string(REGEX REPLACE "/\\.build-id/[0-9a-f][0-9a-f]/[0-9a-f]+\\.debug$" "/.build-id/@ID@.debug" path
                           "${CMAKE_MATCH_2}")
      list(APPEND got "${mode} ${path}")
    elseif(NOT line MATCHES "^d" AND NOT line STREQUAL "")
      message(FATAL_ERROR "unexpected entry in ${package}: ${line}")
    endif()
  endforeach()
  list(SORT got)
  list(SORT expected_${package})
  if(NOT got STREQUAL expected_${package})
    string(REPLACE ";" "\n  " got_text "${got}")
    string(REPLACE ";" "\n  " expected_text "${expected_${package}}")
    message(FATAL_ERROR "${package} holds:\n  ${got_text}\nexpected:\n  ${expected_text}")
  endif()
  expect_field("${deb}" Architecture "^${HOST_ARCH}$")
  expect_field("${deb}" Version "^${version}$")
endforeach()

# Control fields.
set(runtime "${first}/libdjson1_${version}_${HOST_ARCH}.deb")
set(development "${first}/libdjson-dev_${version}_${HOST_ARCH}.deb")
set(tool "${first}/djson_${version}_${HOST_ARCH}.deb")
expect_field("${runtime}" Multi-Arch "^same$")
expect_field("${development}" Multi-Arch "^same$")
expect_field("${tool}" Multi-Arch "^foreign$")
expect_field("${runtime}" Section "^libs$")
expect_field("${development}" Section "^libdevel$")
expect_field("${runtime}" Depends "^libc6 \\(>= [0-9.]+\\), libcjson1 \\(>= [0-9.]+\\)$")
expect_field("${development}" Depends "^libcjson-dev, libdjson1 \\(= ${version}\\), pkgconf$")
expect_field("${tool}" Depends "(^|, )libdjson1 \\(>= [0-9.]+\\)(,|$)")

set(control_dir "${WORK_DIR}/libdjson1-control")
run("dpkg-deb -e" dpkg-deb -e "${runtime}" "${control_dir}")
file(GLOB control_files RELATIVE "${control_dir}" "${control_dir}/*")
list(SORT control_files)
if(NOT control_files STREQUAL "control;md5sums;shlibs;symbols;triggers")
  message(FATAL_ERROR "libdjson1's control files are '${control_files}', expected control, md5sums, shlibs, symbols "
                      "and triggers (no maintainer script)")
endif()
file(READ "${control_dir}/shlibs" shlibs)
if(NOT shlibs MATCHES "^libdjson 1 libdjson1 \\(>= [0-9.]+\\)\n?$")
  message(FATAL_ERROR "libdjson1's shlibs file reads '${shlibs}'")
endif()

# No search path of their own in the packaged programs: lintian's
# custom-library-search-path lets one relative to $ORIGIN pass, which the
# tree installs by default.
foreach(package_file libdjson1:usr/lib/${multiarch}/libdjson.so.1.0.0 djson:usr/bin/djson)
  string(REPLACE ":" ";" package_file "${package_file}")
  list(GET package_file 0 package)
  list(GET package_file 1 file)
  set(unpacked "${WORK_DIR}/${package}-files")
  run("dpkg-deb -x" dpkg-deb -x "${first}/${package}_${version}_${HOST_ARCH}.deb" "${unpacked}")
  run("readelf -d ${file}" "${READELF}" -d -W "${unpacked}/${file}")
  if(run_output MATCHES "\\((RPATH|RUNPATH)\\)[^\n]*")
    message(FATAL_ERROR "the packaged ${file} has a search path: ${CMAKE_MATCH_0}")
  endif()
endforeach()

# lintian on everything the build made, the source package included.
run("lintian" lintian --fail-on error,warning "${first}/djson_${version}_${HOST_ARCH}.changes")
if(run_output MATCHES "(^|\n)[EW]: [^\n]*")
  message(FATAL_ERROR "lintian: ${CMAKE_MATCH_0}")
endif()
if(NOT run_output STREQUAL "")
  message(STATUS "lintian:\n${run_output}")
endif()

# throwaway_root(DIR): an empty dpkg database in DIR, and in `dpkg` the
# command that installs into it. The packages' dependencies are not in it.
# dpkg looks for ldconfig on PATH before it installs anything; the packages
# run nothing in that root, so a PATH without sbin is no reason to stop.
macro(throwaway_root dir)
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}/var/lib/dpkg/info" "${dir}/var/lib/dpkg/updates" "${dir}/var/lib/dpkg/triggers")
  file(TOUCH "${dir}/var/lib/dpkg/status")
  set(dpkg dpkg "--root=${dir}" --force-not-root --force-depends --force-bad-path)
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT uid STREQUAL "0")
    list(PREPEND dpkg fakeroot)
  endif()
endmacro()

# The autopkgtest (debian/tests) on the packages as built, where they can
# run here. autopkgtest's null runner installs the packages on this machine
# and removes them afterwards, so it runs only where the machine is there to
# be changed (CI=true, as root, none of the packages installed before);
# elsewhere the test scripts run themselves against the packages installed
# in a throwaway root (DJSON_TEST_ROOT), their dependencies taken from this
# machine, as autopkgtest would run them: from a copy of the source, each
# with a directory of its own in AUTOPKGTEST_TMP, standard error failing a
# test without allow-stderr.
set(binaries "${first}/libdjson1_${version}_${HOST_ARCH}.deb" "${first}/libdjson-dev_${version}_${HOST_ARCH}.deb"
             "${first}/djson_${version}_${HOST_ARCH}.deb")
function(autopkgtest_in_root)
  set(source "${WORK_DIR}/autopkgtest/source")
  copy_source("${source}")
  throwaway_root("${WORK_DIR}/autopkgtest/root")
  run("dpkg --install (autopkgtest)" ${dpkg} --install ${binaries})
  file(READ "${source}/debian/tests/control" control)
  string(REGEX REPLACE "\n[ \t]*\n" ";" stanzas "${control}")
  set(count 0)
  foreach(stanza IN LISTS stanzas)
    if(NOT stanza MATCHES "(^|\n)Tests:[ \t]*([^\n]+)")
      continue()
    endif()
    separate_arguments(tests UNIX_COMMAND "${CMAKE_MATCH_2}")
    set(allow_stderr OFF)
    if(stanza MATCHES "(^|\n)Restrictions:[^\n]*allow-stderr")
      set(allow_stderr ON)
    endif()
    foreach(test IN LISTS tests)
      set(tmp "${WORK_DIR}/autopkgtest/tmp-${test}")
      file(REMOVE_RECURSE "${tmp}")
      file(MAKE_DIRECTORY "${tmp}")
      execute_process(COMMAND ${CMAKE_COMMAND} -E env "DJSON_TEST_ROOT=${WORK_DIR}/autopkgtest/root"
                              "AUTOPKGTEST_TMP=${tmp}" "${source}/debian/tests/${test}"
                      WORKING_DIRECTORY "${source}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "autopkgtest ${test} (in a throwaway root) failed (${rc}):\n${out}\n${err}")
      elseif(NOT allow_stderr AND NOT err STREQUAL "")
        message(FATAL_ERROR "autopkgtest ${test} (in a throwaway root) wrote to standard error:\n${err}")
      endif()
      message(STATUS "autopkgtest ${test} (in a throwaway root): pass\n${out}")
      math(EXPR count "${count} + 1")
    endforeach()
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "debian/tests/control names no test")
  endif()
endfunction()

function(autopkgtest_null)
  set(source "${WORK_DIR}/autopkgtest/source")
  copy_source("${source}")
  file(REMOVE_RECURSE "${WORK_DIR}/autopkgtest/output")
  execute_process(COMMAND autopkgtest --output-dir "${WORK_DIR}/autopkgtest/output" ${binaries} "${source}/" -- null
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # Whatever came of it, the machine is left without the packages.
  execute_process(COMMAND dpkg --purge djson libdjson-dev libdjson1 OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "autopkgtest (null runner) failed (${rc}):\n${out}")
  endif()
  file(READ "${WORK_DIR}/autopkgtest/output/summary" summary)
  message(STATUS "autopkgtest (null runner):\n${summary}")
endfunction()

if(HOST_ARCH STREQUAL BUILD_ARCH)
  set(runner root)
  find_program(AUTOPKGTEST autopkgtest)
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(AUTOPKGTEST AND "$ENV{CI}" STREQUAL "true" AND uid STREQUAL "0")
    execute_process(COMMAND dpkg-query -W -f=\${db:Status-Abbrev} djson libdjson-dev libdjson1
                    OUTPUT_VARIABLE statuses ERROR_QUIET)
    if(NOT statuses MATCHES "i")
      set(runner null)
    endif()
  endif()
  if(runner STREQUAL null)
    autopkgtest_null()
  else()
    autopkgtest_in_root()
  endif()
endif()

# Side by side: the build machine's packages, then this architecture's,
# into an empty dpkg database of a throwaway root. Only they are checked:
# dpkg refuses a second architecture of a package that is not Multi-Arch:
# same, or whose shared files differ.
if(DEFINED NATIVE_ARCH AND NOT NATIVE_ARCH STREQUAL "" AND NOT NATIVE_ARCH STREQUAL HOST_ARCH)
  set(native "${WORK_DIR}/native")
  build("${native}" "${NATIVE_ARCH}" OFF)
  set(root "${WORK_DIR}/root")
  throwaway_root("${root}")
  run("dpkg --add-architecture" ${dpkg} --add-architecture "${HOST_ARCH}")
  run("dpkg --install (${NATIVE_ARCH})" ${dpkg} --install "${native}/libdjson1_${version}_${NATIVE_ARCH}.deb"
      "${native}/libdjson-dev_${version}_${NATIVE_ARCH}.deb")
  run("dpkg --install (${HOST_ARCH})" ${dpkg} --install "${runtime}" "${development}")
  run("dpkg-query" dpkg-query "--admindir=${root}/var/lib/dpkg" -W "-f=\${Package}:\${Architecture} \${Status}\n")
  set(installed "${run_output}")
  foreach(arch ${NATIVE_ARCH} ${HOST_ARCH})
    run("dpkg-architecture -a${arch}" dpkg-architecture "-a${arch}" -q DEB_HOST_MULTIARCH)
    string(STRIP "${run_output}" arch_multiarch)
    foreach(package libdjson1 libdjson-dev)
      if(NOT installed MATCHES "(^|\n)${package}:${arch} install ok installed\n")
        message(FATAL_ERROR "${package}:${arch} is not installed beside the other architecture:\n${installed}")
      endif()
    endforeach()
    if(NOT EXISTS "${root}/usr/lib/${arch_multiarch}/libdjson.so.1.0.0")
      message(FATAL_ERROR "libdjson1:${arch} left no usr/lib/${arch_multiarch}/libdjson.so.1.0.0")
    endif()
  endforeach()
  message(STATUS "libdjson1 and libdjson-dev of ${NATIVE_ARCH} and ${HOST_ARCH} installed side by side")
endif()
message(STATUS "${debs}: identical from three builds")
