#!/bin/bash
# sgitool load --to tga: an uncompressed TGA of the file's channels (grey
# as image type 3, RGB and RGBA as type 2 in blue, green, red, alpha
# order), its top row first; save reads it back to the same pixels, and so
# do Pillow and ImageMagick where they are installed. Standard output and
# -o DIR take it as files do.
. "$(dirname "$0")/lib.sh" "$1"
PYTHON=/usr/bin/python3
CONVERT=/usr/bin/convert

W=37
H=23

# bgr_of FILE CHANNELS: interleaved samples in TGA's order, one a line.
bgr_of() {
    od -An -v -tu1 -w"$2" "$1" | awk -v n="$2" '{ if (n == 1) print $1; else { print $3; print $2; print $1 } if (n == 4) print $4 }'
}

for channels in 1 3 4; do
    name=in$channels
    "$SGISAMPLE" --rle $W $H $channels $name.sgi
    "$SGISAMPLE" --raw $W $H $channels $name.raw
    "$SGITOOL" load $name.sgi $name.tga 2>err.txt
    status=$?
    type=2 alpha=0
    [ $channels -eq 1 ] && type=3
    [ $channels -eq 4 ] && alpha=8
    want_header="0 0 $type 0 0 0 0 0 0 0 0 0 $((W & 255)) $((W >> 8)) $((H & 255)) $((H >> 8)) $((8 * channels)) $((32 + alpha))"
    check "load to .tga of $channels channel(s): the header of an uncompressed top-first TGA" \
        eval "test $status -eq 0 && test ! -s err.txt && [ \"\$(byte_at $name.tga 0 18)\" = '$want_header' ]"
    bgr_of $name.raw $channels >want.txt
    decimal <(tail -c +19 $name.tga) >got.txt
    check "load to .tga of $channels channel(s): the samples in TGA's order and nothing after them" \
        same_bytes got.txt want.txt

    pam_header $W $H $channels >want.pam
    cat $name.raw >>want.pam
    "$SGITOOL" save $name.tga back$channels.sgi 2>err.txt && "$SGITOOL" load back$channels.sgi back$channels.pam 2>>err.txt
    check "save reads load's TGA of $channels channel(s) back to the same pixels" \
        eval "test $? -eq 0 && test ! -s err.txt && same_bytes back$channels.pam want.pam"

    if [ -z "${SGI_EMULATOR:-}" ]; then
        "$SGITOOL" load --to tga $name.sgi - >stdout.tga
        check "load --to tga FILE - writes the same bytes to standard output" \
            eval "test $? -eq 0 && same_bytes stdout.tga $name.tga"
    else
        skip "standard output under the emulator (program() drops its carriage returns)"
    fi
    "$SGITOOL" load --to tga -o dir $name.sgi
    check "load --to tga -o DIR writes DIR/FILE.tga" eval "test $? -eq 0 && same_bytes dir/$name.tga $name.tga"

    if $PYTHON -c "import PIL" 2>/dev/null; then
        $PYTHON -c "import sys; from PIL import Image; sys.stdout.buffer.write(Image.open(sys.argv[1]).tobytes())" \
            $name.tga >pil.raw 2>pil.err
        check "Pillow reads load's TGA of $channels channel(s) as the picture" \
            eval "test ! -s pil.err && same_bytes pil.raw $name.raw"
    else
        skip "Pillow (python3-pil) is not installed"
    fi
    if [ -x $CONVERT ]; then
        $CONVERT $name.tga -depth 8 "$(raw_map $channels)":im.raw 2>im.err
        check "ImageMagick reads load's TGA of $channels channel(s) as the picture" \
            eval "test ! -s im.err && same_bytes im.raw $name.raw"
    else
        skip "ImageMagick's $CONVERT is not installed"
    fi
done

# A TGA is told by its name: OUT.tga takes it without --to, and --to tga
# with another kind's name is a wrong command line.
"$SGITOOL" load --to tga in3.sgi out.png 2>err.txt
check "--to tga with OUT.png is refused" \
    eval "test $? -eq 2 && grep -q '^sgitool: out.png is named as a PNG file, not the TGA file --to names' err.txt && test ! -e out.png"

finish
