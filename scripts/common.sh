# Shared by the scripts: where the set-up keeps JUCE and ccache, outside the repo.
cache_root="${ZORBEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zorbel}"
juce_dir="$cache_root/juce-8.0.6+ds-2"
export CCACHE_DIR="${CCACHE_DIR:-$cache_root/ccache}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
