#!/bin/bash
# The bash completion (share/bash-completion/completions/sgitool), sourced
# and asked for candidates as bash asks it: commands, options and their
# values, and file names filtered by what each command reads or writes.
# Then held to the built tool: every command `sgitool --help` lists, every
# option each command's help names and every value it lists for one is
# offered.
#
#   completion_test.sh BINDIR
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh" "$1"
script=$here/../../share/bash-completion/completions/sgitool
. "$script"
# The completion asks the sgitool it completes: the built one.
PATH=$(dirname "$SGITOOL"):$PATH

# It names no long option of the tool itself (outside its comments): they
# are the tool's, asked for as it completes.
none_left "the script names no long option itself" \
    $(comm -12 <(grep -v '^ *#' "$script" | option_words | grep -- '^--') <(for c in "" $(help_commands); do
        if [ -z "$c" ]; then options_in "$("$SGITOOL" --help)"; else options_in "$(own_help "$c")"; fi
    done | sort -u))

check "it registers itself for sgitool" eval "complete -p sgitool | grep -q -- '-F _sgitool'"

# candidates WORD...: what the completion offers, one a line, sorted, for a
# command line of these words, the last the one being completed, split as
# bash splits it: "--to=p" is --to, = and p when "=" is in COMP_WORDBREAKS,
# as it is by default, and the word bash hands over after a lone "=" is "".
candidates() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    local cur=${COMP_WORDS[COMP_CWORD]}
    [ "$cur" = = ] && cur=""
    _sgitool sgitool "$cur" "${COMP_WORDS[COMP_CWORD - 1]}"
    [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

# offers "EXPECTED" WORD...: the candidates are exactly EXPECTED's words.
offers() {
    local expected=$1 got
    shift
    got=$(candidates "$@" | tr '\n' ' ')
    if [ "$got" = "$expected${expected:+ }" ]; then
        pass "'$*' offers: ${expected:-nothing}"
    else
        fail "'$*' offers: ${expected:-nothing}" "got: ${got:-nothing}"
    fi
}

mkdir d
touch a.sgi b.RGB c.png p.pam q.JPEG "e f.sgi" -- -dash.png d/x.sgi

# Commands, the options before one, and an option's values, split at its
# "=" or not.
offers "check help info load optimize save" sgitool ""
offers "load" sgitool l
offers "--help --module --version -h" sgitool -
offers "check help info load optimize save" sgitool --module m.so ""
offers "check help info load optimize save" sgitool --module=m.so ""
offers "-dash.png a.sgi b.RGB c.png d e f.sgi p.pam q.JPEG" sgitool --module ""
offers "check help info load optimize save" sgitool help ""
offers "" sgitool help info ""
offers "--depth --files-from --force --help --keep-ext --lenient --null --png-level --png-reduce --quiet --to" sgitool load --
offers "--files-from --force --force-name" sgitool save --rle --f
offers "--exact --ext" sgitool save --e
offers "--files-from --help --null -0 -h" sgitool info -
offers "-dash.png a.sgi b.RGB c.png d e f.sgi p.pam q.JPEG" sgitool load -o d --files-from ""
offers "--files-from --help --json --null --strict -0 -h -j -r -v" sgitool check -
offers "a.sgi b.RGB d e f.sgi" sgitool check -v ""
offers "pam pgm png ppm tga" sgitool load --to ""
offers "pam pgm png ppm tga" sgitool load --to =
offers "pam pgm png ppm" sgitool load --to = p
offers "--to=pam --to=pgm --to=png --to=ppm" sgitool load --to=p
offers "1 10 11 12" sgitool load -o out --png-level 1
offers "16 8" sgitool load --depth ""
offers "24 32 8" sgitool save --bits ""
offers "24 32 8" sgitool save --bits =
offers "bw int inta rgb rgba sgi" sgitool save -o out --ext ""
offers "d" sgitool load -o ""
offers "" sgitool load -j ""

# File names: SGI names for info and load (any case), the kinds save reads
# (SGI too), and for the second name without -o, the output's kinds.
offers "a.sgi b.RGB d e f.sgi" sgitool info ""
offers "a.sgi b.RGB d e f.sgi" sgitool info a.sgi ""
offers "d/x.sgi" sgitool info d/
offers "e f.sgi" sgitool info 'e\ '
offers "e f.sgi" sgitool info "'e f"
offers "a.sgi b.RGB d e f.sgi" sgitool load ""
offers "-dash.png c.png d p.pam" sgitool load a.sgi ""
offers "a.sgi b.RGB d e f.sgi" sgitool load -o out a.sgi ""
offers "a.sgi b.RGB d e f.sgi" sgitool load a.sgi -o out ""
offers "a.sgi b.RGB d e f.sgi" sgitool load --to=png -o out ""
offers "-dash.png a.sgi b.RGB c.png d e f.sgi p.pam q.JPEG" sgitool save --rle ""
offers "a.sgi b.RGB d e f.sgi" sgitool save c.png ""
offers "-dash.png" sgitool save -- -
offers "-dash.png a.sgi b.RGB c.png d e f.sgi p.pam q.JPEG" sgitool save -o out --ext rgb --bits 24 ""

# Held to the tool's help texts.
commands=$(help_commands)
for c in $commands; do
    candidates sgitool "" | grep -qx -- "$c" || missing="${missing:-} $c"
done
none_left "every command of sgitool --help is offered ($(echo $commands))" ${missing:-}
none_left "every option that begins a line of sgitool --help is offered" \
    $(comm -23 <("$SGITOOL" --help | grep -E '^  -' | option_words) <(candidates sgitool -))
for c in $commands; do
    text=$(own_help "$c") || { fail "sgitool $c --help" "it failed"; continue; }
    [ -n "$text" ] || continue
    options=$(options_in "$text")
    none_left "sgitool $c - offers each option of its help ($(echo $options))" \
        $(comm -23 <(echo "$options") <(candidates sgitool "$c" -))
    for option in $options; do
        values=$(values_in "$text" "$option")
        [ -n "$values" ] || continue
        none_left "sgitool $c $option offers each value its help lists ($(echo $values))" \
            $(comm -23 <(echo "$values") <(candidates sgitool "$c" -o out "$option" ""))
    done
done

finish
