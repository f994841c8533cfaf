#!/bin/bash
# sgidemo: the whole job end to end passes its own checks, prints its
# table and leaves its files and previews.
. "$(dirname "$0")/lib.sh" "$1"

"$BIN/sgidemo" demo >out.txt 2>err.txt
status=$?
check "sgidemo passes every check (exit 0, nothing on stderr)" test $status -eq 0 -a ! -s err.txt
for storage in verbatim rle; do
    for bits in 8 24 32; do
        file=demo-$storage-$bits.sgi
        check "$file is in the table, checked ok, with its size" \
            eval "grep -Eq '^$file +14[23] +$bits +$(wc -c <demo/$file 2>/dev/null || echo missing) .* ok$' out.txt"
        check "$file has its preview" test -s demo/demo-$storage-$bits.png
        check "sample-$storage-$bits.sgi was probed and previewed" \
            eval "grep -qx 'file: demo/sample-$storage-$bits.sgi' out.txt && test -s demo/sample-$storage-$bits.png"
    done
done
finish
