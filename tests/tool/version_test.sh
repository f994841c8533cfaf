#!/bin/bash
# sgitool --version: the version project() gives in CMakeLists.txt, and the
# module's own from its file: the DLL's version resource or the shared
# object's version note (file and product version, description, licence),
# the same line on both targets.
. "$(dirname "$0")/lib.sh" "$1"

version=$(sed -n 's/^project(sgifilter VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
"$SGITOOL" --version >out.txt 2>err.txt
status=$?
check "sgitool --version exits 0 and names its own version" \
    eval "test $status -eq 0 && grep -qx 'sgitool $version' out.txt"
want="module version: $version (product $version), SGI image file filter module, MIT License"
check "sgitool --version: '$want'" grep -qxF "$want" out.txt
check "sgitool --version names the module it read" grep -q '^module: .*sgifilter\.\(dll\|so\)$' out.txt
# The module's path in the system's own form: one separator throughout.
if [ -n "${SGI_EMULATOR:-}" ]; then
    check "sgitool --version names the module with backslashes only" \
        eval "grep '^module: ' out.txt | grep -qv /"
fi

# A module file that carries no version says so.
if [ -n "${SGI_EMULATOR:-}" ]; then other=$BIN/hostkrnl.dll; else other=$BIN/libhostkrnl.so; fi
"$SGITOOL" --module "$other" --version >other.txt 2>&1
check "sgitool --version of a file without a version: '(none)'" grep -qxF "module version: (none)" other.txt

finish
