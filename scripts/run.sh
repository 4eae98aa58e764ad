#!/usr/bin/env bash
# Sets up and builds Orvex, lays out the sample data beside the viewer and
# starts it. Without a display (no DISPLAY or WAYLAND_DISPLAY) it runs under
# a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/sample-data.sh build/ui
# The same set where the install rules and the package take it from.
bash scripts/sample-data.sh build/tools
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" ./build/ui/orvex
fi
exec ./build/ui/orvex
