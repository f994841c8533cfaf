#!/usr/bin/env bash
# bench/png_reduce.sh: what keeping an SGI file's channels in PNG costs, in
# bytes, on a folder of PNG textures (Debian's colobot-data by default):
# each is saved to SGI with `sgitool save --exact` (its own channels), then
# loaded back to PNG twice, as it is stored (load's default) and with
# --png-reduce (opaque RGBA as RGB, r = g = b as grey). Prints the totals,
# and the files whose channels the reduction changes.
#
#   bench/png_reduce.sh [FOLDER]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
folder=${1:-/usr/share/games/colobot}
tool=${SGITOOL:-$root/build/linux-x86-release/bin/sgitool}
[ -x "$tool" ] || {
    cmake --preset linux-x86-release -S "$root" >/dev/null
    cmake --build "$root/build/linux-x86-release" -j4 --target sgitool sgifilter >/dev/null
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Names below the folder, so that each keeps its path in every copy.
(cd "$folder" && find . -name '*.png' -type f | sort) >"$work/list"
echo "$(wc -l <"$work/list") PNG files under $folder, $(cd "$folder" && xargs -d '\n' cat <"$work/list" | wc -c) bytes"
(cd "$folder" && "$tool" save -q --exact -o "$work/sgi" --files-from "$work/list" >/dev/null)
(cd "$work/sgi" && find . -name '*.sgi' | sort) >"$work/sgis"
(cd "$work/sgi" && "$tool" load -q -o "$work/kept" --files-from "$work/sgis" >/dev/null)
(cd "$work/sgi" && "$tool" load -q --png-reduce -o "$work/reduced" --files-from "$work/sgis" >/dev/null)

kept=$(find "$work/kept" -name '*.png' -type f -print0 | xargs -0 cat | wc -c)
reduced=$(find "$work/reduced" -name '*.png' -type f -print0 | xargs -0 cat | wc -c)
# The colour type of each PNG: byte 25.
changed=0
while read -r name; do
    a=$(od -An -tu1 -j25 -N1 "$work/kept/${name%.sgi}.png" | tr -d ' ')
    b=$(od -An -tu1 -j25 -N1 "$work/reduced/${name%.sgi}.png" | tr -d ' ')
    [ "$a" = "$b" ] || changed=$((changed + 1))
done <"$work/sgis"
echo "$(wc -l <"$work/sgis") SGI files saved; loaded to PNG:"
echo "  channels kept (default): $kept bytes"
echo "  --png-reduce:            $reduced bytes ($changed files with fewer channels)"
/usr/bin/python3 -c "import sys; k, r = int(sys.argv[1]), int(sys.argv[2]); print('  keeping costs %d bytes, %.2f %% of the reduced total' % (k - r, 100.0 * (k - r) / r))" "$kept" "$reduced"
