#!/bin/bash
# kernelcheck (examples/kernelcheck.c) against one kernel: the stand-in
# kernel and the example kernel pass every check; each kernel broken on
# purpose (broken_kernel.c) fails exactly the checks that concern its
# fault, and nothing else. The module is the one beside kernelcheck.
#
#   kernelcheck_test.sh KERNELCHECK KERNEL NAME
#
# NAME says which kernel it is: standin, example, independent (written from
# the header and the guide alone), or the fault of a broken one (see
# broken_kernel.c).
# SGI_EMULATOR and SGI_EXE as in ../tool/lib.sh, whose helpers this uses
# (its BINDIR is kernelcheck's folder).
KERNELCHECK_FILE=${1:?usage: $0 KERNELCHECK KERNEL NAME}
KERNEL=${2:?usage: $0 KERNELCHECK KERNEL NAME}
NAME=${3:?usage: $0 KERNELCHECK KERNEL NAME}
. "$(dirname "$0")/../tool/lib.sh" "$(dirname "$KERNELCHECK_FILE")"
KERNELCHECK=$(program "${KERNELCHECK_FILE%.exe}")
options=()

# The checks each kernel must fail, in the order kernelcheck runs them.
case $NAME in
standin | example | independent) want="" ;;
# Every seek answers 0: the seeks' own checks, and run-length saves, whose
# table entries are the positions the seeks report. Loads and verbatim
# saves do not look at a seek's result and still come out right.
seek_returns_zero) want="seek.start seek.current seek.report seek.extend module.rle module.rle.top" ;;
# The create keeps what the file held: its check, and the run-length saves
# made over the longer verbatim file, which keep its tail.
create_keeps_file) want="open.truncate module.rle module.rle.top" ;;
# A read short at the end of the file claims the full count: the checks of
# the end, and the large reads, whose last one ends there. The module never
# reads past the end of a good file.
read_full_count) want="read.large read.short read.end" ;;
# A seek past the end stops there: its check, and the saves that write
# beyond the end (a verbatim file filled in from the top row, every
# run-length file, whose tables are reserved that way).
seek_clamped) want="seek.extend module.verbatim.top module.rle module.rle.top" ;;
# The saver's mode taken as POSIX bits: files of 0200. Only the check that
# looks at the bits sees it as root; any other user cannot read back what
# the saves wrote either.
mode_as_posix)
    [ "$(id -u)" -eq 0 ] || skip_all "the files of 0200 are unreadable to this user, not only wrong"
    want="open.create"
    ;;
# A seek that moves but answers where it was: the seeks that move. The
# module asks only for the position without moving, and all is well there.
seek_returns_old) want="seek.start seek.current seek.extend" ;;
# One buffer for every handle's writes, or reads: only threads at once see it.
shared_write_buffer | shared_read_buffer) want="threads" ;;
# Reads that stop short before the end, one system read of 4000 bytes or
# what a 4 KiB buffer holds: the large reads. The sample is smaller.
short_reads | buffered_short_reads) want="read.full read.large" ;;
# hostMemAlloc crashes on a size it cannot give, and a read of 0 bytes
# hangs: each fails its own check, and the checks after it run.
alloc_crashes) want="mem.impossible" ;;
read_none_hangs)
    want="read.none"
    options=(--timeout 20)
    ;;
*)
    echo "kernelcheck_test.sh: no kernel named $NAME" >&2
    exit 2
    ;;
esac

# The scratch folder goes to TMPDIR, here an empty one: it must be gone
# afterwards. (Under Wine the temporary folder is Wine's own.)
mkdir tmp
TMPDIR=$WORK/tmp "$KERNELCHECK" "${options[@]}" "$KERNEL" >out.txt 2>err.txt
status=$?
"$KERNELCHECK" --list >list.txt 2>&1

check "kernelcheck --list names every check it runs, in the same order" \
    eval 'diff <(awk "{ print \$1 }" list.txt) <(grep -E "^(ok|FAIL) " out.txt | awk "{ print \$2 }")'
# The kernel and the module named, a verdict a line, the summary.
check "each line between the names and the summary is a verdict" \
    eval 'sed -n 1p out.txt | grep -qE "^kernel: .+" && sed -n 2p out.txt | grep -qE "^module: .+sgifilter\.(dll|so)$" &&
          [ -z "$(sed -n "3,\$p" out.txt | sed "\$d" | grep -vE "^(ok|FAIL) +[a-z.]+ .*: expected .+, got .+$")" ]'
failing=$(grep '^FAIL ' out.txt | awk '{ print $2 }' | tr '\n' ' ' | sed 's/ $//')
check "$NAME: the failed checks are [${want}]" eval '[ "$failing" = "$want" ] || { cat out.txt; false; }'
total=$(wc -l <list.txt)
check "the summary counts the checks" \
    grep -qx "kernelcheck: $total checks, $((total - $(wc -w <<<"$want"))) passed, $(wc -w <<<"$want") failed" out.txt
if [ -z "$want" ]; then
    check "exit status 0 when every check passes" test "$status" -eq 0
else
    check "exit status 1 when a check fails" test "$status" -eq 1
fi
# (The sanitizer build warns of the allocation it cannot make.)
check "nothing on stderr" \
    eval '! grep -v "^==[0-9]*==WARNING: AddressSanitizer failed to allocate 0xffffffff bytes$" err.txt'
if [ -z "${SGI_EMULATOR:-}" ]; then
    check "the scratch folder is removed" eval '[ -z "$(ls -A tmp)" ]'
fi

# Interrupted in the middle of a check (here the one that hangs), it stops
# the checks and still removes its scratch folder.
if [ "$NAME" = read_none_hangs ] && [ -z "${SGI_EMULATOR:-}" ]; then
    mkdir tmp2
    TMPDIR=$WORK/tmp2 "$KERNELCHECK" "$KERNEL" >out2.txt 2>err2.txt &
    pid=$!
    for _ in $(seq 100); do grep -q "^ok   read.end " out2.txt && break; sleep 0.1; done
    sleep 0.5
    kill -INT $pid
    wait $pid
    status2=$?
    check "an interrupt ends kernelcheck with status 130" test "$status2" -eq 130
    check "an interrupt leaves no scratch file" eval '[ -z "$(ls -A tmp2)" ]'
fi

# What a failing check says names the fault.
case $NAME in
short_reads)
    check "a short read is named as such" grep -q "^FAIL read.full .*got asked 20000 bytes at 0 of a 100000-byte file, got 4000: a read must return every byte up to the end$" out.txt ;;
buffered_short_reads)
    check "a short read is named as such" grep -q "^FAIL read.full .*got asked 20000 bytes at 0 of a 100000-byte file, got 4096: a read must return every byte up to the end$" out.txt ;;
shared_write_buffer | shared_read_buffer)
    check "the bytes of another thread are named as such" grep -q "^FAIL threads .*, a byte of thread [0-7]'s file: the kernel shares a buffer between handles$" out.txt ;;
seek_returns_old)
    check "a seek that answers the old position is named as such, not as a seek stopped at the end" \
        grep -q "^FAIL seek.extend .*got 10, the position before the seek, though the file moved to 2000 .*: a seek must answer the position it moved to$" out.txt ;;
seek_clamped)
    check "a seek stopped at the end is named as such" \
        grep -q "^FAIL seek.extend .*got 10, and the file stayed there .*: a seek must go past the end of the file$" out.txt ;;
alloc_crashes)
    check "the crash is named, with the service" grep -qE "^FAIL mem.impossible .*got a crash in hostMemAlloc \((signal 11, SIGSEGV|exception 0xc0000005, an access violation)\)" out.txt ;;
read_none_hangs)
    check "the hang is named, with the service" grep -q "^FAIL read.none .*got no end after 20 s, in hostFileRead: stopped" out.txt ;;
standin | example | independent)
    check "the palette is shown in hexadecimal" grep -qE "^ok   palette.same .*got 0x[0-9a-f]{8}, then 0x[0-9a-f]{8}$" out.txt ;;
esac

if [ "$NAME" = standin ]; then
    # The sample kernelcheck carries is the bundle's, byte for byte.
    source=$(cd "$(dirname "$0")/../.." && pwd)
    sed -n '/^static const uint8_t sampleFile\[/,/^};/p' "$source/examples/kernelcheck.c" | sed '1d;$d' |
        tr -s ', \n' '\n\n\n' | grep . >carried.txt
    decimal "$source/examples/sample.sgi" >sample.txt
    check "the sample in kernelcheck.c is examples/sample.sgi" diff -q carried.txt sample.txt
fi

finish
