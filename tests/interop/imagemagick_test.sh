#!/bin/bash
# Interoperability with ImageMagick (Debian's /usr/bin/convert), used as a
# black box: the files we save read back identically in it, and the files
# it writes load identically in ours.
. "$(dirname "$0")/../tool/lib.sh" "$1"
CONVERT=/usr/bin/convert
[ -x $CONVERT ] || skip_all "ImageMagick's $CONVERT is not installed"

W=53
H=31
for channels in 1 3 4; do
    "$SGISAMPLE" --pam $W $H $channels pic$channels.pam
    "$SGISAMPLE" --pam --bytes 2 $W $H $channels wide$channels.pam
    "$SGISAMPLE" --raw $W $H $channels pic$channels.raw
done

# ---- our files, read by ImageMagick ----
for storage in verbatim rle; do
    for channels in 1 3 4; do
        ours=ours-$storage-$channels.sgi
        "$SGITOOL" save pic$channels.pam $ours --$storage
        $CONVERT $ours -depth 8 "$(raw_map $channels)":im.raw 2>im.err
        check "ImageMagick reads our $storage file of $((channels * 8)) bits as saved" \
            eval "test ! -s im.err && same_bytes im.raw pic$channels.raw"
    done
done

# ---- its files, loaded by ours ----
# Asked for run-length at 16 bits, ImageMagick 6 writes verbatim planes;
# each case is named by what the header says it wrote.
written=""
for compress in None RLE; do
    for depth in 8 16; do
        for channels in 1 3 4; do
            source=pic$channels.pam
            [ $depth -eq 16 ] && source=wide$channels.pam
            theirs=im-$compress-$depth-$channels.sgi
            $CONVERT $source -depth $depth -compress $compress $theirs
            fields=$(header_fields $theirs)
            written="$written|$fields"
            name="ImageMagick's file ($fields; asked: $compress)"
            if [ "$fields" != "storage $(byte_at $theirs 2), $((depth / 8)) byte(s) a sample, $channels channel(s)" ]; then
                fail "$name" "not the depth or channels asked for"
                continue
            fi
            # 8-bit samples, 16-bit ones rounded as the module rounds them.
            "$SGITOOL" load --depth 8 $theirs ours.pam
            tail_bytes ours.pam $((W * H * channels)) >ours.raw
            check "$name loads as the picture it was given" same_bytes ours.raw pic$channels.raw
            # What ImageMagick itself decodes from it, brought to 8 bits as
            # the module does.
            if [ $depth -eq 8 ]; then
                $CONVERT $theirs -depth 8 "$(raw_map $channels)":im.raw 2>im.err
                decimal im.raw >im.txt
            else
                $CONVERT $theirs -depth 16 -endian MSB "$(raw_map $channels)":im.raw 2>im.err
                reduced16 im.raw >im.txt
            fi
            if [ ! -s im.err ]; then
                check "$name loads as ImageMagick itself decodes it" cmp -s <(decimal ours.raw) im.txt
                if [ $depth -eq 16 ]; then
                    "$SGITOOL" load $theirs ours16.pam
                    check "$name loads to PAM with the 16-bit samples ImageMagick decodes" \
                        cmp -s <(tail_bytes ours16.pam $((W * H * channels * 2))) im.raw
                fi
            elif command -v sgitopnm >/dev/null; then
                # ImageMagick 6 cannot read back its own 16-bit grey files
                # (InvalidColormapIndex); netpbm's reader decodes this one.
                sgitopnm $theirs 2>/dev/null >nb.pnm
                tail_bytes nb.pnm $((W * H * channels * depth / 8)) >nb.raw
                if [ $depth -eq 8 ]; then decimal nb.raw >nb.txt; else reduced16 nb.raw >nb.txt; fi
                check "$name loads as netpbm decodes it (ImageMagick: $(head -c 40 im.err))" \
                    cmp -s <(decimal ours.raw) nb.txt
            else
                skip "$name against a decode of its own: ImageMagick fails on it and netpbm is absent"
            fi
        done
    done
done
check "ImageMagick wrote both storage kinds among them" \
    eval '[[ "$written" == *"storage 0, 1 byte"* && "$written" == *"storage 1, 1 byte"* ]]'

finish
