# Shared by the tests of the installed tool. Sourced by bash with the
# folder of the built programs as $1, as tool/lib.sh is, whose helpers it
# gives too ($SGITOOL, $WORK, pass, fail, check, finish...), and adds
#
#   none_left NAME WORD...  passes when no word is given, else fails naming them
#
# and what the built sgitool's help texts name, read from the tool itself,
# so that the manual page and the completion are held to the tool as it is
# (both take the options from the tool's tables; a command added to the
# usage fails the manual's test until the page describes it).
#
#   help_commands         the commands `sgitool --help` lists, one a line
#   own_help COMMAND      COMMAND --help, when it is the command's own text
#                         (help --help prints the whole usage: nothing)
#   options_in TEXT       the options named in TEXT's usage lines and tables
#                         (its lines that begin with "usage:" or a blank;
#                         the prose around them names no option of its own)
#   values_in TEXT OPTION the values TEXT lists for OPTION ("--to png|pam")

. "$(dirname "${BASH_SOURCE[0]}")/../tool/lib.sh" "$1"

none_left() {
    local name=$1
    shift
    if [ $# -eq 0 ]; then pass "$name"; else fail "$name" "$@"; fi
}

help_commands() {
    "$SGITOOL" --help | sed -n 's/^  \([a-z][a-z-]*\)\( .*\)\{0,1\}$/\1/p' | sort -u
}

own_help() {
    local text
    text=$("$SGITOOL" "$1" --help) || return 1
    [ "$text" = "$("$SGITOOL" --help)" ] || printf '%s\n' "$text"
}

# An option is -- and a lower-case name, or - and one letter, after the
# start of a line, a blank, "[", "|" or "(": -oDIR and -j4 name -o and -j,
# --to=KIND names --to.
option_words() { grep -oE '(^|[][[:space:]|(])(--[a-z][a-z0-9-]*|-[a-z]\b)' | sed -E 's/^[^-]//' | sort -u; }

options_in() { grep -E '^(usage:|[[:space:]])' <<<"$1" | option_words; }

values_in() {
    grep -oE -- "(^|[[:space:][])$2 [a-z0-9]+(\|[a-z0-9]+)+" <<<"$1" | sed -E "s/^.*$2 //" | tr '|' '\n' | sort -u
}
