#!/bin/bash
# The readers behind `sgitool save`, on both builds (the Windows build reads
# JPEG with stb_image where Linux has libjpeg-turbo): every reader makes
# wider samples 8-bit by one rule, the nearest value; JPEG files of every
# colour space give ImageMagick's samples; a BMP, TGA, PNG or JPEG file cut
# short is refused in one line naming it, exit status 1 and no output,
# where the whole file saves; an interlaced PNG and stb's pictures are held
# once, and what stb allocates counts against the readers' bound; empty
# plain netpbm pictures save as their binary counterparts do.
FILES=$(cd "$(dirname "$0")" && pwd)/png_files.py
. "$(dirname "$0")/lib.sh" "$1"
PYTHON=/usr/bin/python3
have_pillow=false
$PYTHON -c "import PIL" 2>/dev/null && have_pillow=true

# saves_as FILE WANT: FILE saves without a word and loads back to WANT's
# samples.
saves_as() {
    "$SGITOOL" save "$1" "$1.sgi" 2>err.txt && "$SGITOOL" load --depth 8 "$1.sgi" "$1.pam" 2>>err.txt || return 1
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

# ---- files cut short, and the same files whole ----
# BMP and TGA: the pixel data the header needs is in the file before stb
# decodes (run-length TGA packets walked); PNG: IEND is whole, its checksum
# included. NAME.want is what the whole file holds (top row first).
$PYTHON - <<'EOF'
import struct

def bmp(name, w, h, bits, rows, palette=b"", cut=0):
    """Rows bottom first (or top first when h < 0), each padded to 4 bytes."""
    data = b"".join(r + b"\0" * (-len(r) % 4) for r in rows)
    offset = 54 + len(palette)
    head = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, len(data), 2835, 2835, len(palette) // 4, 0)
    out = head + info + palette + data
    open(name, "wb").write(out[:len(out) - cut])

def tga(name, kind, w, h, bits, data, ident=b"", cmap=b"", cmap_bits=0, footer=b"", cut=0):
    entries = len(cmap) // max(cmap_bits // 8, 1)
    head = struct.pack("<BBBHHBHHHHBB", len(ident), 1 if cmap else 0, kind, 0, entries if cmap else 0,
                       cmap_bits, 0, 0, w, h, bits, 0x20)  # rows top first
    out = head + ident + cmap + data + footer
    open(name, "wb").write(out[:len(out) - cut])

def want(name, pixels):
    open(name + ".want", "wb").write(bytes(v for px in pixels for v in px))

# BMP 24-bit, 5 x 4: rows of 15 bytes padded to 16; stored bottom row first,
# or top first with a negative height.
pixels = [[(40 * y + x, 50 + x, 200 - 9 * y) for x in range(5)] for y in range(4)]
bgr = [bytes(v for px in row for v in px[::-1]) for row in pixels]
for name, h, rows, cut in (("bmp24", 4, bgr[::-1], 0), ("bmp24-top-down", -4, bgr, 0), ("bmp24-cut", 4, bgr[::-1], 54)):
    bmp(name + ".bmp", 5, h, 24, rows, cut=cut)
    want(name + ".bmp", [px for row in pixels for px in row])
# A header alone that claims 16000 x 16000.
bmp("bmp-header-only.bmp", 16000, 16000, 24, [])
# BMP 8-bit with a palette of four: rows of 5 bytes padded to 8.
colours = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (10, 20, 30)]
palette = b"".join(bytes((b, g, r, 0)) for r, g, b in colours)
index = [[(x + y) % 4 for x in range(5)] for y in range(4)]
for name, cut in (("bmp8", 0), ("bmp8-cut", 1)):
    bmp(name + ".bmp", 5, 4, 8, [bytes(row) for row in index[::-1]], palette, cut=cut)
    want(name + ".bmp", [colours[i] for row in index for i in row])

# TGA 8 x 8 truecolour (BGR); whole, with an ID and a footer after the
# pixels, and with 30 of its 192 pixel bytes.
pixels = [(7 * i % 256, 255 - i, 3 * i % 256) for i in range(64)]
bgr = b"".join(bytes(px[::-1]) for px in pixels)
tga("tga24.tga", 2, 8, 8, 24, bgr, ident=b"made!", footer=b"\0" * 8 + b"TRUEVISION-XFILE.\0")
want("tga24.tga", pixels)
tga("tga24-cut.tga", 2, 8, 8, 24, bgr[:30])
# Colour-mapped: four 24-bit entries, an 8-bit index a pixel.
index = [i % 4 for i in range(64)]
cmap = b"".join(bytes(c[::-1]) for c in colours)
for name, cut in (("tga-mapped", 0), ("tga-mapped-cut", 1)):
    tga(name + ".tga", 1, 8, 8, 8, bytes(index), cmap=cmap, cmap_bits=24, cut=cut)
    want(name + ".tga", [colours[i] for i in index])
# Run-length grey: each row a run of four, then four pixels raw.
grey = [(y * 30 + (x if x >= 4 else 0),) for y in range(8) for x in range(8)]
packets = b"".join(bytes((0x83, y * 30, 0x03)) + bytes(y * 30 + x for x in range(4, 8)) for y in range(8))
tga("tga-rle.tga", 11, 8, 8, 8, packets)
want("tga-rle.tga", grey)
tga("tga-rle-cut.tga", 11, 8, 8, 8, packets, cut=2)
tga("tga-rle-cut-at-packet.tga", 11, 8, 8, 8, packets, cut=5)
EOF
while read -r file; do
    check "the whole $file saves" saves_as $file $file.want
done <<'EOF'
bmp24.bmp
bmp24-top-down.bmp
bmp8.bmp
tga24.tga
tga-mapped.tga
tga-rle.tga
EOF
while IFS='|' read -r file reason; do
    check "$file is refused: $reason" refused $file "$reason"
done <<'EOF'
bmp24-cut.bmp|file ends early: 10 of 64 pixel bytes
bmp-header-only.bmp|file ends early: 0 of 768000000 pixel bytes
bmp8-cut.bmp|file ends early: 31 of 32 pixel bytes
tga24-cut.tga|file ends early: 30 of 192 pixel bytes
tga-mapped-cut.tga|file ends early: 63 of 64 pixel bytes
tga-rle-cut.tga|file ends early: its run-length packets hold 60 of 64 pixels
tga-rle-cut-at-packet.tga|file ends early: its run-length packets hold 60 of 64 pixels
EOF

# PNG: cut inside IEND's checksum, a wrong checksum; bytes after IEND are
# no part of the file.
"$SGISAMPLE" --png 8 4 3 whole.png
"$SGISAMPLE" --raw 8 4 3 whole.png.want
size=$(wc -c <whole.png)
for cut in 1 2 3 4; do
    head -c $((size - cut)) whole.png >iend-cut$cut.png
    check "a PNG cut $cut byte(s) before its end is refused" refused iend-cut$cut.png "not a valid PNG file: the file ends early"
done
{ head -c $((size - 1)) whole.png; printf '\001'; } >iend-crc.png
check "a PNG whose IEND checksum is wrong is refused" refused iend-crc.png "not a valid PNG file: invalid chunk checksum"
{ cat whole.png; printf 'after the end'; } >after-iend.png
cp whole.png.want after-iend.png.want
for file in whole.png after-iend.png; do
    check "$file saves" saves_as $file $file.want
done

# ---- memory: an interlaced PNG is held once, in the bitmap ----
# 16 M pixels, 8 and 16 bits a sample (16 and 32 MiB held, the samples as
# they are), in a file of some 50 KiB: the peak is measured above that of
# an 8 x 4 PNG's save (the sanitizer build starts larger). Not under an
# emulator, whose own memory would count.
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
        held=$((depth * 2 + 8)) # MiB: the picture and 8 more
        check "a 4096 x 4096 interlaced PNG of $depth bits adds less than $held MiB to the peak" test "$rss" -lt $((held * 1024))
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

# ---- JPEG ----
# Made by ImageMagick from one picture: baseline, progressive, grey, and
# CMYK and YCCK as Adobe stores them (inverted). The Linux build reads them
# with libjpeg-turbo to exactly ImageMagick's samples (its accurate integer
# transform); the Windows build reads JPEG with stb_image, whose transform
# and upsampling differ, and is held to the refusals only.
CONVERT=/usr/bin/convert
if [ -x $CONVERT ] && $have_pillow; then
    $PYTHON "$FILES" pam 67 45 mixed jpeg-source.pam
    while read -r name options; do
        # shellcheck disable=SC2086 # the options are words
        $CONVERT jpeg-source.pam $options $name.jpg
    done <<'EOF'
jpeg-baseline -quality 90
jpeg-progressive -interlace JPEG
jpeg-grey -colorspace Gray
jpeg-cmyk -colorspace CMYK
jpeg-ycck -colorspace CMYK -define jpeg:colorspace=5
EOF
    if [ -z "${SGI_EMULATOR:-}" ]; then
        for name in jpeg-baseline jpeg-progressive jpeg-grey jpeg-cmyk jpeg-ycck; do
            map=rgb
            [ $name = jpeg-grey ] && map=gray
            $CONVERT -define jpeg:dct-method=islow $name.jpg -depth 8 $map:$name.jpg.want
            check "$name.jpg gives ImageMagick's samples" saves_as $name.jpg $name.jpg.want
        done
    else
        skip "JPEG samples against ImageMagick's (this build reads JPEG with stb_image)"
    fi
    # Cut in its header, in its scan, before its end marker; a marker in the
    # middle of its scan; larger than an SGI file holds.
    size=$(wc -c <jpeg-baseline.jpg)
    head -c 100 jpeg-baseline.jpg >jpeg-cut-header.jpg
    head -c $((size / 2)) jpeg-baseline.jpg >jpeg-cut-scan.jpg
    head -c $((size - 2)) jpeg-baseline.jpg >jpeg-cut-end.jpg
    head -c $((size / 2)) jpeg-progressive.jpg >jpeg-progressive-cut.jpg
    $PYTHON -c "
d = bytearray(open('jpeg-baseline.jpg', 'rb').read())
d[len(d) // 2:len(d) // 2 + 2] = b'\xff\xc4'
open('jpeg-corrupt.jpg', 'wb').write(d)
# The frame header's height and width (SOF0: marker, length, precision).
d = bytearray(open('jpeg-baseline.jpg', 'rb').read())
at = d.index(b'\xff\xc0') + 5
d[at:at + 4] = (100).to_bytes(2, 'big') + (40000).to_bytes(2, 'big')
open('jpeg-too-wide.jpg', 'wb').write(d)"
    while IFS='|' read -r file reason; do
        check "$file is refused: $reason" refused $file "$reason"
    done <<'EOF'
jpeg-cut-header.jpg|not a valid JPEG file: the file ends early
jpeg-cut-scan.jpg|not a valid JPEG file: the file ends early
jpeg-cut-end.jpg|not a valid JPEG file: the file ends early
jpeg-progressive-cut.jpg|not a valid JPEG file: the file ends early
jpeg-too-wide.jpg|40000 x 100 exceeds the 32767 x 32767 the module writes (the SGI format holds 65535 x 65535)
EOF
    check "jpeg-corrupt.jpg is refused: its data is corrupt" refused jpeg-corrupt.jpg \
        "not a valid JPEG file: its data is corrupt"

    # Pictures of 8 MiB and more are decoded in bands, one decoder a band:
    # the same samples at each chroma sampling (the upsampling of a band's
    # first rows needs the rows above it), and a fault in any band is the
    # one-decoder refusal.
    if [ -z "${SGI_EMULATOR:-}" ]; then
        for sampling in 1x1 2x1 2x2; do
            name=jpeg-large-$sampling
            $CONVERT jpeg-source.pam -resize 3200% -seed 1 -attenuate 0.3 +noise Uniform -sampling-factor $sampling \
                -quality 85 $name.jpg
            $CONVERT -define jpeg:dct-method=islow $name.jpg -depth 8 rgb:$name.jpg.want
            check "$name.jpg ($(($(wc -c <$name.jpg.want) >> 20)) MiB of samples) gives ImageMagick's samples" \
                saves_as $name.jpg $name.jpg.want
        done
        # Their rows go to the module top first as they are decoded, but
        # --exact keeps the module's file as a bitmap of the toolkit's gives
        # it, rows bottom first: that of the same samples from PAM.
        check "save --exact of a large JPEG writes what it writes from PAM" \
            eval '"$SGITOOL" save --exact jpeg-large-2x2.jpg exact-jpeg.sgi && "$SGITOOL" load exact-jpeg.sgi exact.pam &&
                  "$SGITOOL" save --exact exact.pam exact-pam.sgi && cmp exact-jpeg.sgi exact-pam.sgi'
        size=$(wc -c <jpeg-large-2x2.jpg)
        head -c $((size / 4)) jpeg-large-2x2.jpg >jpeg-large-cut-top.jpg
        head -c $((size * 3 / 4)) jpeg-large-2x2.jpg >jpeg-large-cut-bottom.jpg
        $PYTHON -c "
d = bytearray(open('jpeg-large-2x2.jpg', 'rb').read())
d[len(d) * 3 // 4:len(d) * 3 // 4 + 2] = b'\xff\xc4'
open('jpeg-large-corrupt.jpg', 'wb').write(d)"
        while IFS='|' read -r file reason; do
            check "$file is refused: $reason" refused $file "$reason"
        done <<'EOF'
jpeg-large-cut-top.jpg|not a valid JPEG file: the file ends early
jpeg-large-cut-bottom.jpg|not a valid JPEG file: the file ends early
jpeg-large-corrupt.jpg|not a valid JPEG file: its data is corrupt
EOF
        # The bands' threads and the save meet at every row: the same file
        # every time, and the same refusal.
        check "20 saves of a large JPEG write the same file" \
            eval '(for i in $(seq 20); do "$SGITOOL" save --force jpeg-large-2x2.jpg again.sgi &&
                  cmp -s again.sgi jpeg-large-2x2.jpg.sgi || exit 1; done)'
        check "20 saves of a large JPEG corrupt at its end are refused alike" \
            eval '(for i in $(seq 20); do ! "$SGITOOL" save --force jpeg-large-corrupt.jpg again.sgi 2>err.txt &&
                  grep -qx "sgitool: jpeg-large-corrupt.jpg: not a valid JPEG file: its data is corrupt" err.txt ||
                  exit 1; done)'
    fi
else
    skip "JPEG (needs ImageMagick's $CONVERT and Pillow for the pictures)"
fi

# ---- empty pictures ----
# A plain file's samples are decoded whole; an empty one has none, and no
# memory behind them. Both are read, and refused alike: no pixels to save.
while IFS='|' read -r name plain binary; do
    printf "$plain" >$name-plain.${name%%-*}
    printf "$binary" >$name-binary.${name%%-*}
    "$SGITOOL" save $name-plain.${name%%-*} $name-plain.sgi 2>err.txt
    status=$?
    "$SGITOOL" save $name-binary.${name%%-*} $name-binary.sgi 2>err2.txt
    status2=$?
    check "the empty plain $name is refused as its binary counterpart is" \
        eval "test $status -eq 1 && test $status2 -eq 1 && grep -q ': a picture of .* has no pixels\$' err.txt &&
              test \"\$(sed s/-plain/-binary/ err.txt)\" = \"\$(cat err2.txt)\" &&
              no_output_left $name-plain.sgi && no_output_left $name-binary.sgi"
done <<'EOF'
pgm-0x1|P2\n0 1\n255\n|P5\n0 1\n255\n
pgm-5x0|P2\n5 0\n255\n|P5\n5 0\n255\n
ppm-0x2|P3 0 2 255\n|P6\n0 2\n255\n
pbm-0x3|P1\n0 3\n|P4\n0 3\n
EOF

finish
