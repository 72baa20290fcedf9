#!/usr/bin/env bash
# Installs what Zorbel needs to build and test on Debian 12, and fetches JUCE 8.0.6 from
# Debian's source package into a cache folder outside the repo. Safe to run again: a
# machine that has everything only gets checked.
set -euo pipefail

JUCE_VERSION="8.0.6+ds-2"
JUCE_DSC_SHA256="875f60aa9810331de2b41dcc3b2d3af86dbcb8bbb4571b30d26e34cc3f96db58"
CACHE_ROOT="${ZORBEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zorbel}"
JUCE_DIR="$CACHE_ROOT/juce-$JUCE_VERSION"

packages=(
    g++ cmake ninja-build pkg-config dpkg-dev ccache
    libasound2-dev libwebkit2gtk-4.1-dev libgtest-dev libbenchmark-dev
    xvfb xauth x11-apps x11-utils imagemagick
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ -f "$JUCE_DIR/.zorbel-ready" ]; then
    echo "setup: JUCE $JUCE_VERSION ready at $JUCE_DIR"
    exit 0
fi

echo "setup: fetching JUCE $JUCE_VERSION into $JUCE_DIR"
apt_dir="$CACHE_ROOT/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/src"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian trixie main" \
    > "$apt_dir/sources.list"
apt_opts=(
    -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
    -o "Dir::Etc::sourceparts=-"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
)
apt-get "${apt_opts[@]}" update -q
(cd "$apt_dir/src" && apt-get "${apt_opts[@]}" source --download-only "juce=$JUCE_VERSION")

dsc="$apt_dir/src/juce_$JUCE_VERSION.dsc"
echo "$JUCE_DSC_SHA256  $dsc" | sha256sum -c --quiet -

# dpkg-source checks the tarballs against the pinned .dsc and applies Debian's patches,
# which link the system zlib/libpng/libjpeg that the +ds tarball no longer carries.
rm -rf "$JUCE_DIR.tmp"
dpkg-source --no-copy -x "$dsc" "$JUCE_DIR.tmp" >/dev/null
rm -rf "$JUCE_DIR"
mv "$JUCE_DIR.tmp" "$JUCE_DIR"
touch "$JUCE_DIR/.zorbel-ready"
echo "setup: JUCE ready at $JUCE_DIR"
