# SPDX-License-Identifier: MIT
# What `cmake --install` puts down, in two components:
#   runtime      lib/libdjson.so.1.0.0 and its SONAME link libdjson.so.1
#   development  the libdjson.so link, the public headers (include/djson/),
#                djson.pc and the CMake package (find_package(djson),
#                target djson::djson)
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

foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(DJSON_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(DJSON_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file("${CMAKE_CURRENT_LIST_DIR}/djson.pc.in" "${PROJECT_BINARY_DIR}/djson.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/djson.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
  COMPONENT development)
