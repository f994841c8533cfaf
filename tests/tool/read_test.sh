#!/bin/bash
# The readers behind `sgitool save`, on both builds (the Windows build reads
# PNG with stb_image where Linux has libspng): every reader makes wider
# samples 8-bit by one rule, the nearest value; an interlaced PNG is held
# once, and what a reader holds is bounded; empty plain netpbm pictures
# save as their binary counterparts do.
FILES=$(cd "$(dirname "$0")" && pwd)/png_files.py
. "$(dirname "$0")/lib.sh" "$1"
PYTHON=/usr/bin/python3
have_pillow=false
$PYTHON -c "import PIL" 2>/dev/null && have_pillow=true

# saves_as FILE WANT: FILE saves without a word and loads back to WANT's
# samples.
saves_as() {
    "$SGITOOL" save "$1" "$1.sgi" 2>err.txt && "$SGITOOL" load "$1.sgi" "$1.pam" 2>>err.txt || return 1
    test ! -s err.txt && cmp -s "$2" <(tail -c "$(wc -c <"$2")" "$1.pam")
}

# refused FILE REASON: one line naming FILE with REASON, exit status 1,
# nothing written.
refused() {
    "$SGITOOL" save "$1" "$1.sgi" 2>err.txt
    local status=$?
    if [ $status -eq 1 ] && [ "$(wc -l <err.txt)" -eq 1 ] && grep -qx "sgitool: $1: $2" err.txt &&
        no_output_left "$1.sgi"; then
        return 0
    fi
    echo "    exit status $status, stderr: $(cat err.txt)"
    return 1
}

# ---- wider samples: the nearest 8-bit value, (v + 128) / 257 at 16 bits ----
if $have_pillow; then
    $PYTHON "$FILES" wide
    while read -r file want; do
        check "$file gives each sample's nearest 8-bit value" saves_as $file $want
    done <<'EOF'
wide-grey.png wide-grey.want
wide-grey-interlaced.png wide-grey.want
wide-rgba.png wide-rgba.want
wide-grey.pam wide-grey.want
EOF
else
    skip "16-bit PNG and PAM samples (png_files.py needs Pillow, python3-pil)"
fi
# Other maxvals, in one byte and two, binary and plain: v x 255 / maxval,
# halves rounded up.
$PYTHON - <<'EOF'
for magic, maxval in (("P5", 1000), ("P5", 100), ("P2", 1000), ("P2", 6)):
    every = range(maxval + 1)
    if magic == "P2":
        samples = "".join("%d\n" % v for v in every).encode()
    else:
        samples = b"".join(v.to_bytes(2 if maxval > 255 else 1, "big") for v in every)
    name = "%s-%d.pgm" % (magic, maxval)
    open(name, "wb").write(b"%s\n%d 1\n%d\n" % (magic.encode(), maxval + 1, maxval) + samples)
    open(name + ".want", "wb").write(bytes((2 * v * 255 + maxval) // (2 * maxval) for v in every))
EOF
for name in P5-1000 P5-100 P2-1000 P2-6; do
    check "a ${name%-*} file of maxval ${name#*-} gives each sample's nearest 8-bit value" saves_as $name.pgm $name.pgm.want
done

# ---- memory: an interlaced PNG is held once, in the bitmap ----
# 16 MiB of pixels, 8 and 16 bits a sample, in a file of some 50 KiB: the
# peak is measured above that of an 8 x 4 PNG's save (the sanitizer build
# starts larger). Not under an emulator, whose own memory would count.
if [ -x /usr/bin/time ] && [ -z "${SGI_EMULATOR:-}" ]; then
    export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0:thread_local_quarantine_size_kb=0
    "$SGISAMPLE" --png 8 4 3 small.png
    /usr/bin/time -f %M -o rss.txt "$SGITOOL" save small.png small.sgi
    small=$(tail -1 rss.txt)
    for depth in 8 16; do
        $PYTHON "$FILES" interlaced 4096 4096 $depth large$depth.png
        /usr/bin/time -f %M -o rss.txt "$SGITOOL" save large$depth.png large$depth.sgi
        status=$?
        rss=$(($(tail -1 rss.txt) - small))
        echo "    4096 x 4096 interlaced grey PNG of $depth bits: peak RSS $rss KiB above an 8 x 4 PNG's"
        check "a 4096 x 4096 interlaced PNG of $depth bits saves whole" \
            eval "test $status -eq 0 && \"\$SGITOOL\" load large$depth.sgi large$depth.pgm && cmp -s large$depth.want <(tail -c 16777216 large$depth.pgm)"
        check "a 4096 x 4096 interlaced PNG of $depth bits adds less than 24 MiB to the peak" test "$rss" -lt 24576
        rm -f large$depth.*
    done
    # stb's picture is saved from where stb left it, not copied: a
    # run-length grey TGA of 4096 x 4096 in 256 KiB.
    $PYTHON -c "
import struct, sys
sys.stdout.buffer.write(struct.pack('<BBBHHBHHHHBB', 0, 0, 11, 0, 0, 0, 0, 0, 4096, 4096, 8, 0x20) +
                        b''.join(bytes((0xFF, y % 256)) for y in range(4096) for _ in range(32)))" >large.tga
    /usr/bin/time -f %M -o rss.txt "$SGITOOL" save large.tga large.sgi
    status=$?
    rss=$(($(tail -1 rss.txt) - small))
    echo "    4096 x 4096 run-length grey TGA: peak RSS $rss KiB above an 8 x 4 PNG's"
    check "a 4096 x 4096 TGA saves, adding less than 24 MiB to the peak" test $status -eq 0 -a "$rss" -lt 24576
else
    skip "peak memory (no /usr/bin/time, or under an emulator)"
fi
# What stb allocates counts: a progressive JPEG's header of 20000 x 20000
# grey asks for 1.2 GiB of buffers before any data (400 MB of pixels).
printf '\377\330\377\302\000\013\010\116\040\116\040\001\001\021\000\377\331' >huge.jpg
check "a JPEG whose decoder would hold more than the bound is refused" \
    refused huge.jpg "20000 x 20000 needs more than the 1024 MiB a picture may take"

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
