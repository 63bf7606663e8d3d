#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the project with warnings as errors and runs the whole test suite,
# natively and then for the router (armhf, cross-built, run under qemu), and
# for a big-endian target (s390x, cross-built, run under qemu).
# Each target's suite also installs the build (staged, and at another prefix)
# and builds programs against it, and builds the Debian packages for its
# architecture with dpkg-buildpackage and checks them. Then the checks of
# memory and threads: the suite under AddressSanitizer and UndefinedBehaviorSanitizer
# (leaks included), the concurrency test under ThreadSanitizer, the test
# programs under valgrind's memcheck, and a short run of every fuzz target.
# Installs missing Debian packages first (as root). Build trees go under
# build/ unless DJSON_BUILD_ROOT says otherwise.
#   scripts/test.sh                    everything, in the order below
#   scripts/test.sh --target native    one stage: native, release, armhf, s390x,
#                                      asan, tsan, valgrind or fuzz (may be
#                                      repeated)
# DJSON_FUZZ_SECONDS sets the fuzz time per target (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
root="${DJSON_BUILD_ROOT:-build}"
jobs="$(nproc)"

usage() {
  echo "usage: scripts/test.sh [--target native|release|armhf|s390x|asan|tsan|valgrind|fuzz]..." >&2
  exit 2
}

targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --target) [ $# -ge 2 ] || usage; targets+=("$2"); shift 2 ;;
    --target=*) targets+=("${1#--target=}"); shift ;;
    *) usage ;;
  esac
done
[ "${#targets[@]}" -gt 0 ] || targets=(native release armhf s390x asan tsan valgrind fuzz)

# cmake, ninja and pkg-config come from the native profile on every target.
profiles=(native)
for target in "${targets[@]}"; do
  case "$target" in
    native) profiles+=(debian) ;;
    release | asan | tsan) ;;
    armhf) profiles+=(armhf debian) ;;
    s390x) profiles+=(s390x) ;;
    valgrind) profiles+=(valgrind) ;;
    fuzz) profiles+=(fuzz) ;;
    *) usage ;;
  esac
done
bash scripts/setup.sh "${profiles[@]}"

# The trees are configured for /usr, as a distribution builds, so that the
# install tests stage Debian's multiarch library directory; `cmake --install`
# from them writes to /usr. The Debian packages are built from a copy of the
# source, whatever the tree's configuration.
# run_target NAME [CMAKE_OPTION...] [-- CTEST_OPTION...]
run_target() {
  local target="$1"
  shift
  local configure=() tests=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do configure+=("$1"); shift; done
  [ $# -eq 0 ] || { shift; tests=("$@"); }
  local started="$SECONDS"
  echo "== $target: build and tests"
  cmake -S . -B "$root/$target" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDJSON_WERROR=ON \
    -DCMAKE_INSTALL_PREFIX=/usr "${configure[@]}"
  cmake --build "$root/$target" -j "$jobs"
  ctest --test-dir "$root/$target" --output-on-failure -j "$jobs" "${tests[@]}"
  echo "== $target: passed in $((SECONDS - started)) s"
}

# The test programs under memcheck, each once as a whole: any error, or a
# block leaked for good, fails the run. Uses (or makes) the native tree.
run_valgrind() {
  local started="$SECONDS"
  echo "== valgrind: test programs under memcheck"
  if [ ! -f "$root/native/build.ninja" ]; then
    cmake -S . -B "$root/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDJSON_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr
  fi
  cmake --build "$root/native" -j "$jobs"
  local program
  for program in "$root"/native/tests/djson_tests "$root"/native/tests/djson_parser_tests; do
    echo "-- $(basename "$program")"
    valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
      --show-leak-kinds=definite,indirect --suppressions=tests/valgrind.supp "$program" --gtest_brief=1
  done
  echo "== valgrind: passed in $((SECONDS - started)) s"
}

# ThreadSanitizer sees only instrumented code, so the tree is built with it
# throughout; the concurrency test is the one that runs threads.
run_tsan() {
  local started="$SECONDS"
  echo "== tsan: concurrency test under ThreadSanitizer"
  cmake -S . -B "$root/tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDJSON_WERROR=ON -DDJSON_SANITIZE=thread \
    -DDJSON_BUILD_EXAMPLES=OFF -DDJSON_BUILD_BENCH=OFF
  cmake --build "$root/tsan" -j "$jobs" --target djson_tests
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$root/tsan/tests/djson_tests" \
    --gtest_filter='concurrency*' --gtest_brief=1
  echo "== tsan: passed in $((SECONDS - started)) s"
}

for target in "${targets[@]}"; do
  case "$target" in
    native) run_target native ;;
    # The README's install build (-O3), where GCC sees further and warns
    # about more; the native stage already built and checked the packages.
    release) run_target release -DCMAKE_BUILD_TYPE=Release -- -E '^debian_packages$' ;;
    armhf) run_target armhf -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/arm-linux-gnueabihf.cmake" ;;
    # Big-endian: the suite on s390x, with the libraries that setup.sh
    # unpacked into the cross tree; no Debian packages (no s390x libc can be
    # installed beside the host's), and not the walk over a list of more than
    # 4 GiB (over a minute natively, far longer under qemu's emulation; the
    # native stage runs it).
    s390x)
      if ! command -v s390x-linux-gnu-g++ >/dev/null || ! command -v qemu-s390x >/dev/null ||
        [ ! -e /usr/s390x-linux-gnu/usr/lib/s390x-linux-gnu/libcjson.so ] ||
        [ ! -e /usr/s390x-linux-gnu/usr/lib/s390x-linux-gnu/libgtest.a ]; then
        echo "== s390x: skipped: no s390x cross compiler, qemu-s390x or s390x libcjson and GoogleTest in /usr/s390x-linux-gnu (scripts/setup.sh s390x, as root)"
      else
        run_target s390x -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/s390x-linux-gnu.cmake" \
          -DDJSON_TEST_DEBIAN_PACKAGES=OFF -DDJSON_BUILD_BENCH=OFF -- -E '^decode_huge_list\.'
      fi ;;
    asan)
      ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
        UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        run_target asan -DDJSON_SANITIZE=address,undefined -DDJSON_BUILD_BENCH=OFF ;;
    tsan) run_tsan ;;
    valgrind) run_valgrind ;;
    fuzz)
      started="$SECONDS"
      bash scripts/fuzz.sh "${DJSON_FUZZ_SECONDS:-20}"
      echo "== fuzz: passed in $((SECONDS - started)) s" ;;
  esac
done
