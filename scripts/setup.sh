#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that a build needs, when they are missing.
#   scripts/setup.sh [native] [armhf] ...
# Each profile names a set of packages. As root the missing ones are
# installed with apt-get; otherwise the apt-get line is printed and the
# script stops, so nothing half-configured is built.
set -euo pipefail

profile_packages() {
  case "$1" in
    # dpkg-dev: dpkg-architecture, dpkg-deb for the package checks.
    # libcli11-dev: the command line of the djson tool (header-only).
    # locales-all: every locale built, among them one whose decimal point is
    # a comma (de_DE.UTF-8) for the number tests, and the Turkish ones
    # (tr_TR.UTF-8, tr_TR in ISO-8859-9), whose case rules differ from
    # ASCII's, for the key tests. locales: the locale sources, from which a
    # number test builds ps_AF.UTF-8 (a two-byte decimal point) with localedef.
    # strace: the sizes of the tool's writes (its output blocks).
    native) echo "cmake ninja-build g++ gcc pkg-config libcjson-dev libgtest-dev binutils dpkg-dev file libcli11-dev locales-all locales strace" ;;
    # Building the Debian packages (debian/) as Debian does, and checking
    # them: dpkg-buildpackage with debhelper, lintian.
    debian) echo "build-essential debhelper fakeroot lintian" ;;
    # bench/tool_vs_jq.sh: jq, what djson is measured against; time (GNU
    # time) for the peak resident size.
    tool-bench) echo "jq time" ;;
    # The router: Debian's cross compilers, qemu user-mode emulation to run
    # the tests, and the armhf builds of the libraries from the multiarch
    # archive (which needs armhf added as a foreign architecture). For the
    # cross-built Debian packages (dpkg-buildpackage -aarmhf): Debian's
    # cross-build set, the armhf pkg-config wrapper, and libstdc++6:armhf,
    # from which dpkg-shlibdeps takes the tool's dependency.
    armhf) echo "g++-arm-linux-gnueabihf gcc-arm-linux-gnueabihf qemu-user libcjson-dev:armhf libgtest-dev:armhf crossbuild-essential-armhf pkgconf:armhf libstdc++6:armhf" ;;
    # Fuzzing and the sanitizer builds: clang with its sanitizer runtimes.
    fuzz) echo "clang libclang-rt-14-dev" ;;
    valgrind) echo "valgrind" ;;
    # The benchmark programs and bench/instructions.sh.
    bench) echo "libbenchmark-dev valgrind" ;;
    *) echo "setup.sh: unknown profile '$1'" >&2; return 2 ;;
  esac
}

missing=()
foreign_archs=()
for profile in "${@:-native}"; do
  packages="$(profile_packages "$profile")"
  for pkg in $packages; do
    case "$pkg" in
      *:*)
        arch="${pkg##*:}"
        if ! dpkg --print-foreign-architectures | grep -qx "$arch" && [[ " ${foreign_archs[*]} " != *" $arch "* ]]; then
          foreign_archs+=("$arch")
        fi ;;
    esac
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh: missing Debian packages. Install them as root, then run this again:" >&2
  for arch in "${foreign_archs[@]}"; do
    echo "  dpkg --add-architecture $arch" >&2
  done
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
for arch in "${foreign_archs[@]}"; do
  echo "setup.sh: adding the foreign architecture $arch"
  dpkg --add-architecture "$arch"
done
echo "setup.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
