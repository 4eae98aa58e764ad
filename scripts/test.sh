#!/usr/bin/env bash
# Sets up and builds Orvex, then runs the whole test suite twice: on the
# normal build and on a build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh -DORVEX_BENCH=OFF
bash scripts/sample-data.sh build/tools
ctest --test-dir build --output-on-failure -j2
# The Debian package and the installed program, run as an ordinary user.
bash scripts/check-install.sh build

# intercept_tls_get_addr=0: this toolchain's leak checker guesses the extent
# of a dynamically loaded library's thread-local block from a header that the
# C library no longer writes; with the database engine's modules it sometimes
# reads a wild range and the leak checker itself crashes at exit. Without the
# interception those blocks are simply not scanned.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
ORVEX_BUILD_DIR=build-sanitize bash scripts/setup.sh -DORVEX_SANITIZE=ON -DORVEX_BENCH=OFF \
  -DORVEX_SAMPLE_SOURCE="$PWD/build/sampledata/source"
ctest --test-dir build-sanitize --output-on-failure -j2
