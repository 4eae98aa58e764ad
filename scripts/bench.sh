#!/usr/bin/env bash
# Builds the benchmarks (bench/*Bench.cpp) in Release in build-bench/ and runs
# each with repetitions, keeping the raw Google Benchmark results.
#
#   scripts/bench.sh [repetitions] [target]
#
#   repetitions  runs of each benchmark (default 5); medians are reported
#   target       run only this one, e.g. BlockStreamBench (or bench_BlockStreamBench)
#
# Raw results go to bench-results/<date-time>/<target>.json (and .txt, the
# console output); the folder can be changed with BENCH_OUT. Extra Google
# Benchmark flags can be passed in BENCH_FLAGS.
#
# Repetitions of the benchmarks of one executable are interleaved at random, so
# that a change in the load of a shared machine hits all of them alike.
#
# Baselines: within one executable, every benchmark is compared with the one
# whose name contains "Baseline", measured in the same run; the summary gives
# the ratio of medians (bytes_per_second, else items_per_second, else the
# inverse of real time), so above 1 means faster than the baseline; the same
# ratio on the benchmark thread's CPU time follows it.
set -euo pipefail

repetitions=${1:-5}
only=${2:-}
only=${only#bench_}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
jobs=${JOBS:-2}
out=${BENCH_OUT:-"$root/bench-results/$(date +%Y%m%d-%H%M%S)"}

if ! [[ "$repetitions" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [repetitions] [target]" >&2
    exit 2
fi

names=()
for source in "$root"/bench/*Bench.cpp; do
    [[ -e "$source" ]] || continue
    name=$(basename "$source" .cpp)
    if [[ -z "$only" || "$only" == "$name" ]]; then names+=("$name"); fi
done
if [[ ${#names[@]} -eq 0 ]]; then
    echo "no benchmark${only:+ named $only} in $root/bench" >&2
    exit 2
fi

# GDAL's library is the drawing benchmarks' baseline (its rasterizer);
# cairo is the other antialiasing library measured beside Qt's QPainter.
source "$root/scripts/packages.sh"
install_missing_packages libgdal-dev libcairo2-dev

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DORVEX_BENCH=ON -DORVEX_TESTS=OFF -DORVEX_FUZZ=OFF -DORVEX_SANITIZE=OFF >/dev/null
targets=()
for name in "${names[@]}"; do targets+=("bench_$name"); done
ninja -C "$build" -j "$jobs" "${targets[@]}"

mkdir -p "$out"
for name in "${names[@]}"; do
    echo "== bench_$name ($repetitions repetitions)"
    # shellcheck disable=SC2086
    "$build/bench/bench_$name" --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
        --benchmark_out="$out/$name.json" --benchmark_out_format=json ${BENCH_FLAGS:-} | tee "$out/$name.txt"
done

echo
echo "Medians (raw results in $out):"
python3 - "$out" "${names[@]}" <<'EOF'
import json, sys

folder, names = sys.argv[1], sys.argv[2:]

def speed(entry):
    for key in ("bytes_per_second", "items_per_second"):
        if key in entry:
            return entry[key], key
    return 1.0 / entry["real_time"], "1/real_time"

for name in names:
    with open(f"{folder}/{name}.json") as file:
        runs = json.load(file)["benchmarks"]
    medians = [r for r in runs if r.get("aggregate_name") == "median"]
    if not medians:  # a single repetition has no aggregates
        medians = [r for r in runs if r.get("run_type", "iteration") == "iteration"]
    baseline = next((r for r in medians if "Baseline" in r["run_name"]), None)
    medians.sort(key=lambda r: (r is not baseline, r["run_name"]))
    print(f"{name}:")
    for r in medians:
        value, key = speed(r)
        line = f"  {r['run_name']:<50} {value:14.6g} {key}"
        if key.endswith("per_second"):
            line += f" ({value / 1e6:.1f} MB/s)"
        if baseline is not None and r is not baseline:
            line += f"   ratio to baseline {value / speed(baseline)[0]:.3f}"
            # The same on CPU time of the benchmark thread: steadier on a busy
            # machine, but blind to time spent waiting (on the disk, say).
            if r["cpu_time"] > 0 and baseline["cpu_time"] > 0:
                cpu = (value * r["real_time"] / r["cpu_time"]) / (speed(baseline)[0] * baseline["real_time"] / baseline["cpu_time"])
                line += f", on CPU time {cpu:.3f}"
        print(line)
EOF
