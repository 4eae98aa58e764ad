#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*Fuzz.cpp) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, then runs each for a while.
#
#   scripts/fuzz.sh [seconds] [target]
#
#   seconds  run time per target (default 300)
#   target   run only this one, e.g. BlockStreamFuzz (or fuzz_BlockStreamFuzz)
#
# Each target keeps its growing corpus in fuzz-corpus/<target>/ and also reads
# the fixed seeds in fuzz/seeds/<target>/ when that folder exists. Crashes,
# leaks and timeouts land in fuzz-out/<target>/ with the run's log. Extra
# libFuzzer flags can be passed in FUZZ_FLAGS (e.g. FUZZ_FLAGS="-max_len=65536").
# Exit status: 0 when no target found anything, 1 otherwise.
set -euo pipefail

seconds=${1:-300}
only=${2:-}
only=${only#fuzz_}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
jobs=${JOBS:-2}

if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
    echo "usage: $0 [seconds] [target]" >&2
    exit 2
fi

names=()
for source in "$root"/fuzz/*Fuzz.cpp; do
    [[ -e "$source" ]] || continue
    name=$(basename "$source" .cpp)
    if [[ -z "$only" || "$only" == "$name" ]]; then names+=("$name"); fi
done
if [[ ${#names[@]} -eq 0 ]]; then
    echo "no fuzz target${only:+ named $only} in $root/fuzz" >&2
    exit 2
fi

cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVEX_FUZZ=ON -DORVEX_SANITIZE=ON -DORVEX_TESTS=OFF -DORVEX_BENCH=OFF >/dev/null
targets=()
for name in "${names[@]}"; do targets+=("fuzz_$name"); done
# The machine is shared: build and fuzz at low priority.
nice ninja -C "$build" -j "$jobs" "${targets[@]}"

status=0
summary=()
for name in "${names[@]}"; do
    corpus="$root/fuzz-corpus/$name"
    out="$root/fuzz-out/$name"
    mkdir -p "$corpus" "$out"
    dirs=("$corpus")
    [[ -d "$root/fuzz/seeds/$name" ]] && dirs+=("$root/fuzz/seeds/$name")
    before=$(find "$out" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    log="$out/last-run.log"
    echo "== fuzz_$name for ${seconds}s (corpus $corpus)"
    # A finding makes libFuzzer stop with a non-zero status; keep going with the other targets.
    set +e
    # shellcheck disable=SC2086
    nice "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$out/" \
        ${FUZZ_FLAGS:-} "${dirs[@]}" >"$log" 2>&1
    rc=$?
    set -e
    after=$(find "$out" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1 || true)
    files=$(find "$corpus" -type f | wc -l)
    findings=$((after - before))
    line="fuzz_$name: ${runs:-?} executions, ${coverage:-cov: ?}, corpus $files files, $findings new finding(s), exit $rc"
    summary+=("$line")
    echo "$line"
    if [[ $findings -gt 0 || $rc -ne 0 ]]; then
        status=1
        grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -5 || true
        echo "   see $log and $out/"
    fi
done

echo
echo "Summary:"
printf '  %s\n' "${summary[@]}"
exit $status
