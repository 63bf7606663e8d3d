# SPDX-License-Identifier: MIT
# What `cmake --install` puts down of the library, in two components (the
# djson tool is a third, tools, in tools/djson/):
#   runtime      lib/libdjson.so.1.0.0 and its SONAME link libdjson.so.1
#   development  the libdjson.so link, the public headers (include/djson/),
#                djson.pc and the CMake package (find_package(djson),
#                target djson::djson)
# Both djson.pc and the CMake package find the install from where they lie,
# so it may be moved.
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

# djson.pc finds its prefix from where it lies (${pcfiledir}), as the CMake
# package does, so an install moved at install time (`cmake --install
# --prefix`, DESTDIR, a copied tree) still points at its own headers and
# library. An absolute directory outside the prefix stays as configured.
set(DJSON_PC_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
if(IS_ABSOLUTE "${DJSON_PC_DIR}")
  set(DJSON_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH djson_pc_up "/prefix/${DJSON_PC_DIR}" "/prefix")
  string(REGEX REPLACE "/$" "" djson_pc_up "${djson_pc_up}")
  set(DJSON_PC_PREFIX "\${pcfiledir}/${djson_pc_up}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(DJSON_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(DJSON_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file("${CMAKE_CURRENT_LIST_DIR}/djson.pc.in" "${PROJECT_BINARY_DIR}/djson.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/djson.pc" DESTINATION "${DJSON_PC_DIR}" COMPONENT development)
