#!/usr/bin/env bash
# Interrupts at random moments leave no temporary file. Batches of many
# small files on 15 threads, and single files (read from a pipe on Linux),
# are sent SIGTERM, SIGINT or SIGHUP at a random moment of their run, over
# and over; pipes whose reader goes away end them with SIGPIPE. After every
# run no .sgitool-* file is left beside the outputs or in TMPDIR, and the run
# ended either complete (0) or with 128 + the signal's number.
#
# The Windows build under Wine takes SIGINT as Ctrl-C; it has no SIGPIPE
# (a write to a closed pipe fails).
#
# SGI_STRESS_RUNS sets the number of interrupted runs (240 by default, 40
# under Wine, whose every start takes a while).
. "$(dirname "$0")/lib.sh" "$1"

# The interrupted program must be the process that the signal reaches, not
# the wrapper that lib.sh puts around an emulated one.
if [ -n "${SGI_EMULATOR:-}" ]; then
    read -r -a tool <<<"$SGI_EMULATOR"
    tool+=("$BIN/sgitool${SGI_EXE:-}")
    RUNS=${SGI_STRESS_RUNS:-40}
    signals=(INT)
    single=(load big.sgi out/big.png)
else
    tool=("$SGITOOL")
    RUNS=${SGI_STRESS_RUNS:-240}
    signals=(TERM INT HUP)
    single=(load - out/big.png)
fi
export TMPDIR=$WORK/tmp # where staged copies of piped inputs go
mkdir -p "$TMPDIR" ppm

# 1500 small PPM files of many sizes, and the same as SGI files.
for i in $(seq 1500); do
    w=$((4 + i % 29)) h=$((3 + i % 13))
    { printf 'P6\n%d %d\n255\n' $w $h; printf "%*s" $((w * h * 3)) ''; } >ppm/p$i.ppm
done
"$SGITOOL" save -j 15 -o sgi ppm/*.ppm 2>/dev/null
"$SGISAMPLE" --rle 1500 1500 4 big.sgi
check "the inputs are made" test -f sgi/ppm/p1500.sgi -a -f big.sgi

# temporaries: every .sgitool-* file where the tool writes: out/ here and
# TMPDIR.
temporaries() { find "$PWD/out" "$TMPDIR" -name '.sgitool-*' 2>/dev/null; }

# One run of the kind `kind`, sent `signal` after `delay` seconds; prints
# what was wrong with it, nothing when it was sound.
interrupted_run() {
    local kind=$1 signal=$2 delay=$3 pid status want
    rm -rf out
    mkdir -p out
    set -m # a job of its own, which takes SIGINT as from a terminal
    case $kind in
    save) "${tool[@]}" save -j 15 -o out ppm/*.ppm 2>/dev/null & ;;
    load) "${tool[@]}" load -j 15 -o out sgi/ppm/*.sgi 2>/dev/null & ;;
    pam) "${tool[@]}" load --to pam -j 15 -o out sgi/ppm/*.sgi 2>/dev/null & ;;
    single) cat big.sgi | "${tool[@]}" "${single[@]}" 2>/dev/null & ;;
    esac
    pid=$!
    set +m
    sleep "$delay"
    kill -"$signal" $pid 2>/dev/null
    wait $pid
    status=$?
    want=$((128 + $(kill -l "$signal")))
    if [ $status -ne 0 ] && [ $status -ne $want ]; then
        echo "$kind, SIG$signal after ${delay}s: exit $status"
    fi
    local left
    left=$(temporaries)
    [ -n "$left" ] && echo "$kind, SIG$signal after ${delay}s: left" $left
}

# A moment anywhere in a whole run: from the start to a little past the
# time a run takes uninterrupted.
start=$(date +%s%N)
"$SGITOOL" save -j 15 -o "$WORK/out" ppm/*.ppm 2>/dev/null
span_ms=$((($(date +%s%N) - start) / 1000000 * 5 / 4 + 20))

# On Linux the runs go in three lanes at once, each in a folder of its own
# with a TMPDIR of its own (so that one lane's temporaries are not taken for
# another's leftovers); each lane prints the problems of its runs. Under
# Wine one lane: every start of a program there is slow, and a loaded
# wineserver delays the Ctrl-C checks below.
kinds=(save load pam single)
lanes=3
[ -n "${SGI_EMULATOR:-}" ] && lanes=1
lane() {
    local n=$1 run delay_ms problem
    mkdir -p "$WORK/lane$n/tmp"
    cd "$WORK/lane$n" || return
    ln -s ../ppm ppm && ln -s ../sgi sgi && ln -s ../big.sgi big.sgi
    export TMPDIR=$PWD/tmp
    RANDOM=$(($(date +%N) % 32768 + n))
    for run in $(seq "$n" "$lanes" "$RUNS"); do
        delay_ms=$((RANDOM * 32768 + RANDOM))
        delay_ms=$((delay_ms % span_ms))
        problem=$(interrupted_run "${kinds[run % 4]}" "${signals[RANDOM % ${#signals[@]}]}" "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))")
        [ -n "$problem" ] && echo "$problem"
    done
}
for n in $(seq "$lanes"); do lane "$n" >"$WORK/lane$n.problems" & done
wait
problems=()
mapfile -t problems < <(cat "$WORK"/lane*.problems)
check "$RUNS runs interrupted at random moments within ${span_ms} ms: each complete or ended by its signal, none leaving a temporary file" \
    test ${#problems[@]} -eq 0
[ ${#problems[@]} -gt 0 ] && printf '    %s\n' "${problems[@]:0:10}"

# ---- Ctrl-C on a terminal: the progress line cleared, how far it came ----
if command -v script >/dev/null; then
    mkdir -p many
    for i in $(seq 40); do ln -f big.sgi many/b$i.sgi; done
    printf -v command '%q ' "${tool[@]}" load -j 1 --png-level 9 -o "$WORK/out" many/*.sgi
    rm -rf "$WORK/out" tty.txt
    # What the terminal shows, control sequences (a console's) dropped.
    shown() { sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' tty.txt 2>/dev/null; }
    # ^C typed once the line is on the terminal.
    (
        for wait in $(seq 400); do shown | grep -q ' files, ' && break; sleep 0.05; done
        printf '\003'
        sleep 5
    ) | script -qec "$command" /dev/null >tty.txt
    status=$?
    # Each redraw on a line of its own, blank lines dropped.
    shown | tr '\r' '\n' | grep -v '^ *$' >tty-lines.txt
    check "Ctrl-C clears the progress line and says how far the batch came, last" \
        eval "test $status -eq 130 && tail -1 tty-lines.txt | grep -Eqx 'sgitool: interrupted after [0-9]+ of 40 files \([0-9]+ converted, 0 failed\) *'"
    check "...and leaves no temporary file" test -z "$(temporaries)"
else
    skip "Ctrl-C on a terminal (script is missing)"
fi

# ---- SIGPIPE: the reader of standard output or of stderr goes away ----
[ -n "${SGI_EMULATOR:-}" ] && finish
bad=()
for run in $(seq 10); do
    rm -rf "$TMPDIR"/.sgitool-*
    cat big.sgi | "$SGITOOL" load - - 2>/dev/null | head -c 10 >/dev/null
    status=${PIPESTATUS[1]}
    left=$(temporaries)
    [ $status -ne 141 ] || [ -n "$left" ] && bad+=("load - -: exit $status ${left:+left $left}")
done
check "a closed standard output ends load - - with 141 and leaves no copy of the input" test ${#bad[@]} -eq 0
[ ${#bad[@]} -gt 0 ] && printf '    %s\n' "${bad[@]:0:5}"

# Every tenth input is no picture, so that the batch writes to stderr.
mkdir -p noisy
for i in $(seq 300); do
    if [ $((i % 10)) -eq 0 ]; then echo "not a picture $i" >noisy/n$i.sgi; else cp sgi/ppm/p$i.sgi noisy/n$i.sgi; fi
done
bad=()
for run in $(seq 10); do
    rm -rf "$WORK/out"
    "$SGITOOL" load -j 15 -o out noisy/*.sgi 2>&1 >/dev/null | head -c 1 >/dev/null
    status=${PIPESTATUS[0]}
    left=$(temporaries)
    [ $status -ne 141 ] && [ $status -ne 1 ] || [ -n "$left" ] && bad+=("batch: exit $status ${left:+left $left}")
done
check "a closed stderr ends a batch with 141 (or 1 when every line went out) and leaves no temporary file" \
    test ${#bad[@]} -eq 0
[ ${#bad[@]} -gt 0 ] && printf '    %s\n' "${bad[@]:0:5}"

# A caller that ignores SIGPIPE gets a failed write instead.
(
    trap '' PIPE
    cat big.sgi | "$SGITOOL" load - - 2>"$WORK/epipe.txt" | head -c 10 >/dev/null
    echo "${PIPESTATUS[1]}" >"$WORK/epipe-status.txt"
)
check "with SIGPIPE ignored, a closed standard output is a failed write (exit 1) and leaves nothing" \
    eval "test \"\$(cat epipe-status.txt)\" = 1 && grep -q 'Broken pipe' epipe.txt && test -z \"\$(temporaries)\""

finish
