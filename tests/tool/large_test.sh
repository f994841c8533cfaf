#!/bin/bash
# Files past 2 and 4 GiB: sgitool replaces an OUT of any size, reads an
# input at any offset it has, and writes an output past 2 GiB. Sparse files
# stand for large ones where only their size or their offsets matter; the
# one real output past 2 GiB is made only where the file system has room
# for it, and removed at once.
#
# No case writes past 4 GiB, because sgitool never does: its largest output
# is a PAM of 32767 x 32767 RGBA, 4,294,705,156 bytes of samples and a
# header of some 70, 256 KiB short of 4 GiB; the SGI files the module writes
# end below 2 GiB (its seek takes signed 32-bit offsets), and a PNG is held
# whole in this 32-bit process before it is written.
#
# Runs on both targets (under Wine with SGI_EMULATOR). The two cases that
# move 2 GiB take about a second each, and five or more under the
# sanitizers, where they are skipped (SGI_SANITIZED=1).
FILES=$(cd "$(dirname "$0")" && pwd)/large_files.py
. "$(dirname "$0")/lib.sh" "$1"
command -v python3 >/dev/null || skip_all "python3 is not installed"

if ! truncate -s 5G sparse.probe || [ "$(du -k sparse.probe | cut -f1)" -gt 1024 ]; then
    skip_all "the file system of $WORK has no sparse files"
fi
rm -f sparse.probe

"$SGISAMPLE" --rle 9 7 3 in.sgi
"$SGITOOL" load in.sgi want.pam || exit 1
"$SGITOOL" save want.pam want.sgi || exit 1

# ---- an OUT of more than 4 GiB is replaced ----
# "COMMAND IN OUT WANT": what writes OUT, and what OUT must then hold.
for case in "load in.sgi old.pam want.pam" "save want.pam old.sgi want.sgi"; do
    read -r command in out want <<<"$case"
    truncate -s 5G "$out"
    "$SGITOOL" "$command" "$in" "$out" 2>err.txt
    status=$?
    check "$command replaces an OUT of 5 GiB" \
        eval "test $status -eq 0 && test ! -s err.txt && same_bytes $out $want && ! compgen -G '.sgitool-*' >/dev/null"
    [ $status -eq 0 ] || cat err.txt
    rm -f "$out"
done

# ---- an input past 4 GiB, read at offsets past 2 GiB ----
python3 "$FILES" far far.sgi
"$SGITOOL" info far.sgi >out.txt 2>err.txt
status=$?
check "info reads the rows of a 5 GiB input at 3 GiB and just below 4 GiB" \
    eval "test $status -eq 0 && grep -qx 'width: 2' out.txt && grep -qx 'rows ending with a terminating zero: 2 of 2' out.txt"
[ $status -eq 0 ] || cat err.txt
rm -f far.sgi

if [ "${SGI_SANITIZED:-}" = 1 ]; then
    skip "save reads the rows of a PAM input past 2 GiB (five seconds or more under the sanitizers)"
    skip "load writes an output past 2 GiB (five seconds or more under the sanitizers)"
    finish
fi

# A sparse 27000 x 27000 RGB PAM, black but for its last row (the bottom
# one, 2,186,919,067 bytes in), which is all 90: saved, that is the first
# row of each channel in the run-length tables.
width=27000 height=27000
pam_header $width $height 3 >tall.pam
header_size=$(wc -c <tall.pam)
truncate -s $((header_size + width * height * 3)) tall.pam
head -c $((width * 3)) /dev/zero | tr '\0' 'Z' |
    dd of=tall.pam bs=1M seek=$((header_size + width * (height - 1) * 3)) oflag=seek_bytes conv=notrunc status=none
"$SGITOOL" save tall.pam tall.sgi 2>err.txt
status=$?
rm -f tall.pam
# row_bytes N: the first four bytes of the row at entry N of the tables
# (channel N / height, row N % height).
row_bytes() { byte_at tall.sgi "$(be32_at tall.sgi $((512 + 4 * $1)))" 4; }
check "save reads the rows of a PAM input past 2 GiB" \
    eval "test $status -eq 0 && [ \"\$(row_bytes 0)\" = '127 90 127 90' ] && [ \"\$(row_bytes $height)\" = '127 90 127 90' ] &&
          [ \"\$(row_bytes 1)\" = '127 0 127 0' ]"
[ $status -eq 0 ] || cat err.txt
rm -f tall.sgi

# ---- a real output past 2 GiB ----
# 27000 x 27000 RGB as PAM: 2,187,000,067 bytes, from a 649 KB SGI file.
size=$((header_size + width * height * 3))
free_kib=$(df -Pk . | awk 'NR == 2 { print $4 }')
if [ "${free_kib:-0}" -lt $((size / 1024 + 1048576)) ]; then
    skip "load writes an output past 2 GiB (needs $((size >> 20)) MiB and 1 GiB to spare in $WORK, $((free_kib >> 10)) MiB free)"
    finish
fi
python3 "$FILES" flat $width $height 3 90 flat.sgi
"$SGITOOL" load flat.sgi big.pam 2>err.txt
status=$?
check "load writes a PAM of 2,187,000,067 bytes, every sample in place" \
    eval "test $status -eq 0 && test \$(wc -c <big.pam) -eq $size &&
          [ \"\$(head -c $header_size big.pam)\" = \"\$(pam_header $width $height 3)\" ] &&
          test \$(tail -c +$((header_size + 1)) big.pam | tr -d Z | wc -c) -eq 0"
[ $status -eq 0 ] || cat err.txt
rm -f big.pam

finish
