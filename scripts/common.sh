# Shared by the scripts: where the set-up keeps JUCE and ccache, outside the repo, and how a
# build folder is configured.
cache_root="${ZORBEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zorbel}"
juce_dir="$cache_root/juce-8.0.6+ds-2"
export CCACHE_DIR="${CCACHE_DIR:-$cache_root/ccache}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

# Every script configures with this generator; JUCE configures its own tools with it too.
generator=Ninja

# Prints the value of one entry ("NAME:TYPE") of a CMake cache file.
cache_value() {
    sed -n "s/^$2=//p" "$1"
}

# Whether a folder recorded in a cache is the given one. CMake takes the same folder reached
# through another path as the same sources, and records the folder of JUCE's tools by its
# physical path.
same_folder() {
    [ -n "$1" ] && { [ "$1" = "$2" ] || [ "$1" -ef "$2" ]; }
}

# Whether a cache names the given generator; one that names none is made with whatever CMake is
# given.
same_generator() {
    local was
    was="$(cache_value "$1" CMAKE_GENERATOR:INTERNAL)"
    [ -z "$was" ] || [ "$was" = "$generator" ]
}

# A build folder configured for another JUCE tree (ZORBEL_CACHE or HOME changed since), for
# another checkout or with another generator cannot be configured again in place: CMake refuses
# a cache made from other sources ("does not match the source used to generate cache") or by
# another generator, here or in the build of JUCE's own tools below it. Either cache may be
# there without the other: a configure stopped after the top cache was dropped has already
# written the tools' one, and a failed attempt with the new tree has already moved the top
# cache to it. Such a folder's CMake state is dropped, so that it is configured afresh; what it
# built is left for the build to overwrite.
forget_foreign_configuration() {
    local build="$1" cache="$1/CMakeCache.txt" tools="$1/juce/tools/CMakeCache.txt" foreign=""
    if [ -f "$cache" ]; then
        same_folder "$(cache_value "$cache" CMAKE_HOME_DIRECTORY:INTERNAL)" "$root" \
            && same_folder "$(cache_value "$cache" ZORBEL_JUCE_DIR:PATH)" "$juce_dir" \
            && same_generator "$cache" || foreign=yes
    fi
    if [ -f "$tools" ]; then
        same_folder "$(cache_value "$tools" CMAKE_HOME_DIRECTORY:INTERNAL)" "$juce_dir" \
            && same_generator "$tools" || foreign=yes
    fi
    [ -n "$foreign" ] || return 0
    echo "build: $build was configured for other sources or by another generator; configuring it afresh with JUCE at $juce_dir" >&2
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles" "$build/juce"
}

# Configures a build folder for this checkout and the set-up's JUCE; the arguments after the
# folder go to CMake.
configure_build() {
    local build="$1"
    shift
    forget_foreign_configuration "$build"
    cmake -S "$root" -B "$build" -G "$generator" -DZORBEL_JUCE_DIR="$juce_dir" "$@"
}
