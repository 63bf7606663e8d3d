#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that a build needs, when they are missing.
#   scripts/setup.sh [native] [armhf] ...
# Each profile names a set of packages. As root the missing ones are
# installed with apt-get, one line printed per step and apt's own output
# kept in build/setup.log (under $DJSON_BUILD_ROOT if set); otherwise the
# apt-get line is printed and the script stops, so nothing half-configured
# is built.
set -euo pipefail
build_root="${DJSON_BUILD_ROOT:-build}"
case "$build_root" in
  /*) ;;
  *) build_root="$(cd "$(dirname "$0")/.." && pwd)/$build_root" ;;
esac
log="$build_root/setup.log"

# step WHAT COMMAND...: one line that says what is done; the command's output
# goes to the log, whose end is shown when it fails (status 1 then).
step() {
  local what="$1"
  shift
  mkdir -p "$build_root"
  echo "setup.sh: $what (output in $log)"
  if ! "$@" >>"$log" 2>&1; then
    echo "setup.sh: $what failed; the end of $log:" >&2
    tail -n 20 "$log" >&2
    return 1
  fi
}

profile_packages() {
  case "$1" in
    # dpkg-dev: dpkg-architecture, dpkg-deb for the package checks.
    # locales-all: every locale built, among them one whose decimal point is
    # a comma (de_DE.UTF-8) for the number tests, and the Turkish ones
    # (tr_TR.UTF-8, tr_TR in ISO-8859-9), whose case rules differ from
    # ASCII's, for the key tests. locales: the locale sources, from which a
    # number test builds ps_AF.UTF-8 (a two-byte decimal point) with localedef.
    # strace: the sizes of the tool's writes (its output blocks).
    # help2man: the tool's manual page, made from its --help at build time.
    native) echo "cmake ninja-build g++ gcc pkg-config libcjson-dev libgtest-dev binutils dpkg-dev file locales-all locales strace help2man" ;;
    # Building the Debian packages (debian/) as Debian does, and checking
    # them: dpkg-buildpackage with debhelper, lintian, autopkgtest for
    # debian/tests, and reprotest, which builds them twice under varied
    # conditions and compares the results.
    debian) echo "build-essential debhelper fakeroot lintian autopkgtest reprotest" ;;
    # bench/tool_vs_jq.sh: jq, what djson is measured against; time (GNU
    # time) for the peak resident size.
    tool-bench) echo "jq time" ;;
    # The router: Debian's cross compilers, qemu user-mode emulation to run
    # the tests, and the armhf builds of the libraries from the multiarch
    # archive (which needs armhf added as a foreign architecture). For the
    # cross-built Debian packages (dpkg-buildpackage -aarmhf): Debian's
    # cross-build set, the armhf pkg-config wrapper, and libstdc++6:armhf,
    # from which dpkg-shlibdeps takes the tool's dependency. libasan8:armhf:
    # AddressSanitizer's run-time for the test programs built for armhf.
    armhf) echo "g++-arm-linux-gnueabihf gcc-arm-linux-gnueabihf qemu-user libcjson-dev:armhf libgtest-dev:armhf crossbuild-essential-armhf pkgconf:armhf libstdc++6:armhf libasan8:armhf" ;;
    # A big-endian target: Debian's s390x cross compilers and qemu; the
    # s390x libraries are unpacked below (s390x_libraries).
    s390x) echo "g++-s390x-linux-gnu gcc-s390x-linux-gnu qemu-user" ;;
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
    if [[ " ${missing[*]} " != *" $pkg "* ]] &&
      ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
done

# The s390x builds of libcjson and GoogleTest, unpacked into the cross
# toolchain's tree (/usr/s390x-linux-gnu/usr/...), where
# cmake/toolchains/s390x-linux-gnu.cmake finds them. They are not installed
# through multiarch: the archive's libc6:s390x, which they depend on, does
# not co-install with the host's security-updated libc.
s390x_tree=/usr/s390x-linux-gnu
s390x_debs="libcjson1 libcjson-dev libgtest-dev"
s390x_libraries() {
  [[ " ${*:-native} " == *" s390x "* ]] || return 0
  [ ! -e "$s390x_tree/usr/lib/s390x-linux-gnu/libcjson.so" ] ||
    [ ! -e "$s390x_tree/usr/lib/s390x-linux-gnu/libgtest.a" ] || return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup.sh: no s390x libraries in $s390x_tree; as root: dpkg --add-architecture s390x && apt-get update," \
      "then apt-get download $(printf '%s:s390x ' $s390x_debs)and dpkg-deb -x each into $s390x_tree;" \
      "scripts/test.sh skips its s390x stage until then" >&2
    return 0
  fi
  if ! dpkg --print-foreign-architectures | grep -qx s390x; then
    echo "setup.sh: adding the foreign architecture s390x (for apt-get download only)"
    dpkg --add-architecture s390x
    step "apt-get update" apt-get update
  fi
  local work
  work="$(mktemp -d)"
  chmod 755 "$work" # apt's download user writes there
  # shellcheck disable=SC2046 # one word per package
  if ! step "downloading $s390x_debs of s390x" \
    bash -c 'cd "$1" && shift && apt-get download "$@"' download "$work" $(printf '%s:s390x ' $s390x_debs); then
    echo "setup.sh: the s390x libraries could not be downloaded; scripts/test.sh skips its s390x stage" >&2
    rm -rf "$work"
    return 0
  fi
  for deb in "$work"/*.deb; do
    echo "setup.sh: unpacking $(basename "$deb") into $s390x_tree"
    dpkg-deb -x "$deb" "$s390x_tree"
  done
  # Their pkg-config files name the paths of a multiarch install: point
  # them at where the files now are.
  sed -i 's,=/usr/\(lib\|include\),='"$s390x_tree"'/usr/\1,' "$s390x_tree"/usr/lib/s390x-linux-gnu/pkgconfig/*.pc
  rm -rf "$work"
}

if [ "${#missing[@]}" -eq 0 ]; then
  s390x_libraries "$@"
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
export DEBIAN_FRONTEND=noninteractive
step "apt-get update" apt-get update
step "installing ${missing[*]}" apt-get install -y --no-install-recommends "${missing[@]}"
s390x_libraries "$@"
