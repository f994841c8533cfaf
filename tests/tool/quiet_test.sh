#!/bin/bash
# -q on both targets: a batch of load -o or save -o in which every file is
# converted prints nothing on stderr (no notes, no progress line, no
# summary); a failure is still named, and the summary then ends the run,
# for a file that fails as for inputs that would write one output.
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh" "$1"

mkdir -p in pams
"$SGISAMPLE" --rle 23 11 4 in/a.sgi
"$SGISAMPLE" --verbatim 17 9 3 in/b.sgi
"$SGISAMPLE" --pam 13 7 4 pams/a.pam
"$SGISAMPLE" --pam 19 5 3 pams/b.pam
cp pams/a.pam pams/named.png # a name that disagrees with the content: a note

# COMMAND|the files -q converts (every one works; RGBA to PPM and an RGBA
# picture to 24 bits would each be noted).
while IFS='|' read -r command files; do
    out=out-$(echo "$command" | tr -c 'a-z0-9\n' '-')
    # shellcheck disable=SC2086
    "$SGITOOL" $command -o "$out" $files 2>err.txt
    status=$?
    check "$command -o DIR: every file converted, nothing on stderr" \
        eval "test $status -eq 0 && test ! -s err.txt && test \$(find '$out' -type f | wc -l) -eq \$(echo $files | wc -w)"
    # shellcheck disable=SC2086
    "$SGITOOL" $command -o "$out-j1" -j 1 $files 2>err.txt
    check "$command -o DIR -j 1: nothing on stderr either" eval "test $? -eq 0 && test ! -s err.txt"
done <<'CASES'
load -q|in/a.sgi in/b.sgi
load -q --to ppm|in/a.sgi in/b.sgi
load --quiet --to pam|in/a.sgi in/b.sgi
save -q|pams/a.pam pams/b.pam
save -q --bits 24|pams/a.pam pams/b.pam pams/named.png
save --quiet --verbatim|pams/a.pam pams/b.pam
CASES

# Without -q the same batch ends with its summary.
"$SGITOOL" load -o loud in/a.sgi in/b.sgi 2>err.txt
check "without -q the summary ends the batch" \
    eval "test $? -eq 0 && test \$(wc -l <err.txt) -eq 1 && grep -q '^sgitool: 2 files converted, 0 failed, ' err.txt"

# A failure: its line, then the summary.
"$SGITOOL" load -q -o failed in/a.sgi missing.sgi in/b.sgi 2>err.txt
status=$?
printf '%s\n' 'sgitool: missing.sgi: cannot open: No such file or directory' >want.txt
check "load -q: a file that fails is named, and the summary follows (exit 1)" \
    eval "test $status -eq 1 && head -1 err.txt | cmp -s - want.txt && test \$(wc -l <err.txt) -eq 2 && grep -q '^sgitool: 2 files converted, 1 failed, ' err.txt"
"$SGITOOL" save -q -o failed-save pams/a.pam missing.pam 2>err.txt
status=$?
check "save -q: a file that fails is named, and the summary follows (exit 1)" \
    eval "test $status -eq 1 && grep -qx 'sgitool: missing.pam: cannot open: No such file or directory' err.txt && test \$(wc -l <err.txt) -eq 2 && grep -q '^sgitool: 1 file converted, 1 failed, ' err.txt"
# Inputs that would write one output: the clash, the way through, the
# summary.
cp in/a.sgi in/a.rgb
"$SGITOOL" load -q -o clash in/a.sgi in/a.rgb in/b.sgi 2>err.txt
status=$?
printf '%s\n' 'sgitool: in/a.sgi and in/a.rgb would both be written to clash/in/a.png' \
    'sgitool: --keep-ext writes clash/in/a.sgi.png and clash/in/a.rgb.png' >want.txt
check "load -q: inputs that would write one output are named, then the summary" \
    eval "test $status -eq 1 && head -2 err.txt | cmp -s - want.txt && test \$(wc -l <err.txt) -eq 3 && grep -q '^sgitool: 1 file converted, 2 failed, ' err.txt"
# A warning is no failure: it is named, and no summary follows.
(mkdir damaged && cd damaged && python3 "$HERE/check_files.py")
for command in load save; do
    "$SGITOOL" $command -q --lenient -o lenient-$command damaged/row-short.sgi 2>err.txt
    check "$command -q --lenient -o DIR: the damaged file's warning is named, without a summary" \
        eval "test $? -eq 0 && test \$(wc -l <err.txt) -eq 1 && grep -q '^sgitool: damaged/row-short.sgi: damaged, row-short: .*written as zeros\$' err.txt"
done

# On a terminal: no progress line with -q, and nothing else.
if command -v script >/dev/null && [ -z "${SGI_EMULATOR:-}" ]; then
    mkdir -p many
    "$SGISAMPLE" --rle 300 300 4 many/l1.sgi
    for i in $(seq 2 40); do cp many/l1.sgi many/l$i.sgi; done
    script -qec "'$SGITOOL' load -q -j 2 -o tty many/*.sgi" /dev/null >tty.txt
    check "load -q on a terminal draws no progress line and prints nothing" \
        eval "test $? -eq 0 && test ! -s tty.txt && test \$(find tty -type f | wc -l) -eq 40"
else
    skip "-q on a terminal (no script, or programs run under an emulator)"
fi

finish
