#!/bin/bash
# sgitool info and the command line: the exact lines for good files, the
# failure lines and exit status for bad ones, help.
. "$(dirname "$0")/lib.sh" "$1"

"$SGISAMPLE" --verbatim 5 3 3 five.sgi
"$SGISAMPLE" --rle 7 2 4 seven.sgi
"$SGISAMPLE" --rle 3 4 1 grey.sgi
"$SGISAMPLE" --verbatim 4 4 2 two.sgi
head -c 600 /dev/zero >x.png
head -c 100 five.sgi >short.sgi

# ---- good files: every line, a blank line between files ----
"$SGITOOL" info five.sgi seven.sgi grey.sgi two.sgi >out.txt 2>err.txt
status=$?
cat >want.txt <<'TEXT'
file: five.sgi
format: 142
width: 5
height: 3
bits per pixel: 24
size: 48
compression: None
view perspective: 2
color order: 0
read by sgitool from the header:
bytes per sample: 1
channels: 3
read by: the module

file: seven.sgi
format: 143
width: 7
height: 2
bits per pixel: 32
size: 56
compression: Run Length
view perspective: 2
color order: 0
read by sgitool from the header:
bytes per sample: 1
channels: 4
rows ending with a terminating zero: 8 of 8
read by: the module

file: grey.sgi
format: 143
width: 3
height: 4
bits per pixel: 8
size: 16
compression: Run Length
view perspective: 2
color order: 0
read by sgitool from the header:
bytes per sample: 1
channels: 1
rows ending with a terminating zero: 4 of 4
read by: the module

file: two.sgi
format: 142
width: 4
height: 4
bits per pixel: 16
size: 32
compression: None
view perspective: 2
color order: 0
read by sgitool from the header:
bytes per sample: 1
channels: 2
read by: sgitool's own reader (2 channels)
TEXT
check "info prints the probe's fields of each file, then the header's own facts" same_bytes out.txt want.txt
check "info of good files exits 0 and says nothing on stderr" test "$status" -eq 0 -a ! -s err.txt

# ---- terminating zeros: a row whose last packet is of count 0 ----
# Width 4, three rows: 04 07 00 00 ends with a zero run, 80 04 07 00 holds a
# literal of nothing before its end, 04 07 has no zero at all.
python3 - <<'PY'
import struct
rows = [b"\x04\x07\x00\x00", b"\x80\x04\x07\x00", b"\x04\x07"]
header = bytearray(512)
struct.pack_into(">HBBHHHHII", header, 0, 474, 1, 1, 2, 4, 3, 1, 0, 255)
at, starts, lengths = 512 + 8 * len(rows), b"", b""
for row in rows:
    starts += struct.pack(">I", at)
    lengths += struct.pack(">I", len(row))
    at += len(row)
open("zeros.sgi", "wb").write(bytes(header) + starts + lengths + b"".join(rows))
PY
"$SGITOOL" info zeros.sgi >out.txt
check "info counts the rows whose last packet is of count 0" grep -qx "rows ending with a terminating zero: 2 of 3" out.txt

# ---- failures: named on stderr, the other files still probed, exit 1 ----
"$SGITOOL" info x.png five.sgi missing.sgi short.sgi >out.txt 2>err.txt
status=$?
cat >want.txt <<'TEXT'
sgitool: x.png: not an SGI file
sgitool: missing.sgi: cannot open: No such file or directory
sgitool: short.sgi: ends within its 512-byte header (100 bytes)
TEXT
check "each failing file gets its line on stderr" same_bytes err.txt want.txt
check "a failure exits 1" test "$status" -eq 1
"$SGITOOL" info five.sgi >alone.txt
check "the good file among them is still described, alone" same_bytes out.txt alone.txt

# ---- help and a wrong command line ----
"$SGITOOL" --help >help.txt 2>&1
status=$?
check "--help exits 0 and names every command" \
    eval 'test $status -eq 0 && grep -q "info FILE" help.txt && grep -q "load FILE OUT" help.txt && grep -q "save IN OUT" help.txt'
for command in info load save; do
    "$SGITOOL" help "$command" >help.txt 2>&1
    status=$?
    check "help $command describes it" eval "test $status -eq 0 && grep -q '^usage: sgitool $command' help.txt"
done
for args in "" "frobnicate" "help frobnicate" "info" "load only-one.sgi" "save a.pam" "save a.pam b.sgi --bits 16" \
    "save a.pam b.sgi --fast" "load five.sgi five.xyz"; do
    # shellcheck disable=SC2086
    "$SGITOOL" $args >/dev/null 2>err.txt
    status=$?
    check "'sgitool $args' is a usage error (exit 2, says why)" eval "test $status -eq 2 && grep -q '^sgitool: ' err.txt"
done

finish
