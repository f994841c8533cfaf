#!/bin/bash
# Interoperability with netpbm (Debian's sgitopnm and pnmtosgi), used as a
# black box: our verbatim and run-length files read back identically in it;
# its reader refuses the module's own run-length rows (save --exact), which
# carry no terminating zero packet; and the files it writes load identically
# in ours.
. "$(dirname "$0")/../tool/lib.sh" "$1"
for tool in sgitopnm pnmtosgi pamtopnm; do
    command -v $tool >/dev/null || skip_all "netpbm's $tool is not installed"
done

W=47
H=19
for channels in 1 3 4; do
    "$SGISAMPLE" --pam $W $H $channels pic$channels.pam
    "$SGISAMPLE" --raw $W $H $channels pic$channels.raw
done
"$SGISAMPLE" --raw $W $H 2 grey-alpha.raw # luma and alpha

# ---- our verbatim files, read by netpbm ----
for channels in 1 3 4; do
    ours=ours-verbatim-$channels.sgi
    "$SGITOOL" save pic$channels.pam $ours --verbatim
    sgitopnm $ours >nb.pnm 2>/dev/null
    kind=P6
    [ $channels -eq 1 ] && kind=P5
    header=$(head -c 3 nb.pnm | head -1)
    if [ $channels -eq 4 ]; then
        # sgitopnm writes the colour channels, and the alpha channel alone
        # when asked for channel 3.
        sgitopnm -channel=3 $ours >alpha.pgm 2>/dev/null
        check "netpbm reads our verbatim 32-bit file as saved: colour" \
            eval "[ $header = $kind ] && same_bytes <(tail_bytes nb.pnm $((W * H * 3))) pic3.raw"
        check "netpbm reads our verbatim 32-bit file as saved: alpha" \
            cmp -s <(decimal <(tail_bytes alpha.pgm $((W * H)))) <(od -An -v -tu1 -w4 pic4.raw | awk '{ print $4 }')
    else
        check "netpbm reads our verbatim $((channels * 8))-bit file as saved" \
            eval "[ $header = $kind ] && same_bytes <(tail_bytes nb.pnm $((W * H * channels))) pic$channels.raw"
    fi
done

# ---- our run-length files: netpbm wants a zero packet ending each row ----
# sgitool save ends every row with one, and sgitopnm reads its files; the
# module's own rows (--exact) end with their last packet, and sgitopnm
# refuses them. The same picture written by sgisample with a terminating
# zero on every row reads, and without one is refused the same way: the
# terminator is the cause.
for channels in 1 3 4; do
    colour=$((channels == 4 ? 3 : channels))
    ours=ours-rle-$channels.sgi
    "$SGITOOL" save pic$channels.pam $ours --rle
    sgitopnm $ours >nb.pnm 2>/dev/null
    check "netpbm reads our run-length $((channels * 8))-bit file as saved" \
        eval "test $? -eq 0 && same_bytes <(tail_bytes nb.pnm $((W * H * colour))) pic$colour.raw"
    "$SGITOOL" save --exact pic$channels.pam exact.sgi --rle
    sgitopnm exact.sgi >nb.pnm 2>nb.err
    status=$?
    check "netpbm refuses the module's run-length $((channels * 8))-bit file (--exact): no terminating zero" \
        eval "test $status -ne 0 && grep -q 'no terminating 0-byte' nb.err"
    "$SGISAMPLE" --rle $W $H $channels terminated.sgi
    sgitopnm terminated.sgi >nb.pnm 2>/dev/null
    check "netpbm reads the same rows each ending with a zero packet ($channels channels)" \
        eval "test $? -eq 0 && same_bytes <(tail_bytes nb.pnm $((W * H * colour))) pic$colour.raw"
    "$SGISAMPLE" --rle --no-terminator $W $H $channels bare.sgi
    sgitopnm bare.sgi >nb.pnm 2>nb.err
    check "netpbm refuses them without the zero packet ($channels channels)" \
        eval "test $? -ne 0 && grep -q 'no terminating 0-byte' nb.err"
done

# ---- its files, loaded by ours ----
# pnmtosgi writes one or three channels; maxval 65535 input gives two bytes
# a sample.
for storage in verbatim rle; do
    for depth in 8 16; do
        for channels in 1 3; do
            if [ $depth -eq 8 ]; then
                pamtopnm pic$channels.pam >in.pnm
            else
                "$SGISAMPLE" --pam --bytes 2 $W $H $channels wide.pam
                pamtopnm wide.pam >in.pnm
            fi
            theirs=nb-$storage-$depth-$channels.sgi
            pnmtosgi -$storage in.pnm >$theirs 2>/dev/null
            fields=$(header_fields $theirs)
            name="netpbm's file ($fields)"
            want="storage $([ $storage = rle ] && echo 1 || echo 0), $((depth / 8)) byte(s) a sample, $channels channel(s)"
            if [ "$fields" != "$want" ]; then
                fail "$name" "asked for: $want"
                continue
            fi
            # 8-bit samples, 16-bit ones rounded as the module rounds them.
            "$SGITOOL" load --depth 8 $theirs ours.pam
            tail_bytes ours.pam $((W * H * channels)) >ours.raw
            check "$name loads as the picture it was given" same_bytes ours.raw pic$channels.raw
            sgitopnm $theirs >nb.pnm 2>/dev/null
            tail_bytes nb.pnm $((W * H * channels * depth / 8)) >nb.raw
            if [ $depth -eq 8 ]; then decimal nb.raw >nb.txt; else reduced16 nb.raw >nb.txt; fi
            check "$name loads as netpbm itself decodes it" cmp -s <(decimal ours.raw) nb.txt
            if [ $depth -eq 16 ]; then
                "$SGITOOL" load $theirs ours16.pam
                check "$name loads to PAM with the 16-bit samples netpbm decodes" \
                    cmp -s <(tail_bytes ours16.pam $((W * H * channels * 2))) nb.raw
            fi
        done
    done
done

finish
