#!/bin/bash
# sgitool(1), as built from docs/sgitool.1.in and the SYNOPSIS and OPTIONS
# the tool makes from its tables: it renders without a warning (mandoc's
# lint and man's own), has the sections a manual page of a command has, a
# section for every command `sgitool --help` lists, an entry under OPTIONS
# for every option any help text names, and names no option the tool does
# not have; its source leaves both lists to the tool.
#
#   manual_test.sh BINDIR BUILDDIR
here=$(cd "$(dirname "$0")" && pwd)
page=$(cd "${2:?usage: $0 BINDIR BUILDDIR}" && pwd)/man/sgitool.1
. "$here/lib.sh" "$1"

[ -f "$page" ] || { fail "the manual page is built" "no $page"; finish; }
command -v man >/dev/null || skip_all "man is not installed"

if command -v mandoc >/dev/null; then
    mapfile -t lines < <(mandoc -T lint "$page" 2>&1)
    none_left "mandoc -T lint finds nothing" "${lines[@]}"
else
    skip "mandoc -T lint (mandoc is not installed)"
fi
mapfile -t lines < <(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
none_left "man --warnings renders it without a warning" "${lines[@]}"

# Wide enough that no paragraph breaks, so that no option is hyphenated.
MANWIDTH=10000 man -E ascii -l "$page" >page.txt 2>/dev/null
# section NAME: the lines of the rendered section NAME, heading excluded.
section() { awk -v name="$1" '/^[A-Z]/ { inside = ($0 == name); next } inside' page.txt; }

missing=""
for name in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS "EXIT STATUS" SIGNALS ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
    grep -qx "$name" page.txt || missing="$missing $name"
done
none_left "it has every section of a command's page" $missing

commands=$(help_commands)
check "sgitool --help lists commands" test -n "$commands"
missing=""
for c in $commands; do
    section COMMANDS | grep -qx "   $c" || missing="$missing $c"
done
none_left "COMMANDS has a section for each command of sgitool --help ($(echo $commands))" $missing

# Every option of every help text, and the ones OPTIONS describes: the
# options at the start of its entries ("-h, --help").
tool_options=$(
    for c in "" $commands; do
        if [ -z "$c" ]; then options_in "$("$SGITOOL" --help)"; else options_in "$(own_help "$c")"; fi
    done | sort -u
)
entries=$(section OPTIONS | grep -oE '^       -[^ ]+(, -[^ ]+)*' | tr ',' '\n' | option_words)
none_left "OPTIONS has an entry for each option the help texts name ($(echo $tool_options))" \
    $(comm -23 <(echo "$tool_options") <(echo "$entries"))
none_left "the page names no option the tool lacks" $(comm -13 <(echo "$tool_options") <(option_words <page.txt))

# The source's SYNOPSIS and OPTIONS are the tool's, filled in by the build.
source=$(dirname "$here")/../docs/sgitool.1.in
for name in SYNOPSIS OPTIONS; do
    check "the source's $name is made from the tables" \
        test "$(awk -v name="$name" '/^\.SH / { inside = ($2 == name); next } inside' "$source")" = "@SGITOOL_$name@"
done

# The environment the usage names (SGITOOL_MODULE=PATH).
missing=""
for name in $("$SGITOOL" --help | grep -oE '\b[A-Z][A-Z_]+=' | tr -d = | sort -u); do
    section ENVIRONMENT | grep -qx "       $name" || missing="$missing $name"
done
none_left "ENVIRONMENT has each variable the usage names" $missing

finish
