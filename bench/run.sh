#!/usr/bin/env bash
# bench/run.sh: builds a release build with the benchmarks and runs sgibench
# (fltLoad and fltSave in process against the interface's floors).
#
#   bench/run.sh [--target linux-x86|win32|both] [sgibench arguments]
#
# linux-x86 (the default) builds the linux-x86-release preset; win32 builds
# the win32-bench preset and runs sgibench.exe under Wine, with the module
# DLL and the stand-in kernel DLL next to it; both runs the two one after
# the other and adds the tables of bench/sidebyside.py (the same cases, each
# target against its own floor). Other arguments go to sgibench, e.g.
# bench/run.sh --runs 9 --only photo-24-rle.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/bench/deps.sh"
bench_need_packages "$root" bench "${BENCH_BUILD_PACKAGES[@]}"

target=linux-x86
if [ "${1:-}" = --target ]; then
    target=${2:?--target needs linux-x86 or win32}
    shift 2
fi

if [ "$target" = both ]; then
    reports=$(mktemp -d)
    trap 'rm -rf "$reports"' EXIT
    BUILD_DIR= "$0" --target linux-x86 "$@" | tee "$reports/linux-x86.txt"
    BUILD_DIR= "$0" --target win32 "$@" | tee "$reports/win32.txt"
    /usr/bin/python3 "$root/bench/sidebyside.py" "$reports/linux-x86.txt" "$reports/win32.txt"
    exit 0
fi

case $target in
linux-x86) preset=linux-x86-release ;;
win32) preset=win32-bench ;;
*)
    echo "bench/run.sh: unknown target $target (linux-x86 or win32)" >&2
    exit 2
    ;;
esac

build=${BUILD_DIR:-$root/build/$preset}
cmake --preset "$preset" -B "$build" -DSGI_TESTS=OFF >/dev/null
cmake --build "$build" -j"${BENCH_JOBS:-6}" --target sgibench sgifilter >/dev/null
echo "sgibench ($target): $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p')"
if [ "$target" = win32 ]; then
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    # A prefix that exists before the timed program starts.
    wineboot --init >/dev/null 2>&1 || true
    echo "wine: $(wine --version)"
    exec wine "$build/bin/sgibench.exe" "$@"
fi
exec "$build/bin/sgibench" "$@"
