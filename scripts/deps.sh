#!/usr/bin/env bash
# scripts/deps.sh [core|bench|package]: makes sure the Debian 12 packages
# that the builds, tests and demo (core, the default) or also the benchmarks
# (bench) need are installed, or only the few that scripts/package.sh needs
# to build sgitool and its Debian package (package). As root it installs
# what is missing with apt-get; as anyone else it prints the apt-get line it
# needs and exits 1. Quiet and quick when everything is there.
set -euo pipefail

group=${1:-core}
case $group in
core | bench | package) ;;
*)
    echo "usage: scripts/deps.sh [core|bench|package]" >&2
    exit 2
    ;;
esac

# Package, and for some a program it must provide (the -posix compilers
# are what the win32 preset names).
package=(
    cmake
    g++
    g++-multilib
    libstb-dev
    # PNG: inflated and deflated by libdeflate, streamed and joined by
    # zlib, and read by libspng as well for the tests (32-bit, for the -m32
    # builds); JPEG read with libjpeg-turbo
    libspng-dev:i386
    libdeflate-dev:i386
    zlib1g-dev:i386
    libjpeg62-turbo-dev:i386
    # the package's dependencies (dpkg-shlibdeps) and its check (lintian)
    dpkg-dev
    lintian
)
core=(
    "${package[@]}"
    g++-mingw-w64-i686
    g++-mingw-w64-i686-posix
    gcc-mingw-w64-i686-posix
    binutils-mingw-w64-i686
    wine
    wine32:i386
    googletest
    # zlib for the Windows build's PNG, linked statically
    libz-mingw-w64-dev
    # the second decoder the PNG tests check our files with
    python3-pil
    clang-14
    libclang-rt-14-dev
    imagemagick
    netpbm
    # oiiotool, the fourth reader of the interoperability tests
    openimageio-tools
    time
    # mkfs.ext2 and mkfs.ext4 for the small file systems the replacement
    # test mounts, chattr for a folder closed to new files
    e2fsprogs
    zip
    unzip
    valgrind
    # valgrind's helgrind on 32-bit programs needs the C library's symbols
    libc6-dbg:i386
    # the tests of the installed tool (the manual page rendered and linted,
    # the completion loaded)
    man-db
    mandoc
    bash-completion
)
bench=(
    hyperfine
    # bench/chart.py draws bench/compare's table
    python3-matplotlib
    python3
    linux-perf
    # a Debian package that ships photographs (/usr/share/backgrounds/*.jpg)
    lomiri-wallpapers-20.04
    # a game's textures (PNG, 32 to 2560 pixels a side) for bench/into.py
    colobot-common-textures
)

wanted=("${core[@]}")
[ "$group" = bench ] && wanted+=("${bench[@]}")
[ "$group" = package ] && wanted=("${package[@]}")

need_i386=false
grep -qx i386 <<<"$(dpkg --print-foreign-architectures)" || need_i386=true

# One dpkg-query for all of them: "ii" is installed and configured.
# The query names the :i386 packages with their architecture, so only
# those count; the answer lists each package by its bare name.
installed=$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for p in "${wanted[@]}"; do
    grep -Fqx "${p%%:*} ii " <<<"$installed" || missing+=("$p")
done

if ! $need_i386 && [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

steps=()
$need_i386 && steps+=("dpkg --add-architecture i386")
steps+=("apt-get update")
[ ${#missing[@]} -gt 0 ] && steps+=("DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}")

if [ "$(id -u)" -ne 0 ]; then
    echo "scripts/deps.sh: missing: ${missing[*]:-(the i386 architecture)}" >&2
    echo "run as root:" >&2
    printf '  %s\n' "${steps[@]}" >&2
    exit 1
fi

echo "scripts/deps.sh: installing ${missing[*]:-(the i386 architecture)}" >&2
$need_i386 && dpkg --add-architecture i386
apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
