#!/usr/bin/env python3
"""Export time of one orvex-cli against another (for example the build of an
earlier commit), on the program directories that scripts/bench-export.sh
leaves in WORK_DIR: the large county's BLKCU with one job, and the eight
medium counties with --jobs 2. Runs are interleaved; medians of wall time.

usage: bench_export_ab.py BASELINE_CLI CLI WORK_DIR [REPETITIONS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import time


def run(args, env):
    start = time.perf_counter()
    result = subprocess.run(args, env=env, capture_output=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(args)} failed:\n{result.stderr.decode(errors='replace')}")
    return time.perf_counter() - start


def main():
    baseline, candidate, work = sys.argv[1:4]
    repetitions = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    env = dict(os.environ, XDG_CONFIG_HOME=f"{work}/config")
    cases = {
        "large county, BLKCU": (f"{work}/program-large", ["--layers", "BLKCU", "20:999"]),
        "8 counties, BLKCU and LKA, --jobs 2": (f"{work}/program-medium", ["--layers", "BLKCU,LKA", "--jobs", "2"] +
                                                [f"20:{991 + k}" for k in range(8)]),
    }
    for name, (program, arguments) in cases.items():
        times = {baseline: [], candidate: []}
        for _ in range(repetitions):
            for cli in (baseline, candidate):
                shutil.rmtree(f"{program}/ShapeExport", ignore_errors=True)
                times[cli].append(run([cli, "export", "--program-dir", program] + arguments, env))
        before, after = statistics.median(times[baseline]), statistics.median(times[candidate])
        print(f"{name}: baseline {before:.3f} s, candidate {after:.3f} s, candidate/baseline {after / before:.2f}")


if __name__ == "__main__":
    main()
