#!/usr/bin/env bash
# Builds the project with warnings as errors and runs the whole test suite,
# natively and then for the router (armhf, cross-built, run under qemu).
# Each target's suite also stages an install and builds a program against it,
# and builds and checks the Debian packages. Installs missing Debian packages
# first (as root). Build trees go under build/ unless DJSON_BUILD_ROOT says
# otherwise.
#   scripts/test.sh                  both targets, native first
#   scripts/test.sh --target native  the host only
#   scripts/test.sh --target armhf   the router only
set -euo pipefail
cd "$(dirname "$0")/.."
root="${DJSON_BUILD_ROOT:-build}"
jobs="$(nproc)"

usage() {
  echo "usage: scripts/test.sh [--target native|armhf]" >&2
  exit 2
}

targets=(native armhf)
while [ $# -gt 0 ]; do
  case "$1" in
    --target) [ $# -ge 2 ] || usage; targets=("$2"); shift 2 ;;
    --target=*) targets=("${1#--target=}"); shift ;;
    *) usage ;;
  esac
done

# cmake, ninja and pkg-config come from the native profile on every target.
profiles=(native)
for target in "${targets[@]}"; do
  case "$target" in
    native) ;;
    armhf) profiles+=(armhf) ;;
    *) usage ;;
  esac
done
bash scripts/setup.sh "${profiles[@]}"

# The trees are configured for /usr so that the Debian packages take the
# multiarch library directory; `cmake --install` from them writes to /usr.
run_target() {
  local target="$1"
  shift
  local started="$SECONDS"
  echo "== $target: build and tests"
  cmake -S . -B "$root/$target" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDJSON_WERROR=ON \
    -DCMAKE_INSTALL_PREFIX=/usr "$@"
  cmake --build "$root/$target" -j "$jobs"
  ctest --test-dir "$root/$target" --output-on-failure -j "$jobs"
  echo "== $target: passed in $((SECONDS - started)) s"
}

for target in "${targets[@]}"; do
  case "$target" in
    native) run_target native ;;
    armhf) run_target armhf -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/arm-linux-gnueabihf.cmake" ;;
  esac
done
