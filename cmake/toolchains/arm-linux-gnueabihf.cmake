# SPDX-License-Identifier: MIT
# Cross-build for the router (32-bit ARM, hard float) with Debian's cross
# compilers and Debian's multiarch armhf libraries:
#   apt-get install g++-arm-linux-gnueabihf gcc-arm-linux-gnueabihf qemu-user
#   dpkg --add-architecture armhf && apt-get update
#   apt-get install libcjson-dev:armhf libgtest-dev:armhf
# (scripts/setup.sh armhf does all of it). Test programs run under qemu
# user-mode emulation, so ctest runs the same suite as on the host.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# Multiarch: the armhf libraries sit beside the host's under /usr, in
# lib/arm-linux-gnueabihf, and share /usr/include. No sysroot; CMake's
# library and package searches pick lib/<CMAKE_LIBRARY_ARCHITECTURE>.
# pkg-config must see only the armhf .pc files (and the architecture-free
# ones), never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})

# Installs go where Debian's armhf packages put libraries.
set(CMAKE_INSTALL_LIBDIR "lib/arm-linux-gnueabihf" CACHE PATH "Object code libraries")

# The cross toolchain's loader (/usr/arm-linux-gnueabihf/lib) and the
# multiarch libc6:armhf (/usr/lib/arm-linux-gnueabihf) may come from
# different glibc builds; a program that pairs them crashes in every fork()
# child. Its own lib directory first keeps loader and libc of one build, and
# the multiarch directory after it supplies libcjson.
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-arm -L /usr/arm-linux-gnueabihf
    -E LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib:/usr/lib/arm-linux-gnueabihf)
