#!/usr/bin/env bash
# Builds Zorbel under ThreadSanitizer and runs the tests that cross threads (audio path,
# roll sequencing, level match, saved state, logger, catalogue jobs). Not part of CI: slow.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"

. "$root/scripts/common.sh"
build="$root/build-tsan"
configure_build "$build" -DCMAKE_BUILD_TYPE=Debug -DZORBEL_TSAN=ON
cmake --build "$build"

test_root="$(mktemp -d "${TMPDIR:-/tmp}/zorbel-tsan-XXXXXX")"
trap 'rm -rf "$test_root"' EXIT
export ZORBEL_TEST_ROOT="$test_root"
export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp:${TSAN_OPTIONS:-}"
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    ctest --test-dir "$build" --output-on-failure -j "$(nproc)" \
    -R "${1:-AudioPath|RollSequencing|LevelMatch|SavedState|Realtime|Logger|Roll|Cache|Quarantine|Candidate}"
