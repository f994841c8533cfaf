#!/bin/bash
# What sgitool save writes by default: the module's file with a terminating
# zero after every run-length row, and rows with the same bytes stored once.
# At every depth (8, 24 and 32 bits, from pictures of 1, 3 and 4 channels)
# each entry names the module's row (save --exact) and one zero byte, no
# row is stored twice, and the pixels are the same; verbatim files are the module's byte for byte;
# standard output gets the same bytes as a file; no temporary file is left.
# On both targets.
. "$(dirname "$0")/lib.sh" "$1"

# rows.py EXACT DEFAULT: each entry of DEFAULT names EXACT's row with a zero
# byte after it; rows with the same bytes are stored once, one after the
# other past the tables, up to the file's end; "" or what differs.
cat >rows.py <<'PY'
import struct, sys
exact, saved = (open(name, "rb").read() for name in sys.argv[1:3])
def tables(b):
    h, z = struct.unpack_from(">HH", b, 8)
    n = h * z
    return list(struct.unpack_from(">%dI" % n, b, 512)), list(struct.unpack_from(">%dI" % n, b, 512 + 4 * n))
if exact[:512] != saved[:512]:
    sys.exit("the headers differ")
(es, el), (ss, sl) = tables(exact), tables(saved)
stored = {}
for i in range(len(es)):
    row = exact[es[i]:es[i] + el[i]] + b"\0"
    if saved[ss[i]:ss[i] + sl[i]] != row:
        sys.exit("entry %d: %d+%d is not the module's row and a zero" % (i, ss[i], sl[i]))
    stored[(ss[i], sl[i])] = row
if len(set(stored.values())) != len(stored):
    sys.exit("a row is stored twice")
at = 512 + 8 * len(es)
for start, length in sorted(stored):
    if start != at:
        sys.exit("a stored row at %d, not %d" % (start, at))
    at += length
if len(saved) != at:
    sys.exit("%d bytes, not %d" % (len(saved), at))
PY

for size in "37 11" "1 1" "300 3"; do
    read -r W H <<<"$size"
    for channels in 1 3 4; do
        "$SGISAMPLE" --pam $W $H $channels in.pam
        for bits in 8 24 32; do
            name="${W}x$H, $channels channels, at $bits bits"
            "$SGITOOL" save -q --bits $bits in.pam exact.sgi --exact
            "$SGITOOL" save -q --bits $bits in.pam saved.sgi
            check "$name: every run-length row is the module's and a zero, stored once" eval 'python3 rows.py exact.sgi saved.sgi'
            "$SGITOOL" load exact.sgi exact.pam
            "$SGITOOL" load saved.sgi saved.pam
            check "$name: the pixels are the module's" same_bytes saved.pam exact.pam
            "$SGITOOL" save -q --bits $bits --verbatim in.pam exact.sgi --exact
            "$SGITOOL" save -q --bits $bits --verbatim in.pam saved.sgi
            check "$name: a verbatim file is the module's, byte for byte" same_bytes saved.sgi exact.sgi
        done
    done
done

mkdir tmp
export TMPDIR=$WORK/tmp
"$SGISAMPLE" --pam 64 40 4 in.pam
"$SGITOOL" save in.pam file.sgi
"$SGITOOL" save --rle file.sgi again.sgi
check "an SGI file saved anew is the same file" same_bytes again.sgi file.sgi
mkdir -p out
"$SGITOOL" save -o out -j 2 in.pam file.sgi 2>/dev/null
check "a batch writes the same files" eval 'same_bytes out/in.sgi file.sgi && same_bytes out/file.sgi file.sgi'
check "no temporary file is left beside OUT" eval 'test -z "$(ls -A . out | grep "^\.sgitool-")"'
# Standard output and devices: the module's file made in TMPDIR, copied
# out, and gone again; a write that fails as the rows are copied out names
# its reason and leaves nothing. Linux only: the emulator's wrapper drops
# the carriage returns of standard output, and Wine has neither /dev/null
# nor /dev/full, nor TMPDIR.
if [ -z "${SGI_EMULATOR:-}" ] && [ -w /dev/full ]; then
    "$SGITOOL" save in.pam - >stdout.sgi
    check "standard output gets the bytes a file gets" same_bytes stdout.sgi file.sgi
    "$SGITOOL" save in.pam /dev/null
    check "a device as OUT: the module's file made in TMPDIR and gone again" eval "test $? -eq 0 && test -z \"\$(ls -A tmp)\""
    TMPDIR=$WORK/tmp "$SGITOOL" save in.pam /dev/full 2>err.txt
    check "a write that fails names the reason and leaves no temporary file" \
        eval "test $? -eq 1 && grep -qx 'sgitool: /dev/full: .*No space left on device.*' err.txt && test -z \"\$(ls -A tmp)\""
else
    skip "standard output, devices and a write that fails (Linux only)"
fi

finish
