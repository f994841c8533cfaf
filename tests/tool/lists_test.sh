#!/bin/bash
# --files-from FILE, on both targets: more files than a command line takes
# (Windows takes 32767 characters), one name a line or NUL-separated (-0,
# --null), from standard input with -, for info and for load and save -o;
# a list that cannot be read, or is UTF-16, is named; an empty one is no
# file at all.
. "$(dirname "$0")/lib.sh" "$1"

"$SGISAMPLE" --rle 4 3 3 plain.sgi
"$SGISAMPLE" --pam 4 3 3 plain.pam
"$SGITOOL" load plain.sgi plain.png

# ---- 700 files whose names pass 32767 characters in all ----
mkdir -p textures
for i in $(seq 700); do
    name=textures/a-texture-of-the-long-list-number-$i.rgb
    cp plain.sgi "$name"
    echo "$name"
done >list.txt
check "the list's names pass 32767 characters" test "$(wc -c <list.txt)" -gt 32767
"$SGITOOL" load -o out --files-from list.txt 2>err.txt
status=$?
check "load -o --files-from converts every file of the list" \
    eval "test $status -eq 0 && grep -q '^sgitool: 700 files converted, 0 failed' err.txt && test \$(ls out/textures | wc -l) -eq 700 && same_bytes out/textures/a-texture-of-the-long-list-number-700.png plain.png"
tr '\n' '\0' <list.txt | "$SGITOOL" info --null --files-from - >info.txt 2>err.txt
check "info --null --files-from - reads NUL-separated names from standard input" \
    eval "test $? -eq 0 && test \$(grep -c '^file: textures/' info.txt) -eq 700"

# ---- the list's text ----
printf '\xEF\xBB\xBFplain.pam\n\n\nplain.pam\r\n' >bom.txt
"$SGITOOL" save -o saved --files-from bom.txt 2>err.txt
check "a byte order mark is skipped, empty lines too, and the list's names clash as the operands' do" \
    eval "test $? -eq 1 && grep -qx 'sgitool: plain.pam and plain.pam would both be written to saved/plain.sgi' err.txt"
printf '\xFF\xFEp\0l\0' >utf16.txt
"$SGITOOL" load -o out16 --files-from utf16.txt 2>err.txt
check "a UTF-16 list is refused, naming the list" \
    eval "test $? -eq 1 && grep -qx 'sgitool: utf16.txt: is UTF-16 text; --files-from reads UTF-8 (PowerShell writes it with -Encoding utf8)' err.txt && test ! -e out16"
"$SGITOOL" load -o outm --files-from missing.txt 2>err.txt
check "a list that cannot be opened is named with the system's reason (exit 1)" \
    eval "test $? -eq 1 && grep -qx 'sgitool: missing.txt: cannot open: No such file or directory' err.txt"
: >empty.txt
"$SGITOOL" load -o oute --files-from empty.txt 2>err.txt
check "an empty list converts nothing and is no failure" \
    eval "test $? -eq 0 && grep -q '^sgitool: 0 files converted, 0 failed' err.txt"

# ---- wrong command lines ----
"$SGITOOL" load --files-from list.txt plain.sgi x.png 2>err.txt
check "--files-from without -o DIR is a usage error" \
    eval "test $? -eq 2 && grep -qx 'sgitool: --files-from goes with -o DIR' err.txt"
"$SGITOOL" save -0 -o x plain.pam 2>err.txt
check "-0 without --files-from is a usage error" \
    eval "test $? -eq 2 && grep -qx 'sgitool: -0 (--null) goes with --files-from' err.txt"
echo plain.sgi | "$SGITOOL" info --files-from - - 2>err.txt
check "standard input cannot be the list and a file at once" \
    eval "test $? -eq 2 && grep -q '^sgitool: standard input cannot give both the list' err.txt"

finish
