#!/bin/bash
# The Debian package, made by scripts/package.sh from this build tree: its
# name and fields, the dependencies dpkg-shlibdeps found for what sgitool
# links, exactly the files it should hold, no lintian error; unpacked into
# a scratch folder (dpkg -x) and run from there: --version, a load and a
# save, the manual page; and as root installed into an empty root with
# dpkg --root and removed again, leaving no file behind.
#
#   deb_test.sh BINDIR BUILDDIR
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${2:?usage: $0 BINDIR BUILDDIR}" && pwd)
. "$here/lib.sh" "$1"

for tool in dpkg-deb dpkg-shlibdeps; do
    command -v $tool >/dev/null || skip_all "$tool is not installed"
done
version=$(sed -n 's/^project(sgifilter VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
deb=$WORK/dist/sgitool_${version}_i386.deb

bash "$source_dir/scripts/package.sh" --build "$build" --out "$WORK/dist" >package.txt 2>&1
status=$?
check "scripts/package.sh makes dist/sgitool_${version}_i386.deb" \
    eval "test $status -eq 0 && test -f '$deb' || { cat package.txt; false; }"
[ -f "$deb" ] || finish
if command -v lintian >/dev/null; then
    check "lintian reports no error" grep -qx "lintian: no error, .*" package.txt
else
    skip "lintian (not installed)"
fi

field() { dpkg-deb -f "$deb" "$1"; }
check "Package sgitool, Version $version, Architecture i386" \
    eval '[ "$(field Package) $(field Version) $(field Architecture)" = "sgitool $version i386" ]'
check "a description: a synopsis and a paragraph" eval '[ "$(field Description | wc -l)" -gt 2 ]'
# Each library sgitool links, but the kernel library it brings along, is
# in a package that Depends names.
missing=""
for library in $(readelf -d "$BIN/sgitool" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    [ "$library" = libhostkrnl.so ] && continue
    owner=$(dpkg -S "/lib/i386-linux-gnu/$library" "/usr/lib/i386-linux-gnu/$library" 2>/dev/null | head -n 1)
    owner=${owner%%:*}
    field Depends | tr ',' '\n' | grep -q "^ *${owner:-?} " || missing="$missing $library=${owner:-none}"
done
none_left "Depends names the package of each i386 library sgitool links" $missing

expected="usr/bin/sgitool
usr/include/sgifilter/sgi_filter.h
usr/include/sgifilter/sgi_host_kernel.h
usr/lib/i386-linux-gnu/sgifilter/libhostkrnl.so
usr/lib/i386-linux-gnu/sgifilter/sgifilter.so
usr/share/bash-completion/completions/sgitool
usr/share/doc/sgitool/CHANGELOG.md
usr/share/doc/sgitool/README.md
usr/share/doc/sgitool/changelog.gz
usr/share/doc/sgitool/check.md
usr/share/doc/sgitool/copyright
usr/share/doc/sgitool/host-guide.md
usr/share/doc/sgitool/sgitool.md
usr/share/man/man1/sgitool.1.gz"
listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | LC_ALL=C sort)
check "it holds exactly the installed files, the documents in usr/share/doc/sgitool" \
    eval '[ "$listed" = "$expected" ] || { diff <(echo "$expected") <(echo "$listed"); false; }'

# ---- unpacked into a scratch folder and run from there ----
dpkg-deb -x "$deb" root
R=$WORK/root
"$R/usr/bin/sgitool" --version >version.txt 2>&1
check "sgitool --version from the package names the packaged module" \
    eval "grep -qxF 'sgitool $version' version.txt && grep -qxF 'module: $R/usr/lib/i386-linux-gnu/sgifilter/sgifilter.so' version.txt"
"$SGISAMPLE" --rle 48 32 4 sample.sgi
"$BIN/sgitool" load sample.sgi built.pam && "$BIN/sgitool" save built.pam built.sgi
"$R/usr/bin/sgitool" load sample.sgi packaged.pam && "$R/usr/bin/sgitool" save packaged.pam packaged.sgi
check "it loads and saves as the built sgitool does" \
    eval 'same_bytes built.pam packaged.pam && same_bytes built.sgi packaged.sgi'

if command -v man >/dev/null; then
    MANWIDTH=80 man --warnings -l "$R/usr/share/man/man1/sgitool.1.gz" >page.txt 2>warnings.txt
    check "man -l renders the packaged page without a warning" eval '! [ -s warnings.txt ] || { cat warnings.txt; false; }'
    check "the page is for sgifilter $version" grep -q "sgifilter $version" page.txt
else
    skip "man -l of the packaged page (man is not installed)"
fi
if command -v dpkg-parsechangelog >/dev/null; then
    zcat "$R/usr/share/doc/sgitool/changelog.gz" >changelog
    check "changelog.gz is Debian's changelog of version $version" \
        eval '[ "$(dpkg-parsechangelog -l changelog -S Version 2>&1)" = "$version" ]'
fi
check "copyright holds the licence of LICENSE" \
    eval "grep -qF ' $(sed -n 's/^\(Permission is hereby granted.*\)$/\1/p' "$source_dir/LICENSE")' '$R/usr/share/doc/sgitool/copyright'"

# ---- installed and removed by dpkg, in an empty root of its own ----
if [ "$(id -u)" -eq 0 ]; then
    D=$WORK/dpkg-root
    mkdir -p "$D/var/lib/dpkg/info" "$D/var/lib/dpkg/updates"
    touch "$D/var/lib/dpkg/status"
    [ "$(dpkg --print-architecture)" = i386 ] || dpkg --root="$D" --add-architecture i386
    dpkg --root="$D" --log=/dev/null --force-depends -i "$deb" >dpkg.txt 2>&1
    check "dpkg installs it" eval "test -x '$D/usr/bin/sgitool' || { cat dpkg.txt; false; }"
    dpkg --root="$D" --log=/dev/null -r sgitool >>dpkg.txt 2>&1
    left=$(cd "$D" && find . -path ./var -prune -o -print | sed -n 's|^\./||p')
    none_left "dpkg -r removes every file and folder it installed" $left
else
    skip "dpkg -i and -r into an empty root (needs root)"
fi

finish
