# SPDX-License-Identifier: MIT
# Debian packages of the library, built with `cpack` from a tree configured
# with -DCMAKE_INSTALL_PREFIX=/usr (so that GNUInstallDirs picks Debian's
# multiarch library directory):
#   libdjson1     the runtime component: libdjson.so.1.0.0 and its SONAME
#                 link libdjson.so.1
#   libdjson-dev  the development component: headers, libdjson.so, djson.pc
#                 and the CMake package
# A cross-build packages for its target: the architecture comes from the
# toolchain's multiarch triplet.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME djson)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "libdjson developers <maintainers@users.noreply.c-seed-ec058725.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# What the router stores: no debug sections in the packaged library.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

if(CMAKE_CROSSCOMPILING)
  execute_process(COMMAND dpkg-architecture -t "${CMAKE_LIBRARY_ARCHITECTURE}" -q DEB_HOST_ARCH
    OUTPUT_VARIABLE djson_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR djson_deb_arch STREQUAL "")
    message(FATAL_ERROR "dpkg-architecture does not know the triplet '${CMAKE_LIBRARY_ARCHITECTURE}'")
  endif()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${djson_deb_arch}")
endif()

set(djson_deb_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "libdjson${PROJECT_VERSION_MAJOR}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# dpkg-shlibdeps reads what libdjson.so.1 uses of libc and libcjson and
# writes the lowest versions of libc6 and libcjson1 that provide it.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# A shlibs file, so that programs packaged against libdjson get their
# dependency on libdjson1 from dpkg-shlibdeps too.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libdjson-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libdjson${PROJECT_VERSION_MAJOR} (= ${djson_deb_version}), libcjson-dev (>= ${CJSON_VERSION})")

# The package summary is the project's description; these are the bodies.
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "libdjson decodes the router's JSON messages into fixed, packed C
records and encodes records into cJSON trees. This package holds the
shared library.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "Headers, pkg-config file (djson) and CMake package (find_package(djson),
target djson::djson) for building programs against libdjson.")

include(CPack)
