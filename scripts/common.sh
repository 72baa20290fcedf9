# Shared by the scripts: where the set-up keeps JUCE and ccache, outside the repo.
cache_root="${ZORBEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zorbel}"
juce_dir="$cache_root/juce-8.0.6+ds-2"
export CCACHE_DIR="${CCACHE_DIR:-$cache_root/ccache}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

# A build folder configured for another JUCE tree (ZORBEL_CACHE or HOME changed since) or for
# another checkout cannot be configured again in place: CMake refuses a cache made from other
# sources ("does not match the source used to generate cache"), here or in JUCE's own tools
# build below it. Such a folder's CMake state is dropped, so that it is configured afresh; what
# it built is left for the build to overwrite.
forget_foreign_configuration() {
    local build="$1" cache="$1/CMakeCache.txt" was_juce was_home
    [ -f "$cache" ] || return 0
    was_juce="$(sed -n 's/^ZORBEL_JUCE_DIR:PATH=//p' "$cache")"
    was_home="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")"
    [ "$was_juce" = "$juce_dir" ] && [ "$was_home" = "$root" ] && return 0
    echo "build: $build was configured for ${was_home:-another checkout} with JUCE at ${was_juce:-another place}; configuring it afresh"
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles" "$build/juce"
}
