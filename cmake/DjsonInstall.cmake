# SPDX-License-Identifier: MIT
# What `cmake --install` puts down of the library, in two components (the
# djson tool is a third, tools, in tools/djson/):
#   runtime      lib/libdjson.so.1.0.0 and its SONAME link libdjson.so.1
#   development  the libdjson.so link, the public headers (include/djson/),
#                djson.pc and the CMake package (find_package(djson),
#                target djson::djson)
# The CMake package finds the install from where it lies, and so does
# djson.pc anywhere but under /usr and /usr/local, so the install may be
# moved.
include(CMakePackageConfigHelpers)

set(DJSON_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/djson")

# Shared libraries are installed without the execute bit: the loader maps
# them, it never runs them.
install(TARGETS djson EXPORT djsonTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    COMPONENT runtime NAMELINK_COMPONENT development
  PUBLIC_HEADER DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/djson" COMPONENT development)

install(EXPORT djsonTargets NAMESPACE djson:: DESTINATION "${DJSON_CMAKE_DIR}" COMPONENT development)
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/djsonConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/djsonConfig.cmake" INSTALL_DESTINATION "${DJSON_CMAKE_DIR}")
# One major version is one ABI (the SONAME's number).
write_basic_package_version_file("${PROJECT_BINARY_DIR}/djsonConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/djsonConfig.cmake" "${PROJECT_BINARY_DIR}/djsonConfigVersion.cmake"
  DESTINATION "${DJSON_CMAKE_DIR}" COMPONENT development)

# djson.pc is written at install time, for the prefix the files go to
# (DjsonInstallPc.cmake): plain paths under /usr and /usr/local, a prefix
# found from where the file lies anywhere else.
install(CODE "
  set(DJSON_PC_TEMPLATE [[${CMAKE_CURRENT_LIST_DIR}/djson.pc.in]])
  set(DJSON_PC_FILE [[${PROJECT_BINARY_DIR}/djson.pc]])
  set(DJSON_PC_LIBDIR [[${CMAKE_INSTALL_LIBDIR}]])
  set(DJSON_PC_INCLUDEDIR [[${CMAKE_INSTALL_INCLUDEDIR}]])
  set(PROJECT_DESCRIPTION [[${PROJECT_DESCRIPTION}]])
  set(PROJECT_VERSION [[${PROJECT_VERSION}]])
  include([[${CMAKE_CURRENT_LIST_DIR}/DjsonInstallPc.cmake]])
" COMPONENT development)
