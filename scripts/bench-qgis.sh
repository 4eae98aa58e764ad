#!/usr/bin/env bash
# The map canvas's full redraw against QGIS rendering the same shapefiles
# headless: the large synthetic county (BLKCU polygons, LKA lines), 1920 x 1080,
# the full extent, antialiased, loading excluded on both sides.
#
#   scripts/bench-qgis.sh [rounds] [renders]
#
#   rounds   interleaved rounds (default 5): in each, QGIS and the canvas are
#            timed for each layer, in alternating order
#   renders  timed renders per side and round (default 5): QGIS renders this
#            many fresh jobs after one untimed warm-up (bench/qgis_render.py);
#            the canvas runs its Google Benchmark case with as many repetitions
#
# Environment:
#   CANVAS_POLYGONS_CASE, CANVAS_LINES_CASE  canvas benchmark cases
#            (default CanvasPolygonsAntialiased, CanvasLinesAntialiased)
#   QGIS_SOURCE   ogr (default): QGIS reads the shapefile on each render, as a
#            QGIS user's layer does; memory: from a copy in a memory layer,
#            as the canvas holds its vertices
#   QGIS_ANTIALIAS  1 (default) or 0
#   ORVEX_LARGE_SOURCE  the county's shapefiles, else written by orvex-synth
#            below build-bench/bench-data/ as the map benchmarks do
#   BENCH_OUT  folder of the raw results (default bench-results/qgis-<date-time>)
#   JOBS     build jobs (default 2)
#
# Writes per round the QGIS JSON and the canvas's Google Benchmark JSON, one
# render of each side as PNG (to compare them by eye), the programs' messages
# (stderr.txt) and summary.txt: per layer the medians over rounds and the
# ratio QGIS / canvas (above 1: the canvas is faster).
set -euo pipefail

rounds=${1:-5}
renders=${2:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
jobs=${JOBS:-2}
out=${BENCH_OUT:-"$root/bench-results/qgis-$(date +%Y%m%d-%H%M%S)"}
polygons_case=${CANVAS_POLYGONS_CASE:-CanvasPolygonsAntialiased}
lines_case=${CANVAS_LINES_CASE:-CanvasLinesAntialiased}
qgis_source=${QGIS_SOURCE:-ogr}
qgis_antialias=${QGIS_ANTIALIAS:-1}
# Debian's QGIS bindings belong to the system's Python, whatever else is on PATH.
python=/usr/bin/python3

for count in "$rounds" "$renders"; do
    if ! [[ "$count" =~ ^[1-9][0-9]*$ ]]; then
        echo "usage: $0 [rounds] [renders]" >&2
        exit 2
    fi
done
case "$qgis_source" in ogr | memory) ;; *) echo "QGIS_SOURCE is ogr or memory" >&2; exit 2 ;; esac
case "$qgis_antialias" in 0 | 1) ;; *) echo "QGIS_ANTIALIAS is 0 or 1" >&2; exit 2 ;; esac

# QGIS's Python bindings (the baseline) and GDAL's library (the map
# benchmarks' own baseline, built in like scripts/bench.sh does).
source "$root/scripts/packages.sh"
install_missing_packages python3-qgis libgdal-dev

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DORVEX_BENCH=ON -DORVEX_TESTS=OFF -DORVEX_FUZZ=OFF -DORVEX_SANITIZE=OFF >/dev/null
ninja -C "$build" -j "$jobs" bench_MapDrawPolygonsBench bench_MapDrawLinesBench orvex-mapview orvex-synth

# The county the map benchmarks draw (see bench/MapBenchSupport.h).
if [[ -n "${ORVEX_LARGE_SOURCE:-}" ]]; then
    county=$ORVEX_LARGE_SOURCE
else
    county="$build/bench-data/large-source/KS/999"
    [[ -e "$county/LKA.shp" ]] || "$build/tools/orvex-synth" "$build/bench-data/large-source" >/dev/null
fi

layers=(polygons lines)
declare -A shapefile=([polygons]="$county/BLKCU.shp" [lines]="$county/LKA.shp")
declare -A program=([polygons]="$build/bench/bench_MapDrawPolygonsBench" [lines]="$build/bench/bench_MapDrawLinesBench")
declare -A case_name=([polygons]="$polygons_case" [lines]="$lines_case")
for layer in "${layers[@]}"; do
    if ! "${program[$layer]}" --benchmark_list_tests | grep -qE "^${case_name[$layer]}(/|\$)"; then
        echo "no benchmark ${case_name[$layer]} in ${program[$layer]}; set CANVAS_${layer^^}_CASE" >&2
        exit 2
    fi
done

mkdir -p "$out"
# Every program here draws without a display.
export QT_QPA_PLATFORM=offscreen
qgis_flags=(--source "$qgis_source" --size 1920x1080)
[[ "$qgis_antialias" == 1 ]] || qgis_flags+=(--no-antialias)

# One picture of each side, in the colours orvex-mapview gives a lone layer
# (fill 0x0080C0E0 and black outlines; lines 0x0080C0E0, as 0x00BBGGRR).
for layer in "${layers[@]}"; do
    "$build/tools/orvex-mapview" --size 1920x1080 --screenshot "$out/canvas-$layer.png" "${shapefile[$layer]}" \
        2>>"$out/stderr.txt"
    "$python" "$root/bench/qgis_render.py" "${qgis_flags[@]}" --renders 1 \
        --fill '#e0c080' --line "$([[ $layer == polygons ]] && echo '#000000' || echo '#e0c080')" \
        --save "$out/qgis-$layer.png" "${shapefile[$layer]}" >/dev/null 2>>"$out/stderr.txt"
done

# Timed rounds; the side that goes first alternates.
for ((round = 1; round <= rounds; ++round)); do
    echo "== round $round of $rounds (load: $(cut -d' ' -f1-3 /proc/loadavg))"
    for layer in "${layers[@]}"; do
        sides=(qgis canvas)
        ((round % 2)) || sides=(canvas qgis)
        for side in "${sides[@]}"; do
            if [[ $side == qgis ]]; then
                "$python" "$root/bench/qgis_render.py" "${qgis_flags[@]}" \
                    --renders "$renders" "${shapefile[$layer]}" >"$out/qgis-$layer-$round.json" 2>>"$out/stderr.txt"
            else
                "${program[$layer]}" --benchmark_filter="^${case_name[$layer]}(/|\$)" \
                    --benchmark_repetitions="$renders" --benchmark_out="$out/canvas-$layer-$round.json" \
                    --benchmark_out_format=json >/dev/null 2>>"$out/stderr.txt"
            fi
        done
    done
    cut -d' ' -f1-3 /proc/loadavg >"$out/load-$round.txt"
done

"$python" - "$out" "$rounds" "$polygons_case" "$lines_case" <<'EOF' | tee "$out/summary.txt"
import json, statistics, sys

folder, rounds = sys.argv[1], int(sys.argv[2])
cases = {"polygons": sys.argv[3], "lines": sys.argv[4]}
median = statistics.median

def canvas_times(path):
    """Per-repetition wall and CPU times in ms of the canvas case."""
    with open(path) as file:
        runs = [r for r in json.load(file)["benchmarks"] if r.get("run_type") == "iteration"]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    return ([r["real_time"] * scale[r["time_unit"]] for r in runs],
            [r["cpu_time"] * scale[r["time_unit"]] for r in runs])

qgis_info = None
for layer in ("polygons", "lines"):
    qgis_wall, qgis_cpu, canvas_wall, canvas_cpu, ratios = [], [], [], [], []
    for r in range(1, rounds + 1):
        with open(f"{folder}/qgis-{layer}-{r}.json") as file:
            qgis = json.load(file)
        qgis_info = qgis
        wall, cpu = canvas_times(f"{folder}/canvas-{layer}-{r}.json")
        qgis_wall.append(median(qgis["wall_ms"]))
        qgis_cpu.append(median(qgis["cpu_ms"]))
        canvas_wall.append(median(wall))
        canvas_cpu.append(median(cpu))
        ratios.append(qgis_wall[-1] / canvas_wall[-1])
    print(f"{layer} ({qgis['features']} shapes; canvas case {cases[layer]}, QGIS source {qgis['source']}, "
          f"QGIS antialiasing {'on' if qgis['antialiasing'] else 'off'}):")
    print(f"  QGIS   wall {median(qgis_wall):8.1f} ms  CPU (process) {median(qgis_cpu):8.1f} ms")
    print(f"  canvas wall {median(canvas_wall):8.1f} ms  CPU (thread)  {median(canvas_cpu):8.1f} ms")
    print(f"  QGIS / canvas, medians over {rounds} rounds: wall {median(qgis_wall) / median(canvas_wall):.1f}x, "
          f"CPU {median(qgis_cpu) / median(canvas_cpu):.1f}x")
    print("  per round (wall): " + ", ".join(f"{r:.1f}x" for r in ratios))
loads = [open(f"{folder}/load-{r}.txt").read().strip() for r in range(1, rounds + 1)]
print(f"QGIS {qgis_info['qgis_version']}, extent {qgis_info['extent']}, image {qgis_info['size']}")
print("load average after each round: " + " | ".join(loads))
print(f"raw results in {folder}")
EOF
