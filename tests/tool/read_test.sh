#!/bin/bash
# The readers behind `sgitool save`, on both builds (the Windows build reads
# PNG with stb_image where Linux has libspng): empty plain netpbm pictures
# save as their binary counterparts do.
. "$(dirname "$0")/lib.sh" "$1"

# ---- empty pictures ----
# A plain file's samples are decoded whole; an empty one has none, and no
# memory behind them.
while IFS='|' read -r name plain binary; do
    printf "$plain" >$name-plain.${name%%-*}
    printf "$binary" >$name-binary.${name%%-*}
    "$SGITOOL" save $name-plain.${name%%-*} $name-plain.sgi 2>err.txt
    status=$?
    "$SGITOOL" save $name-binary.${name%%-*} $name-binary.sgi 2>>err.txt
    check "the empty plain $name saves as its binary counterpart does" \
        eval "test $status -eq 0 && test ! -s err.txt && same_bytes $name-plain.sgi $name-binary.sgi"
done <<'EOF'
pgm-0x1|P2\n0 1\n255\n|P5\n0 1\n255\n
pgm-5x0|P2\n5 0\n255\n|P5\n5 0\n255\n
ppm-0x2|P3 0 2 255\n|P6\n0 2\n255\n
pbm-0x3|P1\n0 3\n|P4\n0 3\n
EOF

finish
