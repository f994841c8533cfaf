#!/bin/bash
# sgitool check: a crafted file for every finding (check_files.py) gives
# exactly its findings, severities and verdict; files the module writes, or
# sgisample writes, of every storage kind and depth give no FAIL; the lines,
# -v, the summary, --json (names with any bytes), --strict and the exit
# status; -r and -j; bad input (empty, a folder, a FIFO without a writer,
# tables of 16 GiB, rows inside each other, a file that cannot be read)
# gives a verdict line and never a hang; help, docs/sgitool.md and docs/check.md
# list every code with its severity; and the peak memory of a 4096 x 4096
# RGBA run-length check.
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
. "$HERE/lib.sh" "$1"

# json_codes: from --json lines on stdin, "NAME VERDICT CODE,CODE..." a
# file ("-" for none), each code checked against its severity in codes.txt
# ("CODE SEVERITY" lines); a line "BAD ..." for a code of another severity.
cat >json_codes.py <<'PY'
import json, sys
severity = dict(line.split("\t")[:2] for line in open("codes.txt"))
for line in sys.stdin:
    o = json.loads(line)
    codes = []
    for f in o["findings"]:
        if severity.get(f["code"]) != f["severity"]:
            print("BAD", o["name"], f["code"], f["severity"])
        codes.append(f["code"])
    print(o["name"], o["verdict"], ",".join(codes) or "-")
PY

# The findings the help lists, as "CODE<tab>SEVERITY<tab>SENTENCE" (each
# sentence's lines joined).
"$SGITOOL" check --help >help.txt
python3 - >codes.txt <<'PY'
import re
lines = open("help.txt").read().split("\n")
rows = []
for line in lines[lines.index("Findings (code, severity, what it means):") + 1:]:
    m = re.match(r"  (\S+) +(fail|warn|note)  (.*)", line)
    if m:
        rows.append(list(m.groups()))
    elif line.strip():
        rows[-1][2] += " " + line.strip()
for row in rows:
    print("\t".join(row))
PY
check "the help lists the findings' codes" test "$(wc -l <codes.txt)" -ge 25

# ---- a crafted file for every finding ----
mkdir crafted
(cd crafted && python3 "$HERE/check_files.py")
cat >want.txt <<'TABLE'
ok-rle.sgi OK -
ok-verbatim.sgi OK -
ok-rgb.sgi OK -
not-sgi.sgi FAIL not-sgi
header-cut.sgi FAIL header-cut
bad-storage.sgi FAIL bad-storage
bad-bpc.sgi FAIL bad-bpc
bad-dimension.sgi FAIL bad-dimension
bad-colormap.sgi FAIL bad-colormap
zero-size.sgi FAIL zero-size
zero-size-height.sgi FAIL zero-size
zero-size-rle.sgi FAIL zero-size
plane-cut.sgi FAIL plane-cut
table-cut.sgi FAIL table-cut
table-cut-huge.sgi FAIL table-cut,channels
row-outside.sgi FAIL row-outside,row-short
row-outside-end.sgi FAIL row-outside
row-outside-cut.sgi FAIL row-outside
row-outside-huge.sgi FAIL row-outside
packet-cut.sgi FAIL packet-cut
row-short.sgi FAIL row-short
row-long.sgi FAIL row-long
row-long-runs.sgi FAIL row-long
module.sgi FAIL module,row-slack
too-large.sgi WARN too-large
channels.sgi OK channels
two-byte-samples.sgi OK two-byte-samples
dimension.sgi WARN dimension
colormap.sgi WARN colormap
no-terminator.sgi WARN no-terminator
zero-literal.sgi FAIL zero-literal
zero-literal-mid.sgi FAIL zero-literal
zero-literal-wide.sgi FAIL zero-literal,two-byte-samples
zero-run.sgi FAIL zero-run
rows-overlap.sgi WARN rows-overlap
rows-overlap-start.sgi WARN rows-overlap,row-slack
pixel-range.sgi WARN pixel-range
pixel-range-verbatim.sgi WARN pixel-range
name.sgi OK name
name-unended.sgi OK name
rows-shared.sgi OK rows-shared
row-slack.sgi OK row-slack
row-slack-cut.sgi OK row-slack
row-slack-zeros.sgi OK row-slack
row-slack-filled.sgi OK row-slack
gap.sgi OK gap
trailing-bytes.sgi OK trailing-bytes
trailing-bytes-verbatim.sgi OK trailing-bytes
unreadable.d FAIL unreadable
TABLE
names=$(awk '{ print $1 }' want.txt)
# shellcheck disable=SC2086
(cd crafted && "$SGITOOL" check --json $names) >crafted.json
status=$?
python3 json_codes.py <crafted.json >got.txt
while read -r name verdict codes; do
    got=$(awk -v n="$name" '$1 == n { print $2, $3 }' got.txt)
    check "$name: $verdict with exactly $codes" test "$got" = "$verdict $codes"
done <want.txt
check "every finding has the severity the help gives it" eval '! grep -q "^BAD" got.txt'
check "a run with a FAIL exits 1" test "$status" -eq 1
for code in $(cut -f1 codes.txt); do
    check "a crafted file has the finding $code" grep -q "[ ,]$code\(,\|\$\)" want.txt
done

# ---- the lines ----
cd crafted
"$SGITOOL" check ok-rle.sgi no-terminator.sgi row-outside.sgi bad-bpc.sgi >../out.txt
status=$?
cd ..
cat >want.txt <<'TEXT'
OK   ok-rle.sgi  4 x 2, 1 channel, run-length, 1 byte a sample, 102.7 % of raw
WARN no-terminator.sgi  4 x 2, 1 channel, run-length, 1 byte a sample, 102.5 % of raw: 1 of 2 rows without a terminating zero (some readers refuse them)
FAIL row-outside.sgi  4 x 2, 1 channel, run-length, 1 byte a sample, 102.1 % of raw: row 0 of channel 0 starts at 10, inside the header; 1 more finding
FAIL bad-bpc.sgi  3 bytes a sample (the format has 1 or 2)
4 files: 1 OK, 1 WARN, 2 FAIL
TEXT
check "a line a file, the first finding and how many more, then the summary" same_bytes out.txt want.txt
check "... and exit status 1" test "$status" -eq 1

(cd crafted && "$SGITOOL" check -v row-outside.sgi pixel-range-verbatim.sgi) >out.txt
cat >want.txt <<'TEXT'
FAIL row-outside.sgi  4 x 2, 1 channel, run-length, 1 byte a sample, 102.1 % of raw: row 0 of channel 0 starts at 10, inside the header; 1 more finding
  fail row-outside: row 0 of channel 0 starts at 10, inside the header [row 0 of channel 0 at 0xa]
  fail row-short: row 0 of channel 0 decodes to 0 of 4 samples [row 0 of channel 0 at 0xa]
  module: loads the file, 2 rows
  read by: the module
WARN pixel-range-verbatim.sgi  4 x 2, 1 channel, verbatim, 1 byte a sample: 8 samples outside the header's range 0 to 100, the first in row 0 of channel 0
  warn pixel-range: 8 samples outside the header's range 0 to 100, the first in row 0 of channel 0
      row 0 of channel 0 at 0x200: holds 4 samples outside the range, the first 200 at x 0
      row 1 of channel 0 at 0x204: holds 4 samples outside the range, the first 200 at x 0
  module: loads the file, 2 rows
  read by: the module
2 files: 0 OK, 1 WARN, 1 FAIL
TEXT
check "-v: each finding with its place, then the module's verdict and the reader load takes" same_bytes out.txt want.txt

# A picture of no pixels has no share of raw; the bytes of a row cut by the
# end of the file are that row's, not trailing bytes.
(cd crafted && "$SGITOOL" check -v zero-size-rle.sgi zero-size-height.sgi row-outside-cut.sgi) >out.txt
cat >want.txt <<'TEXT'
FAIL zero-size-rle.sgi  0 x 2, 1 channel, run-length, 1 byte a sample: a picture of 0 x 2 has no pixels
  fail zero-size: a picture of 0 x 2 has no pixels [at 0x6]
  module: loads the file, 2 rows
  read by: the module
FAIL zero-size-height.sgi  4 x 0, 1 channel, run-length, 1 byte a sample: a picture of 4 x 0 has no pixels
  fail zero-size: a picture of 4 x 0 has no pixels [at 0x8]
  module: loads the file, 0 rows
  read by: the module
FAIL row-outside-cut.sgi  4 x 2, 1 channel, run-length, 1 byte a sample, 102.5 % of raw: row 1 of channel 0 ends at 536, past the end of the file (533 bytes)
  fail row-outside: row 1 of channel 0 ends at 536, past the end of the file (533 bytes) [row 1 of channel 0 at 0x213]
  module: refuses the file: file ends early (STATUS_READ_FAILED -7)
  read by: the module
3 files: 0 OK, 0 WARN, 3 FAIL
TEXT
check "-v: no share of raw for an empty picture, no trailing bytes in a cut row" same_bytes out.txt want.txt

# A finding found many times: its first five places and how many more.
"$SGISAMPLE" --rle --no-terminator 6 3 4 open.sgi
"$SGITOOL" check -v open.sgi >out.txt
status=$?
check "-v: a finding of 12 rows lists the first five and '7 more rows'" \
    eval 'test $status -eq 0 && grep -q "^  warn no-terminator: 12 of 12 rows without a terminating zero" out.txt &&
          test $(grep -c "^      row .* at 0x.*: ends without a zero packet" out.txt) -eq 5 &&
          grep -qx "      and 7 more rows" out.txt'

# ---- exit status ----
(cd crafted && "$SGITOOL" check ok-rle.sgi name.sgi no-terminator.sgi >/dev/null)
check "OK, notes and WARN exit 0" test $? -eq 0
(cd crafted && "$SGITOOL" check --strict ok-rle.sgi no-terminator.sgi >/dev/null)
check "--strict: a WARN exits 1" test $? -eq 1
(cd crafted && "$SGITOOL" check --strict ok-rle.sgi name.sgi >/dev/null)
check "--strict: notes alone exit 0" test $? -eq 0
for args in "check" "check --frobnicate x.sgi" "check -j 0 x.sgi" "check -j"; do
    # shellcheck disable=SC2086
    "$SGITOOL" $args >/dev/null 2>err.txt
    status=$?
    check "'sgitool $args' is a usage error (exit 2, with the usage)" \
        eval "test $status -eq 2 && grep -q '^usage: sgitool check' err.txt"
done
"$SGITOOL" help check >help2.txt
check "'help check' and 'check --help' agree" same_bytes help.txt help2.txt
check "the tool's usage names check" eval '"$SGITOOL" --help | grep -q "^  check "'

# ---- files the module (save --exact), save or sgisample writes: never a FAIL ----
mkdir clean
for storage in verbatim rle; do
    for channels in 1 3 4; do
        for bytes in 1 2; do
            "$SGISAMPLE" --$storage --bytes $bytes 37 11 $channels clean/sample-$storage-$channels-$bytes.sgi
        done
        "$SGISAMPLE" --pam 37 11 $channels clean/in$channels.pam
        for bits in 8 24 32; do
            "$SGITOOL" save --exact --$storage --bits $bits clean/in$channels.pam clean/module-$storage-$channels-$bits.sgi
            "$SGITOOL" save --$storage --bits $bits clean/in$channels.pam clean/saved-$storage-$channels-$bits.sgi
        done
    done
    "$SGISAMPLE" --$storage --no-terminator 37 11 3 clean/open-$storage.sgi
    # One pixel wide, one row: the edges of the packet walk.
    "$SGISAMPLE" --pam 1 1 4 clean/dot.pam
    "$SGITOOL" save --$storage clean/dot.pam clean/dot-$storage.sgi
done
rm clean/*.pam
"$SGITOOL" check --json clean/*.sgi >clean.json
status=$?
python3 json_codes.py <clean.json >got.txt
check "files the module and sgisample write give no FAIL" eval "test $status -eq 0 && ! grep -q ' FAIL ' got.txt"
check "sgisample's files with terminating zeros and one byte a sample are OK, without a finding" \
    eval "test \$(grep -E '^clean/sample-.*-1.sgi ' got.txt | grep -cv ' OK -\$') -eq 0"
check "the module's run-length files WARN only of their unterminated rows" \
    eval "test \$(grep -E '^clean/module-rle-' got.txt | grep -cv ' WARN no-terminator\$') -eq 0"
check "sgitool save's files of both kinds, its run-length rows terminated, are OK, noting only rows stored once" \
    eval "test \$(grep -E '^clean/saved-' got.txt | grep -Ecv ' OK (-|rows-shared)\$') -eq 0"
check "the module's verbatim files are OK, without a finding" \
    eval "test \$(grep -E '^clean/module-verbatim-' got.txt | grep -cv ' OK -\$') -eq 0"
check "two bytes a sample are OK, noted and nothing else" \
    eval "test \$(grep -E '^clean/sample-.*-2.sgi ' got.txt | grep -cv ' OK two-byte-samples\$') -eq 0"

# ---- JSON: one object a line, names with any bytes ----
odd=$'we"ird\\na\tme\n\xe9\xc3\xa9.sgi'
cp crafted/ok-rle.sgi "$odd"
"$SGITOOL" check --json "$odd" crafted/row-short.sgi >odd.json
cat >json_name.py <<'PY'
import json, sys
text = open(sys.argv[1], "rb").read()
lines = text.split(b"\n")
objects = [json.loads(line) for line in lines if line]
# The invalid byte E9 comes as \u00e9, the valid C3 A9 as it stands.
want = 'we"ird\\na\tme\n\u00e9\u00e9.sgi'
print(len(lines) - 1 == 2 and objects[0]["name"] == want and b"\\u00e9\xc3\xa9" in text
      and objects[1]["findings"][0]["places"][0]["offset"] == 531)
PY
check "--json: a JSON object a line, a name's bytes all there (invalid UTF-8 as \\u00XX)" \
    eval 'test "$(python3 json_name.py odd.json)" = True'
"$SGITOOL" check "$odd" >out.txt
check "in a line, a name's control characters are shown as ?" \
    grep -qF "OK   we\"ird\\na?me?"$'\xe9\xc3\xa9'".sgi  4 x 2" out.txt
rm -f "$odd"

# ---- bad input: a verdict line, never a crash or a hang ----
: >empty.sgi
mkfifo fifo.sgi
mkdir folder.sgi
"$SGISAMPLE" --rle 4 4 3 private.sgi
chmod 000 private.sgi
timeout 20 "$SGITOOL" check empty.sgi fifo.sgi folder.sgi crafted/table-cut-huge.sgi crafted/rows-overlap.sgi \
    private.sgi >out.txt 2>err.txt
status=$?
check "bad input: a verdict each, exit 1, nothing on stderr" \
    eval "test $status -eq 1 && test \$(wc -l <out.txt) -eq 7 && ! test -s err.txt"
check "an empty file: header-cut" grep -qx "FAIL empty.sgi  is empty" out.txt
check "a FIFO without a writer is empty, and does not wait" grep -qx "FAIL fifo.sgi  is empty" out.txt
check "a folder without -r" grep -qx "FAIL folder.sgi  is a directory" out.txt
if [ "$(id -u)" -ne 0 ]; then
    check "a file that cannot be read: the system's reason" \
        grep -qx "FAIL private.sgi  cannot open: Permission denied" out.txt
else
    skip "a file that cannot be read (root reads every file)"
fi
chmod 644 private.sgi
printf '\x01\xda' | timeout 20 "$SGITOOL" check - >out.txt
check "standard input is checked as such" grep -q "^FAIL standard input  ends within its 512-byte header" out.txt
timeout 20 "$SGITOOL" check /dev/zero >out.txt
check "a device that never ends: the first bytes decide" grep -qx "FAIL /dev/zero  not an SGI file" out.txt

# ---- -r: SGI files by their first bytes, in name order, links to folders not followed ----
mkdir -p tree/b tree/a/deep
cp crafted/ok-rle.sgi tree/a/deep/x.png
cp crafted/row-short.sgi tree/b/picture.rgb
cp crafted/ok-verbatim.sgi tree/z.sgi
cp crafted/not-sgi.sgi tree/a/not-an-sgi.sgi
echo text >tree/notes.txt
mkfifo tree/pipe.sgi
ln -s .. tree/b/loop
timeout 30 "$SGITOOL" check -r tree crafted/ok-rle.sgi >out.txt
status=$?
cat >want.txt <<'TEXT'
OK   tree/a/deep/x.png  4 x 2, 1 channel, run-length, 1 byte a sample, 102.7 % of raw
FAIL tree/b/picture.rgb  4 x 2, 1 channel, run-length, 1 byte a sample, 102.7 % of raw: row 1 of channel 0 decodes to 3 of 4 samples
OK   tree/z.sgi  4 x 2, 1 channel, verbatim, 1 byte a sample
OK   crafted/ok-rle.sgi  4 x 2, 1 channel, run-length, 1 byte a sample, 102.7 % of raw
4 files: 3 OK, 0 WARN, 1 FAIL; skipped 2 not SGI, 1 link to a folder, 1 FIFO, device or dangling link
TEXT
check "-r: the SGI files under a folder by their first bytes, in name order, no link or FIFO followed, each skip counted" \
    eval "same_bytes out.txt want.txt && test $status -eq 1"
rm tree/pipe.sgi

# ---- -j: the lines in the order of the arguments ----
mkdir many
for i in $(seq 1 40); do
    case $((i % 4)) in
    0) "$SGISAMPLE" --rle $((i * 7)) $((i + 3)) 4 many/$i.sgi ;;
    1) cp crafted/row-long.sgi many/$i.sgi ;;
    2) "$SGISAMPLE" --verbatim $((i * 5)) 9 3 many/$i.sgi ;;
    3) cp crafted/zero-run.sgi many/$i.sgi ;;
    esac
done
files=$(for i in $(seq 40 -1 1); do echo many/$i.sgi; done)
# shellcheck disable=SC2086
"$SGITOOL" check -v -j 1 $files >one.txt
# shellcheck disable=SC2086
"$SGITOOL" check -v -j 8 $files >eight.txt
check "-j 8 prints what -j 1 prints, in the order of the arguments" same_bytes one.txt eight.txt
check "... the first line is the first argument's" eval 'head -1 one.txt | grep -q "^OK   many/40.sgi "'

# ---- the documents list every code with its severity and sentence ----
while IFS=$'\t' read -r code severity sentence; do
    check "docs/sgitool.md lists $code as the help does" grep -qxF "| \`$code\` | $severity | $sentence |" "$ROOT/docs/sgitool.md"
    check "docs/check.md explains $code ($severity)" grep -qxF "## \`$code\` ($severity)" "$ROOT/docs/check.md"
done <codes.txt

# ---- memory: the tables and a window, never the file ----
# The peak above that of a 16 x 16 file's check: what the program, its
# libraries and (in the sanitizer build) the sanitizer take is not the
# file's.
if [ -x /usr/bin/time ]; then
    "$SGISAMPLE" --rle 16 16 4 small.sgi
    "$SGISAMPLE" --rle 4096 4096 4 large.sgi
    /usr/bin/time -f %M -o rss.txt "$SGITOOL" check small.sgi >/dev/null
    base=$(tail -1 rss.txt)
    /usr/bin/time -f %M -o rss.txt "$SGITOOL" check large.sgi >out.txt
    status=$?
    rss=$(tail -1 rss.txt)
    echo "    4096 x 4096 x 4 run-length check: peak RSS $rss KiB ($base KiB for 16 x 16)"
    check "the 4096 x 4096 RGBA run-length file is OK" eval "test $status -eq 0 && grep -q '^OK   large.sgi' out.txt"
    check "its check holds less than 16 MiB more than a 16 x 16 one's" test $((rss - base)) -lt 16384
    rm -f small.sgi large.sgi
else
    skip "peak memory (no /usr/bin/time)"
fi

finish
