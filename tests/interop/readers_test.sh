#!/bin/bash
# What `sgitool save` writes, read by every other reader on the system as a
# black box: Pillow, netpbm's sgitopnm, ImageMagick's convert and
# OpenImageIO's oiiotool. Every depth (8, 24, 32 bits) and storage kind,
# saved from PAM and from an SGI file (loaded through the module and saved
# anew), at sizes from one pixel to rows longer than a packet: each reader
# gives the pixels saved. With --exact (the module's rows, which end
# without a terminating zero packet), Pillow and netpbm refuse the
# run-length files, as the README says. A reader that is not installed is
# skipped, visibly.
. "$(dirname "$0")/../tool/lib.sh" "$1"
PYTHON=/usr/bin/python3
CONVERT=/usr/bin/convert

readers=()
if $PYTHON -c 'import PIL' 2>/dev/null; then readers+=(pillow); else skip "Pillow: python3-pil is not installed"; fi
if command -v sgitopnm >/dev/null; then readers+=(netpbm); else skip "netpbm: sgitopnm is not installed"; fi
if [ -x $CONVERT ]; then readers+=(imagemagick); else skip "ImageMagick: $CONVERT is not installed"; fi
if command -v oiiotool >/dev/null; then readers+=(oiio); else skip "OpenImageIO: oiiotool is not installed (openimageio-tools)"; fi
[ ${#readers[@]} -gt 0 ] || skip_all "none of the readers is installed"

# read_as READER FILE CHANNELS: the file's pixels as that reader decodes
# them, top row first, interleaved, 8 bits a sample, into got.raw; fails
# when the reader refuses the file.
read_as() {
    local reader=$1 file=$2 channels=$3 w h
    rm -f got.raw
    case $reader in
    pillow)
        $PYTHON - "$file" "$channels" <<'PY' 2>reader.err
import sys
from PIL import Image
im = Image.open(sys.argv[1])
want = {"1": "L", "3": "RGB", "4": "RGBA"}[sys.argv[2]]
if im.mode != want:
    sys.exit("mode " + im.mode)
open("got.raw", "wb").write(im.tobytes())
PY
        ;;
    netpbm)
        w=$(be16_at "$file" 6) h=$(be16_at "$file" 8)
        sgitopnm "$file" >nb.pnm 2>reader.err || return 1
        if [ "$channels" -eq 4 ]; then
            sgitopnm -channel=3 "$file" >nb-alpha.pgm 2>>reader.err || return 1
            interleave <(tail_bytes nb.pnm $((w * h * 3))) <(tail_bytes nb-alpha.pgm $((w * h))) >got.raw
        else
            tail_bytes nb.pnm $((w * h * channels)) >got.raw
        fi
        ;;
    imagemagick)
        $CONVERT "$file" -depth 8 "$(raw_map "$channels")":got.raw 2>reader.err && test ! -s reader.err
        ;;
    oiio)
        # Colour and alpha each through netpbm's files: a file with alpha
        # would be written with its colour multiplied by it.
        w=$(be16_at "$file" 6) h=$(be16_at "$file" 8)
        if [ "$channels" -eq 1 ]; then
            oiiotool "$file" -d uint8 -o oi.pgm >reader.err 2>&1 && tail_bytes oi.pgm $((w * h)) >got.raw
        elif [ "$channels" -eq 3 ]; then
            oiiotool "$file" -d uint8 -o oi.ppm >reader.err 2>&1 && tail_bytes oi.ppm $((w * h * 3)) >got.raw
        else
            oiiotool "$file" --ch R,G,B -d uint8 -o oi.ppm >reader.err 2>&1 &&
                oiiotool "$file" --ch A -d uint8 -o oi-alpha.pgm >>reader.err 2>&1 &&
                interleave <(tail_bytes oi.ppm $((w * h * 3))) <(tail_bytes oi-alpha.pgm $((w * h))) >got.raw
        fi
        ;;
    esac
    test -s got.raw || test "$(wc -c <"$file")" -eq 0
}

# be16_at FILE OFFSET: a big-endian 16-bit value.
be16_at() {
    local b
    read -r -a b <<<"$(byte_at "$1" "$2" 2)"
    echo $(((b[0] << 8) | b[1]))
}

# interleave RGB ALPHA: RGBA bytes of three colour bytes and one alpha
# byte a pixel.
interleave() {
    $PYTHON -c '
import sys
rgb = open(sys.argv[1], "rb").read()
a = open(sys.argv[2], "rb").read()
out = bytearray()
for i in range(len(a)):
    out += rgb[3 * i:3 * i + 3] + a[i:i + 1]
sys.stdout.buffer.write(out)' "$1" "$2"
}

# ---- every depth and kind, from PAM and from SGI, read by each reader ----
# 53 x 31 of sgisample's picture, one pixel, and 300 x 4 (rows longer
# than the longest packet).
for size in "53 31" "1 1" "300 4"; do
    read -r W H <<<"$size"
    for channels in 1 3 4; do
        "$SGISAMPLE" --pam $W $H $channels in.pam
        "$SGISAMPLE" --raw $W $H $channels want-$channels.raw
        "$SGISAMPLE" --sgi --verbatim $W $H $channels in.sgi
        for storage in rle verbatim; do
            for source in pam sgi; do
                file=saved-$source-$storage-$channels-${W}x$H.sgi
                if ! "$SGITOOL" save --$storage --bits $((channels * 8)) in.$source $file 2>save.err; then
                    fail "save of $file" "$(cat save.err)"
                    continue
                fi
                for reader in "${readers[@]}"; do
                    check "$reader reads $file ($((channels * 8)) bits, $storage, from $source) as saved" \
                        eval "read_as $reader $file $channels && same_bytes got.raw want-$channels.raw || { head -c 200 reader.err; false; }"
                done
            done
        done
    done
done

# ---- --exact: the module's rows, which two of the readers refuse ----
W=53 H=31
for channels in 1 3 4; do
    "$SGISAMPLE" --pam $W $H $channels in.pam
    "$SGISAMPLE" --raw $W $H $channels want-$channels.raw
    "$SGITOOL" save --exact --rle in.pam exact-$channels.sgi
    "$SGITOOL" save --exact --verbatim in.pam exact-verbatim-$channels.sgi
    for reader in "${readers[@]}"; do
        case $reader in
        pillow | netpbm)
            check "$reader refuses the run-length file of --exact ($((channels * 8)) bits): rows without a terminating zero" \
                eval "! read_as $reader exact-$channels.sgi $channels"
            ;;
        *)
            check "$reader reads the run-length file of --exact ($((channels * 8)) bits) as saved" \
                eval "read_as $reader exact-$channels.sgi $channels && same_bytes got.raw want-$channels.raw"
            ;;
        esac
        check "$reader reads the verbatim file of --exact ($((channels * 8)) bits) as saved" \
            eval "read_as $reader exact-verbatim-$channels.sgi $channels && same_bytes got.raw want-$channels.raw"
    done
done

finish
