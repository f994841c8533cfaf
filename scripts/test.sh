#!/usr/bin/env bash
# scripts/test.sh: every test on every target. Installs what is missing
# (scripts/deps.sh), then configures, builds and runs ctest for linux-x86,
# linux-x86-asan and win32 (under Wine), and the fuzzer's smoke run. Each
# configuration is tried even when an earlier one failed; the summary at the
# end has one line per configuration, and the exit status is non-zero when
# any of them failed. Build logs go to build/logs/.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
"$root/scripts/deps.sh" core

jobs=$(nproc)
logs=$root/build/logs
mkdir -p "$logs"
summary=()
failed=0
# Totals over every configuration, for the closing "N passed, N failed".
total_passed=0
total_failed=0
started=$SECONDS

# Wine: no debug chatter, no Mono or Gecko installer prompts, and a prefix
# that exists before ctest starts several programs under Wine at once (two
# first starts on one fresh prefix race each other).
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine_ready=false
prepare_wine() {
    $wine_ready && return 0
    wineboot --init >"$logs/wineboot.log" 2>&1 || return 1
    wineserver -w 2>/dev/null || true
    wine_ready=true
}

# Runs one step, its output in a log; on failure shows the log's end.
step() {
    local log=$1
    shift
    if "$@" >"$log" 2>&1; then
        return 0
    fi
    echo "---- failed: $* (last lines of $log)" >&2
    tail -n 40 "$log" >&2
    return 1
}

run_preset() {
    local preset=$1 dir=$root/build/$1 t0=$SECONDS result
    echo "== $preset"
    if ! step "$logs/$preset-configure.log" cmake --preset "$preset"; then
        result="FAILED at configure"
    elif ! step "$logs/$preset-build.log" cmake --build "$dir" -j"$jobs"; then
        result="FAILED at build"
    elif [ "$preset" = win32 ] && ! prepare_wine; then
        result="FAILED: wineboot --init (see $logs/wineboot.log)"
    else
        if ctest --test-dir "$dir" -j"$jobs" --output-on-failure 2>&1 | tee "$logs/$preset-test.log"; then
            result="passed"
        else
            result="FAILED in tests"
        fi
        # "100% tests passed, 0 tests failed out of 12"
        local counts
        counts=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)/\2 tests, \1 failed/p' \
            "$logs/$preset-test.log" | tail -n 1)
        [ -n "$counts" ] && result="$result ($counts)"
        local ran bad
        read -r ran bad < <(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)/\2 \1/p' \
            "$logs/$preset-test.log" | tail -n 1) || true
        total_passed=$((total_passed + ${ran:-0} - ${bad:-0}))
        total_failed=$((total_failed + ${bad:-0}))
    fi
    [ "${result%% *}" = passed ] || failed=1
    summary+=("$(printf '%-16s %s, %ds' "$preset" "$result" $((SECONDS - t0)))")
}

run_preset linux-x86
run_preset linux-x86-asan
run_preset win32

if [ -f "$root/fuzz/run.sh" ]; then
    echo "== fuzz (smoke)"
    t0=$SECONDS
    if sh "$root/fuzz/run.sh" --smoke 2>&1 | tee "$logs/fuzz-smoke.log"; then
        result=passed
        total_passed=$((total_passed + 1))
    else
        result=FAILED
        failed=1
        total_failed=$((total_failed + 1))
    fi
    summary+=("$(printf '%-16s %s, %ds' "fuzz --smoke" "$result" $((SECONDS - t0)))")
fi

echo
echo "== summary ($((SECONDS - started))s)"
printf '%s\n' "${summary[@]}"
# A configuration that failed before its tests ran counts as one failure.
[ $failed -ne 0 ] && [ $total_failed -eq 0 ] && total_failed=1
echo "$total_passed passed, $total_failed failed"
exit $failed
