# SPDX-License-Identifier: MIT
# Cross-build for a big-endian target (64-bit IBM Z, Debian's s390x) with
# Debian's cross compilers, to run the suite under qemu user-mode emulation:
#   apt-get install g++-s390x-linux-gnu gcc-s390x-linux-gnu qemu-user
# and the s390x builds of libcjson1, libcjson-dev and libgtest-dev unpacked
# (apt-get download, dpkg-deb -x) into the cross toolchain's tree, so that
# they lie under /usr/s390x-linux-gnu/usr/lib/s390x-linux-gnu; s390x's libc
# is not installed through multiarch beside the host's (scripts/setup.sh
# s390x does all of it).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)

set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

# The unpacked packages keep their own layout below the cross tree, which
# CMake searches as a root of its own: libraries only there, headers and
# CMake packages there first (architecture-free ones come from the host),
# programs only on the host. Their pkg-config files were pointed at the
# cross tree when they were unpacked.
set(DJSON_S390X_ROOT /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH "${DJSON_S390X_ROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} "${DJSON_S390X_ROOT}/usr/lib/s390x-linux-gnu/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})

set(CMAKE_INSTALL_LIBDIR "lib/s390x-linux-gnu" CACHE PATH "Object code libraries")

# qemu takes the cross tree as the program's root where a path exists there:
# the loader and libc from its lib, libcjson from the unpacked usr/lib.
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-s390x -L "${DJSON_S390X_ROOT}"
    -E "LD_LIBRARY_PATH=${DJSON_S390X_ROOT}/lib:${DJSON_S390X_ROOT}/usr/lib/s390x-linux-gnu")

# The unpacked libcjson-dev's CMake package names its library where a
# multiarch install would put it (/usr/lib/s390x-linux-gnu), not where it
# lies here: a program's find_package(djson) takes cJSON from the pkg-config
# file instead, which setup.sh pointed at the tree (the way a tree without
# cJSON's CMake package is found).
set(CMAKE_DISABLE_FIND_PACKAGE_cJSON TRUE)
