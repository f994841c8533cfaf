#!/bin/sh
# Builds the libFuzzer targets with the fuzz preset (clang 14, -m32, address
# and undefined-behaviour sanitizers) and runs them on fresh seed corpora:
# load_fuzzer (the module) for the time given, png_fuzzer (sgitool's PNG
# reader, held to libspng's, and its writer) and check_fuzzer (sgitool
# check, against the module's verdict) for a third of it each, and
# jpeg_fuzzer (sgitool's JPEG reader) for a quarter.
#
#   fuzz/run.sh --smoke     about 120 s; what the test command runs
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
cmake --build "$build" -j"$(nproc)" --target load_fuzzer make_seeds png_fuzzer check_fuzzer jpeg_fuzzer

fuzzer=$build/bin/load_fuzzer
seeds=$build/seeds
corpus=$build/corpus
artifacts=$build/artifacts
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" "$artifacts"
"$build/bin/make_seeds" "$seeds"

if [ -d "$root/fuzz/crashers" ] && [ -n "$(ls -A "$root/fuzz/crashers")" ]; then
    echo "replaying fuzz/crashers"
    "$fuzzer" "$root"/fuzz/crashers/*
fi

echo "fuzzing for $seconds s"
"$fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$seeds"
echo "fuzz: no findings in $seconds s"

# The PNG reader: seeds of every colour type and depth, and broken files,
# made by the PNG tests' generator.
png_fuzzer=$build/bin/png_fuzzer
png_seeds=$build/png-seeds
png_corpus=$build/png-corpus
png_seconds=$((seconds / 3))
rm -rf "$png_seeds"
mkdir -p "$png_seeds" "$png_corpus"
(cd "$png_seeds" && /usr/bin/python3 "$root/tests/tool/png_files.py" read &&
    /usr/bin/python3 "$root/tests/tool/png_files.py" bad && rm -f ./*.want ./*.list)
if [ -d "$root/fuzz/png-crashers" ] && [ -n "$(ls -A "$root/fuzz/png-crashers")" ]; then
    echo "replaying fuzz/png-crashers"
    "$png_fuzzer" "$root"/fuzz/png-crashers/*
fi
echo "fuzzing the PNG reader for $png_seconds s"
"$png_fuzzer" -max_total_time="$png_seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/png-" "$png_corpus" "$png_seeds"
echo "fuzz: no findings in the PNG reader in $png_seconds s"

# sgitool check: the valid seeds and a file for every finding, made by the
# check tests' generator.
check_fuzzer=$build/bin/check_fuzzer
check_seeds=$build/check-seeds
check_corpus=$build/check-corpus
check_seconds=$((seconds / 3))
rm -rf "$check_seeds"
mkdir -p "$check_seeds" "$check_corpus"
cp "$seeds"/* "$check_seeds"/
(cd "$check_seeds" && /usr/bin/python3 "$root/tests/tool/check_files.py" && rm -rf unreadable.d)
if [ -d "$root/fuzz/check-crashers" ] && [ -n "$(ls -A "$root/fuzz/check-crashers")" ]; then
    echo "replaying fuzz/check-crashers"
    "$check_fuzzer" "$root"/fuzz/check-crashers/*
fi
echo "fuzzing sgitool check for $check_seconds s"
"$check_fuzzer" -max_total_time="$check_seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/check-" "$check_corpus" "$check_seeds"
echo "fuzz: no findings in sgitool check in $check_seconds s"

# The JPEG reader: seeds made by ImageMagick from a small picture
# (baseline, progressive, grey, CMYK, YCCK), and the same cut short.
jpeg_fuzzer=$build/bin/jpeg_fuzzer
jpeg_seeds=$build/jpeg-seeds
jpeg_corpus=$build/jpeg-corpus
jpeg_seconds=$((seconds / 4))
rm -rf "$jpeg_seeds"
mkdir -p "$jpeg_seeds" "$jpeg_corpus"
(cd "$jpeg_seeds" && /usr/bin/python3 "$root/tests/tool/png_files.py" pam 23 17 mixed source.pam &&
    /usr/bin/convert source.pam -quality 80 baseline.jpg && /usr/bin/convert source.pam -interlace JPEG progressive.jpg &&
    /usr/bin/convert source.pam -colorspace Gray grey.jpg && /usr/bin/convert source.pam -colorspace CMYK cmyk.jpg &&
    /usr/bin/convert source.pam -colorspace CMYK -define jpeg:colorspace=5 ycck.jpg &&
    head -c 300 baseline.jpg >cut.jpg && rm -f source.pam)
if [ -d "$root/fuzz/jpeg-crashers" ] && [ -n "$(ls -A "$root/fuzz/jpeg-crashers")" ]; then
    echo "replaying fuzz/jpeg-crashers"
    "$jpeg_fuzzer" "$root"/fuzz/jpeg-crashers/*
fi
echo "fuzzing the JPEG reader for $jpeg_seconds s"
"$jpeg_fuzzer" -max_total_time="$jpeg_seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/jpeg-" "$jpeg_corpus" "$jpeg_seeds"
echo "fuzz: no findings in the JPEG reader in $jpeg_seconds s"
