#!/usr/bin/env bash
# Sets up and builds Orvex, then starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec ./build/tools/orvex-cli --help
