#!/usr/bin/env bash
# sgitool optimize: each SGI file rewritten smaller without loss, in place
# or into a folder. The module's file of a picture with rows alike comes out
# smaller, terminated, its rows stored once, loading to the same pixels; a
# noise picture becomes verbatim; the header's fields stay; a file that is
# already the smallest is left byte for byte, --dry-run changes nothing, -o
# writes elsewhere, -r walks folders; a damaged file, two-byte samples and a read-only file are
# left untouched with a reason (exit 1). Interrupted at random moments, every
# file is either the original or the optimized file, and no temporary file
# is left. On both targets.
. "$(dirname "$0")/lib.sh" "$1"

pixels() { "$SGITOOL" load --to pam "$1" - 2>/dev/null; }

# A picture whose alpha is all 255 and whose rows repeat: the module's file
# stores every row where it falls.
"$SGISAMPLE" --pam 200 60 4 alike.pam
"$SGITOOL" save -q --exact alike.pam alike.sgi
# Noise: run-length takes more than the planes.
python3 -c '
import random, sys
random.seed(7)
w, h = 97, 41
sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (w, h) + bytes(random.randrange(256) for _ in range(w * h * 3)))
' >noise.ppm
"$SGITOOL" save -q --exact noise.ppm noise.sgi
# The header's own fields: a name, a pixel range, dimension 3.
python3 -c '
import sys
b = bytearray(open("alike.sgi", "rb").read())
b[24:104] = b"weathered brick".ljust(80, b"\0")
open("named.sgi", "wb").write(bytes(b))
'
for f in alike noise named; do cp $f.sgi $f.orig; pixels $f.sgi >$f.pam.want; done

"$SGITOOL" optimize alike.sgi noise.sgi named.sgi 2>err.txt
check "optimize exits 0" test $? -eq 0
for f in alike noise named; do
    check "$f: smaller" test "$(wc -c <$f.sgi)" -lt "$(wc -c <$f.orig)"
    check "$f: the same pixels" eval "pixels $f.sgi | cmp -s - $f.pam.want"
done
check "the module's run-length file stays run-length" test "$(byte_at alike.sgi 2)" = 1
check "noise becomes verbatim planes" test "$(byte_at noise.sgi 2)" = 0
check "the header's fields are kept but for the storage byte" \
    eval 'cmp -s <(head -c 512 named.sgi) <(head -c 512 named.orig)'
"$SGITOOL" check alike.sgi named.sgi >check.txt
check "sgitool check: OK, rows stored once" eval "test \$(grep -c '^OK ' check.txt) -eq 2"
check "a line a file with its bytes before and after, and a summary" \
    eval "grep -q '^sgitool: alike.sgi: [0-9]* to [0-9]* bytes' err.txt && grep -q '^sgitool: [0-9]* bytes to [0-9]*' err.txt"

cp alike.sgi alike.once
"$SGITOOL" optimize alike.sgi 2>err.txt
check "a file already the smallest is left byte for byte" eval "test $? -eq 0 && same_bytes alike.sgi alike.once"
check "... and said so" grep -q 'none smaller' err.txt

cp alike.orig dry.sgi
"$SGITOOL" optimize --dry-run dry.sgi 2>err.txt
check "--dry-run reports and changes nothing" eval "test $? -eq 0 && same_bytes dry.sgi alike.orig && grep -q 'not written' err.txt"

cp alike.orig a.sgi
"$SGITOOL" optimize -o out a.sgi alike.sgi 2>/dev/null
check "-o DIR writes there and leaves FILE" eval "same_bytes a.sgi alike.orig && test \$(wc -c <out/a.sgi) -lt \$(wc -c <a.sgi)"
check "-o DIR: a file none smaller is copied as it is" same_bytes out/alike.sgi alike.sgi

mkdir -p tree/deep
cp alike.orig tree/deep/a.rgb
echo "not a picture" >tree/notes.txt
"$SGITOOL" optimize -r tree 2>err.txt
check "-r: every SGI file under a folder, by its content" \
    eval "test $? -eq 0 && test \$(wc -c <tree/deep/a.rgb) -lt \$(wc -c <alike.orig) && grep -q 'skipped 1 not SGI' err.txt"

# Left untouched, with a reason.
head -c 3000 alike.orig >cut.sgi
cp cut.sgi cut.orig
"$SGISAMPLE" --rle --bytes 2 20 10 3 wide.sgi
cp wide.sgi wide.orig
"$SGITOOL" optimize cut.sgi wide.sgi 2>err.txt
check "a damaged file and two-byte samples: exit 1" test $? -eq 1
check "... each left as it was" eval "same_bytes cut.sgi cut.orig && same_bytes wide.sgi wide.orig"
check "... each named with its reason" \
    eval "grep -q '^sgitool: cut.sgi: damaged' err.txt && grep -q '^sgitool: wide.sgi: 2 bytes a sample' err.txt"
if [ -z "${SGI_EMULATOR:-}" ]; then
    cp alike.orig ro.sgi
    chmod 444 ro.sgi
    "$SGITOOL" optimize ro.sgi 2>err.txt
    check "a read-only file is left as it was" eval "test $? -eq 1 && same_bytes ro.sgi alike.orig && grep -q 'read-only' err.txt"
    "$SGITOOL" optimize --force ro.sgi 2>/dev/null
    check "--force rewrites it, its mode kept" \
        eval "test \$(wc -c <ro.sgi) -lt \$(wc -c <alike.orig) && test \"\$(stat -c %a ro.sgi)\" = 444"
else
    skip "read-only files (Linux: Wine keeps no mode bits)"
fi
check "no temporary file is left" eval 'test -z "$(ls -A . | grep "^\.sgitool-")"'

# ---- interrupted at random moments: the original or the optimized file ----
mkdir -p many
for i in $(seq 40); do
    "$SGISAMPLE" --pam $((30 + i * 7)) $((20 + i)) 4 many/p$i.pam
    "$SGITOOL" save -q --exact many/p$i.pam many/p$i.sgi
    rm many/p$i.pam
done
cp -r many optimized
"$SGITOOL" optimize -q -j 4 optimized/*.sgi
start=$(date +%s%N)
cp -r many timed
"$SGITOOL" optimize -q -j 4 timed/*.sgi
span_ms=$((($(date +%s%N) - start) / 1000000 + 20))
runs=${SGI_STRESS_RUNS:-30}
[ -n "${SGI_EMULATOR:-}" ] && runs=10
problems=()
for run in $(seq "$runs"); do
    rm -rf work && cp -r many work
    set -m
    if [ -n "${SGI_EMULATOR:-}" ]; then
        read -r -a tool <<<"$SGI_EMULATOR"
        "${tool[@]}" "$BIN/sgitool${SGI_EXE:-}" optimize -q -j 4 work/*.sgi 2>/dev/null &
        signal=INT
    else
        "$SGITOOL" optimize -q -j 4 work/*.sgi 2>/dev/null &
        signal=TERM
    fi
    pid=$!
    set +m
    delay_ms=$((RANDOM % span_ms))
    sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
    kill -$signal $pid 2>/dev/null
    wait $pid
    for i in $(seq 40); do
        cmp -s work/p$i.sgi many/p$i.sgi || cmp -s work/p$i.sgi optimized/p$i.sgi ||
            problems+=("run $run, after ${delay_ms} ms: p$i.sgi is neither the original nor the optimized file")
    done
    left=$(ls -A work | grep '^\.sgitool-')
    [ -n "$left" ] && problems+=("run $run, after ${delay_ms} ms: left $left")
done
check "$runs runs interrupted at random moments: every file the original or the optimized one, no temporary left" \
    test ${#problems[@]} -eq 0
[ ${#problems[@]} -gt 0 ] && printf '    %s\n' "${problems[@]:0:10}"

finish
