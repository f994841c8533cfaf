#!/bin/sh
# Builds the libFuzzer targets with the fuzz preset (clang 14, -m32, address
# and undefined-behaviour sanitizers) and runs them on fresh seed corpora:
# load_fuzzer (the module) for the time given, png_fuzzer (sgitool's PNG
# reader, held to libspng's, and its writer), check_fuzzer (sgitool
# check, against the module's verdict) and sgiread_fuzzer (sgitool's own
# SGI reader, against the module) for a third of it each, jpeg_fuzzer
# (sgitool's JPEG reader) for a quarter, and packet_fuzzer (the codec's
# packet walk, against its decoders) for a sixth.
#
#   fuzz/run.sh --smoke     about 140 s; what the test command runs
#   fuzz/run.sh SECONDS     a longer run
#
# Known crashers in fuzz/crashers/ are replayed first. The exit status is
# non-zero when the build fails or the fuzzer finds anything (a crash, a
# sanitizer report, a failed check, a leak, a timeout); the input that did
# it is left in the build folder's artifacts/ and named in the output.
# SGI_FUZZ_BUILD names another build folder (default build/fuzz).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
--smoke) seconds=60 ;;
'' | *[!0-9]*)
    echo "usage: fuzz/run.sh --smoke | SECONDS" >&2
    exit 2
    ;;
*) seconds=$1 ;;
esac

build=${SGI_FUZZ_BUILD:-$root/build/fuzz}
cd "$root"
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target load_fuzzer make_seeds png_fuzzer check_fuzzer jpeg_fuzzer \
    packet_fuzzer sgiread_fuzzer

seeds=$build/seeds
artifacts=$build/artifacts
mkdir -p "$artifacts"

# fuzz_target FUZZER PREFIX SECONDS WHAT: replays the known crashers in
# fuzz/PREFIXcrashers/, then runs bin/FUZZER for SECONDS over its corpus
# (PREFIXcorpus) and seeds (PREFIXseeds, made by the caller); an input that
# fails is left in artifacts/ under PREFIX. WHAT names the target in the
# lines printed.
fuzz_target() {
    fuzzer=$build/bin/$1 prefix=$2 for=$3 what=$4
    mkdir -p "$build/${prefix}corpus"
    if [ -d "$root/fuzz/${prefix}crashers" ] && [ -n "$(ls -A "$root/fuzz/${prefix}crashers")" ]; then
        echo "replaying fuzz/${prefix}crashers"
        "$fuzzer" "$root/fuzz/${prefix}crashers"/*
    fi
    echo "fuzzing $what for $for s"
    "$fuzzer" -max_total_time="$for" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$artifacts/$prefix" "$build/${prefix}corpus" "$build/${prefix}seeds"
    echo "fuzz: no findings in $what in $for s"
}

# fresh_seeds PREFIX: an empty PREFIXseeds folder, its path on stdout.
fresh_seeds() {
    rm -rf "$build/${1}seeds"
    mkdir -p "$build/${1}seeds"
    echo "$build/${1}seeds"
}

# The module: the seeds make_seeds writes.
"$build/bin/make_seeds" "$(fresh_seeds "")"
fuzz_target load_fuzzer "" "$seconds" "the module"

# The PNG reader: seeds of every colour type and depth, and broken files,
# made by the PNG tests' generator.
(cd "$(fresh_seeds png-)" && /usr/bin/python3 "$root/tests/tool/png_files.py" read &&
    /usr/bin/python3 "$root/tests/tool/png_files.py" bad && rm -f ./*.want ./*.list)
fuzz_target png_fuzzer png- $((seconds / 3)) "the PNG reader"

# sgitool check: the module's seeds and a file for every finding, made by
# the check tests' generator.
check_seeds=$(fresh_seeds check-)
cp "$seeds"/* "$check_seeds"/
(cd "$check_seeds" && /usr/bin/python3 "$root/tests/tool/check_files.py" && rm -rf unreadable.d)
fuzz_target check_fuzzer check- $((seconds / 3)) "sgitool check"

# sgitool's own SGI reader, against the module: the module's seeds and a
# file of every layout, made by the layout tests' generator.
read_seeds=$(fresh_seeds sgiread-)
cp "$seeds"/* "$read_seeds"/
(cd "$read_seeds" && /usr/bin/python3 "$root/tests/tool/layouts.py" make && rm -f ./*.want ./*.want8)
fuzz_target sgiread_fuzzer sgiread- $((seconds / 3)) "sgitool's own SGI reader"

# The JPEG reader: seeds made by ImageMagick from a small picture
# (baseline, progressive, grey, CMYK, YCCK), and the same cut short.
(cd "$(fresh_seeds jpeg-)" && /usr/bin/python3 "$root/tests/tool/png_files.py" pam 23 17 mixed source.pam &&
    /usr/bin/convert source.pam -quality 80 baseline.jpg && /usr/bin/convert source.pam -interlace JPEG progressive.jpg &&
    /usr/bin/convert source.pam -colorspace Gray grey.jpg && /usr/bin/convert source.pam -colorspace CMYK cmyk.jpg &&
    /usr/bin/convert source.pam -colorspace CMYK -define jpeg:colorspace=5 ycck.jpg &&
    head -c 300 baseline.jpg >cut.jpg && rm -f source.pam)
fuzz_target jpeg_fuzzer jpeg- $((seconds / 4)) "the JPEG reader"

# The packet walk: the module's seeds, and rows of the packet format's
# cases (a terminating zero, zero counts inside a row, a cut literal).
packet_seeds=$(fresh_seeds packet-)
cp "$seeds"/* "$packet_seeds"/
printf '\005\007\202\001\002\000' >"$packet_seeds/terminated"
printf '\000\011\201\004\200\201\004' >"$packet_seeds/zero-counts"
printf '\001\252\203\001\002' >"$packet_seeds/cut-literal"
fuzz_target packet_fuzzer packet- $((seconds / 6)) "the packet walk"
