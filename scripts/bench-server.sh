#!/usr/bin/env bash
# Server benchmarks: the large synthetic county exported over a private
# Firebird server on the loopback interface against the embedded engine
# (interleaved, same run), the discovery of 56 states on a server, and the
# throughput of one, two and four export processes reading sixteen counties
# from the server at once (interleaved), with a check that two shards of a
# run give the files of one run.
#
#   scripts/bench-server.sh [repetitions]
#
# BENCH_BUILD names the build folder whose orvex-cli, orvex-pack and
# orvex-synth are used (default build/; they are built when missing).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BENCH_BUILD:-$root/build}"
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" orvex-cli orvex-pack orvex-synth
python3 "$root/scripts/bench_server.py" "$build" "$build/server-bench" "${1:-5}"
