#!/bin/bash
# Names that look like options, on both targets: one rule wherever they
# stand (as FILE or IN, as OUT after a FILE, in a batch), and every one of
# them a name after "--". An argument that begins with a single "-" and
# holds a "." or a "/" is a name unless an option letter reads it with a
# value of its own (-j1.5 is a number, refused); any other is an option.
. "$(dirname "$0")/lib.sh" "$1"

"$SGISAMPLE" --rle 9 7 3 good.sgi
"$SGISAMPLE" --pam 9 7 3 good.pam
"$SGITOOL" load good.sgi want.pam || exit 1
"$SGITOOL" load --to ppm good.sgi want.ppm || exit 1
"$SGITOOL" load good.sgi want.png || exit 1
"$SGITOOL" save good.pam want.sgi || exit 1
mkdir -p load save out batch
for dir in load save out batch; do mkdir -p "$dir/-j2"; done

# ARGUMENT|how it reads: "name", or the usage error's first line.
cases=$(
    cat <<'CASES'
-q.ppm|name
-j2.ppm|name
-jx.png|name
-j2/x.ppm|name
-o.x|name
-0.pam|name
-h.pam|name
-dash.png|name
-j1.5|sgitool: -j takes 1 to 1024, not 1.5
-j.5|sgitool: -j takes 1 to 1024, not .5
-jx|sgitool: -j takes 1 to 1024, not x
-j0|sgitool: -j takes 1 to 1024, not 0
-qx|sgitool: unknown option -qx (a name that begins with - goes after --)
--x.pam|sgitool: unknown option --x.pam (a name that begins with - goes after --)
CASES
)

# reads_as WANT STATUS: the command's exit status and stderr (err.txt) as
# the reading WANT foretells: a name converts (exit 0), anything else is
# that usage error (exit 2, with the command's usage).
reads_as() {
    if [ "$1" = name ]; then
        test "$2" -eq 0 || { echo "    exit $2: $(head -1 err.txt)"; return 1; }
    else
        test "$2" -eq 2 && grep -qxF -- "$1" err.txt && grep -q '^usage: sgitool ' err.txt ||
            { echo "    exit $2: $(head -1 err.txt)"; return 1; }
    fi
}

# The kind --to names for an OUT of load.
kind_of() { case $1 in *.ppm) echo ppm ;; *.png) echo png ;; *) echo pam ;; esac; }

while IFS='|' read -r arg want; do
    # As FILE (IN), before and after --: the file is a copy of the input.
    cp good.sgi "load/$arg" && cp good.pam "save/$arg"
    (cd load && "$SGITOOL" load "$arg" read.pam 2>../err.txt)
    check "load $arg read.pam: $arg reads as ${want#sgitool: }" \
        eval "reads_as '$want' $? && { [ '$want' != name ] || same_bytes load/read.pam want.pam; }"
    (cd load && "$SGITOOL" load -- "$arg" dashed.pam 2>../err.txt)
    check "load -- $arg dashed.pam reads the file $arg" eval "test $? -eq 0 && same_bytes load/dashed.pam want.pam"
    (cd save && "$SGITOOL" save "$arg" read.sgi 2>../err.txt)
    check "save $arg read.sgi: $arg reads as ${want#sgitool: }" \
        eval "reads_as '$want' $? && { [ '$want' != name ] || same_bytes save/read.sgi want.sgi; }"
    (cd save && "$SGITOOL" save -- "$arg" dashed.sgi 2>../err.txt)
    check "save -- $arg dashed.sgi reads the file $arg" eval "test $? -eq 0 && same_bytes save/dashed.sgi want.sgi"

    # As OUT, after a FILE, before and after --.
    kind=$(kind_of "$arg")
    rm -rf "out/$arg"
    (cd out && "$SGITOOL" load --to "$kind" ../good.sgi "$arg" 2>../err.txt)
    check "load --to $kind FILE $arg: $arg reads as ${want#sgitool: }" \
        eval "reads_as '$want' $? && { [ '$want' != name ] || same_bytes 'out/$arg' want.$kind; }"
    rm -rf "out/$arg"
    (cd out && "$SGITOOL" save --force-name ../good.pam -- "$arg" 2>../err.txt)
    check "save --force-name IN -- $arg writes $arg" eval "test $? -eq 0 && same_bytes 'out/$arg' want.sgi"
    rm -rf "out/$arg"
    (cd out && "$SGITOOL" save --force-name ../good.pam "$arg" 2>../err.txt)
    check "save --force-name IN $arg: $arg reads as ${want#sgitool: }" \
        eval "reads_as '$want' $? && { [ '$want' != name ] || same_bytes 'out/$arg' want.sgi; }"
    rm -rf "out/$arg"

    # In a batch, after another FILE.
    cp good.sgi "batch/$arg"
    (cd batch && "$SGITOOL" load --to pam -o outd ../good.sgi "$arg" 2>../err.txt)
    status=$?
    stem=${arg%.*}
    check "load -o DIR FILE $arg: $arg reads as ${want#sgitool: }" \
        eval "reads_as '$want' $status && { [ '$want' != name ] || same_bytes 'batch/outd/$stem.pam' want.pam; }"
    rm -rf batch/outd
done <<<"$cases"

# "--" ends the options once: a second "--" is a name, and "-" alone is
# standard input (or output) before and after it.
cp good.sgi load/--
(cd load && "$SGITOOL" load -- -- twice.pam 2>../err.txt)
check "load -- -- OUT reads the file --" eval "test $? -eq 0 && same_bytes load/twice.pam want.pam"
"$SGITOOL" load -- - stdin.pam <good.sgi 2>err.txt
check "load -- - OUT reads standard input" eval "test $? -eq 0 && same_bytes stdin.pam want.pam"
"$SGITOOL" load good.sgi - >stdout.pam 2>err.txt
check "load FILE - writes standard output" eval "test $? -eq 0 && same_bytes stdout.pam want.pam"
# -j with a good attached value is still -j; a name attached to -o without
# . or / is still -o's.
"$SGITOOL" load -j2 -oattached good.sgi 2>err.txt
check "-j2 and -oDIR are options with their values" eval "test $? -eq 0 && test -s attached/good.png"

finish
