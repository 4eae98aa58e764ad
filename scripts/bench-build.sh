#!/usr/bin/env bash
# Benchmarks the shapefile builder (bench/ShapefileBuildBench.cpp) against a
# plain loop of the same shapelib calls and against ogr2ogr, then measures the
# peak memory of one build in a process of its own.
#
#   scripts/bench-build.sh [repetitions]
#
# Builds in Release in build-bench/ (another folder with BUILD_DIR). Medians of
# the repetitions (default 5) and their ratios are printed at the end.
set -euo pipefail

repetitions=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-"$root/build-bench"}
jobs=${JOBS:-2}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DORVEX_BENCH=ON -DORVEX_TESTS=OFF -DORVEX_FUZZ=OFF -DORVEX_SANITIZE=OFF >/dev/null
ninja -C "$build" -j "$jobs" bench_ShapefileBuildBench
bench="$build/bench/bench_ShapefileBuildBench"

work=$(mktemp -d /tmp/orvex-bench-build-XXXXXX)
trap 'rm -rf "$work"' EXIT

"$bench" --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_out="$work/results.json" --benchmark_out_format=json

echo
echo "Medians of $repetitions repetitions:"
python3 - "$work/results.json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
medians = {r["run_name"]: r["real_time"] for r in runs if r.get("aggregate_name") == "median"}
if not medians:
    medians = {r["run_name"]: r["real_time"] for r in runs}
for name, time in medians.items():
    print(f"  {name:<45} {time:10.1f} ms")
ours = next(t for n, t in medians.items() if n.startswith("BM_BuildShapefile"))
for name, time in medians.items():
    if not name.startswith("BM_BuildShapefile"):
        print(f"  BuildShapefile is {time / ours:.2f}x as fast as {name}")
PY

echo
echo "Peak memory of one build from files:"
"$bench" --write-streams "$work"
if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -f "whole process: maximum resident set size %M KiB" "$bench" --build-from-files "$work"
else
    "$bench" --build-from-files "$work"
fi
