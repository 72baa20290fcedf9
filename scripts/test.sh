#!/usr/bin/env bash
# Sets up the machine, builds Zorbel with its tests, fixtures and benchmarks under
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test under Xvfb.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"

. "$root/scripts/common.sh"
build="${ZORBEL_TEST_BUILD:-$root/build-tests}"
configure_build "$build" -DCMAKE_BUILD_TYPE=Debug -DZORBEL_SANITIZE=ON
# Sanitizer builds are memory-hungry: about 2 GiB per job keeps a busy machine out of trouble.
mem_gib=$(( $(awk '/MemAvailable/ { print $2 }' /proc/meminfo) / 1048576 ))
jobs=$(nproc)
[ "$mem_gib" -ge 2 ] && [ $(( mem_gib / 2 )) -lt "$jobs" ] && jobs=$(( mem_gib / 2 ))
# juceaide and the VST3 manifest helper run at build time; their leaks are not ours.
ASAN_OPTIONS=detect_leaks=0 cmake --build "$build" -j "$jobs"

# Each test gets its own HOME and TMPDIR below this folder (tests/support/TestMain.cpp).
test_root="$(mktemp -d "${TMPDIR:-/tmp}/zorbel-tests-XXXXXX")"
trap 'rm -rf "$test_root"' EXIT
export ZORBEL_TEST_ROOT="$test_root"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

# Tests that open windows or a web view need a display: run the whole suite under Xvfb.
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" "$@"
