#!/usr/bin/env bash
# Installs what Zorbel needs to build and test on Debian 12, and fetches JUCE 8.0.6 from
# Debian's source package into a cache folder outside the repo. Safe to run again: a
# machine that has everything only gets checked.
#
# The source package comes only from the Debian archives this machine's own apt sources name
# (a machine behind a mirror may reach no other); when none of them serves it, the set-up stops
# and says which file to configure. apt waits for another package manager that holds its locks
# instead of failing.
set -euo pipefail

JUCE_VERSION="8.0.6+ds-2"
JUCE_DSC_SHA256="875f60aa9810331de2b41dcc3b2d3af86dbcb8bbb4571b30d26e34cc3f96db58"
CACHE_ROOT="${ZORBEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zorbel}"
JUCE_DIR="$CACHE_ROOT/juce-$JUCE_VERSION"

# Seconds between tries while another package manager holds apt's locks, and how long to wait.
apt_lock_pause="${apt_lock_pause:-10}"
apt_lock_patience="${apt_lock_patience:-1800}"

packages=(
    g++ cmake ninja-build pkg-config dpkg-dev ccache
    libasound2-dev libwebkit2gtk-4.1-dev libgtest-dev libbenchmark-dev
    xvfb xauth x11-apps x11-utils imagemagick libxtst-dev
)

# Prints, one per line and each once, the URIs of the Debian archives named by the given apt
# source files: one-line ".list" files ("deb [options] URI suite components...") and deb822
# ".sources" files. An archive counts when it serves the main component of this release
# (its codename, or the codename with a suffix such as -updates) and is not the security
# archive; third-party repositories, disabled entries and CD-ROMs do not.
debian_archives() {
    local codename="${apt_codename:-}"
    if [ -z "$codename" ] && [ -r /etc/os-release ]; then
        codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
    fi

    local file
    for file in "$@"; do
        [ -r "$file" ] || continue
        case "$file" in
            *.sources)
                # Stanzas of "Key: value" lines, separated by blank lines; values may hold
                # several entries; "Enabled: no" switches a stanza off.
                awk '
                    function flush() {
                        if (types ~ /(^| )deb( |$)/ && enabled != "no")
                            for (i = 1; i <= nu; i++) print uris[i] "\t" suites "\t" components
                        types = ""; suites = ""; components = ""; enabled = ""; nu = 0
                    }
                    { sub(/\r$/, "") }
                    /^[ \t]*#/ { next }
                    /^[ \t]*$/ { flush(); next }
                    /^[ \t]/ { next }
                    {
                        colon = index($0, ":")
                        key = tolower(substr($0, 1, colon - 1)); gsub(/[ \t]/, "", key)
                        value = substr($0, colon + 1); sub(/^[ \t]+/, "", value); sub(/[ \t]+$/, "", value)
                        if (key == "types") types = value
                        else if (key == "uris") nu = split(value, uris, /[ \t]+/)
                        else if (key == "suites") suites = value
                        else if (key == "components") components = value
                        else if (key == "enabled") enabled = tolower(value)
                    }
                    END { flush() }' "$file"
                ;;
            *)
                awk '
                    /^[ \t]*deb[ \t]/ {
                        line = $0
                        sub(/\r$/, "", line)
                        sub(/#.*/, "", line)
                        gsub(/\[[^]]*\]/, "", line)
                        n = split(line, f, /[ \t]+/)
                        first = (f[1] == "") ? 2 : 1
                        components = ""
                        for (i = first + 3; i <= n; i++) components = components " " f[i]
                        print f[first + 1] "\t" f[first + 2] "\t" components
                    }' "$file"
                ;;
        esac
    done | awk -F '\t' -v codename="$codename" '
        {
            uri = $1; sub(/\/+$/, "", uri)
            if (uri == "" || uri ~ /^cdrom:/ || uri ~ /security/ || seen[uri]) next
            if (" " $3 " " !~ /[ \t]main[ \t]/) next
            n = split($2, suites, /[ \t]+/); ok = 0
            for (i = 1; i <= n; i++)
                if (suites[i] != "" && suites[i] !~ /security/ && (codename == "" || suites[i] == codename || index(suites[i], codename "-") == 1))
                    ok = 1
            if (ok) { seen[uri] = 1; print uri }
        }'
}

# The apt source files of this machine, in the order apt reads them.
apt_sources_file="${apt_sources_file:-/etc/apt/sources.list}"
apt_sources_dir="${apt_sources_dir:-/etc/apt/sources.list.d}"
machine_source_files() {
    local f
    [ -f "$apt_sources_file" ] && echo "$apt_sources_file"
    for f in "$apt_sources_dir"/*.list "$apt_sources_dir"/*.sources; do
        [ -f "$f" ] && echo "$f"
    done | sort
    return 0
}

# Runs an apt-get command; while another package manager holds apt's locks it waits and tries
# again, for up to apt_lock_patience seconds, instead of failing.
apt_wait() {
    local log status deadline=$((SECONDS + apt_lock_patience))
    log="$(mktemp)"

    while :; do
        status=0
        "$@" 2>&1 | tee "$log" || status=${PIPESTATUS[0]}
        if [ "$status" -eq 0 ] || ! grep -qE "Could not get lock|Unable to lock|Unable to acquire the dpkg frontend lock" "$log" \
            || [ "$SECONDS" -ge "$deadline" ]; then
            rm -f "$log"
            return "$status"
        fi
        echo "setup: another package manager is busy; trying again in ${apt_lock_pause}s"
        sleep "$apt_lock_pause"
    done
}

# What to do when no archive of the machine's serves the source package; the argument is how
# many archives were tried.
no_archive_message() {
    if [ "$1" -eq 0 ]; then
        echo "setup: this machine's apt sources name no Debian archive to fetch JUCE's source package from."
    else
        echo "setup: none of the Debian archives this machine's apt sources name serves juce $JUCE_VERSION (from trixie)."
    fi
    echo "setup: name a Debian archive or mirror (one that also holds trixie's source packages) in $apt_sources_file, for example:"
    echo "setup:     deb http://<your Debian mirror>/debian bookworm main"
    echo "setup: (or in a file of its own in $apt_sources_dir), then run the set-up again."
}

main() {
    local missing=() p
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done

    if [ ${#missing[@]} -gt 0 ]; then
        echo "setup: installing ${missing[*]}"
        local sudo_cmd=()
        [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
        local wait_opts=(-o "DPkg::Lock::Timeout=$apt_lock_patience")
        apt_wait "${sudo_cmd[@]}" apt-get "${wait_opts[@]}" update -q
        apt_wait "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
            apt-get "${wait_opts[@]}" install -y -q --no-install-recommends "${missing[@]}"
    fi

    if [ -f "$JUCE_DIR/.zorbel-ready" ]; then
        echo "setup: JUCE $JUCE_VERSION ready at $JUCE_DIR"
        return 0
    fi

    echo "setup: fetching JUCE $JUCE_VERSION into $JUCE_DIR"
    local apt_dir="$CACHE_ROOT/apt"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/src"
    local apt_opts=(
        -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
        -o "Dir::Etc::sourceparts=-"
        -o "Dir::State::Lists=$apt_dir/lists"
        -o "Dir::Cache=$apt_dir/cache"
    )

    # Only the archives the machine's own apt sources name.
    local files=() archives=() archive fetched=""
    mapfile -t files < <(machine_source_files)
    mapfile -t archives < <(debian_archives "${files[@]}")

    for archive in "${archives[@]}"; do
        echo "setup: looking for juce $JUCE_VERSION in $archive"
        echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archive trixie main" \
            > "$apt_dir/sources.list"
        rm -f "$apt_dir/src/juce_"*
        if apt-get "${apt_opts[@]}" update -q \
            && (cd "$apt_dir/src" && apt-get "${apt_opts[@]}" source --download-only "juce=$JUCE_VERSION"); then
            fetched="$archive"
            break
        fi
    done

    if [ -z "$fetched" ]; then
        no_archive_message "${#archives[@]}" >&2
        return 1
    fi

    local dsc="$apt_dir/src/juce_$JUCE_VERSION.dsc"
    echo "$JUCE_DSC_SHA256  $dsc" | sha256sum -c --quiet -

    # dpkg-source checks the tarballs against the pinned .dsc and applies Debian's patches,
    # which link the system zlib/libpng/libjpeg that the +ds tarball no longer carries.
    rm -rf "$JUCE_DIR.tmp"
    dpkg-source --no-copy -x "$dsc" "$JUCE_DIR.tmp" >/dev/null
    rm -rf "$JUCE_DIR"
    mv "$JUCE_DIR.tmp" "$JUCE_DIR"
    touch "$JUCE_DIR/.zorbel-ready"
    echo "setup: JUCE ready at $JUCE_DIR"
}

# Sourced (by a test), it only defines its functions.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    main "$@"
fi
