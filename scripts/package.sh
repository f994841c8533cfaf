#!/usr/bin/env bash
# scripts/package.sh [--build DIR] [--out DIR]: the Debian package,
# dist/sgitool_VERSION_i386.deb. Builds the installed targets (sgitool, the
# module, the kernel library, the manual page) as the linux-x86-release
# preset does but without the tests and benchmarks, in build/package, then
# runs cpack over cmake/install.cmake's rules: the files as `cmake
# --install` puts them under /usr, stripped, with the dependencies that
# dpkg-shlibdeps finds for the i386 libraries they link and Debian's
# copyright and changelog (packaging/debian/). lintian must then report no
# error.
#
#   --build DIR   package a tree that is already built instead (the tests do)
#   --out DIR     write the package there instead of dist/
#
# Install it with: apt-get install ./dist/sgitool_*.deb
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="" out=$root/dist
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=${2:?--build needs a DIR}; shift 2 ;;
    --out) out=${2:?--out needs a DIR}; shift 2 ;;
    *) echo "usage: scripts/package.sh [--build DIR] [--out DIR]" >&2; exit 2 ;;
    esac
done

version=$(sed -n 's/^project(sgifilter VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "package.sh: no version in CMakeLists.txt" >&2; exit 1; }
if [ -z "$build" ]; then
    "$root/scripts/deps.sh" package
    build=$root/build/package
    (cd "$root" && cmake --preset linux-x86-release -B "$build" -DSGI_TESTS=OFF -DSGI_BENCH=OFF >/dev/null)
    cmake --build "$build" -j"$(nproc)" --target sgitool sgifilter hostkrnl manpage >/dev/null
fi
build=$(cd "$build" && pwd)
command -v dpkg-shlibdeps >/dev/null || { echo "package.sh: dpkg-shlibdeps is missing (apt-get install dpkg-dev)" >&2; exit 1; }

# The changelog's date is the last commit's, so that the same tree makes
# the same package text (stage.cmake reads it through string(TIMESTAMP)).
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null); then
    export SOURCE_DATE_EPOCH=$epoch
fi

deb=$out/sgitool_${version}_i386.deb
mkdir -p "$out"
rm -f "$deb"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sgitool-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; echo "package.sh: cpack failed" >&2; exit 1; }
mv "$scratch/sgitool_${version}_i386.deb" "$deb"

if command -v lintian >/dev/null; then
    # lintian warns that it runs as root; that line is no finding.
    lintian --no-tag-display-limit "$deb" 2>&1 | grep -v 'running with root privileges' >"$scratch/lintian.txt" || true
    if grep -q '^E: ' "$scratch/lintian.txt"; then
        cat "$scratch/lintian.txt" >&2
        echo "package.sh: lintian reports errors in $deb" >&2
        exit 1
    fi
    grep '^W: ' "$scratch/lintian.txt" || true
    echo "lintian: no error, $(grep -c '^W: ' "$scratch/lintian.txt" || true) warnings"
else
    echo "lintian: not installed, the package is not checked"
fi
echo "$deb"
