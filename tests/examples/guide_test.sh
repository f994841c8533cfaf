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
