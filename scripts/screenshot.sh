#!/usr/bin/env bash
# Takes a screenshot of Zorbel's window with a rolled effect: builds the standalone app and the
# project's fixture effect, starts the app under a private Xvfb with a fixture effect (whose
# editor paints a known colour) as the only effect in its folders, waits until the roll has
# installed it and its editor is shown, and saves the window as a PNG.
#
#   scripts/screenshot.sh [web|native] [output.png]
#
# The first argument picks the window (ZORBEL_UI); the default output is docs/window-<ui>.png.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
ui="${1:-web}"
out="${2:-$root/docs/window-$ui.png}"
case "$ui" in web|native) ;; *) echo "usage: $0 [web|native] [output.png]" >&2; exit 2 ;; esac

"$root/scripts/setup.sh"
. "$root/scripts/common.sh"
build="${ZORBEL_SHOT_BUILD:-$root/build-shot}"
configure_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORBEL_TESTS=ON >/dev/null
cmake --build "$build" --target Zorbel_Standalone zorbel_fixture
app="$build/Zorbel_artefacts/RelWithDebInfo/Standalone/Zorbel"
module="$build/tests/fixtures/zorbel_fixture.so"

work="$(mktemp -d "${TMPDIR:-/tmp}/zorbel-shot-XXXXXX")"
xvfb_pid=""
app_pid=""
cleanup() {
    # The app runs in a session of its own: ending the group also ends its web view's helpers.
    # (Each step may find its process gone already: that is no failure of the picture.)
    if [ -n "$app_pid" ]; then
        kill -TERM -- "-$app_pid" 2>/dev/null && sleep 1
        kill -KILL -- "-$app_pid" 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
    fi
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A fixture effect, the only one in the sandbox's ~/.vst3 (the standard folders are searched).
export HOME="$work/home"
unset XDG_CONFIG_HOME XDG_CACHE_HOME
bundle="$HOME/.vst3/Tape Glow.vst3"
mkdir -p "$bundle/Contents/$(uname -m)-linux" "$bundle/Contents/Resources"
cp "$module" "$bundle/Contents/$(uname -m)-linux/Tape Glow.so"
printf '%s\n' "vendor=Fixture Audio" "name=Tape Glow" "subcategories=Fx|Distortion" \
    "params=Drive:0.4,Tone:0.6,Mix:1" "editor=560x280" "editorColour=d8732c" \
    > "$bundle/Contents/Resources/fixture.txt"

# A private X server whose screen is also written to a file: windows drawn through OpenGL then
# still show in the picture.
mkdir -p "$work/fb"
display_number=$(( 90 + RANDOM % 400 ))
while [ -e "/tmp/.X11-unix/X$display_number" ]; do display_number=$(( display_number + 1 )); done
Xvfb ":$display_number" -screen 0 1600x1000x24 -nolisten tcp -fbdir "$work/fb" >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display_number"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display_number" ] && break; sleep 0.1; done

export ZORBEL_UI="$ui" ZORBEL_PREFETCH=0
log="$HOME/.config/VELK Zorbel/logs/zorbel.log"
setsid "$app" >"$work/app.txt" 2>&1 &
app_pid=$!

# Installed and its editor created; then time for the page to lay it out in its slot (web), or
# for the reveal and its confetti to end (native).
shown="editor: create ok"; settle=2.5
[ "$ui" = native ] && { shown="install: READY"; settle=4; }
for _ in $(seq 600); do
    grep -q "$shown" "$log" 2>/dev/null && break
    kill -0 "$app_pid" 2>/dev/null || { echo "the app ended early" >&2; cat "$work/app.txt" >&2; exit 1; }
    sleep 0.1
done
grep -q "$shown" "$log" || { echo "no effect was shown" >&2; cat "$log" >&2; exit 1; }
sleep "$settle"

# The largest window named "Zorbel" (the web view's helper has a small one of that name too).
geometry="$(xwininfo -root -tree | awk '/"Zorbel": \(/ { split ($(NF-1), g, /[x+]/); a = g[1] * g[2];
    if (a > best) { best = a; found = $(NF-1) } } END { print found }')"
[ -n "$geometry" ] || { echo "no Zorbel window" >&2; exit 1; }
# "WxH+X+Y" of the outer window; the app's own window sits at the same place without a manager.
width="${geometry%%x*}"; rest="${geometry#*x}"; height="${rest%%+*}"
xy="${rest#*+}"; x="${xy%%+*}"; y="${xy#*+}"

mkdir -p "$(dirname "$out")"
convert "xwd:$work/fb/Xvfb_screen0" -crop "${width}x${height}+${x}+${y}" +repage "$out"
echo "screenshot: $out (${width}x${height})"
[ "$ui" = web ] && grep -h "editor: the page answered after" "$log" || true
