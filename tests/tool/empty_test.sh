#!/bin/bash
# Pictures of no pixels: an SGI header of width or height 0 (check's
# zero-size) is refused by load to every kind and by save, and a picture of
# another kind that decodes to no pixels by save, each in one line that
# names the input, exit 1, before anything is written. On both targets.
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh" "$1"

python3 "$HERE/check_files.py"
printf 'P7\nWIDTH 0\nHEIGHT 3\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n' >wide0.pam
printf 'P5\n5 0\n255\n' >high0.pgm

# FILE|W x H
while IFS='|' read -r name size; do
    want="sgitool: $name: a picture of $size has no pixels"
    for out in out.pam out.png out.pgm out.ppm -; do
        "$SGITOOL" load $name $out >stdout.txt 2>err.txt
        status=$?
        check "load $name $out: refused in one line naming the input, nothing written" \
            eval "test $status -eq 1 && test \$(wc -l <err.txt) -eq 1 && grep -qxF '$want' err.txt && test ! -s stdout.txt && { test $out = - || no_output_left $out; }"
    done
    mkdir -p batch
    "$SGITOOL" load -o batch ok-rle.sgi $name 2>err.txt
    check "load -o DIR: $name refused as one file, the other loaded" \
        eval "test $? -eq 1 && grep -qxF '$want' err.txt && test -s batch/ok-rle.png && test -z \"\$(ls batch | grep -v ok-rle)\""
    rm -rf batch
done <<'TABLE'
zero-size.sgi|0 x 2
zero-size-rle.sgi|0 x 2
zero-size-height.sgi|4 x 0
TABLE

while IFS='|' read -r name size; do
    want="sgitool: $name: a picture of $size has no pixels"
    for out in out.sgi -; do
        "$SGITOOL" save $name $out >stdout.txt 2>err.txt
        status=$?
        check "save $name $out: refused in one line naming the input, nothing written" \
            eval "test $status -eq 1 && test \$(wc -l <err.txt) -eq 1 && grep -qxF '$want' err.txt && test ! -s stdout.txt && { test $out = - || no_output_left $out; }"
    done
done <<'TABLE'
zero-size.sgi|0 x 2
zero-size-rle.sgi|0 x 2
zero-size-height.sgi|4 x 0
wide0.pam|0 x 3
high0.pgm|5 x 0
TABLE

finish
