#!/usr/bin/env bash
# Sets up the machine, builds Zorbel (VST3 and standalone) and starts the standalone app.
# Without a display, run it as: xvfb-run -a scripts/run.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"

. "$root/scripts/common.sh"
build="${ZORBEL_BUILD:-$root/build}"
configure_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORBEL_TESTS=OFF
cmake --build "$build" --target Zorbel_Standalone Zorbel_VST3

echo "VST3 bundle: $build/Zorbel_artefacts/RelWithDebInfo/VST3/Zorbel.vst3"
exec "$build/Zorbel_artefacts/RelWithDebInfo/Standalone/Zorbel" "$@"
