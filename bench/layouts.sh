#!/usr/bin/env bash
# bench/layouts.sh: sgitool's own SGI reader (the layouts the module does
# not read) timed as whole processes, paired in one run with hyperfine:
#
#   1. a SIZE x SIZE RGB run-length file of two bytes a sample to PAM and to
#      a 16-bit PNG, by `sgitool load` and by OpenImageIO (`oiiotool IN -o
#      OUT`), and the ratio of the two; OpenImageIO writes no PAM, and its
#      16-bit binary PPM (the same samples behind a shorter header) stands
#      in for it;
#   2. a SIZE x SIZE grey-and-alpha run-length file to PAM (the own reader)
#      against a grey file of the same size to PAM (the module), and the
#      ratio.
#
#   bench/layouts.sh [RUNS]     (SIZE=4096 by default; RUNS 10)
#
# The files are the project's picture (sgisample), in a temporary folder;
# outputs go to the same folder and are removed with it. The release build
# (linux-x86-release) is made first.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-10}
size=${SIZE:-4096}
for program in hyperfine oiiotool; do
    command -v $program >/dev/null || {
        echo "bench/layouts.sh: $program is not installed" >&2
        exit 1
    }
done

build=$root/build/linux-x86-release
cmake --preset linux-x86-release -S "$root" >/dev/null
cmake --build "$build" -j4 --target sgitool sgisample sgifilter >/dev/null
tool=$build/bin/sgitool
sample=$build/bin/sgisample

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$sample" --rle --bytes 2 "$size" "$size" 3 rgb16.sgi
"$sample" --rle "$size" "$size" 2 ga.sgi
"$sample" --rle "$size" "$size" 1 grey.sgi
echo "files: $(for f in rgb16 ga grey; do printf '%s.sgi %s MB  ' $f $(($(stat -c %s $f.sgi) >> 20)); done)"
"$tool" info rgb16.sgi ga.sgi grey.sgi | grep '^read by: ' | paste -sd ' ' | sed 's/^/readers: /'

# mean SECTION NAME: the mean of a command's times in hyperfine's JSON.
mean() { /usr/bin/python3 -c "import json,sys; r=json.load(open(sys.argv[1]))['results']; print(r[int(sys.argv[2])]['mean'])" "$@"; }
ratio() { /usr/bin/python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }

hyperfine -N -w 1 -r "$runs" --export-json pam.json \
    -n "sgitool load rgb16 to PAM" "$tool load --to pam rgb16.sgi out-tool.pam" \
    -n "oiiotool rgb16 to 16-bit PPM" "oiiotool rgb16.sgi -o out-oiio.ppm"
hyperfine -N -w 1 -r "$runs" --export-json png.json \
    -n "sgitool load rgb16 to 16-bit PNG" "$tool load rgb16.sgi out-tool.png" \
    -n "oiiotool rgb16 to 16-bit PNG" "oiiotool rgb16.sgi -o out-oiio.png"
hyperfine -N -w 1 -r "$runs" --export-json ga.json \
    -n "sgitool load grey and alpha to PAM (own reader)" "$tool load --to pam ga.sgi out-ga.pam" \
    -n "sgitool load grey to PAM (module)" "$tool load --to pam grey.sgi out-grey.pam"

echo
echo "PNG bit depths: sgitool $(od -An -tu1 -j24 -N1 out-tool.png | tr -d ' '), oiiotool $(od -An -tu1 -j24 -N1 out-oiio.png | tr -d ' ')"
echo "PNG bytes: sgitool $(stat -c %s out-tool.png), oiiotool $(stat -c %s out-oiio.png)"
echo "rgb16 to PAM:           sgitool / oiiotool = $(ratio "$(mean pam.json 0)" "$(mean pam.json 1)") (at most 0.5 wanted)"
echo "rgb16 to 16-bit PNG:    sgitool / oiiotool = $(ratio "$(mean png.json 0)" "$(mean png.json 1)") (at most 0.5 wanted)"
echo "grey and alpha to PAM:  own reader / module's grey = $(ratio "$(mean ga.json 0)" "$(mean ga.json 1)") (at most 2 wanted)"
