#!/usr/bin/env bash
# scripts/release.sh: the bundle for host authors. Builds the win32 Release
# preset and zips the module, the stand-in kernel, the kernel's import
# library (by ordinal), the .def files (the module's exports, the kernel's,
# and the kernel's ordinals that the import library is made from), the
# public header and the host guide into dist/sgifilter-VERSION-win32.zip,
# then checks the zip's listing and the module's export and import tables.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
"$root/scripts/deps.sh" core

version=$(sed -n 's/^project(sgifilter VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release.sh: no version in CMakeLists.txt" >&2; exit 1; }
name=sgifilter-$version-win32
build=$root/build/win32-release

cmake --preset win32-release >/dev/null
cmake --build "$build" -j"$(nproc)" --target sgifilter hostkrnl hostkrnl_ordinals_lib >/dev/null

# The shipped module must be what a host expects of it.
cmake -DMODULE="$build/bin/sgifilter.dll" -DKERNEL="$build/bin/hostkrnl.dll" \
    -DTOOL=i686-w64-mingw32-objdump -DWINDOWS=ON -P "$root/tests/check_module.cmake"

stage=$build/stage
rm -rf "$stage"
mkdir -p "$stage/$name"/{bin,lib,def,include,docs}
for dll in sgifilter.dll hostkrnl.dll; do
    i686-w64-mingw32-strip --strip-unneeded -o "$stage/$name/bin/$dll" "$build/bin/$dll"
done
cp "$build/host/libhostkrnl_ordinals.a" "$stage/$name/lib/"
cp src/module/sgifilter.def host/kernel/hostkrnl.def host/kernel/hostkrnl_ordinals.def "$stage/$name/def/"
cp include/sgi_filter.h include/sgi_host_kernel.h "$stage/$name/include/"
cp docs/host-guide.md "$stage/$name/docs/"

mkdir -p dist
zip=$root/dist/$name.zip
rm -f "$zip"
(cd "$stage" && zip -qrX "$zip" "$name")

expected=$(printf '%s\n' \
    "$name/bin/hostkrnl.dll" \
    "$name/bin/sgifilter.dll" \
    "$name/def/hostkrnl.def" \
    "$name/def/hostkrnl_ordinals.def" \
    "$name/def/sgifilter.def" \
    "$name/docs/host-guide.md" \
    "$name/include/sgi_filter.h" \
    "$name/include/sgi_host_kernel.h" \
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
