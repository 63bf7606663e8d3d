# SPDX-License-Identifier: MIT
# Run by `cmake --install` (component development): writes djson.pc for the
# prefix the files go to, which `cmake --install --prefix` may set after
# configuration. Under /usr or /usr/local the file names plain paths, as the
# system's own .pc files do (prefix=/usr), so that pkg-config drops the
# directories the compiler searches anyway; anywhere else the prefix is found
# from where the file lies (${pcfiledir}), so that the tree may be moved.
# An absolute library or include directory stays as configured.
# Set by the caller: DJSON_PC_TEMPLATE (djson.pc.in), DJSON_PC_FILE (where
# to write it in the build tree), DJSON_PC_LIBDIR and DJSON_PC_INCLUDEDIR
# (CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR), PROJECT_DESCRIPTION,
# PROJECT_VERSION.
string(REGEX REPLACE "(.)/+$" "\\1" install_prefix "${CMAKE_INSTALL_PREFIX}")
set(pc_dir "${DJSON_PC_LIBDIR}/pkgconfig")
if(install_prefix MATCHES "^/usr(/local)?$")
  set(DJSON_PC_PREFIX "${install_prefix}")
elseif(IS_ABSOLUTE "${pc_dir}")
  set(DJSON_PC_PREFIX "${install_prefix}")
else()
  file(RELATIVE_PATH up "/prefix/${pc_dir}" "/prefix")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(DJSON_PC_PREFIX "\${pcfiledir}/${up}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${DJSON_PC_${dir}}")
    set(DJSON_PC_${dir} "${DJSON_PC_${dir}}")
  else()
    set(DJSON_PC_${dir} "\${prefix}/${DJSON_PC_${dir}}")
  endif()
endforeach()
configure_file("${DJSON_PC_TEMPLATE}" "${DJSON_PC_FILE}" @ONLY)
if(IS_ABSOLUTE "${pc_dir}")
  set(destination "${pc_dir}")
else()
  set(destination "${install_prefix}/${pc_dir}")
endif()
file(INSTALL DESTINATION "${destination}" TYPE FILE FILES "${DJSON_PC_FILE}")
