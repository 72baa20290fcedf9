# Shared by the scripts: where the set-up keeps JUCE and ccache, outside the repo.
cache_root="${ZORBEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zorbel}"
juce_dir="$cache_root/juce-8.0.6+ds-2"
export CCACHE_DIR="${CCACHE_DIR:-$cache_root/ccache}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

# A build folder configured for another JUCE tree (ZORBEL_CACHE or HOME changed since) or for
# another checkout cannot be configured again in place: CMake refuses a cache made from other
# sources ("does not match the source used to generate cache"), here or in the build of JUCE's
# own tools below it, which also outlives a failed attempt with the new tree. Such a folder's
# CMake state is dropped, so that it is configured afresh; what it built is left for the build
# to overwrite.
forget_foreign_configuration() {
    local build="$1" cache="$1/CMakeCache.txt" tools="$1/juce/tools/CMakeCache.txt"
    [ -f "$cache" ] || return 0
    local was_home was_juce was_tools
    was_home="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")"
    was_juce="$(sed -n 's/^ZORBEL_JUCE_DIR:PATH=//p' "$cache")"
    was_tools="$juce_dir"
    [ -f "$tools" ] && was_tools="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$tools")"
    [ "$was_home" = "$root" ] && [ "$was_juce" = "$juce_dir" ] && [ "$was_tools" = "$juce_dir" ] && return 0
    echo "build: $build was configured for other sources; configuring it afresh with JUCE at $juce_dir"
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles" "$build/juce"
}
