#!/usr/bin/env bash
# Takes a screenshot of the real standalone app under Xvfb, rolled to one of the project's fixture
# effects (whose editor paints a plain colour), and saves it as a PNG:
#   scripts/screenshot.sh native docs/native-window.png
# Builds the standalone and the fixture module in the test build folder (build-tests, configured
# as scripts/test.sh does when it is missing). Only the native window is handled here.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kind="${1:-}"
out="${2:-}"
if [ "$kind" != "native" ] || [ -z "$out" ]; then
    echo "usage: $0 native <out.png>" >&2
    exit 2
fi
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac

. "$root/scripts/common.sh"
build="${ZORBEL_TEST_BUILD:-$root/build-tests}"
if [ ! -f "$build/CMakeCache.txt" ]; then
    "$root/scripts/setup.sh"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZORBEL_SANITIZE=ON -DZORBEL_JUCE_DIR="$juce_dir"
fi
ASAN_OPTIONS=detect_leaks=0 cmake --build "$build" --target Zorbel_Standalone zorbel_fixture
app="$(find "$build/Zorbel_artefacts" -path '*Standalone/Zorbel' -type f | head -n 1)"
module="$build/tests/fixtures/zorbel_fixture.so"

# A home of its own with one fixture effect in ~/.vst3, so the first roll finds it.
work="$(mktemp -d "${TMPDIR:-/tmp}/zorbel-shot-XXXXXX")"
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill -- "-$app_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

bundle="$work/home/.vst3/Tape Warmer.vst3"
mkdir -p "$bundle/Contents/$(uname -m)-linux" "$bundle/Contents/Resources" "$work/fb"
cp "$module" "$bundle/Contents/$(uname -m)-linux/Tape Warmer.so"
cat > "$bundle/Contents/Resources/fixture.txt" <<'CONFIG'
vendor=Fixture Audio
name=Tape Warmer
subcategories=Fx|Distortion
editor=560x240
editorColour=2a3b4c
CONFIG

# Xvfb with its frame buffer in a file: an effect's OpenGL editor defeats xwd -root.
display_number=$(( 90 + RANDOM % 400 ))
Xvfb ":$display_number" -screen 0 1920x1080x24 -nolisten tcp -fbdir "$work/fb" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'cleanup; kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$work/fb/Xvfb_screen0" ] && break; sleep 0.1; done
export DISPLAY=":$display_number"

HOME="$work/home" TMPDIR="$work" ZORBEL_UI=native ZORBEL_MIN_SPIN_MS=0 ZORBEL_PREFETCH=0 \
    ASAN_OPTIONS=detect_leaks=0 setsid "$app" >"$work/app.log" 2>&1 &
app_pid=$!

# Wait for the effect to be installed, then for the reveal and its confetti to end.
for _ in $(seq 600); do
    grep -q "install: READY" "$work/home/.config/VELK Zorbel/logs/zorbel.log" 2>/dev/null && break
    sleep 0.1
done
grep -q "install: READY" "$work/home/.config/VELK Zorbel/logs/zorbel.log" || { cat "$work/app.log" >&2; exit 1; }
sleep 4

window="$(xwininfo -root -tree | awk '/"Zorbel": \(/ { print $1; exit }')"
geometry="$(xwininfo -id "$window")"
x=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$geometry")
y=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$geometry")
w=$(awk '/Width:/ { print $2 }' <<<"$geometry")
h=$(awk '/Height:/ { print $2 }' <<<"$geometry")

mkdir -p "$(dirname "$out")"
convert "xwd:$work/fb/Xvfb_screen0" -crop "${w}x${h}+${x}+${y}" +repage "$out"
echo "screenshot: $out (${w}x${h})"
