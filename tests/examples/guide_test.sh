#!/bin/bash
# The C programs in docs/host-guide.md, compiled as a host author would and
# run against the stand-in kernel and the module as built: the fault
# injection program prints what the guide shows, and finds the leak of a
# host that forgets to free its bitmap; on Windows the minimal host loads
# the sample.
#
#   guide_test.sh BINDIR      (CC: the C compiler and its flags for the
#                              target; SGI_EMULATOR, SGI_EXE: see lib.sh)
. "$(dirname "$0")/../tool/lib.sh" "$1"

SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
GUIDE=$SOURCE/docs/host-guide.md
: "${CC:?the C compiler for the target}"

# block HEADING N TYPE: the Nth fenced block of TYPE (c, sh, or "" for a
# bare fence) in the section of the guide under "## HEADING".
block() {
    awk -v heading="## $1" -v want="$2" -v type="$3" '
        $0 == heading { inside = 1; next }
        inside && /^## / { exit }
        inside && !fenced && $0 == "```" type { n++; fenced = 1; next }
        inside && !fenced && /^```/ { other = 1; fenced = 1; next }
        fenced && /^```$/ { fenced = 0; other = 0; next }
        fenced && !other && n == want { print }
        fenced && other { next }' "$GUIDE"
}

if [ -n "${SGI_EMULATOR:-}" ]; then
    module=$BIN/sgifilter.dll
    link=("$BIN/hostkrnl.dll")
    cp "$BIN/hostkrnl.dll" "$BIN/sgifilter.dll" .
else
    module=$BIN/sgifilter.so
    link=(-L"$BIN" -lhostkrnl -Wl,-rpath,"$BIN" -ldl)
fi
# shellcheck disable=SC2086 # CC is a command with its flags
compile() { $CC -std=c99 -Wall -Wextra -pedantic -Werror -I"$SOURCE/include" -o "$@" "${link[@]}"; }
cp "$SOURCE/examples/sample.sgi" .

# ---- Testing your host under fault injection ----
section="Testing your host under fault injection"
block "$section" 1 c >faults.c
block "$section" 1 "" >shown.txt
check "the guide's fault injection program compiles without a warning" compile faults faults.c
"$(program "$WORK/faults")" "$module" sample.sgi >out.txt 2>err.txt
status=$?
check "it fails every allocation and read of a load in turn, as the guide shows" \
    eval 'test $status -eq 0 && test -s shown.txt && diff out.txt shown.txt'
sed '/hostMemFree(pixels);/d' faults.c >leak.c
compile leak leak.c
"$(program "$WORK/leak")" "$module" sample.sgi >out.txt 2>err.txt
status=$?
# The guide: "... left out shows at once as `LINE`".
said=$(tr '\n' ' ' <"$GUIDE" | grep -o 'shows at once as `[^`]*`' | cut -d'`' -f2)
check "it finds a host's leak, with the line the guide gives" \
    eval 'test $status -eq 1 && test -n "$said" && grep -qxF "$said" out.txt'

# ---- Status codes: what a failed save leaves of a file ----
# The table the guide gives is what the stand-in kernel's fault injection
# finds, row for row, and so is the count of allocations it gives.
check "the outcome program compiles without a warning" compile outcomes "$SOURCE/tests/examples/save_outcomes.c"
"$(program "$WORK/outcomes")" "$module" >out.txt 2>err.txt
status=$?
awk '/^\| What fails \|/ { inside = 1 } inside && /^$/ { exit } inside' "$GUIDE" >table.txt
check "every way a save fails leaves the file the guide's table says" \
    eval 'test $status -eq 0 && test -s table.txt && diff table.txt <(sed "/^$/,\$d" out.txt)'
check "a save allocates as the guide says: 4 + rows x channels run-length, 52 for 64 x 16 RGB; one verbatim" \
    eval 'grep -qx "allocations of a 64 x 16 save: 52 run-length at 24 bits, 1 verbatim at 24, 1 at 32" out.txt &&
          tr "\n" " " <"$GUIDE" | grep -q "4 + height x *channels, 52 for a 64 x 16 RGB picture"'
check "the guide's save recipe says that the verbatim reservation is no failure" \
    eval 'tr "\n" " " <"$GUIDE" | grep -q "does not look at its reservation"'

# ---- hostMemAlloc: neither zeroed nor aligned memory ----
# The example host built on the example kernel, and on the same kernel with
# blocks filled with 0xA5 at odd addresses: the same output and the same
# files, byte for byte, for every depth and storage kind.
for kernel in plain odd; do
    mkdir -p $kernel
    source_file=$SOURCE/examples/kernel.c
    [ $kernel = odd ] && source_file=$SOURCE/tests/examples/odd_blocks_kernel.c
    if [ -n "${SGI_EMULATOR:-}" ]; then
        # shellcheck disable=SC2086
        $CC -std=c99 -I"$SOURCE/include" -I"$SOURCE/examples" -shared -o $kernel/hostkrnl.dll "$source_file" \
            "$SOURCE/examples/kernel.def" &&
            $CC -std=c99 -I"$SOURCE/include" -o $kernel/host.exe "$SOURCE/examples/host.c" $kernel/hostkrnl.dll
        cp "$BIN/sgifilter.dll" $kernel/
    else
        # shellcheck disable=SC2086
        $CC -std=c99 -I"$SOURCE/include" -I"$SOURCE/examples" -shared -fPIC -Wl,-soname,libhostkrnl.so \
            -o $kernel/libhostkrnl.so "$source_file" &&
            $CC -std=c99 -I"$SOURCE/include" -o $kernel/host "$SOURCE/examples/host.c" -L$kernel -lhostkrnl \
                -Wl,-rpath,'$ORIGIN' -ldl
        cp "$BIN/sgifilter.so" $kernel/
    fi
    host=$(program "$WORK/$kernel/host")
    (
        cd $kernel || exit 1
        cp ../sample.sgi .
        for bits in 8 24 32; do
            for kind in rle verbatim; do
                "$host" sample.sgi $bits-$kind.sgi $bits $kind && "$host" $bits-$kind.sgi
            done
        done
    ) >$kernel.txt 2>&1
    echo "exit $?" >>$kernel.txt
done
check "blocks filled with 0xA5 at odd addresses: the same output as malloc's" \
    eval 'grep -qx "exit 0" plain.txt && diff plain.txt odd.txt'
for bits in 8 24 32; do
    for kind in rle verbatim; do
        check "blocks filled with 0xA5 at odd addresses: the same $bits-bit $kind file" \
            same_bytes plain/$bits-$kind.sgi odd/$bits-$kind.sgi
    done
done

# ---- A minimal host (Windows only: it loads the DLL with LoadLibraryA) ----
if [ -n "${SGI_EMULATOR:-}" ]; then
    block "A minimal host" 1 c >minimal.c
    check "the guide's minimal host compiles without a warning" compile minimal minimal.c
    "$(program "$WORK/minimal")" sample.sgi >out.txt 2>err.txt
    status=$?
    check "the minimal host loads the sample" \
        eval 'test $status -eq 0 && grep -c "^row " out.txt | grep -qx 32 && grep -qx "sample.sgi: 48x32, 24 bits, status 1" out.txt'
fi

finish
