#!/bin/bash
# An input that stays open once the picture has come (a writer that goes
# quiet and keeps the pipe) is read only as far as the command needs: info,
# check, load and save of an SGI file on standard input end once they have
# its header, planes or the rows its tables name, while the pipe is still
# open, on both builds.
. "$(dirname "$0")/lib.sh" "$1"

export TMPDIR=$WORK/staging # where the copies of standard input go (Wine has a TMP of its own)
mkdir -p "$TMPDIR"

# The writer goes quiet after the file and holds the pipe open; each
# command must end while it still does, never waiting for the end of input.
"$SGISAMPLE" --rle 64 48 4 open-rle.sgi
"$SGISAMPLE" --verbatim 64 48 3 open-verbatim.sgi
"$SGITOOL" load open-rle.sgi open-rle.pam
"$SGITOOL" save --rle open-rle.sgi open-resaved.sgi
mkfifo open.fifo
for case in "open-rle.sgi info -" "open-verbatim.sgi info -" "open-rle.sgi check -" \
    "open-rle.sgi load - from-open.pam" "open-verbatim.sgi load - from-open-v.pam" \
    "open-rle.sgi save --rle - from-open.sgi"; do
    read -r input command <<<"$case"
    (cat $input && exec sleep 30) >open.fifo &
    writer=$!
    $SGITOOL $command <open.fifo >open-out.txt 2>err.txt
    status=$?
    open=no
    kill -0 $writer 2>/dev/null && open=yes
    kill $writer 2>/dev/null
    wait $writer 2>/dev/null
    check "$command of $input on a pipe that stays open ends once it has the file, the pipe still open" \
        eval "test $status -eq 0 && test $open = yes && test ! -s err.txt"
done
check "...and loads the whole picture" same_bytes from-open.pam open-rle.pam
check "...and saves it whole" same_bytes from-open.sgi open-resaved.sgi
check "no copy is left in TMPDIR after them" test -z "$(find "$TMPDIR" -name '.sgitool-*')"

finish
