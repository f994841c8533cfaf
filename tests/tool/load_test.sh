#!/bin/bash
# sgitool load: every output kind against the known picture, for files of
# both storage kinds, one, three and four channels, one and two bytes a
# sample (written by sgisample, without the module); refusals and failures
# leave no output behind; a large load holds about one row.
. "$(dirname "$0")/lib.sh" "$1"

W=37
H=23

# ---- PAM of every kind of file ----
for storage in verbatim rle; do
    for bytes in 1 2; do
        for channels in 1 3 4; do
            name=$storage-$channels-$bytes
            "$SGISAMPLE" --$storage --bytes $bytes $W $H $channels $name.sgi
            "$SGISAMPLE" --raw $W $H $channels $name.raw
            # Two-byte samples rounded to 8 bits with --depth 8, as the
            # module rounds them; kept by default, as the file has them.
            "$SGITOOL" load $([ $bytes -eq 2 ] && echo --depth 8) $name.sgi $name.pam 2>err.txt
            status=$?
            pam_header $W $H $channels >want.pam
            cat $name.raw >>want.pam
            check "load $storage, $channels channels, $bytes byte(s) a sample, to PAM" \
                eval "test $status -eq 0 && same_bytes $name.pam want.pam"
            if [ $bytes -eq 2 ]; then
                "$SGITOOL" load $name.sgi $name-16.pam 2>err.txt
                status=$?
                "$SGISAMPLE" --pam --bytes 2 $W $H $channels want16.pam
                check "load $storage, $channels channels, 2 bytes a sample, to PAM keeps the 16-bit samples" \
                    eval "test $status -eq 0 && test ! -s err.txt && same_bytes $name-16.pam want16.pam"
            fi
        done
    done
done

# ---- PGM and PPM: the netpbm header, the same samples ----
"$SGITOOL" load rle-1-1.sgi grey.pgm
{ printf 'P5\n%d %d\n255\n' $W $H; cat rle-1-1.raw; } >want.pgm
check "load one channel to PGM" same_bytes grey.pgm want.pgm
"$SGITOOL" load verbatim-3-1.sgi colour.ppm
{ printf 'P6\n%d %d\n255\n' $W $H; cat verbatim-3-1.raw; } >want.ppm
check "load three channels to PPM" same_bytes colour.ppm want.ppm

# PGM and PPM take any file, converted as the toolkit converts rows: grey
# copied into red, green and blue; colour to the luma
# (77 R + 150 G + 29 B + 128) >> 8; alpha dropped, with a note.
luma() { od -An -v -tu1 -w"$2" "$1" | awk '{ print int((77 * $1 + 150 * $2 + 29 * $3 + 128) / 256) }'; }
grey3() { od -An -v -tu1 -w1 "$1" | awk '{ print $1; print $1; print $1 }'; }
rgb_of() { od -An -v -tu1 -w4 "$1" | awk '{ print $1; print $2; print $3 }'; }
for case in "rle-1-1.sgi y.ppm P6 3 grey3" "verbatim-3-1.sgi x.pgm P5 1 luma3" "rle-4-1.sgi x.ppm P6 3 rgb_of" \
    "rle-4-1.sgi z.pgm P5 1 luma4"; do
    read -r sgi out magic channels how <<<"$case"
    "$SGITOOL" load "$sgi" "$out" 2>err.txt
    status=$?
    raw=${sgi%.sgi}.raw
    case $how in
    grey3) grey3 "$raw" >want.txt ;;
    rgb_of) rgb_of "$raw" >want.txt ;;
    luma3) luma "$raw" 3 >want.txt ;;
    luma4) luma "$raw" 4 >want.txt ;;
    esac
    decimal <(tail_bytes "$out" $((W * H * channels))) >got.txt
    check "load $sgi to $out converts ($how)" \
        eval "test $status -eq 0 && [ \"\$(head -c 2 $out)\" = $magic ] && same_bytes got.txt want.txt"
    if [ "${sgi#rle-4}" != "$sgi" ]; then
        check "load $sgi to $out notes the alpha dropped, in one line" \
            eval "test \$(wc -l <err.txt) -eq 1 && grep -q '^sgitool: $out: a P.M file has no alpha; the alpha channel is dropped' err.txt"
    else
        check "load $sgi to $out says nothing" test ! -s err.txt
    fi
done

# ---- PNG, decoded by ImageMagick ----
if [ -x /usr/bin/convert ]; then
    for channels in 1 3 4; do
        "$SGITOOL" load rle-$channels-1.sgi p$channels.png
        /usr/bin/convert p$channels.png -depth 8 "$(raw_map $channels)":p$channels.raw
        check "load $channels channels to PNG" same_bytes p$channels.raw rle-$channels-1.raw
    done
else
    skip "load to PNG (no /usr/bin/convert to decode it)"
fi

# ---- failures leave no output, and never harm an existing one ----
size=$(wc -c <rle-3-1.sgi)
head -c $((size - 40)) rle-3-1.sgi >cut.sgi
"$SGITOOL" load cut.sgi cut.pam 2>err.txt
status=$?
check "a truncated file is refused as damaged, its first cut row named" \
    eval "test $status -eq 1 && grep -qx 'sgitool: cut.sgi: damaged, row-outside: row [0-9]* of channel 2 ends at [0-9]*, past the end of the file ($((size - 40)) bytes) .*; see sgitool check -v cut.sgi (--lenient salvages [0-9]* of [0-9]* rows)' err.txt"
check "a failed load leaves no OUT" no_output_left cut.pam
"$SGITOOL" load --lenient cut.sgi cut.pam 2>err.txt
check "with --lenient it is salvaged, the rows it misses named" \
    eval "test $? -eq 0 && test -s cut.pam && grep -q '; salvaged (--lenient): [0-9]* of [0-9]* rows missing or damaged, from row [0-9]* of channel [0-9]*, written as zeros$' err.txt"
rm -f cut.pam
echo keep >kept.pam
"$SGITOOL" load cut.sgi kept.pam 2>/dev/null
check "a failed load leaves an existing OUT as it was" eval '[ "$(cat kept.pam)" = keep ]'

"$SGISAMPLE" --rle 5 5 2 two.sgi
"$SGISAMPLE" --pam 5 5 2 two-want.pam
"$SGITOOL" load two.sgi two.pam 2>err.txt
status=$?
check "two channels, which the module refuses, are loaded by sgitool's own reader" \
    eval "test $status -eq 0 && test ! -s err.txt && same_bytes two.pam two-want.pam"

# A header alone that claims more pixels than a 32-bit process can hold:
# refused in one line before any output is made.
header_only() { # W H CHANNELS FILE
    { printf '\001\332\001\001\000\003'; printf "\\$(printf %03o $(($1 >> 8)))\\$(printf %03o $(($1 & 255)))"
      printf "\\$(printf %03o $(($2 >> 8)))\\$(printf %03o $(($2 & 255)))\\000\\$(printf %03o $3)"
      head -c 500 /dev/zero; } >"$4"
}
for case in "32767 32767 3" "30000 30000 4"; do
    read -r w h c <<<"$case"
    header_only $w $h $c huge.sgi
    "$SGITOOL" load huge.sgi huge.png 2>err.txt
    status=$?
    check "a header of $w x $h x $c alone fails to PNG in one line, leaving nothing" \
        eval "test $status -eq 1 && test \$(wc -l <err.txt) -eq 1 && grep -q '^sgitool: huge.sgi: ' err.txt && no_output_left huge.png"
done

"$SGITOOL" load rle-3-1.sgi no/such/folder/x.pam 2>err.txt
check "an OUT that cannot be created is named" eval "test $? -eq 1 && grep -q '^sgitool: no/such/folder/x.pam: cannot create the file' err.txt"

# A file that grows past the file-size limit: the write fails (SIGXFSZ is
# ignored, so write() says EFBIG), and nothing is left.
"$SGISAMPLE" --rle 200 200 4 big.sgi
(
    trap '' XFSZ
    ulimit -f 64
    "$SGITOOL" load big.sgi big.pam 2>err.txt
)
status=$?
check "a write that fails is named and leaves no OUT" \
    eval "test $status -eq 1 && grep -q '^sgitool: big.pam: cannot write the file' err.txt && no_output_left big.pam"

# A module that delivers its rows wrongly (tests/support/misdelivering_module.cpp)
# fails every output kind with one reason, and leaves nothing.
MISDELIVERING=$BIN/misdelivering_module.so
mkdir misdelivered
"$SGISAMPLE" --rle 3 2 3 astray.sgi
cp astray.sgi short.sgi
for out in misdelivered/x.pam misdelivered/x.ppm misdelivered/x.png; do
    for case in "astray.sgi|the module delivered its rows out of order" "short.sgi|the module delivered 1 of 2 rows"; do
        in=${case%%|*} reason=${case#*|}
        "$SGITOOL" --module "$MISDELIVERING" load $in $out 2>err.txt
        status=$?
        check "load $in $out: '$reason'" \
            eval "test $status -eq 1 && test \$(wc -l <err.txt) -eq 1 && grep -qxF 'sgitool: $in: $reason' err.txt && no_output_left $out"
    done
done

# ---- memory: a 4096 x 4096 load holds about one row ----
# The figure is the peak above that of the same load of a 16 x 16 picture:
# what the program, its libraries and (in the sanitizer build) the
# sanitizer take to start is not the picture's.
if [ -x /usr/bin/time ]; then
    for storage in verbatim rle; do
        "$SGISAMPLE" --$storage 16 16 4 small.sgi
        /usr/bin/time -f %M -o rss.txt "$SGITOOL" load small.sgi small.pam
        base=$(tail -1 rss.txt)
        "$SGISAMPLE" --$storage 4096 4096 4 large.sgi
        /usr/bin/time -f %M -o rss.txt "$SGITOOL" load large.sgi large.pam
        status=$?
        rss=$(tail -1 rss.txt)
        echo "    4096 x 4096 x 4 $storage load to PAM: peak RSS $rss KiB ($base KiB for 16 x 16)"
        "$SGISAMPLE" --raw 4096 4096 4 large.raw
        check "4096 x 4096 $storage loads whole" \
            eval "test $status -eq 0 && cmp -s <(tail_bytes large.pam $((4096 * 4096 * 4))) large.raw"
        # 64 MiB of pixels; one row is 16 KiB, the write buffer 1 MiB.
        check "4096 x 4096 $storage load holds less than 4 MiB more than a 16 x 16 one" test $((rss - base)) -lt 4096
        rm -f large.sgi large.pam large.raw small.sgi small.pam
    done
else
    skip "peak memory (no /usr/bin/time)"
fi

finish
