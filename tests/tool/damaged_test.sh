#!/bin/bash
# Damaged SGI files given to load and to save (check_files.py, the files of
# the check tests): each file whose rows or planes are damaged is refused
# by both, exit 1 and nothing written, in one line that names the finding
# and points at check -v; where the module loads the file the line offers
# --lenient, which converts it as the module loads it, with one line of
# warning, and load and save then agree on its pixels. A file cut short,
# which the module cannot read, is refused without the offer, and
# --lenient fails with the module's own reason, without a warning.
# Every file that check passes or only warns of or notes is converted by
# both without a word. On both targets.
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh" "$1"

python3 "$HERE/check_files.py"

# FILE|what --lenient gives: "converted", or the module's refusal as
# sgitool names it.
while IFS='|' read -r name lenient; do
    code=$name
    case $name in row-outside-*) code=row-outside ;; row-long-*) code=row-long ;; zero-literal-*) code=zero-literal ;; esac
    offer=" (--lenient converts it anyway)"
    [ "$lenient" = converted ] || offer=
    for command in load save; do
        out=out.pam
        [ $command = save ] && out=out.sgi
        rm -f $out
        "$SGITOOL" $command $name.sgi $out 2>err.txt
        status=$?
        check "$command refuses $name.sgi in one line naming ${code} and check -v${offer:+, offering --lenient}" \
            eval "test $status -eq 1 && test \$(wc -l <err.txt) -eq 1 && grep -qx 'sgitool: $name.sgi: damaged, $code: .*; see sgitool check -v $name.sgi$offer' err.txt && no_output_left $out"
        rm -f $out
        "$SGITOOL" $command --lenient $name.sgi $out 2>err.txt
        status=$?
        if [ "$lenient" = converted ]; then
            check "$command --lenient converts $name.sgi, with a warning line" \
                eval "test $status -eq 0 && test -s $out && test \$(wc -l <err.txt) -eq 1 && grep -qx 'sgitool: $name.sgi: damaged, $code: .*; converted as the module loads it (--lenient)' err.txt"
        else
            check "$command --lenient of $name.sgi fails as the module does: $lenient" \
                eval "test $status -eq 1 && test \$(wc -l <err.txt) -eq 1 && grep -qxF 'sgitool: $name.sgi: $lenient' err.txt && no_output_left $out"
        fi
    done
    if [ "$lenient" != converted ]; then
        # Standard output waits for the check: nothing is written, and no
        # warning says that the file was converted.
        "$SGITOOL" load --lenient $name.sgi - >stdout.pam 2>err.txt
        check "load --lenient of $name.sgi to standard output fails as the module does, without a warning" \
            eval "test $? -eq 1 && test ! -s stdout.pam && test \$(wc -l <err.txt) -eq 1 && grep -qxF 'sgitool: $name.sgi: $lenient' err.txt"
    else
        "$SGITOOL" load --lenient -q $name.sgi loaded.pam 2>/dev/null
        "$SGITOOL" save --lenient -q $name.sgi saved.sgi 2>/dev/null
        "$SGITOOL" load saved.sgi resaved.pam
        check "$name.sgi: saved anew with --lenient, it holds the pixels load --lenient gives" same_bytes resaved.pam loaded.pam
    fi
done <<'TABLE'
plane-cut|file ends early (STATUS_READ_FAILED -7)
table-cut|file ends early (STATUS_READ_FAILED -7)
row-outside|converted
row-outside-end|file ends early (STATUS_READ_FAILED -7)
row-outside-cut|file ends early (STATUS_READ_FAILED -7)
packet-cut|converted
row-short|converted
row-long|converted
row-long-runs|converted
zero-literal|converted
zero-literal-mid|converted
zero-literal-wide|converted
zero-run|converted
TABLE

# A damaged file that the module refuses by a field that sgitool names is
# refused in those words, with or without --lenient.
for lenient in "" --lenient; do
    "$SGITOOL" load $lenient row-outside-huge.sgi out.pam 2>err.txt
    check "load $lenient of row-outside-huge.sgi names the table entry the module refuses" \
        eval "test $? -eq 1 && grep -qx 'sgitool: row-outside-huge.sgi: the run-length table gives row 1 of channel 0 4294967295 bytes, more than a row 4 wide takes (10): the width or the table is damaged' err.txt"
done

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
    eval "test $? -eq 1 && grep -qx 'sgitool: zero-literal-mid.sgi: damaged, zero-literal: .*(--lenient converts it anyway)' err.txt && no_output_left mid.pam"
"$SGITOOL" load --lenient -q zero-literal-mid.sgi mid.pam 2>/dev/null
check "--lenient converts it as the module loads it: the three samples after the literal of nothing" \
    eval "test \"\$(tail -c 16 mid.pam | od -An -v -tx1 | tr -d ' \n')\" = 0a141e28323c46500707070707070707"

finish
