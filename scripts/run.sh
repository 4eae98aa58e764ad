#!/usr/bin/env bash
# Sets up and builds Orvex, then starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/sample-data.sh build/tools
./build/tools/orvex-cli list | head -20
exec ./build/tools/orvex-cli --help
