#!/usr/bin/env bash
# scripts/release.sh: the bundles for host authors. Builds the win32 Release
# preset and zips the module, the stand-in kernel, kernelcheck, the kernel's
# import library (by ordinal), the .def files (the module's exports, the
# kernel's, and the kernel's ordinals that the import library is made
# from), the public headers, the host guide, the examples, the licence and
# the changelog into dist/sgifilter-VERSION-win32.zip, then checks the zip's
# listing and the module's export and import tables, and builds and runs the
# examples from the unzipped bundle with the commands examples/README.md
# gives, as a host author would (mingw-w64 and Wine), kernelcheck on the
# example kernel so built and on the stand-in kernel included. Then the
# same for Linux from the linux-x86-release preset:
# dist/sgifilter-VERSION-linux-i386.tar.gz with the module, the stand-in
# kernel and kernelcheck in bin/, the headers, the guide, the examples with
# their Makefile, the licence and the changelog, unpacked into a scratch
# folder, the examples built there with make (gcc -m32) and run.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
"$root/scripts/deps.sh" core

version=$(sed -n 's/^project(sgifilter VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release.sh: no version in CMakeLists.txt" >&2; exit 1; }
cmake -DVERSION="$version" -DSOURCE="$root" -P "$root/tests/check_version.cmake" >/dev/null
name=sgifilter-$version-win32
build=$root/build/win32-release

cmake --preset win32-release >/dev/null
cmake --build "$build" -j"$(nproc)" --target sgifilter hostkrnl hostkrnl_ordinals_lib kernelcheck >/dev/null

# The shipped module must be what a host expects of it.
cmake -DMODULE="$build/bin/sgifilter.dll" -DKERNEL="$build/bin/hostkrnl.dll" \
    -DTOOL=i686-w64-mingw32-objdump -DWINDOWS=ON -P "$root/tests/check_module.cmake"

stage=$build/stage
rm -rf "$stage"
mkdir -p "$stage/$name"/{bin,lib,def,include,docs,examples}
for dll in sgifilter.dll hostkrnl.dll; do
    i686-w64-mingw32-strip --strip-unneeded -o "$stage/$name/bin/$dll" "$build/bin/$dll"
done
i686-w64-mingw32-strip -o "$stage/$name/bin/kernelcheck.exe" "$build/examples/kernelcheck.exe"
cp "$build/host/libhostkrnl_ordinals.a" "$stage/$name/lib/"
cp src/module/sgifilter.def host/kernel/hostkrnl.def host/kernel/hostkrnl_ordinals.def "$stage/$name/def/"
cp include/sgi_filter.h include/sgi_host_kernel.h include/sgi_host_test.h "$stage/$name/include/"
cp docs/host-guide.md "$stage/$name/docs/"
cp examples/README.md examples/host.c examples/threads.c examples/kernel.c examples/kernel.def examples/kernelcheck.c \
    examples/sample.sgi "$stage/$name/examples/"
cp LICENSE CHANGELOG.md "$stage/$name/"

mkdir -p dist
zip=$root/dist/$name.zip
rm -f "$zip"
(cd "$stage" && zip -qrX "$zip" "$name")

expected=$(printf '%s\n' \
    "$name/CHANGELOG.md" \
    "$name/LICENSE" \
    "$name/bin/hostkrnl.dll" \
    "$name/bin/kernelcheck.exe" \
    "$name/bin/sgifilter.dll" \
    "$name/def/hostkrnl.def" \
    "$name/def/hostkrnl_ordinals.def" \
    "$name/def/sgifilter.def" \
    "$name/docs/host-guide.md" \
    "$name/examples/README.md" \
    "$name/examples/host.c" \
    "$name/examples/kernel.c" \
    "$name/examples/kernel.def" \
    "$name/examples/kernelcheck.c" \
    "$name/examples/sample.sgi" \
    "$name/examples/threads.c" \
    "$name/include/sgi_filter.h" \
    "$name/include/sgi_host_kernel.h" \
    "$name/include/sgi_host_test.h" \
    "$name/lib/libhostkrnl_ordinals.a")
listed=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
if [ "$listed" != "$expected" ]; then
    echo "release.sh: $zip does not hold what it should:" >&2
    diff <(echo "$expected") <(echo "$listed") >&2 || true
    exit 1
fi
unzip -tq "$zip" >/dev/null
echo "$zip:"
unzip -l "$zip" | sed -n '4,$p' | grep -v '/$' | grep -v -- '---------' | sed '$d'

# ---- the examples, from the bundle alone ----
# In a scratch folder: unzip, run examples/README.md's mingw-w64 line in
# examples/, then the sample run it shows under Wine, and compare; then its
# kernelcheck line on the example kernel just built, and kernelcheck on the
# bundle's stand-in kernel, each to the last line the README gives.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sgifilter-release.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && unzip -q "$zip")
readme=$scratch/$name/examples/README.md
build_line=$(grep -m1 '^i686-w64-mingw32-gcc ' "$readme")
block=$(awk '/^```console$/ { inside = 1; next } inside && /^```$/ { exit } inside' "$readme")
run_args=$(head -n 1 <<<"$block" | sed -n 's/^\$ wine host\.exe //p')
check_line=$(grep -m1 '^wine \.\./bin/kernelcheck\.exe ' "$readme")
threads_block=$(awk '/^## A folder on a pool of threads$/ { section = 1 } section && /^```console$/ { inside = 1; next }
                     inside && /^```$/ { exit } inside' "$readme")
threads_args=$(head -n 1 <<<"$threads_block" | sed -n 's/^\$ mkdir out && \.\/threads //p')
check_end=$(grep -o 'It ends with `kernelcheck: [^`]*`' "$readme" | cut -d'`' -f2)
[ -n "$build_line" ] && [ -n "$run_args" ] && [ -n "$check_line" ] && [ -n "$check_end" ] && [ -n "$threads_args" ] ||
    { echo "release.sh: no build line, sample run or kernelcheck run in $readme" >&2; exit 1; }
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Every step must hold: a subshell on the left of || runs without set -e,
# so the steps are joined with && instead. objdump's table goes to a file:
# piped into grep -q, which stops at the first match, objdump could die of
# SIGPIPE and fail the step (pipefail).
# shellcheck disable=SC2086 # the README's arguments, split as a shell would
(
    cd "$scratch/$name/examples" &&
        bash -ec "$build_line" &&
        wine host.exe $run_args | tr -d '\r' >printed.txt &&
        diff printed.txt <(tail -n +2 <<<"$block") &&
        mkdir out && wine threads.exe $threads_args | tr -d '\r' >threads.txt &&
        diff threads.txt <(tail -n +2 <<<"$threads_block") &&
        i686-w64-mingw32-objdump -p host.exe >imports.txt &&
        grep -q 'DLL Name: hostkrnl.dll' imports.txt &&
        cmp sgifilter.dll ../bin/sgifilter.dll &&
        bash -ec "$check_line" | tr -d '\r' >checked.txt &&
        [ "$(tail -n 1 checked.txt)" = "$check_end" ] &&
        wine ../bin/kernelcheck.exe ../bin/hostkrnl.dll | tr -d '\r' >standin.txt &&
        [ "$(tail -n 1 standin.txt)" = "$check_end" ]
) || { echo "release.sh: the examples do not build and run from the bundle as examples/README.md says" >&2; exit 1; }
echo "examples/README.md: built and ran from the bundle; the host printed what the README shows," \
    "kernelcheck passed the example kernel and the stand-in"

# ---- the Linux bundle ----
lname=sgifilter-$version-linux-i386
lbuild=$root/build/linux-x86-release
cmake --preset linux-x86-release >/dev/null
cmake --build "$lbuild" -j"$(nproc)" --target sgifilter hostkrnl kernelcheck >/dev/null
cmake -DMODULE="$lbuild/bin/sgifilter.so" -DKERNEL="$lbuild/bin/libhostkrnl.so" \
    -DTOOL=nm -DWINDOWS=OFF -P "$root/tests/check_module.cmake"
lstage=$lbuild/stage
rm -rf "$lstage"
mkdir -p "$lstage/$lname"/{bin,include,docs,examples}
for library in sgifilter.so libhostkrnl.so; do
    strip --strip-unneeded -o "$lstage/$lname/bin/$library" "$lbuild/bin/$library"
done
strip -o "$lstage/$lname/bin/kernelcheck" "$lbuild/examples/kernelcheck"
cp include/sgi_filter.h include/sgi_host_kernel.h include/sgi_host_test.h "$lstage/$lname/include/"
cp docs/host-guide.md "$lstage/$lname/docs/"
cp examples/README.md examples/Makefile examples/host.c examples/threads.c examples/kernel.c examples/kernelcheck.c \
    examples/sample.sgi "$lstage/$lname/examples/"
cp LICENSE CHANGELOG.md "$lstage/$lname/"
tarball=$root/dist/$lname.tar.gz
rm -f "$tarball"
tar -C "$lstage" --sort=name --owner=0 --group=0 --numeric-owner -czf "$tarball" "$lname"

lexpected=$(printf '%s\n' \
    "$lname/CHANGELOG.md" \
    "$lname/LICENSE" \
    "$lname/bin/kernelcheck" \
    "$lname/bin/libhostkrnl.so" \
    "$lname/bin/sgifilter.so" \
    "$lname/docs/host-guide.md" \
    "$lname/examples/Makefile" \
    "$lname/examples/README.md" \
    "$lname/examples/host.c" \
    "$lname/examples/kernel.c" \
    "$lname/examples/kernelcheck.c" \
    "$lname/examples/sample.sgi" \
    "$lname/examples/threads.c" \
    "$lname/include/sgi_filter.h" \
    "$lname/include/sgi_host_kernel.h" \
    "$lname/include/sgi_host_test.h")
llisted=$(tar -tzf "$tarball" | grep -v '/$' | sort)
if [ "$llisted" != "$lexpected" ]; then
    echo "release.sh: $tarball does not hold what it should:" >&2
    diff <(echo "$lexpected") <(echo "$llisted") >&2 || true
    exit 1
fi
echo "$tarball:"
tar -tvzf "$tarball" | grep -v '/$' | awk '{ print $3, $6 }'

# In a scratch folder: unpack, make in examples/ (gcc -m32, the bundle
# alone), the README's sample runs of the host and the threaded host, the
# bundle's kernelcheck on the example kernel so built and on the stand-in
# kernel, and the kernelcheck built from the bundle's source.
lscratch=$(mktemp -d "${TMPDIR:-/tmp}/sgifilter-release-linux.XXXXXX")
trap 'rm -rf "$scratch" "$lscratch"' EXIT
tar -C "$lscratch" -xzf "$tarball"
host_args=$(head -n 1 <<<"$block" | sed -n 's/^\$ wine host\.exe //p')
# shellcheck disable=SC2086 # the README's arguments, split as a shell would
(
    cd "$lscratch/$lname/examples" &&
        make >/dev/null &&
        ldd host >libraries.txt &&
        [ "$(realpath "$(awk '$1 == "libhostkrnl.so" { print $3 }' libraries.txt)")" = "$(realpath libhostkrnl.so)" ] &&
        ./host $host_args >printed.txt &&
        diff printed.txt <(tail -n +2 <<<"$block") &&
        mkdir out && ./threads $threads_args >threads.txt &&
        diff threads.txt <(tail -n +2 <<<"$threads_block") &&
        ../bin/kernelcheck libhostkrnl.so >checked.txt &&
        [ "$(tail -n 1 checked.txt)" = "$check_end" ] &&
        ../bin/kernelcheck ../bin/libhostkrnl.so >standin.txt &&
        [ "$(tail -n 1 standin.txt)" = "$check_end" ] &&
        ./kernelcheck libhostkrnl.so >built.txt &&
        [ "$(tail -n 1 built.txt)" = "$check_end" ]
) || { echo "release.sh: the examples do not build and run from the Linux bundle as examples/README.md says" >&2; exit 1; }
echo "examples/README.md: built with make and ran from the Linux bundle; the host and the threaded host printed" \
    "what the README shows, kernelcheck passed the example kernel and the stand-in"
