#!/bin/bash
# `cmake --install BUILDDIR --prefix P`: the files it puts under P, and the
# installed sgitool run from there, with P moved elsewhere after the
# install: it finds its module and the kernel library from its own folder,
# loads and saves as the built one does, and --module and SGITOOL_MODULE
# still choose another module. man finds its page and bash-completion its
# completion from P (through PATH and XDG_DATA_DIRS).
#
#   install_test.sh BINDIR BUILDDIR
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${2:?usage: $0 BINDIR BUILDDIR}" && pwd)
. "$here/lib.sh" "$1"

cmake --install "$build" --prefix "$WORK/p" >install.log 2>&1
check "cmake --install --prefix P succeeds" eval "test $? -eq 0 || { cat install.log; false; }"
expected="bin/sgitool
include/sgifilter/sgi_filter.h
include/sgifilter/sgi_host_kernel.h
lib/i386-linux-gnu/sgifilter/libhostkrnl.so
lib/i386-linux-gnu/sgifilter/sgifilter.so
share/bash-completion/completions/sgitool
share/doc/sgifilter/CHANGELOG.md
share/doc/sgifilter/LICENSE
share/doc/sgifilter/README.md
share/doc/sgifilter/check.md
share/doc/sgifilter/host-guide.md
share/doc/sgifilter/sgitool.md
share/man/man1/sgitool.1.gz"
listed=$(cd "$WORK/p" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
check "it installs exactly the program, the module's folder, the headers, the documents, the page and the completion" \
    eval '[ "$listed" = "$expected" ] || { diff <(echo "$expected") <(echo "$listed"); false; }'

# A search path with an empty entry would load a library from whatever
# folder the program is run in.
runpaths=$(for f in "$BIN"/* "$WORK"/p/bin/* "$WORK"/p/lib/i386-linux-gnu/sgifilter/*; do
    readelf -d "$f" 2>/dev/null | sed -n "s|.*(RUNPATH).*\[\(.*\)\]|$f: \1|p"
done)
check "the built and the installed programs have search paths" test -n "$runpaths"
check "none of them with an empty entry" \
    eval '! grep -E ": (:|.*::|.*:\$)" <<<"$runpaths"'

# Nothing ties the installed files to the place they were installed to.
mv "$WORK/p" "$WORK/moved"
P=$WORK/moved
module=$P/lib/i386-linux-gnu/sgifilter/sgifilter.so
"$P/bin/sgitool" --version >version.txt 2>&1
check "the moved sgitool finds the module from its own folder" grep -qxF "module: $module" version.txt
LD_TRACE_LOADED_OBJECTS=1 "$P/bin/sgitool" >libraries.txt 2>&1
check "and the kernel library beside the module" \
    grep -qF "libhostkrnl.so => $P/bin/../lib/i386-linux-gnu/sgifilter/libhostkrnl.so" libraries.txt

# A load and a save through the installed module, byte for byte what the
# built tool writes.
"$SGISAMPLE" --rle 48 32 3 sample.sgi
for tool in "$BIN/sgitool" "$P/bin/sgitool"; do
    side=$([ "$tool" = "$BIN/sgitool" ] && echo built || echo installed)
    "$tool" info sample.sgi >"$side.txt" &&
        "$tool" load sample.sgi "$side.pam" &&
        "$tool" load sample.sgi "$side.png" &&
        "$tool" save --verbatim "$side.pam" "$side.sgi" || echo "$side failed" >>failed.txt
done
check "the installed sgitool probes, loads and saves" test ! -e failed.txt
check "what it writes is what the built one writes" \
    eval 'same_bytes built.pam installed.pam && same_bytes built.png installed.png && same_bytes built.sgi installed.sgi'

SGITOOL_MODULE=$BIN/sgifilter.so "$P/bin/sgitool" --version >version.txt 2>&1
check "SGITOOL_MODULE still chooses the module" grep -qxF "module: $BIN/sgifilter.so" version.txt
SGITOOL_MODULE=$BIN/sgifilter.so "$P/bin/sgitool" --module "$WORK/none.so" --version >version.txt 2>&1
check "and --module before it" grep -qxF "module: $WORK/none.so" version.txt

if command -v man >/dev/null; then
    check "man sgitool finds the page under P/share/man through PATH" \
        eval '[ "$(PATH=$P/bin:$PATH MANPATH= man -w sgitool 2>&1)" = "$P/share/man/man1/sgitool.1.gz" ]'
else
    skip "man sgitool (man is not installed)"
fi
loader=/usr/share/bash-completion/bash_completion
if [ -f "$loader" ]; then
    check "bash-completion loads the completion from P/share through XDG_DATA_DIRS" \
        eval "XDG_DATA_DIRS='$P/share' bash -c '. $loader && __load_completion sgitool && complete -p sgitool' | grep -q -- '-F _sgitool'"
else
    skip "bash-completion's loader (bash-completion is not installed)"
fi

finish
