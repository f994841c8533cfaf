#!/bin/bash
# sgitool as a careful tool: it never writes over its input or under the
# name of another kind, reads any input that can be read (once), names the
# exact reason a file cannot be handled, and takes command lines as people
# write them.
. "$(dirname "$0")/lib.sh" "$1"

"$SGISAMPLE" --rle 9 7 3 good.sgi
"$SGISAMPLE" --pam 9 7 3 good.pam
"$SGITOOL" load good.sgi want.pam || exit 1
"$SGITOOL" save good.pam want.sgi || exit 1

# Root reads and writes every file: the cases about rights then run as
# nobody, in a folder nobody may write.
as_user=()
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    chmod 755 "$WORK"
fi
rights_testable() { [ "$(id -u)" -ne 0 ] || [ ${#as_user[@]} -gt 0 ]; }

# ---- OUT is never IN: the same file through another name ----
cp good.sgi victim.sgi
cp victim.sgi victim.keep
ln victim.sgi hard.pam
ln -s victim.sgi soft.pam
mkdir sub
for out in hard.pam soft.pam; do
    "$SGITOOL" load victim.sgi $out 2>err.txt
    status=$?
    check "load refuses $out, victim.sgi itself, leaving it whole" \
        eval "test $status -eq 1 && grep -qx 'sgitool: $out: is victim.sgi itself (write another file)' err.txt && same_bytes victim.sgi victim.keep"
done
cp good.pam victim.pam
cp victim.pam victim.pam.keep
ln victim.pam hard.sgi
ln -s ../victim.pam sub/soft.sgi
for out in victim.pam ./victim.pam "$WORK/victim.pam" hard.sgi sub/soft.sgi; do
    "$SGITOOL" save --force-name victim.pam "$out" 2>err.txt
    status=$?
    check "save refuses $out, victim.pam itself, leaving it whole" \
        eval "test $status -eq 1 && grep -q '^sgitool: $out: is victim.pam itself' err.txt && same_bytes victim.pam victim.pam.keep"
done

# ---- save writes SGI names only, unless --force-name ----
for out in out.sgi out.rgb out.rgba out.bw out.int out.inta OUT.SGI; do
    "$SGITOOL" save good.pam "$out" 2>err.txt
    check "save writes $out" eval "test $? -eq 0 && same_bytes $out want.sgi"
done
for out in out.png out.pam noext out.sgi.txt; do
    "$SGITOOL" save good.pam "$out" 2>err.txt
    status=$?
    check "save refuses to write SGI data as $out (exit 2, the rule and save's usage)" \
        eval "test $status -eq 2 && grep -q '^sgitool: $out: save writes SGI files, named .sgi' err.txt && grep -q '^usage: sgitool save' err.txt && no_output_left $out"
done
"$SGITOOL" save --force-name good.pam forced.png
check "save --force-name writes any name" same_bytes forced.png want.sgi
"$SGITOOL" save --ext png -o batch good.pam 2>err.txt
status=$?
check "save --ext png -o is refused as well (exit 2)" \
    eval "test $status -eq 2 && grep -q '^sgitool: --ext png: save writes SGI files' err.txt && test ! -e batch"
"$SGITOOL" save --force-name --ext png -o batch good.pam
check "save --force-name --ext png -o writes them" same_bytes batch/good.png want.sgi
cp good.pam good.keep
"$SGITOOL" save --ext pam -o . --force-name good.pam 2>err.txt
check "a batch OUT that is its input is refused, the input whole" \
    eval "test $? -eq 1 && grep -q '^sgitool: ./good.pam: is good.pam itself' err.txt && same_bytes good.pam good.keep"

# ---- --force replaces a read-only OUT ----
if rights_testable; then
    mkdir -m 777 shared
    cp good.sgi good.pam shared/
    for case in "load good.sgi locked.pam want.pam" "save good.pam locked.sgi want.sgi"; do
        read -r command in out want <<<"$case"
        echo old >shared/$out
        chmod 444 shared/$out
        (cd shared && "${as_user[@]}" "$SGITOOL" $command $in $out 2>err.txt)
        check "$command refuses a read-only OUT without --force" \
            eval "test $? -eq 1 && grep -qx 'sgitool: $out: is read-only (--force replaces it)' shared/err.txt && [ \"\$(cat shared/$out)\" = old ]"
        (cd shared && "${as_user[@]}" "$SGITOOL" $command --force $in $out 2>err.txt)
        check "$command --force replaces a read-only OUT, keeping its mode" \
            eval "test $? -eq 0 && same_bytes shared/$out $want && [ \"\$(stat -c %a shared/$out)\" = 444 ]"
    done
else
    skip "--force on a read-only OUT (root, and no setpriv to be another user)"
fi

# ---- a read-only OUT is read-only for root too: the mode decides ----
if [ "$(id -u)" -eq 0 ]; then
    mkdir rooted
    for case in "load good.sgi locked.pam" "save good.pam locked.sgi"; do
        read -r command in out <<<"$case"
        echo old >rooted/$out
        chmod 444 rooted/$out
        "$SGITOOL" $command $in rooted/$out 2>err.txt
        check "as root, $command refuses a read-only OUT without --force" \
            eval "test $? -eq 1 && grep -qx 'sgitool: rooted/$out: is read-only (--force replaces it)' err.txt && [ \"\$(cat rooted/$out)\" = old ]"
    done
else
    skip "a read-only OUT as root (not root)"
fi

# ---- a writable OUT in a folder that takes no new file: written in place ----
# As shell redirection would: from a complete copy in TMPDIR, so that a
# failure before the end leaves the old content.
if rights_testable; then
    mkdir -m 777 closed closed/tmp
    cp good.sgi good.pam closed/
    for case in "load good.sgi open.pam want.pam" "save good.pam open.sgi want.sgi"; do
        read -r command in out want <<<"$case"
        echo old >closed/$out
        chmod 666 closed/$out
        ln closed/$out closed/link-$out
        chmod 555 closed
        (cd closed && TMPDIR=$WORK/closed/tmp "${as_user[@]}" "$SGITOOL" $command $in $out 2>err.txt)
        status=$?
        check "$command writes a writable OUT in a folder it may not write, in place" \
            eval "test $status -eq 0 && same_bytes closed/$out $want && same_bytes closed/link-$out $want && [ \"\$(stat -c %a closed/$out)\" = 666 ] && test -z \"\$(ls -A closed/tmp)\""
        head -c $(($(wc -c <closed/$in) - 20)) closed/$in >closed/cut-$in
        (cd closed && TMPDIR=$WORK/closed/tmp "${as_user[@]}" "$SGITOOL" $command cut-$in $out 2>err.txt)
        check "$command of a cut input leaves such an OUT as it was" \
            eval "test $? -eq 1 && same_bytes closed/$out $want && test -z \"\$(ls -A closed/tmp)\""
        (cd closed && "${as_user[@]}" "$SGITOOL" $command $in new-$out 2>err.txt)
        check "$command refuses a new OUT in such a folder with the reason" \
            eval "test $? -eq 1 && grep -qx 'sgitool: new-$out: cannot create the file: Permission denied' closed/err.txt"
        chmod 777 closed
    done
else
    skip "a writable OUT in a folder we may not write (root, and no setpriv to be another user)"
fi

# ---- inputs that are not regular files: read once, never waiting ----
# Copies go to TMPDIR; a folder of the test's own, to see that none stays.
export TMPDIR=$WORK/staged
mkdir "$TMPDIR"
mkfifo idle.sgi idle.pam
for case in "info idle.sgi" "load idle.sgi idle-out.pam" "save idle.pam idle-out.sgi"; do
    # shellcheck disable=SC2086
    timeout 5 "$SGITOOL" $case 2>err.txt
    status=$?
    check "'$case' on a FIFO without a writer ends at once (exit 1, is empty)" \
        eval "test $status -eq 1 && grep -q ': is empty$' err.txt"
done
mkfifo fed.sgi fed.pam
(cat good.sgi >fed.sgi &)
timeout 5 "$SGITOOL" load fed.sgi fed-out.pam
check "load reads a FIFO with a writer, once" eval "test $? -eq 0 && same_bytes fed-out.pam want.pam"
(cat good.sgi >fed.sgi &)
timeout 5 "$SGITOOL" info fed.sgi >fifo-info.txt
"$SGITOOL" info good.sgi | sed 's/^file: good.sgi/file: fed.sgi/' >want-info.txt
check "info reads a FIFO with a writer" same_bytes fifo-info.txt want-info.txt
(cat good.pam >fed.pam &)
timeout 5 "$SGITOOL" save fed.pam fed-out.sgi
check "save reads a FIFO with a writer" eval "test $? -eq 0 && same_bytes fed-out.sgi want.sgi"
cat good.sgi | timeout 5 "$SGITOOL" load /dev/stdin piped.pam
check "cat good.sgi | sgitool load /dev/stdin OUT" eval "test $? -eq 0 && same_bytes piped.pam want.pam"
timeout 5 "$SGITOOL" load - dash.pam <good.sgi
check "load - OUT reads standard input" eval "test $? -eq 0 && same_bytes dash.pam want.pam"
check "no temporary copy is left in TMPDIR" eval 'test -z "$(ls -A "$TMPDIR")"'

# ---- kinds by their first bytes ----
if [ -x /usr/bin/convert ]; then
    "$SGITOOL" load good.sgi real.png
    cp real.png named.ppm
    "$SGITOOL" save named.ppm named.sgi 2>err.txt
    status=$?
    check "a PNG named .ppm is read as PNG, with one line saying so" \
        eval "test $status -eq 0 && same_bytes named.sgi want.sgi && test \$(wc -l <err.txt) -eq 1 && grep -qx 'sgitool: named.ppm: is a PNG file, not the PPM file its name says' err.txt"
else
    skip "a PNG named .ppm (no /usr/bin/convert)"
fi
cp good.pam named.pgm
"$SGITOOL" save named.pgm netpbm.sgi 2>err.txt
check "netpbm kinds named as one another are read without a note" \
    eval "test $? -eq 0 && same_bytes netpbm.sgi want.sgi && test ! -s err.txt"

# ---- the exact reason, before the module is called ----
# header W H: an SGI header of one channel with that width and height.
header() {
    { printf '\001\332\000\001\000\002'; printf "\\$(printf %03o $(($1 >> 8)))\\$(printf %03o $(($1 & 255)))"
      printf "\\$(printf %03o $(($2 >> 8)))\\$(printf %03o $(($2 & 255)))\\000\\001"; head -c 500 /dev/zero; }
}
header 32768 2 >wide.sgi
header 3 40000 >tall.sgi
mkdir folder.sgi
: >empty.sgi
echo hello >hello.sgi
head -c 100 good.sgi >cut.sgi
cp real.png picture.sgi 2>/dev/null || printf '\211PNG\r\n\032\n' >picture.sgi
while IFS='|' read -r file reason; do
    for command in info load; do
        if [ $command = info ]; then "$SGITOOL" info "$file" >/dev/null 2>err.txt; else "$SGITOOL" load "$file" o.pam 2>err.txt; fi
        status=$?
        check "$command $file: '$reason' (exit 1)" \
            eval "test $status -eq 1 && test \$(wc -l <err.txt) -eq 1 && grep -qxF 'sgitool: $file: $reason' err.txt && no_output_left o.pam"
    done
done <<'CASES'
missing.sgi|cannot open: No such file or directory
folder.sgi|is a directory
empty.sgi|is empty
hello.sgi|not an SGI file
picture.sgi|not an SGI file (it is a PNG file)
cut.sgi|ends within its 512-byte header (100 bytes)
wide.sgi|width 32768 exceeds the 32767 the module reads
tall.sgi|height 40000 exceeds the 32767 the module reads
CASES
for command in "save folder.sgi x.sgi" "save missing.pam x.sgi" "save empty.sgi x.sgi"; do
    # shellcheck disable=SC2086
    "$SGITOOL" $command 2>err.txt
    check "'$command' names the reason (exit 1)" \
        eval "test $? -eq 1 && grep -Eqx 'sgitool: [a-z.]+: (is a directory|cannot open: No such file or directory|is empty)' err.txt"
done
if rights_testable; then
    mkdir -m 777 locked && cp good.sgi locked/secret.sgi && chmod 000 locked/secret.sgi
    for command in info load; do
        (cd locked && "${as_user[@]}" "$SGITOOL" $command secret.sgi o.pam >/dev/null 2>../err.txt)
        check "$command of an unreadable file gives the system's reason" \
            eval "test $? -eq 1 && grep -qx 'sgitool: secret.sgi: cannot open: Permission denied' err.txt"
    done
else
    skip "an unreadable input (root, and no setpriv)"
fi

# A full disk: a small tmpfs in a mount namespace of its own. Every kind
# of output names the system's reason.
if unshare -Urm true 2>/dev/null; then
    "$SGISAMPLE" --rle 300 300 4 large.sgi
    "$SGISAMPLE" --pam 300 300 4 large.pam
    while IFS='|' read -r command out reason; do
        unshare -Urm bash -c '
            mkdir -p full && mount -t tmpfs -o size=4k tmpfs full || exit 77
            "$0" $1 "$2" 2>err.txt
            echo $? >status.txt
            ls -A full >left.txt' "$SGITOOL" "$command" "$out"
        check "a full disk fails $out with the system's reason, leaving nothing" \
            eval "test \$(cat status.txt) -eq 1 && grep -qxF 'sgitool: $out: $reason' err.txt && test ! -s left.txt"
    done <<'CASES'
load large.sgi|full/large.pam|cannot write the file: No space left on device
load large.sgi|full/large.png|cannot write the file: No space left on device
save large.pam|full/large.sgi|cannot write the file: No space left on device (STATUS_WRITE_FAILED -5)
CASES
else
    skip "a full disk (no unshare -Urm)"
fi

# ---- write errors on standard output ----
for command in "info good.sgi" "help" "help load" "load good.sgi -" "--version" "save --help"; do
    # shellcheck disable=SC2086
    "$SGITOOL" $command >/dev/full 2>err.txt
    check "'$command' to a full standard output exits 1 with the reason" \
        eval "test $? -eq 1 && grep -q '^sgitool: standard output: cannot write' err.txt"
done
"$SGITOOL" help >&- 2>err.txt
check "help to a closed standard output exits 1" eval "test $? -eq 1 && grep -q '^sgitool: standard output: cannot write' err.txt"

# ---- command lines ----
cp good.pam ./-dash.pam
"$SGITOOL" save -- -dash.pam -dash.sgi
check "-- ends the options" eval "test $? -eq 0 && same_bytes ./-dash.sgi want.sgi"
rm -f -- -dash.sgi
"$SGITOOL" save -dash.pam -dash.sgi
check "names that begin with - work where no option matches them" eval "test $? -eq 0 && same_bytes ./-dash.sgi want.sgi"
"$SGITOOL" info -- -dash.sgi >/dev/null
check "info -- NAME" test $? -eq 0
"$SGITOOL" load --to=pgm good.sgi - >eq.pgm && "$SGITOOL" save --bits=24 --verbatim good.pam eq.sgi
check "--name=VALUE is taken" eval "test $? -eq 0 && [ \"\$(head -c 2 eq.pgm)\" = P5 ] && [ \"\$(header_fields eq.sgi)\" = 'storage 0, 1 byte(s) a sample, 3 channel(s)' ]"
for command in info load save help; do
    for flag in --help -h; do
        "$SGITOOL" $command $flag >help.txt 2>err.txt
        status=$?
        first=$(head -1 help.txt)
        if [ $command = help ]; then want="usage: sgitool [--module PATH] COMMAND ..."; else want="usage: sgitool $command"; fi
        check "$command $flag prints its help (exit 0)" \
            eval "test $status -eq 0 && test ! -s err.txt && [ \"\${first:0:\${#want}}\" = \"\$want\" ]"
    done
done
"$SGITOOL" help save >help.txt
check "save's help documents --bits=N, --force and --force-name" \
    eval "grep -q -- '--bits=N' help.txt && grep -q -- '--force ' help.txt && grep -q -- '--force-name' help.txt"
"$SGITOOL" help >help.txt
check "the usage names --version, --module and SGITOOL_MODULE" \
    eval "grep -q -- '--version' help.txt && grep -q -- '--module PATH' help.txt && grep -q SGITOOL_MODULE help.txt"
while IFS='|' read -r command args; do
    # shellcheck disable=SC2086
    "$SGITOOL" $command $args >/dev/null 2>err.txt
    status=$?
    check "'$command $args' is a usage error: exit 2, $command's usage" \
        eval "test $status -eq 2 && grep -q '^sgitool: ' err.txt && grep -q '^usage: sgitool $command' err.txt && ! grep -q 'COMMAND' err.txt"
done <<'CASES'
info|
info|--bogus good.sgi
load|good.sgi
load|good.sgi a.pam b.pam
load|good.sgi out.xyz
load|-h5 good.sgi a.pam
save|good.pam
save|good.pam a.sgi b.sgi
save|--fast good.pam a.sgi
save|--bits 16 good.pam a.sgi
save|--rle --verbatim good.pam a.sgi
save|good.pam out.png
CASES
# A value attached to -j is its value, and a bad one a usage error; a name
# attached to -o holds no . or /, and a usage error says what was taken
# for a file name instead.
while IFS='|' read -r command args want; do
    # shellcheck disable=SC2086
    "$SGITOOL" $command $args >/dev/null 2>err.txt
    status=$?
    check "'$command $args' is a usage error that says '${want#sgitool: }'" \
        eval "test $status -eq 2 && grep -qxF -- '$want' err.txt && grep -q '^usage: sgitool $command' err.txt && test ! -e outd"
done <<'CASES'
load|-o outd -j1.5 good.sgi|sgitool: -j takes 1 to 1024, not 1.5
save|-j1.5 -o outd good.pam|sgitool: -j takes 1 to 1024, not 1.5
save|-oout/dir good.pam|sgitool: -oout/dir was taken as a file name (for the option -o, write -o out/dir)
load|-oout/dir good.sgi|sgitool: -oout/dir was taken as a file name (for the option -o, write -o out/dir)
CASES

# ---- the module from elsewhere ----
module=$(ls "$BIN"/sgifilter.so 2>/dev/null)
if [ -n "$module" ] && [ -z "${SGI_EMULATOR:-}" ]; then
    mkdir elsewhere && cp "$module" elsewhere/copy.so
    "$SGITOOL" --module elsewhere/copy.so --version >v.txt
    check "--module PATH loads that module" eval "test $? -eq 0 && grep -qx 'module: elsewhere/copy.so' v.txt"
    "$SGITOOL" --module=elsewhere/copy.so load good.sgi m.pam
    check "--module=PATH converts with it" same_bytes m.pam want.pam
    SGITOOL_MODULE=elsewhere/copy.so "$SGITOOL" info good.sgi >/dev/null
    check "SGITOOL_MODULE=PATH loads that module" test $? -eq 0
    SGITOOL_MODULE=elsewhere/missing.so "$SGITOOL" info good.sgi >/dev/null 2>err.txt
    check "a missing module is one clear line, exit 1" \
        eval "test $? -eq 1 && test \$(wc -l <err.txt) -eq 1 && grep -q '^sgitool: cannot load the filter module elsewhere/missing.so: ' err.txt"
else
    skip "--module (no sgifilter.so beside sgitool)"
fi

# ---- info: the header's own facts after the probe's lines ----
"$SGISAMPLE" --verbatim 4 3 3 v.sgi
"$SGISAMPLE" --rle 4 3 4 r.sgi
"$SGISAMPLE" --rle --no-terminator 4 3 1 n.sgi
"$SGISAMPLE" --rle --bytes 2 4 3 3 r2.sgi
while IFS='|' read -r file facts; do
    "$SGITOOL" info "$file" | tail -n +10 | tr '\n' '|' >facts.txt
    check "info $file adds: $facts" test "$(cat facts.txt)" = "read by sgitool from the header:|$facts|"
done <<'CASES'
v.sgi|bytes per sample: 1|channels: 3|read by: the module
r.sgi|bytes per sample: 1|channels: 4|rows ending with a terminating zero: 12 of 12|read by: the module
n.sgi|bytes per sample: 1|channels: 1|rows ending with a terminating zero: 0 of 3|read by: the module
r2.sgi|bytes per sample: 2|channels: 3|rows ending with a terminating zero: 9 of 9|read by: sgitool's own reader (2 bytes a sample)
CASES

# A length entry that no file could hold (0xFFFFFFFF for the first row):
# that row cannot be read, the probe's lines still come, and the next file
# is still described.
cp r.sgi huge-length.sgi
printf '\377\377\377\377' | dd of=huge-length.sgi bs=1 seek=$((512 + 4 * 12)) conv=notrunc 2>/dev/null
"$SGITOOL" info huge-length.sgi v.sgi >out.txt 2>err.txt
check "info tells of a row no file could hold and goes on to the next file" \
    eval "test $? -eq 0 && grep -q '^rows ending with a terminating zero: 11 of 11 (some rows could not be read)' out.txt && grep -qx 'file: v.sgi' out.txt && test ! -s err.txt"

# ---- sizes from a header are checked against the file before use ----
printf 'P2 40000 40000 255\n' >claims.pgm
/usr/bin/time -f %M -o rss.txt "$SGITOOL" save claims.pgm claims.sgi 2>err.txt
status=$?
check "a plain PGM header that claims more samples than its text holds is refused without sizing them" \
    eval "test $status -eq 1 && grep -qx 'sgitool: claims.pgm: file ends early, or holds something other than samples' err.txt && test \$(tail -1 rss.txt) -lt 65536 && no_output_left claims.sgi"

# A BMP header of 40000 x 40000 and no pixels: refused from its header.
python3 -c "
import struct, sys
sys.stdout.buffer.write(struct.pack('<2sIHHI', b'BM', 54, 0, 0, 54) +
                        struct.pack('<IiiHHIIiiII', 40, 40000, 40000, 1, 24, 0, 0, 2835, 2835, 0, 0))" >claims.bmp
/usr/bin/time -f %M -o rss.txt "$SGITOOL" save claims.bmp claims.sgi 2>err.txt
status=$?
check "a BMP header larger than the module writes is refused before decoding" \
    eval "test $status -eq 1 && grep -qx 'sgitool: claims.bmp: 40000 x 40000 exceeds the 32767 x 32767 the module writes (the SGI format holds 65535 x 65535)' err.txt && test \$(tail -1 rss.txt) -lt 65536"

# "-o" takes an attached value only when it holds no "." or "/": "-out.pam"
# is a name.
"$SGITOOL" load good.sgi -out.pam
check "load FILE -out.pam writes -out.pam, not a folder ut.pam" eval "test $? -eq 0 && same_bytes ./-out.pam want.pam && test ! -e ut.pam"

# ---- interrupted saves leave nothing, from a file or from standard input ----
set -m
"$SGISAMPLE" --pam 4096 4096 4 big.pam
for from in file stdin; do
    mkdir -p stop-$from
    if [ $from = file ]; then
        "$SGITOOL" save --verbatim big.pam stop-$from/big.sgi &
    else
        "$SGITOOL" save --verbatim - stop-$from/big.sgi <big.pam &
    fi
    pid=$!
    for _ in $(seq 500); do
        compgen -G "stop-$from/.sgitool-*" >/dev/null && break
        sleep 0.01
    done
    kill -TERM $pid
    wait $pid
    status=$?
    check "SIGTERM during save from a $from ends with 143 and leaves no temporary file" \
        eval "test $status -eq 143 && no_output_left stop-$from/big.sgi && test -z \"\$(ls -A \"\$TMPDIR\")\""
done
set +m
rm -f big.pam

finish
