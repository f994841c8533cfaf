#!/bin/bash
# load --to KIND, for every kind the option takes (as its refusal of a
# wrong value lists them): with -o DIR and with one OUT, each output starts
# with that kind's signature, and the help offers the same kinds.
. "$(dirname "$0")/lib.sh" "$1"

"$SGISAMPLE" --rle 5 4 3 in.sgi
kinds=$("$SGITOOL" load --to '?' in.sgi out.x 2>&1 | sed -n 's/^sgitool: --to takes \(.*\), not ?$/\1/p' |
    sed 's/, / /g; s/ or / /')
check "--to lists the kinds it takes when refusing another" test -n "$kinds"
offered=$("$SGITOOL" load --help | sed -n 's/.*\[--to \([a-z|]*\)\].*/\1/p' | head -1 | tr '|' ' ')
check "load's help offers the kinds --to takes ($kinds)" test "$offered" = "$kinds"

# signature KIND: the first bytes of a file of that kind, as od prints them.
signature() {
    case $1 in
    png) printf '\211PNG\r\n\032\n' ;;
    pam) printf 'P7\n' ;;
    ppm) printf 'P6\n' ;;
    pgm) printf 'P5\n' ;;
    # No signature: an uncompressed colour TGA begins with no ID, no
    # colour map and type 2.
    tga) printf '\0\0\002' ;;
    *) return ;;
    esac | od -An -tx1
}
# starts_as FILE KIND
starts_as() {
    local want
    want=$(signature "$2")
    [ -n "$want" ] && [ "$(head -c "$(echo $want | wc -w)" "$1" | od -An -tx1)" = "$want" ]
}

for kind in $kinds; do
    rm -rf out
    "$SGITOOL" load -o out --to $kind in.sgi 2>err.txt
    status=$?
    if [ -z "$(signature $kind)" ]; then
        fail "--to $kind: this test knows no signature of that kind" \
            "out/in.$kind starts with$(head -c 8 out/in.$kind 2>/dev/null | od -An -c)"
        continue
    fi
    check "load -o DIR --to $kind writes out/in.$kind as $kind" \
        eval "test $status -eq 0 && starts_as out/in.$kind $kind"
    "$SGITOOL" load --to $kind in.sgi one.$kind 2>err.txt
    status=$?
    check "load --to $kind FILE OUT writes $kind" \
        eval "test $status -eq 0 && test ! -s err.txt && starts_as one.$kind $kind"
done

finish
