#!/usr/bin/env bash
# bench/run.sh: builds the release preset and runs sgibench (fltLoad and
# fltSave in process against the interface's floors). Arguments go to
# sgibench, e.g. bench/run.sh --runs 9 --only photo-24-rle.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/bench/deps.sh"
bench_need_packages "$root" bench "${BENCH_BUILD_PACKAGES[@]}"

build=${BUILD_DIR:-$root/build/linux-x86-release}
cmake --preset linux-x86-release -B "$build" -DSGI_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target sgibench sgifilter >/dev/null
echo "sgibench: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p')"
exec "$build/bin/sgibench" "$@"
