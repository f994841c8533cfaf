#!/bin/bash
# PNG both ways. Reading: every colour type at 8 and 16 bits, palettes,
# tRNS and interlacing give the expected bitmap; broken, truncated and
# oversized files are refused with one line naming the file and the reason,
# exit status 1 and no output; the tool's reader agrees with libspng's. Writing: every PNG `sgitool load` writes (1,
# 3 and 4 channels, the colour-type reductions of --png-reduce, odd sizes, a 1 x 1, a
# picture large enough to be deflated in pieces, the levels) is decoded to
# the same pixels by ImageMagick and by Pillow.
FILES=$(cd "$(dirname "$0")" && pwd)/png_files.py
. "$(dirname "$0")/lib.sh" "$1"
CONVERT=/usr/bin/convert
PYTHON=/usr/bin/python3
[ -x $CONVERT ] || skip_all "ImageMagick's $CONVERT is not installed"
$PYTHON -c "import PIL" 2>/dev/null || skip_all "Pillow (python3-pil) is not installed"

# ---- reading: the bitmap each file holds ----
# (--bits: at 8 bits a sample, grey with alpha as RGBA, the module's file
# that load reads back.)
$PYTHON "$FILES" read
while read -r name channels; do
    "$SGITOOL" save --bits $((channels * 8)) $name.png $name.sgi 2>err.txt &&
        "$SGITOOL" load $name.sgi $name.pam 2>>err.txt
    status=$?
    w=$(head -c 40 $name.pam | sed -n 's/^WIDTH //p')
    check "read $name.png as $channels channel(s)" \
        eval "test $status -eq 0 && test ! -s err.txt && cmp -s $name.want <(tail -c \$(wc -c <$name.want) $name.pam) &&
              test \"\$(sed -n 's/^DEPTH //p' $name.pam | head -1)\" = $channels"
done <read.list

# ---- reading: refusals ----
$PYTHON "$FILES" bad
while IFS='|' read -r name reason; do
    "$SGITOOL" save $name.png $name.sgi 2>err.txt
    status=$?
    check "refuse $name.png: $reason" \
        eval "test $status -eq 1 && test \$(wc -l <err.txt) -eq 1 &&
              grep -q '^sgitool: $name.png: .*$reason' err.txt && no_output_left $name.sgi"
done <bad.list

# ---- reading: the tool's reader against libspng ----
# On every file above and on files made from each (cut short, a bit
# changed, with and without its chunk's checksum made right): both refuse,
# or both give the same picture (tests/support/png_readers.cpp). The Linux
# build only: the Windows build has no libspng.
if [ -x "$BIN/png_readers" ]; then
    "$PYTHON" "$FILES" wide
    check "the tool's PNG reader and libspng agree on every file" eval '"$BIN/png_readers" *.png >agree.txt || { head -20 agree.txt; false; }'
    tail -1 agree.txt | sed 's/^/    /'
else
    skip "the tool's PNG reader against libspng (no libspng in this build)"
fi

# ---- writing: decoded alike by ImageMagick and Pillow ----
# decoders_agree PNG RAW CHANNELS: both decoders give RAW's samples.
decoders_agree() {
    local map
    map=$(raw_map $3)
    $CONVERT "$1" -depth 8 "$map":im.raw 2>im.err || return 1
    $PYTHON -c "
import sys
from PIL import Image
im = Image.open(sys.argv[1])
im = im.convert({1: 'L', 3: 'RGB', 4: 'RGBA'}[int(sys.argv[3])])
sys.exit(im.tobytes() != open(sys.argv[2], 'rb').read())" "$1" "$2" "$3" || {
        echo "    Pillow reads $1 otherwise"
        return 1
    }
    same_bytes im.raw "$2"
}
# colour_type PNG: the IHDR's colour type.
colour_type() { byte_at "$1" 25; }

# W H KIND CHANNELS-IN COLOUR-TYPE-WRITTEN
while read -r w h kind channels type; do
    name=$kind-${w}x$h
    $PYTHON "$FILES" pam $w $h $kind $name.pam
    tail -c $((w * h * channels)) $name.pam >$name.raw
    "$SGITOOL" save $name.pam $name.sgi && "$SGITOOL" load --png-reduce $name.sgi $name.png 2>err.txt
    status=$?
    check "write $kind $w x $h as colour type $type, read back alike" \
        eval "test $status -eq 0 && test \"\$(colour_type $name.png)\" = $type &&
              decoders_agree $name.png $name.raw $channels"
done <<'EOF'
37 23 grey 1 0
37 23 rgb 3 2
37 23 rgba 4 6
37 23 grey-rgb 3 0
37 23 opaque-rgba 4 2
37 23 grey-rgba 4 4
37 23 grey-opaque-rgba 4 0
1 1 rgb 3 2
1 1 rgba 4 6
2 1 grey 1 0
1 9 opaque-rgba 4 2
255 3 rgba 4 6
1100 700 mixed 3 2
EOF

# The levels: the same pixels from the fastest to the smallest.
for level in 1 6 12; do
    "$SGITOOL" load mixed-1100x700.sgi level$level.png --png-level $level 2>err.txt
    status=$?
    check "--png-level $level writes the same pixels" \
        eval "test $status -eq 0 && decoders_agree level$level.png mixed-1100x700.raw 3"
done
# The level makes the file smaller, on both builds (zlib's scale ends at
# 9, which 10 to 12 take in the Windows build).
check "--png-level 1 writes a larger file than 6, and 6 one no smaller than 12" \
    test "$(wc -c <level1.png)" -gt "$(wc -c <level6.png)" -a "$(wc -c <level6.png)" -ge "$(wc -c <level12.png)"
for level in 0 13 x; do
    "$SGITOOL" load mixed-1100x700.sgi bad-level.png --png-level $level 2>err.txt
    status=$?
    check "--png-level $level is a wrong command line" \
        eval "test $status -eq 2 && grep -q 'png-level' err.txt && no_output_left bad-level.png"
done

finish
