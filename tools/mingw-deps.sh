#!/usr/bin/env bash
# Builds the libraries that the Windows cross-build links statically and that
# Debian ships no MinGW builds of: libpng, libjpeg and expat from Debian's own
# source packages, GoogleTest from /usr/src/googletest (libgtest-dev). zlib is
# Debian's (libz-mingw-w64-dev).
#
#   tools/mingw-deps.sh <folder>
#
# Installs into <folder>/prefix. Each library is built once; later runs reuse
# it (delete <folder> to start over). The sources come through a private apt
# state in <folder>/apt whose deb-src entries copy the machine's own apt
# sources; the machine's apt configuration and state are not touched.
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

# deb-src twins of the machine's enabled deb entries, one-line and deb822.
write_source_entries() {
    mkdir -p "$aptdir/state/lists/partial" "$aptdir/cache/archives/partial" "$aptdir/sources.list.d"

    local lists=() sources=() f
    [[ -f /etc/apt/sources.list ]] && lists+=(/etc/apt/sources.list)
    for f in /etc/apt/sources.list.d/*.list; do [[ -f $f ]] && lists+=("$f"); done
    for f in /etc/apt/sources.list.d/*.sources; do [[ -f $f ]] && sources+=("$f"); done

    if (( ${#lists[@]} )); then
        sed -n -E 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "${lists[@]}"
    fi >"$aptdir/sources.list"

    local paragraph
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
    done >"$aptdir/sources.list.d/machine.sources"

    if [[ ! -s $aptdir/sources.list && ! -s $aptdir/sources.list.d/machine.sources ]]; then
        echo "mingw-deps: the machine's apt sources hold no deb entries to take deb-src entries from" >&2
        exit 1
    fi
}

apt_updated=0
# fetch_source <source package>: prints the folder of the unpacked source,
# patched as Debian builds it.
fetch_source() {
    local package=$1 dir="$deps/src/$1" unpacked
    unpacked=$(find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$package-*" 2>/dev/null | head -n 1)

    if [[ -z $unpacked ]]; then
        if (( ! apt_updated )); then
            write_source_entries
            echo "mingw-deps: reading the source package lists" >&2
            # A repository without sources fails here alone; apt-get source says
            # whether what is needed was found.
            "${apt_private[@]}" update >&2 || echo "mingw-deps: apt-get update reported errors (see above)" >&2
            apt_updated=1
        fi

        # The newest version first; a mirror may lag behind its own index, so
        # older versions that the index still lists are tried too.
        local versions version
        versions=$("${apt_cache_private[@]}" showsrc "$package" | awk '$1 == "Version:" { print $2 }' | sort -u -r -V)
        for version in "" $versions; do
            rm -rf "$dir" && mkdir -p "$dir"
            if (cd "$dir" && "${apt_private[@]}" source "$package${version:+=$version}" >&2); then
                unpacked=$(find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)
                [[ -n $unpacked ]] && break
            fi
            echo "mingw-deps: no source of $package ${version:-(newest)} could be fetched" >&2
        done
        [[ -n $unpacked ]] || { echo "mingw-deps: apt-get source $package failed" >&2; exit 1; }
    fi

    echo "$unpacked"
}

# build_cmake <name> <source folder> [cmake options]: configure, build and
# install a static Release build into the prefix, once. A function
# after_configure_<name>, if defined, is called with the build folder between
# configuring and building.
build_cmake() {
    local name=$1 source=$2
    shift 2
    local stamp="$deps/stamps/$name" work="$deps/build/$name"

    [[ -f $stamp ]] && return 0

    echo "mingw-deps: building $name for MinGW" >&2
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

    mkdir -p "$deps/stamps"
    touch "$stamp"
}

#==============================================================================

mkdir -p "$prefix/include" "$prefix/lib"

png_src=$(fetch_source libpng1.6)
build_cmake libpng "$png_src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF

jpeg_src=$(fetch_source libjpeg-turbo)
build_cmake libjpeg "$jpeg_src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DWITH_SIMD=OFF -DCMAKE_INSTALL_DEFAULT_LIBDIR=lib
# JUCE's JPEG loader reads the library's internal declarations, which
# Debian's libjpeg development package installs as well.
cp "$jpeg_src/jpegint.h" "$prefix/include/"
# JUCE includes jpeglib.h inside a namespace of its own and, built with MinGW,
# takes "boolean" from there; jconfig.h skips that typedef once windows.h has
# declared the same one globally. Declaring it twice is harmless.
sed -i '/^#ifndef __RPCNDR_H__/{N;N;s/^#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' \
    "$prefix/include/jconfig.h"
if grep -q '__RPCNDR_H__' "$prefix/include/jconfig.h"; then
    echo "mingw-deps: jconfig.h no longer guards its boolean typedef as this script expects" >&2
    exit 1
fi

# Debian's expat patches test "#if XML_DTD == 1", as its autotools build
# defines it; expat's CMake build defines the switches empty.
after_configure_expat() {
    sed -i -E 's/^#define (XML_DTD|XML_NS)$/#define \1 1/' "$1/expat_config.h"
    grep -q '^#define XML_DTD 1$' "$1/expat_config.h" \
        || { echo "mingw-deps: expat's CMake build no longer defines XML_DTD as expected" >&2; exit 1; }
}
expat_src=$(fetch_source expat)
[[ -f $expat_src/CMakeLists.txt ]] || expat_src="$expat_src/expat"
build_cmake expat "$expat_src" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF -DCMAKE_INSTALL_LIBDIR=lib

build_cmake googletest /usr/src/googletest -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=ON \
    -DCMAKE_INSTALL_LIBDIR=lib

echo "$prefix"
