#!/usr/bin/env bash
# Installs every Debian package Orvex needs (when missing) and builds it into
# build/. Safe to run again: it only installs what is missing and rebuilds
# what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  libucl-dev libshp-dev libboost-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  qt6-base-dev qt6-svg-dev gdal-bin xvfb nlohmann-json3-dev python3 locales
  firebird3.0-server
  dpkg-dev desktop-file-utils appstream librsvg2-bin
)
# The sample data is made with Node.js; keep a Node.js that is already there.
command -v node >/dev/null 2>&1 || PACKAGES+=(nodejs)
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)

source scripts/packages.sh
install_missing_packages "${PACKAGES[@]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# The server package is there for its server program, which the tests run
# themselves with a private configuration on a loopback port; the system
# service it installs is not used, so it is stopped and kept from starting.
if command -v systemctl >/dev/null 2>&1; then
  $SUDO systemctl disable --now firebird3.0.service >/dev/null 2>&1 || true
fi
if [ -x /etc/init.d/firebird3.0 ]; then
  $SUDO /etc/init.d/firebird3.0 stop >/dev/null 2>&1 || true
  $SUDO update-rc.d firebird3.0 disable >/dev/null 2>&1 || true
fi

# A comma-decimal locale, so the tests can show that numbers in the data are
# read and written the same whatever the user's locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 2>/dev/null || true
fi

BUILD_DIR=${ORVEX_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$BUILD_DIR"
