#!/usr/bin/env bash
# Builds the libraries that the Windows cross-build links statically and that
# Debian ships no MinGW builds of: libpng, libjpeg and expat from Debian's own
# source packages, GoogleTest from /usr/src/googletest (libgtest-dev). zlib is
# Debian's (libz-mingw-w64-dev).
#
#   tools/mingw-deps.sh <folder>
#
# Installs into <folder>/prefix and prints that path. Each run looks up the
# newest version of each source package that the apt sources list, and builds
# a library again only when that is not the version built before:
# <folder>/stamps/<library> names the source and version in the prefix
# (delete <folder> to start over). A mirror may lag behind its own index: a
# listed version that cannot be downloaded is passed over for the next older
# one, and <folder>/warnings then names both, which tools/build-windows.sh
# prints once the build is done. The sources come through a private apt state
# in <folder>/apt whose deb-src entries copy the machine's own apt sources
# (the machine's apt configuration and state are not touched); apt's own
# output goes to <folder>/apt.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps=$(mkdir -p "${1:?usage: mingw-deps.sh <folder>}" && cd "$1" && pwd)
prefix="$deps/prefix"
toolchain="$root/cmake/MinGW-w64-x86_64.cmake"
jobs=$(nproc)

command -v dpkg-source >/dev/null || { echo "mingw-deps: dpkg-source is missing (package dpkg-dev)" >&2; exit 1; }

#==============================================================================
# apt with a state of its own

aptdir="$deps/apt"
apt_options=(
    -o Dir::State="$aptdir/state"
    -o Dir::Cache="$aptdir/cache"
    -o Dir::Etc::SourceList="$aptdir/sources.list"
    -o Dir::Etc::SourceParts="$aptdir/sources.list.d"
    -o Debug::NoLocking=true
    -o APT::Sandbox::User="$(id -un)")
apt_private=(apt-get -q "${apt_options[@]}")
apt_cache_private=(apt-cache "${apt_options[@]}")

apt_log="$deps/apt.log"
: >"$apt_log"

# deb-src twins of the machine's enabled deb entries, one-line and deb822,
# written to the given files.
write_source_entries() {
    local list=$1 parts=$2
    local lists=() sources=() f
    [[ -f /etc/apt/sources.list ]] && lists+=(/etc/apt/sources.list)
    for f in /etc/apt/sources.list.d/*.list; do [[ -f $f ]] && lists+=("$f"); done
    for f in /etc/apt/sources.list.d/*.sources; do [[ -f $f ]] && sources+=("$f"); done

    if (( ${#lists[@]} )); then
        sed -n -E 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "${lists[@]}"
    fi >"$list"

    for f in "${sources[@]}"; do
        # Keep where to fetch from and how to trust it; a field's
        # continuation lines (an inline key) go with it.
        awk '
            function flush() {
                if (isDeb && enabled && body != "") printf "Types: deb-src\n%s\n", body
                body = ""; isDeb = 0; enabled = 1; keep = 0
            }
            BEGIN { enabled = 1 }
            /^[[:space:]]*$/ { flush(); next }
            /^#/ { next }
            /^[ \t]/ { if (keep) body = body $0 "\n"; next }
            {
                field = tolower($1); keep = 0
                if (field == "types:") { for (i = 2; i <= NF; ++i) if ($i == "deb") isDeb = 1 }
                else if (field == "enabled:") { if (tolower($2) == "no") enabled = 0 }
                else if (field ~ /^(uris|suites|components|signed-by|trusted|check-valid-until):$/) { keep = 1; body = body $0 "\n" }
            }
            END { flush() }' "$f"
    done >"$parts"

    if [[ ! -s $list && ! -s $parts ]]; then
        echo "mingw-deps: the machine's apt sources hold no deb entries to take deb-src entries from" >&2
        exit 1
    fi
}

# Brings the private source index up to date: read again when the machine's
# sources changed, when the machine's own package lists are newer, or after
# an hour; otherwise the index of the last run serves.
refresh_index() {
    local list="$aptdir/sources.list" parts="$aptdir/sources.list.d/machine.sources"
    local updated="$aptdir/updated" stale=0
    mkdir -p "$aptdir/state/lists/partial" "$aptdir/cache/archives/partial" "$aptdir/sources.list.d"

    write_source_entries "$list.new" "$parts.new"
    if ! cmp -s "$list.new" "$list" || ! cmp -s "$parts.new" "$parts"; then
        mv "$list.new" "$list"
        mv "$parts.new" "$parts"
        stale=1
    else
        rm -f "$list.new" "$parts.new"
    fi
    [[ -f $updated && -z $(find "$updated" -mmin +60) ]] || stale=1
    [[ /var/lib/apt/lists -nt $updated ]] && stale=1
    (( stale )) || return 0

    echo "mingw-deps: reading the source package lists" >&2
    # A repository that fails keeps the lists it had; whether what is needed
    # is listed is asked below.
    local output status=0
    output=$("${apt_private[@]}" update 2>&1) || status=$?
    echo "$output" >>"$apt_log"
    if (( status )) || grep -q '^W: Some index files failed to download' <<<"$output"; then
        echo "mingw-deps: not every source package list could be read (see $apt_log); older ones serve where there are" >&2
    else
        touch "$updated"
    fi
}

# listed_versions <source package>: every version the index lists, newest first.
listed_versions() {
    local package=$1 version sorted=() i
    for version in $("${apt_cache_private[@]}" showsrc --only-source "$package" 2>>"$apt_log" \
                     | awk '$1 == "Version:" { print $2 }' | sort -u); do
        for (( i = ${#sorted[@]}; i > 0; --i )); do
            dpkg --compare-versions "${sorted[i - 1]}" ge "$version" && break
            sorted[i]=${sorted[i - 1]}
        done
        sorted[i]=$version
    done
    (( ${#sorted[@]} )) && printf '%s\n' "${sorted[@]}"
    return 0
}

# fetch_source <source package> <version>: downloads that version and unpacks
# it, patched as Debian builds it, into a fresh folder named in $source_dir.
# Downloads are kept, so that a version missing on the mirror costs one
# request per run.
fetch_source() {
    local package=$1 version=$2 downloads="$deps/src/$1"
    mkdir -p "$downloads"
    (cd "$downloads" && "${apt_private[@]}" source --download-only "$package=$version") >>"$apt_log" 2>&1 || return 1

    # Only the newest unpacked version is kept. File names carry the
    # version without its epoch.
    rm -rf "$deps/src/$package"-[0-9]*
    source_dir="$deps/src/$package-${version#*:}"
    dpkg-source --no-copy -x "$downloads/${package}_${version#*:}.dsc" "$source_dir" >>"$apt_log" 2>&1 \
        || { echo "mingw-deps: the source of $package $version does not unpack (see $apt_log)" >&2; exit 1; }
}

stamp_of() { cat "$deps/stamps/$1" 2>/dev/null || true; }

# build_cmake <name> <stamp> <source folder> [cmake options]: configure, build
# and install a static Release build into the prefix, then write <stamp> as
# the library's stamp. Functions after_configure_<name> (given the build
# folder) and after_install_<name> (given the source folder), if defined, are
# called between configuring and building and after installing.
build_cmake() {
    local name=$1 stamp=$2 source=$3
    shift 3
    local work="$deps/build/$name"

    echo "mingw-deps: building $stamp for MinGW" >&2
    rm -f "$deps/stamps/$name"
    rm -rf "$work"
    cmake -S "$source" -B "$work" -G Ninja -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DVARISTANE_MINGW_PREFIX="$prefix" \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_SHARED_LIBS=OFF \
        "$@" >"$deps/$name-configure.log" 2>&1 \
        || { cat "$deps/$name-configure.log" >&2; exit 1; }
    if declare -F "after_configure_$name" >/dev/null; then "after_configure_$name" "$work"; fi
    cmake --build "$work" --parallel "$jobs" >"$deps/$name-build.log" 2>&1 \
        || { tail -n 50 "$deps/$name-build.log" >&2; exit 1; }
    cmake --install "$work" >>"$deps/$name-build.log" 2>&1 \
        || { tail -n 50 "$deps/$name-build.log" >&2; exit 1; }
    if declare -F "after_install_$name" >/dev/null; then "after_install_$name" "$source"; fi

    mkdir -p "$deps/stamps"
    echo "$stamp" >"$deps/stamps/$name"
}

# from_debian <name> <source package> [cmake options]: the library in the
# prefix is built from the newest version of the source package that can be
# downloaded, unless one at least as new is there already.
from_debian() {
    local name=$1 package=$2
    shift 2
    local built versions version missed="" chosen="" source
    built=$(stamp_of "$name")
    built=${built#"$package "}

    versions=$(listed_versions "$package")
    [[ -n $versions ]] || { echo "mingw-deps: the apt sources list no source of $package (see $apt_log)" >&2; exit 1; }

    for version in $versions; do
        if [[ -n $built ]] && dpkg --compare-versions "$built" ge "$version" 2>/dev/null; then
            chosen=$built
            [[ -z $missed ]] || echo "mingw-deps: $package: $missed not downloadable, keeping $built" >&2
            break
        fi
        if fetch_source "$package" "$version"; then
            chosen=$version
            [[ -z $missed ]] || echo "mingw-deps: $package: $missed not downloadable, building $version instead" >&2
            source=$source_dir
            # expat's CMake project lies one folder down.
            [[ -f $source/CMakeLists.txt ]] || source="$source/$name"
            build_cmake "$name" "$package $version" "$source" "$@"
            break
        fi
        missed=${missed:-$version}
    done

    if [[ -z $chosen ]]; then
        [[ -n $built ]] || { echo "mingw-deps: no listed version of $package could be downloaded (see $apt_log)" >&2; exit 1; }
        chosen=$built
        echo "mingw-deps: $package: no listed version downloadable, keeping $built" >&2
    fi
    if [[ -n $missed ]]; then
        echo "$package $chosen is linked, not $missed: the apt sources list it, but it could not be downloaded (see $apt_log)" >>"$warnings"
    fi
}

#==============================================================================

mkdir -p "$prefix/include" "$prefix/lib"
warnings="$deps/warnings"
: >"$warnings"
refresh_index

from_debian libpng libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF

# JUCE's JPEG loader reads the library's internal declarations, which
# Debian's libjpeg development package installs as well.
after_install_libjpeg() {
    cp "$1/jpegint.h" "$prefix/include/"
    # JUCE includes jpeglib.h inside a namespace of its own and, built with
    # MinGW, takes "boolean" from there; jconfig.h skips that typedef once
    # windows.h has declared the same one globally. Declaring it twice is
    # harmless.
    sed -i '/^#ifndef __RPCNDR_H__/{N;N;s/^#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' \
        "$prefix/include/jconfig.h"
    if grep -q '__RPCNDR_H__' "$prefix/include/jconfig.h"; then
        echo "mingw-deps: jconfig.h no longer guards its boolean typedef as this script expects" >&2
        exit 1
    fi
}
from_debian libjpeg libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DWITH_SIMD=OFF -DCMAKE_INSTALL_DEFAULT_LIBDIR=lib

# Debian's expat patches test "#if XML_DTD == 1", as its autotools build
# defines it; expat's CMake build defines the switches empty.
after_configure_expat() {
    sed -i -E 's/^#define (XML_DTD|XML_NS)$/#define \1 1/' "$1/expat_config.h"
    grep -q '^#define XML_DTD 1$' "$1/expat_config.h" \
        || { echo "mingw-deps: expat's CMake build no longer defines XML_DTD as expected" >&2; exit 1; }
}
from_debian expat expat -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF -DCMAKE_INSTALL_LIBDIR=lib

gtest_stamp="googletest $(dpkg-query -W -f '${Version}' googletest 2>/dev/null || echo unknown)"
if [[ $(stamp_of googletest) != "$gtest_stamp" ]]; then
    build_cmake googletest "$gtest_stamp" /usr/src/googletest -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
        -Dgtest_disable_pthreads=ON -DCMAKE_INSTALL_LIBDIR=lib
fi

echo "$prefix"
