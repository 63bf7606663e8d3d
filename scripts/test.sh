#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the project with warnings as errors and runs the whole test suite,
# natively and then for the router (armhf, cross-built, run under qemu), and
# for a big-endian target (s390x, cross-built, run under qemu).
# Each target's suite also installs the build (staged, and at another prefix)
# and builds programs against it. Then the checks of memory and threads: the
# suite under AddressSanitizer and UndefinedBehaviorSanitizer (leaks
# included), the document API's tests for armhf under AddressSanitizer
# (armhf_asan), the concurrency test under ThreadSanitizer, the test programs
# under valgrind's memcheck, and a short run of every fuzz target. The two
# slow checks run once each, in stages of their own: the walk over a list of
# more than 4 GiB (huge_list), and the Debian packages built and checked for
# each architecture with dpkg-buildpackage (packages).
# Every stage runs, whatever the ones before it did; the end names every
# stage that failed, and the exit status is 1 when any did.
# Installs missing Debian packages first (as root). Build trees go under
# build/ unless DJSON_BUILD_ROOT says otherwise.
#   scripts/test.sh                    everything, in the order below
#   scripts/test.sh --quick            the edit-build-test loop: the native
#                                      build and its suite without the two
#                                      slow checks (the native stage alone)
#   scripts/test.sh --target native    one stage: native, release, armhf, s390x,
#                                      asan, armhf_asan, tsan, valgrind, fuzz,
#                                      huge_list or packages (may be repeated)
# DJSON_FUZZ_SECONDS sets the fuzz time per target (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
root="${DJSON_BUILD_ROOT:-build}"
jobs="$(nproc)"

usage() {
  echo "usage: scripts/test.sh [--quick] [--target native|release|armhf|s390x|asan|armhf_asan|tsan|valgrind|fuzz|huge_list|packages]..." >&2
  exit 2
}

targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) targets+=(native); shift ;;
    --target) [ $# -ge 2 ] || usage; targets+=("$2"); shift 2 ;;
    --target=*) targets+=("${1#--target=}"); shift ;;
    *) usage ;;
  esac
done
[ "${#targets[@]}" -gt 0 ] || targets=(native release armhf s390x asan armhf_asan tsan valgrind fuzz huge_list packages)

# cmake, ninja and pkg-config come from the native profile on every target.
profiles=(native)
for target in "${targets[@]}"; do
  case "$target" in
    native | release | asan | tsan | huge_list) ;;
    armhf | armhf_asan) profiles+=(armhf) ;;
    s390x) profiles+=(s390x) ;;
    valgrind) profiles+=(valgrind) ;;
    fuzz) profiles+=(fuzz) ;;
    packages) profiles+=(debian armhf) ;;
    *) usage ;;
  esac
done
bash scripts/setup.sh "${profiles[@]}"

# The checks that take minutes, each run once by a stage of its own rather
# than by every target's suite: building and checking the Debian packages,
# and decoding a list of more than 4 GiB.
slow_checks='^debian_packages$|^decode_huge_list\.'

# The configuration of each build tree (beyond the common one in
# build_tree), into the array `options`.
tree_options() {
  case "$1" in
    native) options=() ;;
    # The README's install build (-O3), where GCC sees further and warns
    # about more.
    release) options=(-DCMAKE_BUILD_TYPE=Release) ;;
    armhf) options=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/arm-linux-gnueabihf.cmake") ;;
    # Big-endian: the libraries that setup.sh unpacked into the cross tree;
    # no Debian packages (no s390x libc can be installed beside the host's).
    s390x)
      options=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/s390x-linux-gnu.cmake"
        -DDJSON_TEST_DEBIAN_PACKAGES=OFF -DDJSON_BUILD_BENCH=OFF) ;;
    asan) options=("-DDJSON_SANITIZE=address,undefined" -DDJSON_BUILD_BENCH=OFF) ;;
    # AddressSanitizer alone: UBSan's function checks take the Thumb bit of
    # a code address for a misaligned reference.
    armhf_asan)
      options=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/arm-linux-gnueabihf.cmake"
        -DDJSON_SANITIZE=address -DDJSON_BUILD_BENCH=OFF -DDJSON_BUILD_EXAMPLES=OFF) ;;
  esac
}

# The trees are configured for /usr, as a distribution builds, so that the
# install tests stage Debian's multiarch library directory; `cmake --install`
# from them writes to /usr. The Debian packages are built from a copy of the
# source, whatever the tree's configuration.
# build_tree NAME: configures (as tree_options says) and builds $root/NAME.
build_tree() {
  local options
  tree_options "$1"
  cmake -S . -B "$root/$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDJSON_WERROR=ON \
    -DCMAKE_INSTALL_PREFIX=/usr "${options[@]}"
  cmake --build "$root/$1" -j "$jobs"
}

# A target's suite, but for the slow checks.
run_target() {
  echo "== $1: build and tests"
  build_tree "$1"
  ctest --test-dir "$root/$1" --output-on-failure -j "$jobs" -E "$slow_checks"
}

# The list of more than 4 GiB, natively: it needs a 64-bit address space (it
# skips itself on armhf), takes far too long under qemu's emulation or the
# sanitizers, and reads the same on every build.
run_huge_list() {
  echo "== huge_list: a list of more than 4 GiB, in the native tree"
  build_tree native
  ctest --test-dir "$root/native" --output-on-failure --no-tests=error -R '^decode_huge_list\.'
}

# The Debian packages: built and checked natively, then cross-built for the
# router and installed beside the native ones (the test itself says what it
# checks on each).
run_packages() {
  local tree
  for tree in native armhf; do
    echo "== packages: the Debian packages from the $tree tree"
    build_tree "$tree"
    ctest --test-dir "$root/$tree" --output-on-failure --no-tests=error -R '^debian_packages$'
  done
}

# The test programs under memcheck, each once as a whole: any error, or a
# block leaked for good, fails the run. Uses the native tree.
run_valgrind() {
  echo "== valgrind: test programs under memcheck"
  build_tree native
  local program
  for program in "$root"/native/tests/djson_tests "$root"/native/tests/djson_parser_tests; do
    echo "-- $(basename "$program")"
    valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
      --show-leak-kinds=definite,indirect --suppressions=tests/valgrind.supp "$program" --gtest_brief=1
  done
}

# ThreadSanitizer sees only instrumented code, so the tree is built with it
# throughout; the concurrency test is the one that runs threads.
run_tsan() {
  echo "== tsan: concurrency test under ThreadSanitizer"
  cmake -S . -B "$root/tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDJSON_WERROR=ON -DDJSON_SANITIZE=thread \
    -DDJSON_BUILD_EXAMPLES=OFF -DDJSON_BUILD_BENCH=OFF
  cmake --build "$root/tsan" -j "$jobs" --target djson_tests
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$root/tsan/tests/djson_tests" \
    --gtest_filter='concurrency*' --gtest_brief=1
}

run_s390x() {
  if ! command -v s390x-linux-gnu-g++ >/dev/null || ! command -v qemu-s390x >/dev/null ||
    [ ! -e /usr/s390x-linux-gnu/usr/lib/s390x-linux-gnu/libcjson.so ] ||
    [ ! -e /usr/s390x-linux-gnu/usr/lib/s390x-linux-gnu/libgtest.a ]; then
    echo "== s390x: skipped: no s390x cross compiler, qemu-s390x or s390x libcjson and GoogleTest in /usr/s390x-linux-gnu (scripts/setup.sh s390x, as root)"
    return 0
  fi
  run_target s390x
}

run_asan() {
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" run_target asan
}

# The document API's test program built for the router with AddressSanitizer
# and run under qemu-arm. LeakSanitizer cannot run under qemu's emulation
# (the native asan stage looks for leaks). The codec's program is left out:
# under qemu-arm, AddressSanitizer stops in it on a write to memory it keeps
# no shadow for.
run_armhf_asan() {
  echo "== armhf_asan: the document API's tests for armhf under AddressSanitizer"
  local options
  tree_options armhf_asan
  cmake -S . -B "$root/armhf_asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDJSON_WERROR=ON "${options[@]}"
  cmake --build "$root/armhf_asan" -j "$jobs" --target djson_parser_tests
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1" \
    qemu-arm -L /usr/arm-linux-gnueabihf -E LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib:/usr/lib/arm-linux-gnueabihf \
    "$root/armhf_asan/tests/djson_parser_tests" --gtest_brief=1
}

run_fuzz() {
  echo "== fuzz: every target for ${DJSON_FUZZ_SECONDS:-20} s"
  bash scripts/fuzz.sh "${DJSON_FUZZ_SECONDS:-20}"
}

# Each stage in a subshell of its own that stops at its first failing
# command; the next stage runs all the same.
failed=()
for target in "${targets[@]}"; do
  case "$target" in
    native | release | armhf) stage=(run_target "$target") ;;
    s390x) stage=(run_s390x) ;;
    asan) stage=(run_asan) ;;
    armhf_asan) stage=(run_armhf_asan) ;;
    tsan) stage=(run_tsan) ;;
    valgrind) stage=(run_valgrind) ;;
    fuzz) stage=(run_fuzz) ;;
    huge_list) stage=(run_huge_list) ;;
    packages) stage=(run_packages) ;;
  esac
  started="$SECONDS"
  set +e
  (
    set -e
    "${stage[@]}"
  )
  status=$?
  set -e
  if [ "$status" = 0 ]; then
    echo "== $target: passed in $((SECONDS - started)) s"
  else
    echo "== $target: FAILED (status $status) after $((SECONDS - started)) s"
    failed+=("$target")
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "== failed stages: ${failed[*]}"
  exit 1
fi
echo "== all stages passed: ${targets[*]}"
