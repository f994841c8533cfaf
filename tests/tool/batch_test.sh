#!/bin/bash
# sgitool load and save -o DIR: where each output goes, the same files as
# one at a time whatever the number of threads, inputs that collide refused
# before anything is written, failures named while the others go on, the
# progress line on a terminal only, the summary line, and an interrupt that
# leaves nothing behind.
. "$(dirname "$0")/lib.sh" "$1"

# A small tree of SGI files of every depth and both storage kinds.
mkdir -p in/deep/er
i=0
for storage in verbatim rle; do
    for channels in 1 3 4; do
        i=$((i + 1))
        "$SGISAMPLE" --$storage $((20 + 7 * i)) $((9 + 3 * i)) $channels in/f$i.sgi
        "$SGISAMPLE" --$storage $((30 + 5 * i)) $((11 + i)) $channels in/deep/er/g$i.sgi
    done
done
inputs=(in/f*.sgi in/deep/er/g*.sgi)

# same_tree A B: the same files with the same bytes.
same_tree() {
    if diff -r "$1" "$2" >/dev/null; then return 0; fi
    echo "    $1 and $2 differ: $(diff -rq "$1" "$2" 2>&1 | head -3 | tr '\n' ' ')"
    return 1
}

# ---- load: DIR plus the input's path, each kind as load FILE OUT writes it ----
for to in png pam; do
    mkdir -p one-$to
    for f in "${inputs[@]}"; do
        mkdir -p "one-$to/$(dirname "$f")"
        "$SGITOOL" load "$f" "one-$to/${f%.sgi}.$to"
    done
    for jobs in 1 8; do
        "$SGITOOL" load --to $to -o out-$to-$jobs -j $jobs "${inputs[@]}" 2>err.txt
        status=$?
        check "load --to $to -j $jobs writes every file as load FILE OUT does" \
            eval "test $status -eq 0 && same_tree out-$to-$jobs one-$to"
    done
done
"$SGITOOL" load -o out-default in/f1.sgi 2>/dev/null
check "load -o writes PNG by default" test -s out-default/in/f1.png
check "the summary line counts files, failures, input bytes and seconds" \
    grep -Eqx "sgitool: 12 files converted, 0 failed, $(cat "${inputs[@]}" | wc -c) input bytes, [0-9]+\.[0-9]{2} s" err.txt

# '.' is dropped from the path, and an absolute or climbing name inside the
# current folder goes by its path below it; the extension is replaced (or
# added where there is none).
cp in/f1.sgi noext
"$SGITOOL" load --to pam -o paths "$WORK/in/f2.sgi" ./in/./f3.sgi ../"$(basename "$WORK")"/in/f4.sgi noext 2>/dev/null
for want in paths/in/f2.pam paths/in/f3.pam paths/in/f4.pam paths/noext.pam; do
    check "an output lands at $want" test -s "$want"
done

# ---- save: --ext, --verbatim, --bits, as save IN OUT does ----
mkdir -p pams one-sgi
for i in 1 2 3 4; do
    "$SGISAMPLE" --pam $((13 * i)) $((5 * i)) $(((i % 3) + 1 + (i % 3 == 1 ? 1 : 0))) pams/p$i.pam
    "$SGITOOL" save --verbatim --bits 24 pams/p$i.pam one-sgi/p$i.rgb
done
"$SGITOOL" save --verbatim --bits 24 --ext rgb -o saved -j 3 pams/*.pam 2>/dev/null
check "save --ext rgb --verbatim --bits 24 -o writes each file as save IN OUT does" \
    same_tree saved/pams one-sgi

# ---- inputs that would write the same output: each clash named, none of ----
# ---- its inputs converted, the other files are; no usage; exit 1 ----
cp in/f1.sgi f1.sgi
"$SGITOOL" load -o clash in/f1.sgi ./in/f1.sgi 2>err.txt
status=$?
check "two inputs onto one output are refused before anything is written, without the usage (exit 1)" \
    eval "test $status -eq 1 && grep -qx 'sgitool: in/f1.sgi and ./in/f1.sgi would both be written to clash/in/f1.png' err.txt && ! grep -q usage err.txt && test ! -e clash"
"$SGITOOL" save -o clash pams/p1.pam pams/p1.pam 2>err.txt
check "the same input twice is refused too, and --keep-ext is not offered" \
    eval "test $? -eq 1 && test ! -e clash && ! grep -q keep-ext err.txt"
# A pair as real textures have them, three of a kind, and one file apart.
mkdir -p tex
cp in/f1.sgi tex/clouds.rgb && cp in/f2.sgi tex/clouds.bw && cp in/f4.sgi tex/grass.rgb
for ext in rgb sgi int; do cp in/f3.sgi tex/sky.$ext; done
textures=(tex/clouds.rgb tex/clouds.bw tex/sky.rgb tex/sky.sgi tex/sky.int tex/grass.rgb)
"$SGITOOL" load -o out-tex -j 4 "${textures[@]}" 2>err.txt
status=$?
printf '%s\n' 'sgitool: tex/clouds.rgb and tex/clouds.bw would both be written to out-tex/tex/clouds.png' \
    'sgitool: tex/sky.rgb, tex/sky.sgi and tex/sky.int would all be written to out-tex/tex/sky.png' \
    'sgitool: --keep-ext writes out-tex/tex/clouds.rgb.png and out-tex/tex/clouds.bw.png' >want.txt
check "every clash is named, then the way through, before the batch runs" \
    eval "test $status -eq 1 && head -3 err.txt | cmp -s - want.txt && grep -q '^sgitool: 1 file converted, 5 failed, ' err.txt"
check "the file that clashes with none is converted, the others are not" \
    eval "test -s out-tex/tex/grass.png && test \$(find out-tex -type f | wc -l) -eq 1"
"$SGITOOL" load --keep-ext -o out-kept "${textures[@]}" 2>err.txt
status=$?
"$SGITOOL" load tex/clouds.bw clouds.bw.png
check "load --keep-ext writes each under its whole name" \
    eval "test $status -eq 0 && grep -q '^sgitool: 6 files converted, 0 failed' err.txt && same_bytes out-kept/tex/clouds.bw.png clouds.bw.png && test -s out-kept/tex/sky.int.png"
"$SGITOOL" save --verbatim --bits 24 --keep-ext -o saved-kept pams/p1.pam 2>/dev/null
check "save --keep-ext writes NAME.pam.sgi" same_bytes saved-kept/pams/p1.pam.sgi one-sgi/p1.rgb
"$SGITOOL" load --keep-ext in/f1.sgi keep.png 2>err.txt
check "--keep-ext without -o DIR is a usage error" eval "test $? -eq 2 && grep -qx 'sgitool: --keep-ext goes with -o DIR' err.txt"

# ---- failures: one line each, naming the file; the others go on ----
mkdir -p blocked
echo "a file where a folder would go" >blocked/in
head -c $(($(wc -c <in/f5.sgi) - 40)) in/f5.sgi >in/cut.sgi
ln -s nowhere in/dangling.sgi
"$SGITOOL" load --to pam -o bad -j 4 in/f1.sgi in/deep in/cut.sgi missing.sgi in/dangling.sgi in/f2.sgi 2>err.txt
status=$?
check "a batch with failures exits 1" test $status -eq 1
check "a folder among the inputs is named" grep -qx 'sgitool: in/deep: is a directory' err.txt
check "a missing input is named" grep -qx 'sgitool: missing.sgi: cannot open: No such file or directory' err.txt
check "a dangling link is named" grep -qx 'sgitool: in/dangling.sgi: cannot open: No such file or directory' err.txt
check "a truncated input is named with its damage" grep -qx 'sgitool: in/cut.sgi: damaged, row-outside: .*; see sgitool check -v in/cut.sgi\( (--lenient salvages [0-9]* of [0-9]* rows)\)\{0,1\}' err.txt
check "the good files are still written" eval "test -s bad/in/f1.pam -a -s bad/in/f2.pam"
check "the summary counts them" grep -qx 'sgitool: 2 files converted, 4 failed, .* input bytes, .* s' err.txt
check "failures leave no output and no temporary file" \
    eval "test -z \"\$(find bad -name 'cut*' -o -name '.sgitool-*')\""
# An unreadable input; root reads every file, so as root the tool runs as
# nobody, in a folder that nobody may write.
as_user=()
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chmod o+x "$WORK"
fi
if [ "$(id -u)" -ne 0 ] || [ ${#as_user[@]} -gt 0 ]; then
    mkdir -p perm && chmod 777 perm
    cp in/f1.sgi perm/locked.sgi && cp in/f2.sgi perm/open.sgi
    chmod 000 perm/locked.sgi && chmod 644 perm/open.sgi
    (cd perm && "${as_user[@]}" "$SGITOOL" load -o out locked.sgi open.sgi 2>../err.txt)
    check "an unreadable input is named, the other file is written" \
        eval "test $? -eq 1 && grep -qx 'sgitool: locked.sgi: cannot open: Permission denied' err.txt && test -s perm/out/open.png"
else
    skip "an unreadable input (root reads every file, and setpriv is missing)"
fi
"$SGITOOL" load -o blocked in/f1.sgi f1.sgi 2>err.txt
check "an output folder that cannot be made is named, the other file is written" \
    eval "test $? -eq 1 && grep -qx 'sgitool: blocked/in/f1.png: cannot make the folder blocked/in: Not a directory' err.txt && test -s blocked/f1.png"

# A full disk: a small tmpfs in a mount namespace of its own. One file at a
# time, so that the large one has failed and gone before the last is written.
if unshare -Urm true 2>/dev/null; then
    "$SGISAMPLE" --rle 300 300 4 large.sgi
    unshare -Urm bash -c '
        mkdir -p full && mount -t tmpfs -o size=256k tmpfs full || exit 77
        "$0" load --to pam -o full -j 1 f1.sgi large.sgi in/f2.sgi 2>err.txt
        echo $? >status.txt
        find full -type f | sort >left.txt' "$SGITOOL"
    check "a full disk fails the file that does not fit, in one line with the reason" \
        eval "test \$(cat status.txt) -eq 1 && grep -qx 'sgitool: full/large.pam: cannot write the file: No space left on device' err.txt"
    check "a full disk leaves no partial file, and the files that fit are written" \
        eval "test \"\$(cat left.txt | tr '\n' ' ')\" = 'full/f1.pam full/in/f2.pam '"
else
    skip "a full disk (no mount namespace here)"
fi

# ---- the progress line: on a terminal only, cleared at the end ----
"$SGITOOL" load -o piped "${inputs[@]}" 2>err.txt
check "without a terminal stderr has the summary line alone" \
    eval "test \$(wc -l <err.txt) -eq 1 && ! grep -q \$'\\r' err.txt && grep -q '^sgitool: 12 files converted, 0 failed' err.txt"
if command -v script >/dev/null; then
    # Enough work for the line to be drawn a few times.
    mkdir -p many
    for i in $(seq 1 40); do cp large.sgi many/l$i.sgi 2>/dev/null || "$SGISAMPLE" --rle 300 300 4 many/l$i.sgi; done
    script -qec "'$SGITOOL' load -j 2 -o tty many/*.sgi" /dev/null >tty.txt
    status=$?
    # The terminal ends lines with CR LF; a lone CR starts a redraw.
    sed 's/\r$//' tty.txt | tr '\r' '\n' >tty-lines.txt
    check "on a terminal the progress line shows files, bytes, time taken and left" \
        eval "test $status -eq 0 && grep -Eq '^[0-9]+/40 files, [0-9.]+/[0-9.]+ MB, [0-9]+:[0-9]{2} elapsed(, about [0-9]+:[0-9]{2} left)?' tty-lines.txt"
    check "the progress line is cleared before the summary line" \
        grep -Eq '^ +$' tty-lines.txt
    check "the summary line ends the output on a terminal too" \
        eval "tail -1 tty-lines.txt | grep -q '^sgitool: 40 files converted, 0 failed'"
    # A note about each file (alpha dropped) goes above the progress line,
    # on a line of its own, never into it.
    script -qec "'$SGITOOL' load -j 2 --to ppm -o tty-ppm many/*.sgi" /dev/null >tty.txt
    status=$?
    sed 's/\r$//' tty.txt | tr '\r' '\n' >tty-lines.txt
    check "on a terminal each note is a line of its own, above the progress line" \
        eval "test $status -eq 0 && test \$(grep -Ec '^sgitool: tty-ppm/many/l[0-9]+\\.ppm: a PPM file has no alpha; the alpha channel is dropped\$' tty-lines.txt) -eq 40"
else
    skip "the progress line (no script to give it a terminal)"
fi

# ---- an interrupt: the batch stops, nothing partial or temporary is left ----
# Links to one file make a long batch from little data.
mkdir -p slow
"$SGISAMPLE" --verbatim 1000 1000 4 slow.sgi
for i in $(seq 1 200); do ln -s ../slow.sgi slow/s$i.sgi; done
for signal in INT TERM; do
    set -m # a job of its own, which receives SIGINT as from a terminal
    "$SGITOOL" load -j 2 -o stopped-$signal slow/*.sgi 2>/dev/null &
    pid=$!
    set +m
    sleep 0.3
    kill -$signal $pid
    wait $pid
    status=$?
    want=$([ $signal = INT ] && echo 130 || echo 143)
    check "SIG$signal stops the batch with exit $want" test $status -eq $want
    check "SIG$signal leaves no temporary or partial file" \
        eval "test -z \"\$(find stopped-$signal -name '.sgitool-*' 2>/dev/null)\" && test \$(find stopped-$signal -name '*.png' 2>/dev/null | wc -l) -lt 200"
done

finish
