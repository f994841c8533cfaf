#!/bin/bash
# The project's scripts that run under `set -o pipefail`, where a pipeline
# fails when any of its commands does: none pipes into a reader that may
# stop before its input ends (grep -q, grep -l, grep -m N, head). The
# writer then dies of SIGPIPE (141) whenever it was still writing, which
# depends on timing, and the script fails at random. Reading a file, a
# here-string or a variable is fine. Checked: every script under scripts/,
# tests/, bench/, fuzz/ and .ci/ that sets pipefail, and the files it
# sources.
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$(dirname "$0")/../tool/lib.sh" "$1"

# The scripts that set pipefail, as paths from the root.
mapfile -t strict < <(cd "$ROOT" && grep -rlE '^[[:space:]]*set[[:space:]].*pipefail' scripts tests bench fuzz .ci | sort)
[ ${#strict[@]} -gt 0 ] || { fail "no script sets pipefail: the search is broken"; finish; }

# The files they source with `. "$VARIABLE/PATH"`: PATH from the root, or
# from the script's folder.
checked=("${strict[@]}")
for script in "${strict[@]}"; do
    while read -r path; do
        for candidate in "$path" "$(dirname "$script")/$path"; do
            if [ -f "$ROOT/$candidate" ]; then
                checked+=("$candidate")
                break
            fi
        done
    done < <(sed -n 's/^[[:space:]]*\(\.\|source\)[[:space:]]\+"\$[A-Za-z_]*\/\([^"]*\)".*/\2/p' "$ROOT/$script")
done

# LINE: TEXT of each pipe into a reader that stops early; a line that ends
# in | or \ is joined with the next.
early_readers() {
    awk '
        { text = (held == "" ? $0 : held " " $0); if (held == "") at = FNR }
        /(\||\\)[ \t]*$/ { held = text; next }
        { held = "" }
        text ~ /^[ \t]*#/ { next }
        text ~ /(^|[^|])\|[ \t]*(grep[ \t]+(-[A-Za-z]*[qlm]|--quiet|--silent|--files-with-matches|--max-count)|head([ \t]|$))/ {
            print at ": " text
        }
    ' "$1"
}

# The search itself, on lines it must name and lines it must not.
cat >sample.sh <<'EOF'
objdump -p x | grep -q y
dpkg -l |
    head -n 1
# objdump -p x | grep -q y
grep -q y file
a || grep -q y
seq 9 | grep -c 1
EOF
check "the search names a pipe into grep -q or head, on one line or two, and nothing else" \
    eval '[ "$(early_readers sample.sh | cut -d: -f1 | tr "\n" " ")" = "1 2 " ]'

for script in $(printf '%s\n' "${checked[@]}" | sort -u); do
    found=$(early_readers "$ROOT/$script")
    if [ -z "$found" ]; then
        pass "$script pipes into no reader that stops early"
    else
        mapfile -t lines <<<"$found"
        fail "$script pipes into a reader that stops early (under pipefail the writer may die of SIGPIPE)" "${lines[@]}"
    fi
done

finish
