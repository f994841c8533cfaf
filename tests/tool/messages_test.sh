#!/bin/bash
# What sgitool says of a file it cannot handle, word for word, on both
# targets: SGI files the module refuses name the field (channels, a damaged
# width or table, planes past 2 GiB) and "not an SGI file" is kept for a
# wrong magic; a picture larger than the module writes; a JPEG cut short;
# an SGI file under another kind's name, which save takes, a damaged one,
# which load and save refuse (and --lenient salvages, with a warning that
# -q keeps), and kinds that sgitool does not read, each in one line; a
# folder as input; a closed pipe; one file counted as one; and the note on
# alpha that save drops, which -q silences (but no failure).
. "$(dirname "$0")/lib.sh" "$1"

# sgi_header STORAGE BYTES DIMENSION WIDTH HEIGHT CHANNELS: 512 bytes.
sgi_header() {
    local v
    printf '\001\332'
    printf "\\$(printf %03o "$1")\\$(printf %03o "$2")"
    for v in "$3" "$4" "$5" "$6"; do printf "\\$(printf %03o $((v >> 8)))\\$(printf %03o $((v & 255)))"; done
    head -c 500 /dev/zero
}
# put_be32 FILE OFFSET VALUE: overwrites four bytes, most significant first.
put_be32() {
    printf "\\$(printf %03o $(($3 >> 24 & 255)))\\$(printf %03o $(($3 >> 16 & 255)))\\$(printf %03o $(($3 >> 8 & 255)))\\$(printf %03o $(($3 & 255)))" |
        dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

"$SGISAMPLE" --rle 40 6 3 rle3.sgi
"$SGISAMPLE" --verbatim 4 3 4 plain4.sgi
rows=18 # 6 rows of 3 channels
first_length=$(be32_at rle3.sgi $((512 + 4 * rows)))
# The width made 4: every row's packets are too long for it.
cp rle3.sgi narrow.sgi && printf '\000\004' | dd of=narrow.sgi bs=1 seek=6 conv=notrunc status=none
# Row 1 of channel 2 (entry 13) put past 2 GiB.
cp rle3.sgi far.sgi && put_be32 far.sgi $((512 + 4 * 13)) 2147483647
{ sgi_header 1 1 3 5 5 2; head -c 400 /dev/zero; } >two.sgi
cp plain4.sgi five.sgi && printf '\000\005' | dd of=five.sgi bs=1 seek=10 conv=notrunc status=none
sgi_header 0 1 3 32767 32767 3 >huge.sgi
echo "hello" >hello.sgi

# ---- load: what the module refuses, named ----
while IFS='|' read -r file want; do
    "$SGITOOL" load "$file" out.pam 2>err.txt
    status=$?
    check "load $file: '$want'" \
        eval "test $status -eq 1 && test \$(wc -l <err.txt) -eq 1 && grep -qxF 'sgitool: $file: $want' err.txt && no_output_left out.pam"
done <<EOF
narrow.sgi|the run-length table gives row 0 of channel 0 $first_length bytes, more than a row 4 wide takes (10): the width or the table is damaged
far.sgi|the run-length table puts row 1 of channel 2 at byte 2147483647, past the 2 GiB the module reads
huge.sgi|its planes end at byte 3221029379, past the 2 GiB the module reads
hello.sgi|not an SGI file
EOF

# Layouts the module does not load go to sgitool's own reader; five
# channels are more than a PNG file holds.
"$SGISAMPLE" --rle 5 5 2 ga.sgi
"$SGITOOL" load ga.sgi out.pam 2>err.txt
check "load ga.sgi: grey and alpha loaded by sgitool's own reader" \
    eval "test $? -eq 0 && test ! -s err.txt && test -s out.pam"
"$SGITOOL" load five.sgi out.png 2>err.txt
check "load five.sgi to PNG: 'a PNG file holds at most 4 channels; this file has 5: write PAM (--to pam)'" \
    eval "test $? -eq 1 && test \$(wc -l <err.txt) -eq 1 && grep -qxF 'sgitool: out.png: a PNG file holds at most 4 channels; this file has 5: write PAM (--to pam)' err.txt && no_output_left out.png"

# ---- save: sizes, kinds, notes ----
{ printf 'P5\n32768 1\n255\n'; head -c 32768 /dev/zero; } >wide.pgm
"$SGITOOL" save wide.pgm wide.sgi 2>err.txt
check "a picture past 32767 names the module's limit and the format's" \
    eval "test $? -eq 1 && grep -qxF 'sgitool: wide.pgm: 32768 x 1 exceeds the 32767 x 32767 the module writes (the SGI format holds 65535 x 65535)' err.txt && no_output_left wide.sgi"
cp plain4.sgi sgi.png
"$SGITOOL" save sgi.png out.sgi 2>err.txt
check "an SGI file named .png is saved anew, with one line on its name" \
    eval "test $? -eq 0 && test -s out.sgi && test \$(wc -l <err.txt) -eq 1 && grep -qxF 'sgitool: sgi.png: is an SGI file, not the PNG file its name says' err.txt"
# The row of a 2 x 1 file that gives three samples: 03 40, then a
# terminating zero.
{
    printf '\001\332\001\001\000\001\000\002\000\001\000\001\000\000\000\000\000\000\000\377'
    head -c 492 /dev/zero
    printf '\000\000\002\010\000\000\000\003\003\100\000'
} >long.sgi
for command in "load long.sgi out.pam" "save long.sgi out.sgi"; do
    rm -f out.pam out.sgi
    "$SGITOOL" $command 2>err.txt
    check "$command: a damaged file is refused in one line, nothing written" \
        eval "test $? -eq 1 && test \$(wc -l <err.txt) -eq 1 && grep -qxF 'sgitool: long.sgi: damaged, row-long: row 0 of channel 0 decodes to 3 of 2 samples [at 0x208]; see sgitool check -v long.sgi' err.txt && no_output_left out.pam && no_output_left out.sgi"
    "$SGITOOL" $command --lenient 2>err.txt
    check "$command --lenient: salvaged, with one line of warning" \
        eval "test $? -eq 0 && test \$(wc -l <err.txt) -eq 1 && grep -qxF 'sgitool: long.sgi: damaged, row-long: row 0 of channel 0 decodes to 3 of 2 samples [at 0x208]; salvaged (--lenient): 1 of 1 rows missing or damaged, from row 0 of channel 0, written as zeros' err.txt"
    "$SGITOOL" $command --lenient -q 2>err.txt
    check "$command --lenient -q: the warning stays" grep -qF 'salvaged (--lenient)' err.txt
done
while IFS='|' read -r name bytes kind; do
    printf "$bytes" >"$name"
    head -c 64 /dev/zero >>"$name"
    "$SGITOOL" save "$name" out.sgi 2>err.txt
    check "save $name names the kind: $kind, in one line" \
        eval "test $? -eq 1 && test \$(wc -l <err.txt) -eq 1 && grep -qxF 'sgitool: $name: is $kind file, which sgitool does not read' err.txt"
done <<'EOF'
pic.gif|GIF89a|a GIF
gif.png|GIF87a|a GIF
pic.tif|II*\000|a TIFF
pic.webp|RIFF\020\000\000\000WEBPVP8 |a WebP
pic.avif|\000\000\000\034ftypavif|an AVIF
EOF
"$SGITOOL" info pic.gif 2>err.txt
check "info of a GIF file names its kind" grep -qxF 'sgitool: pic.gif: not an SGI file (it is a GIF file)' err.txt
if command -v convert >/dev/null; then
    convert -size 64x48 gradient:red-blue photo.jpg
    for cut in 200 $(($(wc -c <photo.jpg) - 2)); do
        head -c $cut photo.jpg >cut.jpg
        "$SGITOOL" save cut.jpg out.sgi 2>err.txt
        check "a JPEG cut to $cut bytes is said to end early" \
            eval "test $? -eq 1 && grep -qxF 'sgitool: cut.jpg: not a valid JPEG file: the file ends early' err.txt"
    done
else
    skip "a JPEG cut short (ImageMagick's convert is missing)"
fi

"$SGISAMPLE" --png 5 4 4 rgba.png
"$SGITOOL" save --bits 24 rgba.png o24.sgi 2>err.txt
check "save --bits 24 of RGBA notes the alpha dropped, as load does" \
    eval "test $? -eq 0 && grep -qxF 'sgitool: o24.sgi: a 24-bit SGI file has no alpha; the alpha channel is dropped' err.txt"
"$SGITOOL" save --bits 8 rgba.png o8.sgi 2>err.txt
check "so does --bits 8" grep -qxF 'sgitool: o8.sgi: an 8-bit SGI file has no alpha; the alpha channel is dropped' err.txt
"$SGITOOL" save -q --bits 24 rgba.png q24.sgi 2>err.txt
check "-q silences the note" eval "test $? -eq 0 && test ! -s err.txt && test -s q24.sgi"
cp rgba.png rgba2.png
"$SGITOOL" save -q --bits 24 -o quiet rgba.png rgba2.png sgi.png long.sgi 2>err.txt
check "-q in a batch: no note, but the failure and the summary" \
    eval "test $? -eq 1 && test \$(wc -l <err.txt) -eq 2 && grep -qF 'sgitool: long.sgi: damaged, row-long: ' err.txt && grep -q '^sgitool: 3 files converted, 1 failed' err.txt"
"$SGITOOL" load -o one plain4.sgi 2>err.txt
check "one file is one file" grep -q '^sgitool: 1 file converted, 0 failed, ' err.txt

# ---- a folder as input: as Linux names it ----
mkdir -p folder.sgi
for command in "info folder.sgi" "load folder.sgi out.pam" "save folder.sgi out.sgi"; do
    $SGITOOL $command 2>err.txt
    check "$command: is a directory" eval "test $? -eq 1 && grep -qxF 'sgitool: folder.sgi: is a directory' err.txt"
done

# ---- a closed pipe, with SIGPIPE ignored: a failed write ----
# The program itself must write into the pipe, not lib.sh's wrapper.
if [ -n "${SGI_EMULATOR:-}" ]; then
    read -r -a tool <<<"$SGI_EMULATOR"
    tool+=("$BIN/sgitool${SGI_EXE:-}")
else
    tool=("$SGITOOL")
fi
"$SGISAMPLE" --rle 600 600 4 big.sgi
(
    trap '' PIPE
    "${tool[@]}" load big.sgi - 2>err-load.txt | head -c 1 >/dev/null
    echo "${PIPESTATUS[0]}" >status-load.txt
    "${tool[@]}" info $(printf 'plain4.sgi %.0s' $(seq 1500)) 2>err-info.txt | head -c 1 >/dev/null
    echo "${PIPESTATUS[0]}" >status-info.txt
)
for command in load info; do
    check "$command into a closed pipe: a failed write, named as such" \
        eval "test \$(cat status-$command.txt) -eq 1 && tr -d '\r' <err-$command.txt | grep -qxF 'sgitool: standard output: cannot write: Broken pipe'"
done

finish
