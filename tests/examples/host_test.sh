#!/bin/bash
# The example host (examples/host.c) against the example kernel
# (examples/kernel.c) and the module as built, checked against sgitool:
# what the host probes, loads and saves, for files of both storage kinds at
# 8, 24 and 32 bits (and two bytes a sample), must be what sgitool reports,
# loads and saves, byte for byte. Then its refusals, and the sample run
# that examples/README.md shows.
#
#   host_test.sh BINDIR EXAMPLESDIR    (SGI_EMULATOR, SGI_EXE: see lib.sh;
#                                       OBJDUMP: the target's objdump)
. "$(dirname "$0")/../tool/lib.sh" "$1"

EXAMPLES=$(cd "${2:?usage: $0 BINDIR EXAMPLESDIR}" && pwd)
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
HOST=$(program "$EXAMPLES/host")

# ---- the run uses the example kernel and the module unchanged ----
# exports FILE: the names a library exports, one a line.
if [ -n "${SGI_EMULATOR:-}" ]; then
    module=sgifilter.dll kernel=hostkrnl.dll
    exports() { "$OBJDUMP" -p "$1" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^\t\[/ { print $NF }'; }
    ordinals() { "$OBJDUMP" -p "$1" | grep -o '+base\[ *[0-9]*\]' | tr -dc '0-9\n' | tr '\n' ' '; }
    check "the example host imports its kernel from hostkrnl.dll" \
        eval '"$OBJDUMP" -p "$EXAMPLES/host.exe" | grep -q "DLL Name: hostkrnl.dll"'
    check "the example kernel exports at the ordinals the module imports" \
        eval '[ "$(ordinals "$EXAMPLES/$kernel")" = "162 188 189 190 191 192 282 283 " ]'
else
    module=sgifilter.so kernel=libhostkrnl.so
    exports() { "$OBJDUMP" -T "$1" | awk '$2 == "g" && $4 == ".text" { print $NF }'; }
    check "the example host and the module find the kernel beside them" \
        eval 'ldd "$EXAMPLES/host" | grep -q "$kernel => $EXAMPLES/$kernel" &&
              ldd "$EXAMPLES/$module" | grep -q "$kernel => $EXAMPLES/$kernel"'
fi
check "the module beside the example host is the module as built" same_bytes "$EXAMPLES/$module" "$BIN/$module"
want_exports=$(printf '%s\n' hostDefaultPalette hostFileClose hostFileOpen hostFileRead hostFileSeek \
    hostFileWrite hostMemAlloc hostMemFree)
check "the kernel beside it is the example kernel: the eight services and nothing else" \
    eval '[ "$(exports "$EXAMPLES/$kernel" | sort)" = "$want_exports" ]'

# ---- probe and load: what sgitool reports and loads ----
W=37
H=23
for storage in verbatim rle; do
    for channels in 1 3 4; do
        for bytes in 1 2; do
            name=$storage-$channels-$bytes
            "$SGISAMPLE" --$storage --bytes $bytes $W $H $channels $name.sgi
            "$HOST" $name.sgi >out.txt 2>err.txt
            status=$?
            # The probe's nine lines; the header facts sgitool adds follow them.
            "$SGITOOL" info $name.sgi | head -n 9 >info.txt
            # The module's 8-bit samples: 16-bit ones rounded alike.
            "$SGITOOL" load --depth 8 $name.sgi $name.pam
            tail_bytes $name.pam $((W * H * channels)) >$name.raw
            check "host probes $name as sgitool info does" \
                eval "test $status -eq 0 && diff <(head -n 9 out.txt) info.txt"
            check "host loads $name as sgitool load does" \
                eval "grep -qx \"pixels: cksum \$(cksum <$name.raw)\" out.txt"
        done
    done
done

# ---- save at every depth and kind: what sgitool save --exact saves (the
# module's bytes, without the terminators sgitool adds by default) ----
for channels in 1 3 4; do
    for bits in 8 24 32; do
        for kind in rle verbatim; do
            "$SGITOOL" save --exact rle-$channels-1.pam want.sgi --bits $bits --$kind
            for storage in verbatim rle; do
                "$HOST" $storage-$channels-1.sgi got.sgi $bits $kind >out.txt 2>err.txt
                status=$?
                check "host saves $storage-$channels-1 at $bits bits $kind as sgitool save --exact does" \
                    eval "test $status -eq 0 && same_bytes got.sgi want.sgi"
                rm -f got.sgi
            done
        done
    done
done
"$HOST" verbatim-4-1.sgi got.sgi >out.txt
"$SGITOOL" save verbatim-4-1.pam want.sgi --bits 32 --verbatim
check "host saves at the input's depth and kind by default" same_bytes got.sgi want.sgi
"$HOST" rle-1-1.sgi got.sgi rle >out.txt
"$SGITOOL" save --exact rle-1-1.pam want.sgi --bits 8 --rle
check "host takes a kind without a depth" same_bytes got.sgi want.sgi
check "host counts every row once per channel" grep -qx "saved: got.sgi, 8 bits per pixel, run-length, $H rows converted" out.txt

# One pixel, and a long row of one colour: the smallest and the longest
# runs, each saved at its own kind.
for case in "1 1 3 verbatim" "1 1 4 rle" "700 2 3 rle" "700 2 1 verbatim"; do
    read -r w h c kind <<<"$case"
    "$SGISAMPLE" --$kind $w $h $c small.sgi
    "$SGITOOL" load small.sgi small.pam
    "$SGITOOL" save --exact small.pam want.sgi --bits $((c * 8)) --$kind
    "$HOST" small.sgi got.sgi >out.txt 2>err.txt
    check "host loads and saves $w x $h, $c channels, $kind, as sgitool --exact does" \
        eval "grep -qx \"pixels: cksum \$(tail_bytes small.pam $((w * h * c)) | cksum)\" out.txt && same_bytes got.sgi want.sgi"
done

# ---- refusals: a message, the exit status, nothing left behind ----
"$HOST" 2>err.txt
check "no arguments: usage, exit status 2" eval "test $? -eq 2 && grep -q '^usage: host IN.sgi' err.txt"
"$HOST" rle-3-1.sgi x.sgi 16 2>err.txt
check "a depth of 16: usage, exit status 2" eval "test $? -eq 2 && grep -q '^usage:' err.txt && no_output_left x.sgi"
"$HOST" rle-3-1.sgi x.sgi rle 8 2>err.txt
check "the depth after the kind: usage, exit status 2" eval "test $? -eq 2 && no_output_left x.sgi"

printf 'not a picture\n%.0s' $(seq 60) >text.sgi
head -c 100 rle-3-1.sgi >short.sgi
size=$(wc -c <rle-3-1.sgi)
head -c $((size - 40)) rle-3-1.sgi >cut.sgi
"$SGISAMPLE" --rle 5 5 2 two.sgi
while IFS='|' read -r file message; do
    "$HOST" $file x.sgi >out.txt 2>err.txt
    status=$?
    check "$file: '$message'" \
        eval "test $status -eq 1 && grep -qxF 'host: $file: $message' err.txt && no_output_left x.sgi"
done <<'EOF'
missing.sgi|cannot open the file (status -10)
text.sgi|not an SGI file the module reads (status -9)
short.sgi|too short for an SGI header (status 0)
cut.sgi|the file ends early (status -7)
two.sgi|bits per pixel not 8, 24 or 32 (status -27)
EOF

"$HOST" rle-3-1.sgi no/such/folder/x.sgi >out.txt 2>err.txt
check "an output that cannot be created: its status as a message" \
    eval "test $? -eq 1 && grep -qxF 'host: no/such/folder/x.sgi: cannot create the file (status -14)' err.txt"

if [ -z "${SGI_EMULATOR:-}" ]; then
    # A write that fails part-way: the module leaves its partial file, the
    # host removes it (SIGXFSZ is ignored, so write() says EFBIG).
    "$SGISAMPLE" --verbatim 200 200 4 big.sgi
    (
        trap '' XFSZ
        ulimit -f 64
        "$HOST" big.sgi bigout.sgi >out.txt 2>err.txt
    )
    status=$?
    check "a failed write: its status as a message, no partial file left" \
        eval "test $status -eq 1 && grep -qxF 'host: bigout.sgi: cannot write the file (status -5)' err.txt && no_output_left bigout.sgi"
fi

# ---- the sample run in examples/README.md ----
# The first console block: "$ wine host.exe ARGS" (or "./host ARGS") and
# what the host prints.
readme=$SOURCE/examples/README.md
block=$(awk '/^```console$/ { inside = 1; next } inside && /^```$/ { exit } inside' "$readme")
command=$(head -n 1 <<<"$block")
args=$(sed -E 's/^\$ (wine host\.exe|\.\/host) //' <<<"$command")
cp "$SOURCE/examples/sample.sgi" .
# shellcheck disable=SC2086 # the README's arguments, split as a shell would
"$HOST" $args >out.txt 2>err.txt
check "the host prints on examples/sample.sgi what examples/README.md shows" \
    eval "test $? -eq 0 && diff out.txt <(tail -n +2 <<<\"\$block\")"

finish
