#!/bin/bash
# sgitool save: the storage kind and depth chosen by default and by flags,
# every input kind, rows stored bottom row first, and failures that leave
# no output behind. Saved files are checked through their header bytes and
# by loading them back.
. "$(dirname "$0")/lib.sh" "$1"

W=41
H=29

# header_is FILE STORAGE ZSIZE: storage byte, one byte a sample, the
# dimension and zsize that go with the channel count.
header_is() {
    local dimension=3
    [ "$3" -eq 1 ] && dimension=2
    local want="1 218 $2 1 0 $dimension"
    local got
    got=$(byte_at "$1" 0 6)
    [ "$got" = "$want" ] && [ "$(byte_at "$1" 10 2)" = "0 $3" ] && return 0
    echo "    header of $1: $got / zsize $(byte_at "$1" 10 2), wanted $want / zsize $3"
    return 1
}

# loads_as FILE CHANNELS RAW: loads back to these interleaved samples (at
# one byte a sample).
loads_as() {
    "$SGITOOL" load --depth 8 "$1" "$1.pam" || return 1
    { pam_header $W $H "$2"; cat "$3"; } >"$1.want"
    same_bytes "$1.pam" "$1.want"
}

for channels in 1 2 3 4; do
    "$SGISAMPLE" --raw $W $H $channels pic$channels.raw
    "$SGISAMPLE" --pam $W $H $channels pic$channels.pam
done
# Grey with alpha is saved with --bits 32 as RGBA: grey copied into red,
# green and blue.
od -An -v -tu1 -w2 pic2.raw | awk '{ printf "%s %s %s %s\n", $1, $1, $1, $2 }' >ga-as-rgba.txt

# ---- defaults: run-length, bits from the input ----
for case in "pic1.pam 1" "pic3.pam 3" "pic4.pam 4"; do
    read -r input channels <<<"$case"
    "$SGITOOL" save "$input" d$channels.sgi
    check "$input saves run-length with $channels channel(s) by default" header_is d$channels.sgi 1 $channels
    check "$input loads back as it was" loads_as d$channels.sgi $channels pic$channels.raw
done
"$SGITOOL" save pic2.pam ga2.sgi
check "grey with alpha saves as two channels by default" header_is ga2.sgi 1 2
"$SGITOOL" save --bits 32 pic2.pam ga.sgi
check "grey with alpha saves as 32 bits with --bits 32" header_is ga.sgi 1 4
"$SGITOOL" load ga.sgi ga.pam
check "grey with alpha comes back as grey in red, green, blue with its alpha" \
    eval 'cmp -s <(tail_bytes ga.pam $((W * H * 4)) | od -An -v -tu1 -w4 | awk "{ print \$1, \$2, \$3, \$4 }") ga-as-rgba.txt'

# The tables come first; bitmap row 0 is the bottom row and the module
# writes its packets first, so the start of file row 0 of channel 0 is the
# end of the tables (the module's order, which --exact keeps: by default
# rows with the same bytes are then stored once).
"$SGITOOL" save --exact pic3.pam order.sgi
check "run-length rows are stored bottom row first" \
    eval 'test "$(be32_at order.sgi 512)" -eq $((512 + 8 * H * 3)) -a "$(be32_at order.sgi $((512 + 4 * (H - 1))))" -gt "$(be32_at order.sgi 512)"'

# ---- flags ----
"$SGITOOL" save pic3.pam v.sgi --verbatim
check "--verbatim writes channel planes: header and whole size" \
    eval "header_is v.sgi 0 3 && test $(wc -c <v.sgi) -eq $((512 + W * H * 3))"
check "--verbatim loads back as it was" loads_as v.sgi 3 pic3.raw
"$SGITOOL" save pic3.pam r.sgi --verbatim --rle 2>err.txt
status=$?
check "--verbatim and --rle together are refused as contradictory (exit 2), writing nothing" \
    eval "test $status -eq 2 && grep -qx 'sgitool: --verbatim and --rle contradict each other' err.txt && no_output_left r.sgi"

"$SGITOOL" save pic3.pam rgb8.sgi --bits 8
check "--bits 8 from RGB saves one channel" header_is rgb8.sgi 1 1
check "--bits 8 from RGB is the luma (77 R + 150 G + 29 B + 128) >> 8" loads_as rgb8.sgi 1 pic1.raw
"$SGITOOL" save pic4.pam rgba24.sgi --bits=24 --verbatim
check "--bits 24 from RGBA drops alpha" eval "header_is rgba24.sgi 0 3 && loads_as rgba24.sgi 3 pic3.raw"
"$SGITOOL" save pic3.pam rgb32.sgi --bits 32
"$SGITOOL" load rgb32.sgi rgb32.pam
check "--bits 32 from RGB adds opaque alpha" \
    eval 'header_is rgb32.sgi 1 4 && cmp -s <(tail_bytes rgb32.pam $((W * H * 4)) | od -An -v -tu1 -w4 | awk "{ print \$1, \$2, \$3, 255 - \$4 }") <(od -An -v -tu1 -w3 pic3.raw | awk "{ print \$1, \$2, \$3, 0 }")'
"$SGITOOL" save pic1.pam grey24.sgi --bits 24
"$SGITOOL" load grey24.sgi grey24.pam
check "--bits 24 from grey copies grey into red, green and blue" \
    eval 'header_is grey24.sgi 1 3 && cmp -s <(tail_bytes grey24.pam $((W * H * 3)) | od -An -v -tu1 -w3 | awk "{ print \$1, \$2, \$3 }") <(od -An -v -tu1 -w1 pic1.raw | awk "{ print \$1, \$1, \$1 }")'

# ---- every input kind ----
{ printf 'P5\n# a comment\n%d %d\n255\n' $W $H; cat pic1.raw; } >in.pgm
{ printf 'P6 %d\n%d 255\n' $W $H; cat pic3.raw; } >in.ppm
"$SGISAMPLE" --pam --bytes 2 $W $H 3 wide.pam
for case in "in.pgm 1" "in.ppm 3"; do
    read -r input channels <<<"$case"
    "$SGITOOL" save "$input" "$input.sgi"
    check "$input saves and loads back" eval "header_is $input.sgi 1 $channels && loads_as $input.sgi $channels pic$channels.raw"
done
"$SGITOOL" save wide.pam wide.pam.sgi
check "wide.pam saves with two bytes a sample and loads back" \
    eval 'test "$(header_fields wide.pam.sgi)" = "storage 1, 2 byte(s) a sample, 3 channel(s)" && loads_as wide.pam.sgi 3 pic3.raw'
"$SGITOOL" save --depth 8 wide.pam wide8.sgi
check "wide.pam saves with one byte a sample with --depth 8" eval 'header_is wide8.sgi 1 3 && loads_as wide8.sgi 3 pic3.raw'
"$SGISAMPLE" --png $W $H 4 in.png
"$SGITOOL" save in.png png.sgi
check "PNG (libspng) saves and loads back" eval "header_is png.sgi 1 4 && loads_as png.sgi 4 pic4.raw"
if [ -x /usr/bin/convert ]; then
    # ImageMagick 6 stores a TGA's rows top row first; unless told the
    # orientation it still flags the file as bottom row first, so say it.
    for ext in bmp tga; do
        /usr/bin/convert pic3.pam -orient TopLeft in.$ext
        "$SGITOOL" save in.$ext $ext.sgi
        check "${ext^^} (stb_image) saves and loads back" eval "header_is $ext.sgi 1 3 && loads_as $ext.sgi 3 pic3.raw"
    done
    # JPEG is lossy: the pixels are the decoder's, so only their count is checked.
    /usr/bin/convert pic3.pam -quality 95 in.jpg
    "$SGITOOL" save in.jpg jpg.sgi
    check "JPEG (stb_image) saves as 24 bits" eval "header_is jpg.sgi 1 3 && $SGITOOL load jpg.sgi jpg.pam"
else
    skip "BMP, TGA and JPEG input (no /usr/bin/convert to make them)"
fi

# ---- refusals and failures: a reason, exit 1, nothing left ----
"$SGITOOL" save missing.pam m.sgi 2>err.txt
check "a missing input is named" eval "test $? -eq 1 && grep -q '^sgitool: missing.pam: cannot open' err.txt && no_output_left m.sgi"
printf 'P6\n10 10\n255\nshort' >cut.ppm
"$SGITOOL" save cut.ppm c.sgi 2>err.txt
check "a truncated input is refused" eval "test $? -eq 1 && grep -q '^sgitool: cut.ppm: file ends early' err.txt && no_output_left c.sgi"
echo "not an image" >x.txt
"$SGITOOL" save x.txt t.sgi 2>err.txt
check "an unknown input kind is refused" eval "test $? -eq 1 && grep -q '^sgitool: x.txt: cannot read this kind of file' err.txt"
{ printf 'P5\n40000 1\n255\n'; head -c 40000 /dev/zero; } >wide.pgm
"$SGITOOL" save wide.pgm wide.sgi 2>err.txt
check "a width past 32767 is refused before the module sees it" \
    eval "test $? -eq 1 && grep -q 'exceeds the 32767 x 32767 the module writes' err.txt && no_output_left wide.sgi"
"$SGITOOL" save pic3.pam no/such/folder/x.sgi 2>err.txt
check "an OUT that cannot be created is named" eval "test $? -eq 1 && grep -q '^sgitool: no/such/folder/x.sgi: cannot create the file' err.txt"

# A save that outgrows the file-size limit: the module's write comes up
# short, and the partial file goes.
"$SGISAMPLE" --pam 300 300 4 big.pam
(
    trap '' XFSZ
    ulimit -f 64
    "$SGITOOL" save big.pam big.sgi --verbatim 2>err.txt
)
status=$?
check "a failed save is reported with the system's reason and the module's status and leaves no OUT" \
    eval "test $status -eq 1 && grep -qx 'sgitool: big.sgi: cannot write the file: File too large (STATUS_WRITE_FAILED -5)' err.txt && no_output_left big.sgi"
echo keep >kept.sgi
(
    trap '' XFSZ
    ulimit -f 64
    "$SGITOOL" save big.pam kept.sgi 2>/dev/null
)
check "a failed save leaves an existing OUT as it was" eval '[ "$(cat kept.sgi)" = keep ]'

# ---- memory: a 4096 x 4096 save from a PAM holds about one row ----
# The module asks for each row as it writes it, and the row is read from the
# file then; standard input is copied to a file first. The figure is the
# peak above that of the same save of a 16 x 16 picture: what the program
# and its libraries take to start is not the picture's. In the sanitizer
# build, AddressSanitizer would keep the blocks freed after each row in its
# quarantine (256 MiB by default): turned off here, so that the figure is
# what the program holds.
if [ -x /usr/bin/time ]; then
    export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0:thread_local_quarantine_size_kb=0
    "$SGISAMPLE" --pam 4096 4096 3 large.pam
    "$SGISAMPLE" --pam 16 16 3 small.pam
    # save_peak SIZE STORAGE FROM: one save; its peak RSS in KiB in $peak,
    # its exit status in $status.
    save_peak() {
        if [ "$3" = file ]; then
            /usr/bin/time -f %M -o rss.txt "$SGITOOL" save --$2 $1.pam $1.sgi
        else
            /usr/bin/time -f %M -o rss.txt "$SGITOOL" save --$2 - $1.sgi <$1.pam
        fi
        status=$?
        peak=$(tail -1 rss.txt)
    }
    for storage in rle verbatim; do
        for from in file stdin; do
            save_peak small $storage $from
            base=$peak
            save_peak large $storage $from
            rss=$peak
            echo "    4096 x 4096 x 3 $storage save from a PAM $from: peak RSS $rss KiB ($base KiB for 16 x 16)"
            check "4096 x 4096 $storage save from a PAM $from loads back whole" \
                eval "test $status -eq 0 && \"\$SGITOOL\" load large.sgi large-back.pam && cmp -s large-back.pam large.pam"
            # 48 MiB of pixels; a row is 12 KiB.
            check "4096 x 4096 $storage save from a PAM $from holds less than 4 MiB more than a 16 x 16 one" \
                test $((rss - base)) -lt 4096
        done
    done
    rm -f large.pam large.sgi large-back.pam small.pam small.sgi
else
    skip "peak memory (no /usr/bin/time)"
fi

# ---- the image name: set, kept from an SGI input, shown by info ----
"$SGITOOL" save -q --image-name "weathered brick" pic3.pam named.sgi
check "--image-name sets the header's name, NUL-terminated" \
    eval "test \"\$(head -c 104 named.sgi | tail -c 80 | tr -d '\\0')\" = 'weathered brick' && test \"\$(byte_at named.sgi 39)\" = 0"
"$SGITOOL" save -q --verbatim named.sgi renamed.sgi
check "an SGI input's name is kept" eval "\"$SGITOOL\" info renamed.sgi | grep -qx 'name: weathered brick'"
"$SGITOOL" save -q --image-name "" named.sgi unnamed.sgi
check "--image-name '' clears it" eval "! \"$SGITOOL\" info unnamed.sgi | grep -q '^name:'"
# A PNG's title (tEXt "Title", else "Description", Latin-1) becomes the name.
"$SGISAMPLE" --png 6 4 3 plain.png
python3 - plain.png <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = open(sys.argv[1], "rb").read()
iend = png.rindex(b"IEND") - 4
for name, texts in (("described.png", [(b"Description", b"a wall")]),
                    ("titled.png", [(b"Description", b"a wall"), (b"Title", b"Brick, \xe9t\xe9")])):
    extra = b"".join(chunk(b"tEXt", k + b"\0" + v) for k, v in texts)
    open(name, "wb").write(png[:iend] + extra + png[iend:])
PY
"$SGITOOL" save -q titled.png titled.sgi
check "a PNG's tEXt Title becomes the name, as UTF-8" eval "\"$SGITOOL\" info titled.sgi | grep -qx 'name: Brick, été'"
"$SGITOOL" save -q described.png described.sgi
check "... its Description where it has no Title" eval "\"$SGITOOL\" info described.sgi | grep -qx 'name: a wall'"
"$SGITOOL" save -q --image-name other titled.png other.sgi
check "... --image-name before either" eval "\"$SGITOOL\" info other.sgi | grep -qx 'name: other'"
long=$(printf '%080d' 0)
"$SGITOOL" save --image-name "$long" pic3.pam long.sgi 2>err.txt
check "a name of 80 bytes is a usage error" eval "test $? -eq 2 && grep -q 'at most 79 bytes; 80 given' err.txt && ! test -e long.sgi"
"$SGITOOL" save --image-name x --exact pic3.pam exact.sgi 2>/dev/null
check "--image-name with --exact is a usage error" eval "test $? -eq 2 && ! test -e exact.sgi"

finish
