#!/usr/bin/env bash
# An OUT written over in place (its folder takes no new file, OUT itself may
# be written) holds either its old bytes or all the new ones:
#
# - an interrupt at any moment, the moment the copy starts to change OUT
#   above all, waits for the copy to end: the run ends complete (0) or with
#   128 + the signal's number, OUT old or new, no temporary file left;
# - on a file system that cannot reserve room (ext2 has no fallocate) the
#   replacement is refused in one line and OUT is left as it was, with room
#   to spare or none; a full one (ext4) fails before OUT changes.
#
# Root closes a folder to new files with chattr +i (Wine, as root, as well),
# or runs sgitool as nobody where the attribute does not hold; anyone else
# closes it with chmod 555. The small file systems are images mounted
# with mount -o loop, by root only; where that cannot be, those cases are
# skipped. The Windows build under Wine takes SIGINT as Ctrl-C; Wine sets
# no file's allocation, so that there every replacement in place is refused
# (as on ext2), which the cases then expect; its temporary files go to
# Wine's own TMP, shared with other runs, and only the folder is searched.
#
# SGI_STRESS_RUNS sets the number of interrupted runs of each command (60
# by default, 16 under Wine, whose every start takes a while).
. "$(dirname "$0")/lib.sh" "$1"

closed=() # folders closed to new files, and mounts: undone at exit
mounts=()
cleanup() {
    # This shell's alone, not a forked job's that a signal ends early
    # (see lib.sh).
    [ "$BASHPID" = "$$" ] || return
    local f
    for f in "${closed[@]}"; do chattr -i "$f" 2>/dev/null; chmod u+w "$f"; done
    for f in "${mounts[@]}"; do umount "$f" 2>/dev/null; done
    cd / && rm -rf "$WORK"
}
trap cleanup EXIT

# How a folder is closed to new files: by root with chattr +i, where it
# holds; else by its mode, against anyone but root (root, then, runs sgitool
# as nobody, which Wine does not take).
root=no
[ "$(id -u)" -eq 0 ] && root=yes
as_user=()
closing=mode
mkdir probe
if [ $root = yes ]; then
    if chattr +i probe 2>/dev/null && chattr -i probe; then
        closing=attribute
    elif [ -z "${SGI_EMULATOR:-}" ] && command -v setpriv >/dev/null; then
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
        chmod 755 "$WORK"
    else
        skip_all "no folder can be closed to new files here (no chattr +i, no setpriv)"
    fi
fi
rmdir probe
# close_folder DIR: DIR takes no new file from now on (false where it
# cannot be done).
close_folder() {
    if [ $closing = attribute ]; then
        chattr +i "$1" 2>/dev/null || return 1
    else
        chmod 555 "$1" || return 1
    fi
    closed+=("$1")
    ! "${as_user[@]}" touch "$1/.probe" 2>/dev/null
}

# The interrupted program must be the process that the signal reaches, not
# the wrapper that lib.sh puts around an emulated one.
if [ -n "${SGI_EMULATOR:-}" ]; then
    read -r -a tool <<<"$SGI_EMULATOR"
    tool+=("$BIN/sgitool${SGI_EXE:-}")
    RUNS=${SGI_STRESS_RUNS:-16}
    signals=(INT)
else
    tool=("${as_user[@]}" "$SGITOOL")
    RUNS=${SGI_STRESS_RUNS:-60}
    signals=(TERM INT HUP)
fi
export TMPDIR=$WORK/tmp
mkdir -p -m 777 "$TMPDIR" closed

# ---- interrupts at random moments of an in-place replacement ----
"$SGISAMPLE" --verbatim 2500 2500 4 big.sgi # 25 MB, a copy that takes a while
"$SGITOOL" load big.sgi big.pam
"$SGITOOL" save --verbatim big.pam big-saved.sgi
printf 'old contents\n' >old.txt
cp old.txt closed/out.sgi
cp old.txt closed/out.pam
chmod 666 closed/out.*
close_folder closed || skip_all "no folder can be closed to new files here (chattr +i or chmod 555)"
check "the inputs are made, in a folder that takes no new file" test -s big.pam -a -s big-saved.sgi

# temporaries: every .sgitool-* file sgitool may make, in TMPDIR and in the
# folder.
temporaries() { find "$TMPDIR" closed mnt-* -name '.sgitool-*' 2>/dev/null; }

# One run of `kind`, sent `signal` once OUT's first bytes change (`when`
# "changed") or after `delay` seconds; prints what was wrong with it,
# nothing when it was sound.
interrupted_run() {
    local kind=$1 signal=$2 when=$3 delay=$4 out want pid status start
    case $kind in
    save) out=closed/out.sgi want=big-saved.sgi ;;
    load) out=closed/out.pam want=big.pam ;;
    esac
    cat old.txt >"$out"
    set -m # a job of its own, which takes SIGINT as from a terminal
    case $kind in
    save) "${tool[@]}" save --verbatim big.pam "$out" 2>/dev/null & ;;
    load) "${tool[@]}" load big.sgi "$out" 2>/dev/null & ;;
    esac
    pid=$!
    set +m
    if [ "$when" = changed ]; then
        # The copy has begun once OUT no longer starts as it did.
        while kill -0 $pid 2>/dev/null; do
            start=
            read -r -N 8 start <"$out" 2>/dev/null
            [ "$start" != "old cont" ] && break
        done
    fi
    sleep "$delay"
    kill -"$signal" $pid 2>/dev/null
    wait $pid
    status=$?
    local sig=$((128 + $(kill -l "$signal")))
    local refused=$sig
    [ $reserves = no ] && refused=1
    [ $status -ne 0 ] && [ $status -ne $sig ] && [ $status -ne $refused ] &&
        echo "$kind, SIG$signal $when ${delay}s: exit $status"
    if ! cmp -s "$out" old.txt && ! cmp -s "$out" $want; then
        echo "$kind, SIG$signal $when ${delay}s: OUT is neither old nor new ($(wc -c <"$out") bytes)"
    fi
    local left
    left=$(temporaries)
    [ -n "$left" ] && echo "$kind, SIG$signal $when ${delay}s: left" $left
    rm -f "$TMPDIR"/.sgitool-*
}

# A moment anywhere in a whole run: from the start to a little past the
# time a run takes uninterrupted.
refusal="not replaced: its folder takes no new file, and its file system cannot reserve room to write it in place"
start=$(date +%s%N)
"${as_user[@]}" $SGITOOL save --verbatim big.pam closed/out.sgi 2>err.txt
span_ms=$((($(date +%s%N) - start) / 1000000 * 5 / 4 + 20))
reserves=yes
if [ -n "${SGI_EMULATOR:-}" ] && [ "$(cat err.txt)" = "sgitool: closed/out.sgi: $refusal" ]; then
    reserves=no
    check "where the system reserves no room, save refuses to replace such an OUT in place, leaving it" \
        same_bytes closed/out.sgi old.txt
else
    check "save replaces such an OUT in place, uninterrupted" same_bytes closed/out.sgi big-saved.sgi
    "${tool[@]}" load big.sgi closed/out.pam 2>/dev/null
    check "load replaces such an OUT in place, uninterrupted" same_bytes closed/out.pam big.pam
fi

problems=()
RANDOM=$((10#$(date +%N) % 32768))
for run in $(seq "$RUNS"); do
    for kind in save load; do
        signal=${signals[RANDOM % ${#signals[@]}]}
        if [ $((run % 2)) -eq 0 ]; then
            delay_ms=$((RANDOM % 4)) when=changed
        else
            delay_ms=$(((RANDOM * 32768 + RANDOM) % span_ms)) when=after
        fi
        problem=$(interrupted_run $kind "$signal" $when "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))")
        [ -n "$problem" ] && problems+=("$problem")
    done
done
check "$RUNS runs each of save and load interrupted as OUT changes or within ${span_ms} ms: each complete or ended by its signal, OUT old or new, no temporary file left" \
    test ${#problems[@]} -eq 0
[ ${#problems[@]} -gt 0 ] && printf '    %s\n' "${problems[@]:0:10}"

# ---- small file systems: no room reserved, no room at all ----
if [ $root = no ]; then
    skip "small file systems (mounting them needs root)"
    finish
fi
"$SGISAMPLE" --verbatim 512 512 4 mid.sgi # 1 MiB
"$SGITOOL" load mid.sgi mid.pam
for fs in ext2 ext4; do
    truncate -s 4M $fs.img
    mkdir mnt-$fs
    if ! { mkfs.$fs -q -F -b 1024 $fs.img && mount -o loop $fs.img mnt-$fs; } >/dev/null 2>&1; then
        rmdir mnt-$fs
        skip "a small $fs file system (mount -o loop is not possible here)"
        continue
    fi
    mounts+=("$WORK/mnt-$fs")
    mkdir mnt-$fs/closed
    cp old.txt mnt-$fs/closed/out.sgi
    cp old.txt mnt-$fs/closed/out.pam
    chmod 666 mnt-$fs/closed/out.*
    close_folder mnt-$fs/closed || { skip "a small $fs file system (chattr +i does not hold there)"; continue; }
    for room in some none; do
        [ $fs = ext4 ] && [ $room = some ] && continue # with fallocate and room: the case above
        # None: a filler takes every block but some 200 KB, too few for
        # the new file.
        cat old.txt >mnt-$fs/closed/out.sgi
        cat old.txt >mnt-$fs/closed/out.pam
        if [ $room = none ]; then
            dd if=/dev/zero of=mnt-$fs/filler bs=64k 2>/dev/null
            truncate -s -200k mnt-$fs/filler
        fi
        for command in "save --verbatim mid.pam out.sgi" "load mid.sgi out.pam"; do
            read -r -a words <<<"$command"
            out=${words[-1]}
            words[-1]=mnt-$fs/closed/$out
            "${as_user[@]}" $SGITOOL "${words[@]}" 2>err.txt
            status=$?
            if [ $fs = ext2 ] || [ $reserves = no ]; then
                want="sgitool: mnt-$fs/closed/$out: $refusal"
            else
                want="sgitool: mnt-$fs/closed/$out: cannot write the file: No space left on device"
            fi
            check "${words[0]} to an OUT in place on $fs, room $room: refused in one line, OUT as it was" \
                eval "test $status -eq 1 && test \"\$(cat err.txt)\" = \"\$want\" && same_bytes mnt-$fs/closed/$out old.txt && test -z \"\$(temporaries)\""
        done
    done
done

finish
