#!/bin/bash
# sgitool in pipes: load FILE - writes what load FILE OUT does (PNG too),
# save - OUT saves what save IN OUT does and save IN - writes it to standard
# output, a device as OUT is written where it is, a truncated picture on
# standard input is refused leaving nothing behind; plain and bit netpbm
# files (P1 to P4) are read as their binary equivalents.
. "$(dirname "$0")/lib.sh" "$1"

W=23
H=17

# ---- load FILE - ----
for channels in 1 3 4; do
    "$SGISAMPLE" --rle $W $H $channels c$channels.sgi
    "$SGITOOL" load c$channels.sgi c$channels.pam
    "$SGITOOL" load c$channels.sgi - >piped.pam
    check "load FILE - writes the bytes of load FILE OUT.pam ($channels channels)" same_bytes piped.pam c$channels.pam
done
"$SGITOOL" load c1.sgi c1.pgm
"$SGITOOL" load --to pgm c1.sgi - >piped.pgm
check "load --to pgm FILE - writes the PGM" same_bytes piped.pgm c1.pgm
"$SGITOOL" load c3.sgi c3.ppm
"$SGITOOL" load --to ppm c3.sgi - | cat >piped.ppm
check "load --to ppm FILE - writes the PPM through a pipe" same_bytes piped.ppm c3.ppm
"$SGITOOL" load --to ppm c4.sgi - >dropped.ppm 2>err.txt
"$SGITOOL" load c4.sgi c4.ppm 2>/dev/null
check "a PPM of four channels drops alpha on standard output too, with the note" \
    eval "test $? -eq 0 && same_bytes dropped.ppm c4.ppm && grep -q '^sgitool: standard output: a PPM file has no alpha' err.txt"
for channels in 1 4; do
    "$SGITOOL" load c$channels.sgi c$channels.png
    "$SGITOOL" load --to png c$channels.sgi - | cat >piped.png
    check "load --to png FILE - writes the bytes of load FILE OUT.png through a pipe ($channels channels)" \
        same_bytes piped.png c$channels.png
done
"$SGITOOL" load c3.sgi - >/dev/full 2>err.txt
check "a standard output that cannot be written is named" \
    eval "test $? -eq 1 && grep -q '^sgitool: standard output: cannot write' err.txt"
"$SGITOOL" load --to png c3.sgi - >/dev/full 2>err.txt
check "so is one that takes no PNG" \
    eval "test $? -eq 1 && grep -qx 'sgitool: standard output: cannot write: No space left on device' err.txt"

# ---- a device as OUT: decoded, written where it is ----
head -c 2000 c4.sgi >cut4.sgi
for to in png pam; do
    "$SGITOOL" load --to $to c4.sgi /dev/null 2>err.txt
    check "load --to $to FILE /dev/null decodes and writes nothing" eval "test $? -eq 0 && test ! -s err.txt"
    "$SGITOOL" load --to $to cut4.sgi /dev/null 2>err.txt
    check "load --to $to of a broken FILE to /dev/null fails as to a file" \
        eval "test $? -eq 1 && grep -qx 'sgitool: cut4.sgi: damaged, row-outside: .*; see sgitool check -v cut4.sgi' err.txt"
    "$SGITOOL" load --lenient --to $to cut4.sgi /dev/null 2>err.txt
    check "with --lenient, load --to $to of it to /dev/null salvages it" \
        eval "test $? -eq 0 && grep -q '^sgitool: cut4.sgi: damaged, row-outside: .*; salvaged (--lenient): ' err.txt"
done
"$SGITOOL" load c4.sgi /dev/null 2>err.txt
check "a device names no kind: --to is asked for" \
    eval "test $? -eq 2 && grep -q '^sgitool: /dev/null: cannot write this kind of file (use .pam, .pgm, .ppm, .png or .tga, or --to KIND)' err.txt"
"$SGITOOL" load --to pam c4.sgi out.png 2>err.txt
check "--to and an extension that names another kind contradict each other" \
    eval "test $? -eq 2 && grep -q '^sgitool: out.png is named as a PNG file, not the PAM file --to names' err.txt && test ! -e out.png"
"$SGITOOL" load --to pam c4.sgi c4-named.dat
"$SGITOOL" load c4.sgi c4-named.pam
check "--to writes an OUT whose extension names no kind" same_bytes c4-named.dat c4-named.pam
"$SGITOOL" load --to ppm c4.sgi /dev/stdout 2>/dev/null | cat >dev-stdout.ppm
check "/dev/stdout is written where it is, as standard output is" same_bytes dev-stdout.ppm c4.ppm

# ---- save - OUT ----
for channels in 1 2 3 4; do
    "$SGISAMPLE" --pam $W $H $channels p$channels.pam
    "$SGITOOL" save p$channels.pam from-file.sgi
    "$SGITOOL" save - from-stdin.sgi <p$channels.pam
    check "save - OUT from a PAM on standard input writes the file save IN OUT does ($channels channels)" \
        same_bytes from-stdin.sgi from-file.sgi
done
cat p3.pam | "$SGITOOL" save --verbatim --bits 8 - piped.sgi
"$SGITOOL" save --verbatim --bits 8 p3.pam file.sgi
check "save - OUT through a pipe, with flags" same_bytes piped.sgi file.sgi
# An SGI file on standard input is read as far as the module reads it:
# a stream that goes on past it (zeros without end) ends there.
{ cat file.sgi; cat /dev/zero; } | timeout 20 "$SGITOOL" save --rle - resaved.sgi
check "save - OUT of an SGI file followed by an endless stream ends at the file's end" \
    eval "test $? -eq 0 && \"\$SGITOOL\" save --rle file.sgi again.sgi && same_bytes resaved.sgi again.sgi"
{ printf 'P6\n%d %d\n255\n' $W $H; tail_bytes c3.ppm $((W * H * 3)); } | "$SGITOOL" save - ppm-stdin.sgi
"$SGITOOL" save c3.ppm ppm-file.sgi
check "a PPM on standard input saves as the file does" same_bytes ppm-stdin.sgi ppm-file.sgi
head -c 500 p3.pam | "$SGITOOL" save - cut.sgi 2>err.txt
status=$?
check "a truncated PAM on standard input is refused in one line, leaving nothing" \
    eval "test $status -eq 1 && test \$(wc -l <err.txt) -eq 1 && grep -q '^sgitool: standard input: file ends early' err.txt && no_output_left cut.sgi"
"$SGITOOL" save - nothing.sgi </dev/null 2>err.txt
check "an empty standard input is refused, leaving nothing" \
    eval "test $? -eq 1 && grep -qx 'sgitool: standard input: is empty' err.txt && no_output_left nothing.sgi"
# The module seeks as it writes: standard output gets a complete copy,
# made in TMPDIR.
export TMPDIR=$WORK/save-tmp
mkdir -p "$TMPDIR"
for storage in rle verbatim; do
    "$SGITOOL" save --$storage p4.pam p4-$storage.sgi
    "$SGITOOL" save --$storage p4.pam - | cat >piped.sgi
    check "save --$storage IN - writes the bytes of save IN OUT through a pipe" same_bytes piped.sgi p4-$storage.sgi
done
check "save IN - leaves no temporary file" test -z "$(ls -A "$TMPDIR")"
"$SGITOOL" save p4.pam /dev/null 2>err.txt
check "save IN /dev/null takes a device without --force-name" eval "test $? -eq 0 && test ! -s err.txt"
"$SGITOOL" save p4.pam - >/dev/full 2>err.txt
check "save IN - to a full standard output is named" \
    eval "test $? -eq 1 && grep -qx 'sgitool: standard output: cannot write: No space left on device' err.txt"

# ---- plain and bit netpbm files ----
# plain_of FILE.pnm: the same picture as a plain (text) file.
decimal_rows() { od -An -v -tu1 -w"$2" "$1" | sed 's/^ *//'; }
{ printf 'P2\n# plain grey\n%d %d\n255\n' $W $H; decimal_rows <(tail_bytes c1.pgm $((W * H))) $W; } >plain.pgm
{ printf 'P3 %d %d 255\n' $W $H; decimal_rows <(tail_bytes c3.ppm $((W * H * 3))) 30; } >plain.ppm
for case in "plain.pgm c1.pgm" "plain.ppm c3.ppm"; do
    read -r plain binary <<<"$case"
    "$SGITOOL" save "$plain" plain.sgi
    "$SGITOOL" save "$binary" binary.sgi
    check "$plain saves as its binary equivalent does" same_bytes plain.sgi binary.sgi
done
# A maxval of 15 scales to 8 bits: 15 is 255, 7 is 119, 8 is 136.
printf 'P2 3 1 15\n15 7 8\n' >fifteen.pgm
"$SGITOOL" save fifteen.pgm fifteen.sgi && "$SGITOOL" load fifteen.sgi fifteen.pam
check "a plain maxval other than 255 is scaled" eval '[ "$(tail_bytes fifteen.pam 3 | od -An -tu1 | xargs)" = "255 119 136" ]'
# Bits: 1 is black. Ten pixels a row, so P4 rows take two bytes each.
printf 'P1\n10 2\n1010011100\n0 1 1 1 1 1 1 1 1 0\n' >bits.pbm
printf 'P4\n10 2\n\247\000\177\200' >bits4.pbm
want="0 255 0 255 255 0 0 0 255 255 255 0 0 0 0 0 0 0 0 255"
for f in bits.pbm bits4.pbm; do
    "$SGITOOL" save "$f" "$f.sgi" && "$SGITOOL" load "$f.sgi" "$f.pgm"
    check "$f saves as grey, 1 black and 0 white" \
        eval '[ "$(tail_bytes $f.pgm 20 | od -An -v -tu1 | xargs)" = "$want" ]'
done
printf 'P2 3 2 255\n1 2 3 4\n' >short.pgm
"$SGITOOL" save short.pgm short.sgi 2>err.txt
check "a plain file with samples missing is refused, leaving nothing" \
    eval "test $? -eq 1 && grep -q '^sgitool: short.pgm: file ends early' err.txt && no_output_left short.sgi"


# ---- an input that never ends: staged only as far as its reader can use ----
# /dev/zero has no kind; a picture followed by endless zeros is copied to its
# end (the planes, the rows the tables name, the samples, IEND) and no further.
export TMPDIR=$WORK/staging
mkdir -p "$TMPDIR"
timeout 20 "$SGITOOL" info /dev/zero >/dev/null 2>err.txt
check "info /dev/zero is refused at once" \
    eval "test $? -eq 1 && grep -qx 'sgitool: /dev/zero: not an SGI file' err.txt && test -z \"\$(ls -A \"\$TMPDIR\")\""
cat /dev/zero | timeout 20 "$SGITOOL" save - zeros.sgi 2>/dev/null
check "save of endless zeros is refused at once" eval "test $? -eq 1 && no_output_left zeros.sgi"
"$SGISAMPLE" --verbatim $W $H 4 v4.sgi
"$SGITOOL" load v4.sgi v4.pam
"$SGITOOL" load c3.sgi c3.png
for input in c3.sgi v4.sgi; do
    { cat $input; cat /dev/zero; } | timeout 20 "$SGITOOL" load - endless-$input.pam
    check "load of $input followed by endless zeros ends with its picture" \
        eval "test $? -eq 0 && same_bytes endless-$input.pam ${input%.sgi}.pam"
done
"$SGITOOL" save c3.ppm want-c3.sgi
for input in c3.ppm c3.png; do
    { cat $input; cat /dev/zero; } | timeout 20 "$SGITOOL" save - endless-$input.sgi
    check "save of $input followed by endless zeros ends with its picture" \
        eval "test $? -eq 0 && same_bytes endless-$input.sgi want-c3.sgi"
done
check "nothing is left in TMPDIR" test -z "$(ls -A "$TMPDIR")"

finish
