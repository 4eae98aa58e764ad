#!/usr/bin/env bash
# Builds the sample data that ships with Orvex and lays out a program directory:
#   PROGRAM_DIR/Data/DE_06FE.FDB, IA_06FE.FDB, NM_06FE.FDB   state databases
#   PROGRAM_DIR/Orvex.sct                                    selector tree
#   PROGRAM_DIR/Scratch/, PROGRAM_DIR/ShapeExport/           empty
# from the Census Bureau's county boundaries in the npm package us-atlas
# (Delaware, Iowa and New Mexico, every county).
#
# Usage: scripts/sample-data.sh [--large] PROGRAM_DIR
#   --large  also builds the large synthetic benchmark county (Kansas, county
#            999 "Synthetic Grid": 102,400 block polygons, 307,840 road lines)
#            into the same program directory (Data/KS_06FE.FDB); its source
#            shapefiles stay in WORK/large-source/KS/999/ for ogr2ogr.
#            A later run without --large takes the large county out again.
#
# Environment: ORVEX_BUILD_DIR (default build) is the CMake build directory
# that gets the tools; ORVEX_SAMPLE_WORK (default BUILD_DIR/sampledata) holds
# node_modules and the intermediate GeoJSON and shapefile trees.
#
# Idempotent: a run whose outputs are newer than every input does nothing;
# otherwise the outputs are rebuilt and replaced. Nothing here is committed.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: $0 [--large] PROGRAM_DIR" >&2
  exit 2
}

LARGE=0
PROGRAM_DIR=""
for arg in "$@"; do
  case "$arg" in
    --large) LARGE=1 ;;
    -h|--help) usage ;;
    -*) usage ;;
    *) [ -z "$PROGRAM_DIR" ] || usage; PROGRAM_DIR=$arg ;;
  esac
done
[ -n "$PROGRAM_DIR" ] || usage
mkdir -p "$PROGRAM_DIR"
PROGRAM_DIR=$(cd "$PROGRAM_DIR" && pwd)

BUILD_DIR=${ORVEX_BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac
WORK=${ORVEX_SAMPLE_WORK:-$BUILD_DIR/sampledata}
mkdir -p "$WORK"

# Packages the pipeline needs beyond the project's own set-up.
missing=()
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
[ -f /usr/include/nlohmann/json.hpp ] || missing+=(nlohmann-json3-dev)
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "sample-data: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tools. Configuring again is cheap and picks up a JSON library installed just now.
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja >/dev/null
TARGETS=(orvex-pack orvex-geo2shp)
((LARGE)) && TARGETS+=(orvex-synth)
cmake --build "$BUILD_DIR" --target "${TARGETS[@]}"
TOOLS=$BUILD_DIR/tools

# node_modules, reinstalled only when the pinned lock file changed.
NPM_DIR=$WORK/npm
mkdir -p "$NPM_DIR"
if ! cmp -s "$ROOT/tools/sampledata/package-lock.json" "$NPM_DIR/package-lock.json" ||
   [ ! -f "$NPM_DIR/node_modules/.package-lock.json" ]; then
  cp "$ROOT/tools/sampledata/package.json" "$ROOT/tools/sampledata/package-lock.json" "$NPM_DIR/"
  (cd "$NPM_DIR" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
fi

# True when file $1 exists and is newer than every later argument.
newer_than_all() {
  local target=$1
  shift
  [ -e "$target" ] || return 1
  for input in "$@"; do
    [ "$target" -nt "$input" ] || return 1
  done
}

SAMPLE_INPUTS=("$ROOT/tools/sampledata/make-source.mjs" "$NPM_DIR/package-lock.json" "$TOOLS/orvex-geo2shp")
if ! newer_than_all "$WORK/source/tree.tsv" "${SAMPLE_INPUTS[@]}"; then
  rm -rf "$WORK/geojson" "$WORK/source" "$WORK/source.tmp"
  node "$ROOT/tools/sampledata/make-source.mjs" --modules "$NPM_DIR" --out "$WORK/geojson"
  "$TOOLS/orvex-geo2shp" "$WORK/geojson" "$WORK/source.tmp"
  mv "$WORK/source.tmp" "$WORK/source"
fi
SOURCES=("$WORK/source")

if ((LARGE)); then
  if ! newer_than_all "$WORK/large-source/tree.tsv" "$TOOLS/orvex-synth"; then
    rm -rf "$WORK/large-source" "$WORK/large-source.tmp"
    "$TOOLS/orvex-synth" "$WORK/large-source.tmp"
    mv "$WORK/large-source.tmp" "$WORK/large-source"
  fi
  SOURCES+=("$WORK/large-source")
fi

# The program directory: rebuilt when the tree file is older than a source or
# the packer, or when it was built with or without the large county and this
# run asks for the other. The stamp file is ignored by the program (it only
# looks for *.FDB).
KIND=sample
((LARGE)) && KIND=sample+large
STAMP=$PROGRAM_DIR/Data/.sample-data
PACK_INPUTS=("$TOOLS/orvex-pack")
for source in "${SOURCES[@]}"; do PACK_INPUTS+=("$source/tree.tsv"); done
BUILT=$(cat "$STAMP" 2>/dev/null || true)
if newer_than_all "$PROGRAM_DIR/Orvex.sct" "${PACK_INPUTS[@]}" && [ "$BUILT" = "$KIND" ]; then
  echo "sample-data: $PROGRAM_DIR is up to date"
else
  rm -f "$STAMP"
  # The large county's database, when an earlier run of this script put it there.
  [ "$BUILT" = sample+large ] && ((!LARGE)) && rm -f "$PROGRAM_DIR/Data/KS_06FE.FDB"
  # UCL's best level takes about a minute on the large county's repetitive
  # streams; level 7 packs them in seconds at a similar size.
  LEVEL=10
  ((LARGE)) && LEVEL=7
  "$TOOLS/orvex-pack" --level "$LEVEL" --data-dir "$PROGRAM_DIR/Data" --tree "$PROGRAM_DIR/Orvex.sct" "${SOURCES[@]}"
  echo "$KIND" >"$STAMP"
fi
mkdir -p "$PROGRAM_DIR/Scratch" "$PROGRAM_DIR/ShapeExport"
