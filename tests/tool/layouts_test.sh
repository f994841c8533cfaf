#!/bin/bash
# sgitool load of every SGI layout: 1 to 5 channels at one and two bytes a
# sample, verbatim and run-length, made by layouts.py without sgitool. PAM
# keeps every layout exactly, PNG one to four channels at 8 or 16 bits (both
# read back by layouts.py, the 8-bit PNGs by Pillow as well); five channels
# to PNG are refused naming PAM. The module reads one byte a sample and 1,
# 3 or 4 channels, sgitool's own reader the rest, and info and check -v say
# which. PNG keeps an opaque RGBA file's four channels unless --png-reduce;
# --depth 8 rounds 16-bit samples; PGM and PPM note what they lose; damaged
# files of the own reader's layouts are refused as the module's are.
LAYOUTS=$(cd "$(dirname "$0")" && pwd)/layouts.py
. "$(dirname "$0")/lib.sh" "$1"
PYTHON=/usr/bin/python3
W=13
H=7

"$PYTHON" "$LAYOUTS" make || { fail "layouts.py makes the files"; finish; }

for channels in 1 2 3 4 5; do
    for bytes in 1 2; do
        for storage in v r; do
            name=c${channels}b$bytes$storage
            what="$channels channel(s), $bytes byte(s) a sample, $([ $storage = v ] && echo verbatim || echo run-length)"
            "$SGITOOL" load $name.sgi $name.pam 2>err.txt
            check "load of $what to PAM: every sample, exactly" \
                eval "test $? -eq 0 && test ! -s err.txt && '$PYTHON' '$LAYOUTS' pam $name.pam c${channels}b$bytes.want $channels $bytes"
            if [ $channels -le 4 ]; then
                "$SGITOOL" load $name.sgi $name.png 2>err.txt
                check "load of $what to PNG: every sample, exactly" \
                    eval "test $? -eq 0 && test ! -s err.txt && '$PYTHON' '$LAYOUTS' png $name.png c${channels}b$bytes.want $channels $bytes"
            else
                "$SGITOOL" load $name.sgi $name.png 2>err.txt
                check "load of $what to PNG is refused, naming PAM" \
                    eval "test $? -eq 1 && grep -qx 'sgitool: $name.png: a PNG file holds at most 4 channels; this file has 5: write PAM (--to pam)' err.txt && no_output_left $name.png"
            fi
        done
        reader="the module"
        [ $channels -eq 2 ] && reader="sgitool's own reader (2 channels)"
        [ $channels -eq 5 ] && reader="sgitool's own reader (5 channels)"
        if [ $bytes -eq 2 ]; then
            case $channels in
            2 | 5) reader="sgitool's own reader ($channels channels, 2 bytes a sample)" ;;
            *) reader="sgitool's own reader (2 bytes a sample)" ;;
            esac
        fi
        "$SGITOOL" info c${channels}b${bytes}r.sgi >info.txt
        check "info of $channels channel(s), $bytes byte(s) a sample says: read by: $reader" \
            eval "test \"\$(tail -n 1 info.txt)\" = \"read by: $reader\" && grep -qx 'channels: $channels' info.txt"
        "$SGITOOL" check -v c${channels}b${bytes}v.sgi >check.txt
        check "check -v of $channels channel(s), $bytes byte(s) a sample says: read by: $reader" \
            eval "grep -qx \"  read by: $reader\" check.txt"
    done
done

# --depth 8: the 16-bit samples rounded, (v + 128) / 257, for every channel
# count, MAXVAL 255, without a note.
for channels in 1 2 3 4 5; do
    "$SGITOOL" load --depth 8 c${channels}b2r.sgi d$channels.pam 2>err.txt
    check "load --depth 8 of 16-bit $channels channel(s) to PAM rounds every sample to 8 bits" \
        eval "test $? -eq 0 && test ! -s err.txt && '$PYTHON' '$LAYOUTS' pam d$channels.pam c${channels}b2.want8 $channels 1"
done
"$SGITOOL" load --depth=8 c2b2v.sgi d2.png 2>err.txt
check "load --depth=8 of 16-bit grey and alpha to PNG: 8-bit grey and alpha" \
    eval "test $? -eq 0 && '$PYTHON' '$LAYOUTS' png d2.png c2b2.want8 2 1"

# PGM and PPM of 16-bit grey and alpha: grey, 8 bits, each loss noted.
"$SGITOOL" load c2b2r.sgi ga.pgm 2>err.txt
status=$?
od -An -v -tu1 -w1 c2b2.want8 | awk 'NR % 2 == 1 { print $1 }' >want.txt
decimal <(tail -c $((W * H)) ga.pgm) >got.txt
check "load of 16-bit grey and alpha to PGM: the grey rounded to 8 bits" \
    eval "test $status -eq 0 && head -c 15 ga.pgm | grep -qa '^255$' && same_bytes got.txt want.txt"
check "load of 16-bit grey and alpha to PGM notes the alpha dropped and the samples rounded" \
    eval "grep -qx 'sgitool: ga.pgm: a PGM file has no alpha; the alpha channel is dropped' err.txt && grep -qx 'sgitool: ga.pgm: the PGM file takes 8-bit samples; the 16-bit samples are rounded to 8 bits (PAM and PNG keep them)' err.txt"
"$SGITOOL" load -q c2b1v.sgi ga.ppm 2>err.txt
status=$?
od -An -v -tu1 -w1 c2b1.want | awk 'NR % 2 == 1 { print $1; print $1; print $1 }' >want.txt
decimal <(tail -c $((3 * W * H)) ga.ppm) >got.txt
check "load -q of grey and alpha to PPM: grey copied into colour, no note" \
    eval "test $status -eq 0 && test ! -s err.txt && same_bytes got.txt want.txt"
"$SGITOOL" load c2b2r.sgi ga.tga 2>err.txt
status=$?
od -An -v -tu1 -w2 c2b2.want8 | awk '{ print $1; print $1; print $1; print $2 }' >want.txt
decimal <(tail -c +19 ga.tga) >got.txt
check "load of 16-bit grey and alpha to TGA: 32-bit RGBA, grey copied into colour, rounded to 8 bits" \
    eval "test $status -eq 0 && [ \"\$(byte_at ga.tga 16 2)\" = '32 40' ] && same_bytes got.txt want.txt"
"$SGITOOL" load c5b1r.sgi five.ppm 2>err.txt
check "load of 5 channels to PPM is refused, naming PAM" \
    eval "test $? -eq 1 && grep -qx 'sgitool: five.ppm: a PPM file is made from at most 4 channels; this file has 5: write PAM (--to pam)' err.txt && no_output_left five.ppm"

# PNG keeps an opaque RGBA file's alpha unless asked to reduce, so that a
# round trip through PNG keeps the SGI file's channels.
"$SGITOOL" load opaque.sgi opaque.png 2>err.txt
check "load of an RGBA file with all-opaque alpha to PNG keeps 4 channels" \
    eval "test $? -eq 0 && test \"\$('$PYTHON' '$LAYOUTS' png-channels opaque.png)\" = 4"
"$SGITOOL" load --png-reduce opaque.sgi reduced.png 2>err.txt
check "load --png-reduce of the same file writes RGB" \
    eval "test $? -eq 0 && test \"\$('$PYTHON' '$LAYOUTS' png-channels reduced.png)\" = 3"
"$SGITOOL" save opaque.png back.sgi 2>err.txt
check "SGI to PNG to SGI keeps the 4 channels" \
    eval "test $? -eq 0 && test \"\$(header_fields back.sgi)\" = 'storage 1, 1 byte(s) a sample, 4 channel(s)'"
"$SGITOOL" load back.sgi back.pam && "$SGITOOL" load opaque.sgi opaque.pam
check "... and the same samples" same_bytes back.pam opaque.pam

# Damaged files of the own reader's layouts: refused in the words of the
# module's, salvaged with --lenient.
"$SGITOOL" load cut.sgi cut.pam 2>err.txt
check "a cut grey and alpha file is refused as damaged (plane-cut)" \
    eval "test $? -eq 1 && grep -qx 'sgitool: cut.sgi: damaged, plane-cut: .*; see sgitool check -v cut.sgi (--lenient salvages [0-9]* of [0-9]* rows)' err.txt && no_output_left cut.pam"
"$SGITOOL" load --lenient cut.sgi cut.pam 2>err.txt
check "... and salvaged with --lenient, with the warning" \
    eval "test $? -eq 0 && test -s cut.pam && grep -q 'salvaged (--lenient): ' err.txt"
"$SGITOOL" load outside.sgi outside.png 2>err.txt
check "a 16-bit file whose table puts a row past its end is refused as damaged (row-outside)" \
    eval "test $? -eq 1 && grep -qx 'sgitool: outside.sgi: damaged, row-outside: .*' err.txt && no_output_left outside.png"
"$SGITOOL" load short.sgi short.pam 2>err.txt
check "a 16-bit grey and alpha file with a short row is refused as damaged" \
    eval "test $? -eq 1 && grep -qx 'sgitool: short.sgi: damaged, packet-cut: .*' err.txt && no_output_left short.pam"
"$SGITOOL" load --lenient short.sgi short.pam 2>err.txt
check "... and salvaged with --lenient, with the warning" \
    eval "test $? -eq 0 && test -s short.pam && grep -q 'salvaged (--lenient): ' err.txt"

finish
