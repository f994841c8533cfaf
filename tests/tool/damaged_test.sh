#!/bin/bash
# Damaged SGI files given to load and to save (check_files.py, the files of
# the check tests): each file whose rows or planes are damaged is refused
# by both, exit 1 and nothing written, in one line that names the finding,
# points at check -v and says how many rows --lenient salvages; --lenient
# salvages it (every sound row as stored, the rest zero), with one line of
# warning, and load and save then agree on its pixels.
# Every file that check passes or only warns of or notes is converted by
# both without a word. On both targets.
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh" "$1"

python3 "$HERE/check_files.py"

# FILE: each refused, with what --lenient would salvage where it salvages
# anything, and salvaged with --lenient: exit 0, one line of warning, and
# load and save agree on its pixels.
salvaged="; salvaged \\(--lenient\\): [0-9]+ of [0-9]+ rows missing or damaged, from row [0-9]+ of channel [0-9]+, written as zeros"
while read -r name; do
    code=$name
    case $name in row-outside-*) code=row-outside ;; row-long-*) code=row-long ;; zero-literal-*) code=zero-literal ;; esac
    for command in load save; do
        out=out.pam
        [ $command = save ] && out=out.sgi
        rm -f $out
        "$SGITOOL" $command $name.sgi $out 2>err.txt
        status=$?
        check "$command refuses $name.sgi in one line naming ${code} and check -v, and what --lenient salvages" \
            eval "test $status -eq 1 && test \$(wc -l <err.txt) -eq 1 && grep -Eqx 'sgitool: $name.sgi: damaged, $code: .*; see sgitool check -v $name.sgi( \(--lenient salvages [0-9]+ of [0-9]+ rows\))?' err.txt && no_output_left $out"
        rm -f $out
        "$SGITOOL" $command --lenient $name.sgi $out 2>err.txt
        status=$?
        check "$command --lenient salvages $name.sgi, with a warning line" \
            eval "test $status -eq 0 && test -s $out && test \$(wc -l <err.txt) -eq 1 && grep -Eqx 'sgitool: $name.sgi: damaged, $code: .*$salvaged' err.txt"
    done
    if [ "$name" != zero-literal-wide ]; then
        # Standard output waits for the check, and gets what a file gets.
        "$SGITOOL" load --lenient $name.sgi - >stdout.pam 2>/dev/null
        "$SGITOOL" load --lenient -q $name.sgi loaded.pam 2>/dev/null
        check "load --lenient of $name.sgi to standard output gives what a file gets" same_bytes stdout.pam loaded.pam
    fi
    # At one byte a sample, which the module saves a two-byte file at.
    "$SGITOOL" load --lenient --depth 8 -q $name.sgi loaded.pam 2>/dev/null
    "$SGITOOL" save --lenient -q $name.sgi saved.sgi 2>/dev/null
    "$SGITOOL" load --depth 8 saved.sgi resaved.pam
    check "$name.sgi: saved anew with --lenient, it holds the pixels load --lenient gives" same_bytes resaved.pam loaded.pam
done <<'TABLE'
plane-cut
table-cut
row-outside
row-outside-end
row-outside-cut
packet-cut
row-short
row-long
row-long-runs
zero-literal
zero-literal-mid
zero-literal-wide
zero-run
TABLE

# A damaged file that the module refuses by a field that sgitool names is
# refused in those words; --lenient salvages it all the same, needing no
# module.
"$SGITOOL" load row-outside-huge.sgi out.pam 2>err.txt
check "load of row-outside-huge.sgi names the table entry the module refuses" \
    eval "test $? -eq 1 && grep -qx 'sgitool: row-outside-huge.sgi: the run-length table gives row 1 of channel 0 4294967295 bytes, more than a row 4 wide takes (10): the width or the table is damaged' err.txt"
"$SGITOOL" load --lenient row-outside-huge.sgi out.pam 2>err.txt
check "... and --lenient salvages its other row" \
    eval "test $? -eq 0 && grep -Eqx 'sgitool: row-outside-huge.sgi: damaged, row-outside: .*; salvaged \\(--lenient\\): 1 of 2 rows missing or damaged, from row 1 of channel 0, written as zeros' err.txt"

# Standard output cannot take back what it was given: the check comes
# first, and nothing is written.
"$SGITOOL" load row-short.sgi - >stdout.pam 2>err.txt
check "load of a damaged file to standard output writes nothing" \
    eval "test $? -eq 1 && test ! -s stdout.pam && grep -q 'damaged, row-short: ' err.txt"
"$SGITOOL" load --lenient row-short.sgi - >stdout.pam 2>err.txt
"$SGITOOL" load --lenient -q row-short.sgi file.pam 2>/dev/null
check "with --lenient, standard output gets what a file gets" same_bytes stdout.pam file.pam

# In a batch the damaged files fail and the others are converted.
"$SGITOOL" load -o batch -j 3 ok-rle.sgi row-short.sgi ok-rgb.sgi row-long.sgi 2>err.txt
check "a batch converts the sound files and names each damaged one" \
    eval "test $? -eq 1 && test -s batch/ok-rle.png -a -s batch/ok-rgb.png && test ! -e batch/row-short.png && test \$(grep -c 'damaged, row-' err.txt) -eq 2"

# Every file that check passes, warns of or notes (no terminator, rows that
# overlap or are shared, length entries past a row's end, gaps, pixels
# outside the range, two-byte samples, names) is converted without a word.
for file in ok-*.sgi two-byte-samples.sgi dimension.sgi colormap.sgi no-terminator.sgi rows-overlap*.sgi \
    pixel-range*.sgi name*.sgi rows-shared.sgi row-slack*.sgi gap.sgi trailing-bytes*.sgi; do
    "$SGITOOL" load $file out.pam 2>err.txt
    load=$?
    "$SGITOOL" save $file out.sgi 2>err2.txt
    check "$file is loaded and saved anew without a word" \
        eval "test $load -eq 0 && test $? -eq 0 && test ! -s err.txt && test ! -s err2.txt"
done

# The rule follows what readers agree on. A length entry that gives three
# bytes past a row's terminator: every reader, and the module, gives the
# row's pixels, so check finds no FAIL and load converts the file, with
# the pixels of the same file without those bytes.
"$SGITOOL" check row-slack.sgi >out.txt
check "check finds no FAIL in a row whose length entry runs past its terminator" grep -q '^OK   row-slack.sgi ' out.txt
"$SGITOOL" load row-slack.sgi slack.pam 2>err.txt
status=$?
"$SGITOOL" load ok-rle.sgi ok.pam
check "load converts it without --lenient and without a word, to the row's pixels" \
    eval "test $status -eq 0 && test ! -s err.txt && same_bytes slack.pam ok.pam"
# A literal of nothing after five samples of eight, then three more: the
# readers end the row there, the module decodes the three; check FAILs the
# file and load refuses it.
"$SGITOOL" check zero-literal-mid.sgi >out.txt
check "check FAILs a literal of nothing followed by samples" \
    grep -q '^FAIL zero-literal-mid.sgi .*: row 1 of channel 0 holds a literal packet of count 0 (0x80), where readers stop and the module reads on$' out.txt
"$SGITOOL" load zero-literal-mid.sgi mid.pam 2>err.txt
check "load refuses it, naming zero-literal and offering --lenient" \
    eval "test $? -eq 1 && grep -qx 'sgitool: zero-literal-mid.sgi: damaged, zero-literal: .*(--lenient salvages 1 of 2 rows)' err.txt && no_output_left mid.pam"
"$SGITOOL" load --lenient -q zero-literal-mid.sgi mid.pam 2>/dev/null
check "--lenient salvages it: that row zero, on which readers disagree, the other as stored" \
    eval "test \"\$(tail -c 16 mid.pam | od -An -v -tx1 | tr -d ' \n')\" = 00000000000000000707070707070707"

# ---- salvage: files cut at 30 %, 70 % and one byte short ----
# Each channel of each row of what --lenient writes is the file's own or
# zero, rows of the channels the cut left are there, and one line says how
# many rows are missing (every row exact where it is whole: sgi_salvage_test).
cat >salvage.py <<'PY'
import sys
def pam(name):
    data = open(name, "rb").read()
    head, pixels = data.split(b"ENDHDR\n", 1)
    fields = dict(l.split(" ", 1) for l in head.decode().split("\n")[1:] if " " in l)
    return int(fields["WIDTH"]), int(fields["HEIGHT"]), int(fields["DEPTH"]), pixels
w, h, d, whole = pam(sys.argv[1])
_, _, _, got = pam(sys.argv[2])
kept = 0
for y in range(h):
    row = slice(y * w * d, (y + 1) * w * d)
    a, b = whole[row], got[row]
    for c in range(d):
        mine, theirs = b[c::d], a[c::d]
        if mine != theirs and any(mine):
            sys.exit("row %d from the top, channel %d: neither the file's nor zero" % (y, c))
        kept += mine == theirs and any(theirs)
if kept == 0 and sys.argv[3] == "some":
    sys.exit("no row of a channel salvaged")
PY
"$SGISAMPLE" --rle 64 48 4 whole-rle.sgi
"$SGISAMPLE" --verbatim 64 48 4 whole-verbatim.sgi
for kind in rle verbatim; do
    "$SGITOOL" load whole-$kind.sgi whole-$kind.pam
    size=$(wc -c <whole-$kind.sgi)
    for cut in $((size * 3 / 10)) $((size * 7 / 10)) $((size - 1)); do
        head -c $cut whole-$kind.sgi >cut-$kind.sgi
        rm -f cut.pam
        "$SGITOOL" load --lenient cut-$kind.sgi cut.pam 2>err.txt
        status=$?
        check "$kind cut at $cut of $size bytes: salvaged, each row's channels its own or zero" \
            eval "test $status -eq 0 && python3 salvage.py whole-$kind.pam cut.pam some"
        check "... one line says how many rows are missing" \
            eval "test \$(wc -l <err.txt) -eq 1 && grep -Eq 'salvaged \\(--lenient\\): [0-9]+ of 48 rows missing or damaged' err.txt"
    done
done

finish
