#!/bin/bash
# The threaded example host (examples/threads.c) against the example kernel
# and the module as built: a folder of files of every depth and storage
# kind, empty ones and a broken one among them, converted on 1, 4 and 8
# threads, run after run; every file saved must be what the one-threaded
# example host (host.c) saves from it, byte for byte, and every cksum of
# pixels what host.c prints for it.
#
#   threads_test.sh BINDIR EXAMPLESDIR    (SGI_EMULATOR, SGI_EXE: see lib.sh)
. "$(dirname "$0")/../tool/lib.sh" "$1"

EXAMPLES=$(cd "${2:?usage: $0 BINDIR EXAMPLESDIR}" && pwd)
HOST=$(program "$EXAMPLES/host")
THREADS=$(program "$EXAMPLES/threads")

mkdir in want
n=0
for kind in verbatim rle; do
    for channels in 1 3 4; do
        for size in "1 1" "37 23" "0 5" "5 0" "640 480" "1500 3" "3 900"; do
            n=$((n + 1))
            # shellcheck disable=SC2086 # the size is two arguments
            "$SGISAMPLE" --$kind $size $channels in/$(printf '%02d' $n)-$kind-$channels.sgi
        done
    done
done
# What the one-threaded host saves and prints for each.
: >want.txt
for file in in/*.sgi; do
    name=$(basename "$file")
    "$HOST" "$file" "want/$name" >out.txt 2>&1
    read -r f w h b <<<"$(sed -n 's/^width: //p; s/^height: //p; s/^bits per pixel: //p; s/^format: //p' out.txt | tr '\n' ' ')"
    kindname=verbatim
    [ "$f" = 143 ] && kindname=run-length
    echo "$name: $w x $h, $b bits, $kindname, $(grep '^pixels: ' out.txt | sed 's/pixels: cksum \([0-9]*\) .*/pixels cksum \1/'), saved" >>want.txt
done
files=$(ls in | wc -l)
echo "$files files on 4 threads: $files saved, 0 failed" >>want.txt

runs_ok=0
for run in $(seq 1 12); do
    case $run in 1) threads=1 ;; 2 | 3 | 4 | 5 | 6) threads=4 ;; *) threads=8 ;; esac
    rm -rf out && mkdir out
    "$THREADS" in out $threads >got.txt 2>err.txt
    status=$?
    sed "\$s/ on 4 threads/ on $threads threads/" want.txt >want_run.txt
    same=1
    for file in want/*.sgi; do cmp -s "$file" "out/$(basename "$file")" || { same=0; echo "    run $run: $(basename "$file") differs"; }; done
    if [ $status -eq 0 ] && [ $same -eq 1 ] && diff -q got.txt want_run.txt >/dev/null && [ ! -s err.txt ]; then
        runs_ok=$((runs_ok + 1))
    else
        diff got.txt want_run.txt | head -5
    fi
done
check "12 runs on 1, 4 and 8 threads: every file saved as host.c saves it, every cksum as host.c prints it" \
    test $runs_ok -eq 12

# A broken file among them: its line says where it failed, the others are
# saved all the same, and the exit status is 1.
printf 'not an SGI file' >in/00-broken.sgi
rm -rf out && mkdir out
"$THREADS" in out 4 >got.txt 2>err.txt
status=$?
check "a broken file fails its probe, with the status, and the exit status is 1" \
    eval 'test $status -eq 1 && grep -qx "00-broken.sgi: the probe failed with status 0" got.txt &&
          grep -qx "$((files + 1)) files on 4 threads: $files saved, 1 failed" got.txt'
check "the other files are saved all the same" eval 'for f in want/*.sgi; do cmp -s "$f" "out/${f#want/}" || exit 1; done'
check "a wrong command line: exit status 2" eval '"$THREADS" in >/dev/null 2>&1; test $? -eq 2'

# The run examples/README.md shows: after host.c's sample run, the folder
# of the sample and the grey file converted on 2 threads.
HOST_RUN=$(program "$EXAMPLES/host")
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
block=$(awk '/^## A folder on a pool of threads$/ { section = 1 } section && /^```console$/ { inside = 1; next }
             inside && /^```$/ { exit } inside' "$SOURCE/examples/README.md")
mkdir readme && cp "$SOURCE/examples/sample.sgi" readme/
(cd readme && "$HOST_RUN" sample.sgi grey.sgi 8 verbatim >/dev/null && mkdir out && "$THREADS" . out 2 >../readme.txt)
check "the threaded host prints what examples/README.md shows" \
    eval 'test -n "$block" && head -n 1 <<<"$block" | grep -qx "\$ mkdir out && ./threads . out 2" &&
          diff readme.txt <(tail -n +2 <<<"$block")'

finish
