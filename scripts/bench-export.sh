#!/usr/bin/env bash
# Export benchmarks (orvex-cli against ogr2ogr, peak memory, --jobs 2 against
# --jobs 1) on synthetic counties, in a Release build in build-bench/.
#
#   scripts/bench-export.sh [repetitions]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BENCH_BUILD:-$root/build-bench-export}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEX_TESTS=OFF -DORVEX_FUZZ=OFF -DORVEX_SANITIZE=OFF >/dev/null
ninja -C "$build" orvex-cli orvex-pack orvex-synth
python3 "$root/scripts/bench_export.py" "$build" "$build/export-bench" "${1:-5}"
