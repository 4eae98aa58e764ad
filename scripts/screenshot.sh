#!/usr/bin/env bash
# Makes docs/screenshot.png, the README's picture of the viewer: builds the
# sample data into a program directory, starts the main window on it with
# Qt's offscreen platform (no display needed), ticks New Mexico and three
# layers with the mouse, picks the county in the middle of the map and saves
# the window with the shape browser.
#
# Usage: scripts/screenshot.sh [OUTPUT.png]     (default docs/screenshot.png)
#        scripts/screenshot.sh --pages          (docs/options-page.png and
#          docs/export-page.png: the Options page, and the Export Shapefiles
#          page after exporting the same selection)
# Environment: ORVEX_BUILD_DIR (default build), the CMake build directory.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PAGES=0
if [ "${1:-}" = "--pages" ]; then PAGES=1; shift; fi
OUTPUT=${1:-$ROOT/docs/screenshot.png}
BUILD_DIR=${ORVEX_BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" --target orvex-screenshot

PROGRAM_DIR=$BUILD_DIR/screenshot-program
ORVEX_BUILD_DIR=$BUILD_DIR bash "$ROOT/scripts/sample-data.sh" "$PROGRAM_DIR"

# The picture starts from a first start: fresh settings, an empty cache.
CONFIG=$(mktemp -d)
trap 'rm -rf "$CONFIG"' EXIT
find "$PROGRAM_DIR/Scratch" -maxdepth 1 -type f -delete
cp "$BUILD_DIR/ui/Database.reg" "$PROGRAM_DIR/"

shoot() {
  XDG_CONFIG_HOME=$CONFIG QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 \
    "$BUILD_DIR/ui/orvex-screenshot" "$PROGRAM_DIR" "$@" 2> >(grep -v -e '^QStandardPaths' -e 'does not support' >&2)
}
if [ "$PAGES" = 1 ]; then
  mkdir -p "$ROOT/docs"
  rm -rf "$PROGRAM_DIR/ShapeExport"
  for page in options export; do
    rm -rf "${CONFIG:?}"/*
    shoot "$ROOT/docs/$page-page.png" "New Mexico" "$page"
    echo "screenshot: $ROOT/docs/$page-page.png"
  done
  exit 0
fi
mkdir -p "$(dirname "$OUTPUT")"
shoot "$OUTPUT" "New Mexico"
echo "screenshot: $OUTPUT"
