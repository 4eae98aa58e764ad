#!/usr/bin/env python3
"""Export benchmarks, run by scripts/bench-export.sh.

1. The large synthetic county (Kansas 20:999), layer by layer: orvex-cli
   export against ogr2ogr converting the same source shapefile to a shapefile,
   repetitions interleaved, ratio of median wall times.
2. Peak memory (max RSS) of an export of all layers of the large county.
3. Eight medium synthetic counties: --jobs 2 against --jobs 1.

usage: bench_export.py BUILD_DIR WORK_DIR REPETITIONS
"""
import os
import shutil
import statistics
import subprocess
import sys
import time


def run(args, env=None):
    """Runs a command; returns (seconds, max RSS in KiB)."""
    start = time.perf_counter()
    process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    stderr = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(args)} failed:\n{stderr}")
    return elapsed, usage.ru_maxrss


def pack(tools, source, program):
    if os.path.exists(os.path.join(program, "Orvex.sct")):
        return
    run([f"{tools}/orvex-pack", "-q", "--level", "7", "--data-dir", f"{program}/Data", "--tree", f"{program}/Orvex.sct", source])


def main():
    build, work, repetitions = sys.argv[1], sys.argv[2], int(sys.argv[3])
    tools = f"{build}/tools"
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, XDG_CONFIG_HOME=f"{work}/config")
    lines = []

    # The large county and its program directory.
    large_source = f"{work}/large-source"
    if not os.path.exists(f"{large_source}/tree.tsv"):
        run([f"{tools}/orvex-synth", large_source])
    large = f"{work}/program-large"
    pack(tools, large_source, large)

    lines.append(f"Large synthetic county: median of {repetitions} interleaved runs, wall time.\n")
    lines.append("| Layer | shapes | orvex-cli export (s) | ogr2ogr (s) | speed-up |")
    lines.append("|---|---|---|---|---|")
    for layer, shapes in (("BLKCU", "102,400 polygons"), ("LKA", "307,840 lines")):
        ours, theirs = [], []
        for _ in range(repetitions):
            shutil.rmtree(f"{large}/ShapeExport", ignore_errors=True)
            ours.append(run([f"{tools}/orvex-cli", "export", "--program-dir", large, "--layers", layer, "20:999"], env)[0])
            shutil.rmtree(f"{work}/ogr-out", ignore_errors=True)
            os.makedirs(f"{work}/ogr-out")
            theirs.append(run(["ogr2ogr", "-f", "ESRI Shapefile", f"{work}/ogr-out/{layer}.shp",
                               f"{large_source}/KS/999/{layer}.shp"])[0])
        a, b = statistics.median(ours), statistics.median(theirs)
        lines.append(f"| {layer} | {shapes} | {a:.3f} | {b:.3f} | {b / a:.2f} |")

    peaks = []
    for _ in range(repetitions):
        shutil.rmtree(f"{large}/ShapeExport", ignore_errors=True)
        peaks.append(run([f"{tools}/orvex-cli", "export", "--program-dir", large, "--layers", "CTYCU,BLKCU,LKA", "20:999"], env)[1])
    source_size = sum(os.path.getsize(os.path.join(root, f)) for root, _, files in os.walk(f"{large_source}/KS/999") for f in files)
    lines.append("")
    lines.append(f"Peak memory (max RSS) of exporting all layers of the large county: median {statistics.median(peaks) / 1024:.1f} MiB "
                 f"(its source shapefiles: {source_size / 2**20:.1f} MiB).")

    # Eight medium counties for --jobs.
    medium_source = f"{work}/medium-source"
    if not os.path.exists(f"{medium_source}/tree.tsv"):
        one = f"{work}/medium-one"
        run([f"{tools}/orvex-synth", "--rows", "160", "--columns", "160", one])
        os.makedirs(f"{medium_source}/KS", exist_ok=True)
        with open(f"{one}/tree.tsv", encoding="utf-8") as tree:
            template = [l for l in tree if l.strip() and not l.startswith("#")][0].rstrip("\n").split("\t")
        rows = []
        for k in range(8):
            code = f"{991 + k}"
            shutil.copytree(f"{one}/KS/999", f"{medium_source}/KS/{code}")
            rows.append("\t".join(template[:3] + [code, f"Synthetic Grid {k + 1}"]))
        with open(f"{medium_source}/tree.tsv", "w", encoding="utf-8") as tree:
            tree.write("\n".join(rows) + "\n")
    medium = f"{work}/program-medium"
    pack(tools, medium_source, medium)
    counties = [f"20:{991 + k}" for k in range(8)]
    timings = {1: [], 2: []}
    for _ in range(repetitions):
        for jobs in (1, 2):
            shutil.rmtree(f"{medium}/ShapeExport", ignore_errors=True)
            timings[jobs].append(run([f"{tools}/orvex-cli", "export", "--program-dir", medium, "--layers", "BLKCU,LKA",
                                      "--jobs", str(jobs)] + counties, env)[0])
    one_job, two_jobs = statistics.median(timings[1]), statistics.median(timings[2])
    lines.append("")
    lines.append(f"Eight counties of 25,600 polygons and 51,520 lines each, layers BLKCU and LKA: --jobs 1 {one_job:.3f} s, "
                 f"--jobs 2 {two_jobs:.3f} s (medians), speed-up {one_job / two_jobs:.2f} on {os.cpu_count()} cores.")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
