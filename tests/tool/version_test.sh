#!/bin/bash
# sgitool --version: the version project() gives in CMakeLists.txt, and the
# module's own from its file: the DLL's version resource (file and product
# version, description, licence); a shared object has none and says so.
. "$(dirname "$0")/lib.sh" "$1"

version=$(sed -n 's/^project(sgifilter VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
"$SGITOOL" --version >out.txt 2>err.txt
status=$?
check "sgitool --version exits 0 and names its own version" \
    eval "test $status -eq 0 && grep -qx 'sgitool $version' out.txt"
if [ -n "${SGI_EMULATOR:-}" ]; then
    want="module version: $version (product $version), SGI image file filter module, MIT License"
else
    want="module version: (no version resource)"
fi
check "sgitool --version: '$want'" grep -qxF "$want" out.txt
check "sgitool --version names the module it read" grep -q '^module: .*sgifilter\.\(dll\|so\)$' out.txt

finish
