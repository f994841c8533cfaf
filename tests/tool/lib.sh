# Shared by the shell tests of sgitool and of the interoperability tests.
# Sourced by bash with the folder of the built programs as $1:
#
#   . "$(dirname "$0")/../tool/lib.sh" "$1"
#
# Gives $SGITOOL, $SGISAMPLE, a scratch folder $WORK (removed at exit),
# pass/fail/skip reporting, and byte helpers. Exit status: 0 when every case
# passed, 1 when one failed, 77 (skipped) when the script called skip_all.
#
# Programs built for another system run under SGI_EMULATOR (wine), their
# files named with SGI_EXE (.exe): `program PATH` gives a command that runs
# PATH there, drops the carriage returns of its text output and the
# emulator's own diagnostics, and keeps its exit status.

set -u
BIN=$(cd "${1:?usage: $0 BINDIR}" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/sgi-shell-test.XXXXXX")
# Only this shell removes it: a child it forks (a job started with &) that
# a signal ends before it runs its program would run the trap too, and take
# the folder away from under the test.
trap '[ "$BASHPID" = "$$" ] && rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1

program() {
    if [ -z "${SGI_EMULATOR:-}" ]; then
        echo "$1"
        return
    fi
    local wrapper
    wrapper=$WORK/.emulated/$(basename "$1")
    mkdir -p "$WORK/.emulated"
    {
        echo '#!/bin/bash'
        echo 'out=$(mktemp) err=$(mktemp)'
        printf '%s %q "$@" >"$out" 2>"$err"\n' "$SGI_EMULATOR" "$1${SGI_EXE:-}"
        echo 'status=$?'
        echo "tr -d '\\r' <\"\$out\""
        echo "tr -d '\\r' <\"\$err\" | grep -Ev '^[0-9a-f]{4}:(err|fixme|warn|trace):' >&2"
        echo 'rm -f "$out" "$err"'
        echo 'exit $status'
    } >"$wrapper"
    chmod +x "$wrapper"
    echo "$wrapper"
}
SGITOOL=$(program "$BIN/sgitool")
SGISAMPLE=$(program "$BIN/sgisample")
PASSED=0
FAILED=0
SKIPPED=0

pass() { PASSED=$((PASSED + 1)); echo "ok - $1"; }
fail() { FAILED=$((FAILED + 1)); echo "FAIL - $1"; shift; for line in "$@"; do echo "    $line"; done; }
skip() { SKIPPED=$((SKIPPED + 1)); echo "skip - $1"; }
skip_all() { echo "skip - $1"; trap - EXIT; rm -rf "$WORK"; exit 77; }

# Ends the script with the tally.
finish() {
    echo "$PASSED passed, $FAILED failed, $SKIPPED skipped"
    [ "$FAILED" -eq 0 ]
    exit $?
}

# check NAME COMMAND...: the command's success decides.
check() {
    local name=$1
    shift
    if "$@"; then pass "$name"; else fail "$name" "failed: $*"; fi
}

# same_bytes A B: the two files are equal byte for byte (the first
# difference is shown when not).
same_bytes() {
    if cmp -s "$1" "$2"; then return 0; fi
    echo "    $1 and $2 differ: $(cmp "$1" "$2" 2>&1 | head -1) (sizes $(wc -c <"$1") and $(wc -c <"$2"))"
    return 1
}

# tail_bytes FILE N: the last N bytes (the samples of a netpbm file).
tail_bytes() { tail -c "$2" "$1"; }

# byte_at FILE OFFSET [COUNT]: unsigned decimal bytes.
byte_at() { od -An -v -tu1 -j "$2" -N "${3:-1}" "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }

# be32_at FILE OFFSET: a big-endian 32-bit value.
be32_at() {
    local b
    read -r -a b <<<"$(byte_at "$1" "$2" 4)"
    echo $(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))
}

# no_output_left OUT: neither OUT nor a temporary file of sgitool's
# (.sgitool-*) in OUT's folder exists.
no_output_left() {
    local left
    left=$(ls -d "$1" "$(dirname "$1")"/.sgitool-* 2>/dev/null)
    if [ -n "$left" ]; then echo "    left behind: $left"; return 1; fi
    return 0
}

# raw_map CHANNELS: ImageMagick's name for interleaved 8-bit samples.
raw_map() { case $1 in 1) echo gray ;; 3) echo rgb ;; 4) echo rgba ;; esac; }

# pam_header W H CHANNELS: the header sgitool load writes.
pam_header() {
    local type
    case $3 in 1) type=GRAYSCALE ;; 2) type=GRAYSCALE_ALPHA ;; 3) type=RGB ;; 4) type=RGB_ALPHA ;; esac
    printf 'P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n' "$1" "$2" "$3" "$type"
}

# decimal FILE: one unsigned byte a line.
decimal() { od -An -v -tu1 -w1 "$1" | awk '{ print $1 }'; }
# reduced16 FILE: big-endian 16-bit samples brought to 8 bits as the loader
# does, (v + 128) / 257, one a line.
reduced16() { od -An -v -tu1 -w2 "$1" | awk '{ print int(($1 * 256 + $2 + 128) / 257) }'; }
# header_fields FILE: "storage S, B byte(s) a sample, Z channel(s)" of an SGI file.
header_fields() {
    local f
    read -r -a f <<<"$(byte_at "$1" 2 2) $(byte_at "$1" 10 2)"
    echo "storage ${f[0]}, ${f[1]} byte(s) a sample, $((f[2] * 256 + f[3])) channel(s)"
}
