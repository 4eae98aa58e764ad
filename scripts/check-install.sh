#!/usr/bin/env bash
# Checks Orvex as users get it: the Debian package's contents and desktop
# files, and the installed programs run by an ordinary user, from a working
# folder outside the build tree, with a fresh home. They must find their
# shared files and sample data set relative to themselves (also after the
# installed tree is moved), read a user's own data set, and write only into
# the user's cache and export folders: never into the installed tree or a
# data set.
#
# Usage: scripts/check-install.sh [BUILD_DIR]   (default build)
# The build folder must be built (the default target) and hold the sample
# data set (scripts/sample-data.sh BUILD_DIR/tools): the check packages and
# installs what is built and builds nothing. Run as root, the programs run as
# the user "tester" (created when missing); run as another user, as that user.
# Environment: ORVEX_SAMPLE_WORK as for scripts/sample-data.sh (the source
# shapefiles the exports are compared with).
set -euo pipefail
shopt -s inherit_errexit
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
SOURCE=${ORVEX_SAMPLE_WORK:-$BUILD/sampledata}/source
APP_ID=example.brellon.Orvex

fail() {
  echo "check-install: FAIL: $*" >&2
  exit 1
}
step() { echo "check-install: $*"; }

for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli ogrinfo; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done
[ -d "$SOURCE/DE/001" ] || fail "no sample source shapefiles in $SOURCE (scripts/sample-data.sh)"

if [ "$(id -u)" -eq 0 ]; then
  id -u tester >/dev/null 2>&1 || useradd -m tester
  RUN_USER=tester
  as_user() { runuser -u "$RUN_USER" -- "$@"; }
else
  RUN_USER=$(id -un)
  as_user() { "$@"; }
fi

WORK=$(mktemp -d /tmp/orvex-check-install.XXXXXX)
chmod 755 "$WORK"
cleanup() {
  chmod -R u+w "$WORK" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# A fresh home for the user: $WORK/NAME/home, with its config and cache
# folders, and a runtime folder $WORK/NAME/run (0700, as the XDG base directory rules want).
new_home() {
  local base=$WORK/$1
  mkdir -p "$base/home" "$base/run"
  chmod 700 "$base/home" "$base/run"
  [ "$(id -u)" -ne 0 ] || chown -R "$RUN_USER:" "$base"
  echo "$base"
}

# Runs a program as the user, in the home made by new_home, with only the
# environment a desktop session would give it. The XDG folders are not the
# defaults below the home, so a program that ignores them shows.
run_in() {
  local base=$1
  shift
  (cd "$base/home" && as_user env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$base/home" \
    XDG_CONFIG_HOME="$base/home/xdg-config" XDG_CACHE_HOME="$base/home/xdg-cache" XDG_RUNTIME_DIR="$base/run" \
    QT_QPA_PLATFORM=offscreen timeout "${RUN_TIMEOUT:-120}" "$@")
}

# Every file and folder below the arguments, with size, time and mode.
snapshot() { find "$@" -printf '%p %s %T@ %m\n' | LC_ALL=C sort; }

# The feature counts of the shapefiles below a folder, sorted.
feature_counts() {
  local shp
  find "$1" -name '*.shp' -print0 | while IFS= read -r -d '' shp; do
    ogrinfo -ro -so -al "$shp" | sed -n 's/^Feature Count: //p'
  done | sort -n | tr '\n' ' '
}

LAYERS=CTYCU,LKF,LPT
EXPECTED_COUNTS=$(for layer in ${LAYERS//,/ }; do
  ogrinfo -ro -so -al "$SOURCE/DE/001/$layer.shp" | sed -n 's/^Feature Count: //p'
done | sort -n | tr '\n' ' ')

# $1: orvex-cli, $2: home, $3: the folder the export must land in, then
# options of "export". Exports Kent County, Delaware and compares its layers'
# feature counts with the source the sample data set was made from.
check_export() {
  local cli=$1 base=$2 out=$3
  shift 3
  run_in "$base" "$cli" export --layers "$LAYERS" "$@" 10:001 >"$base/export.log" 2>&1 ||
    fail "$cli export $* failed: $(cat "$base/export.log")"
  [ -d "$out" ] || fail "the export did not land in $out: $(cat "$base/export.log")"
  local counts
  counts=$(feature_counts "$out")
  [ "$counts" = "$EXPECTED_COUNTS" ] ||
    fail "export into $out: feature counts '$counts', the source has '$EXPECTED_COUNTS'"
}

# $1: orvex-cli, $2: home, $3: the states it must list and $4 those it must
# not (separated by "|"), then options of "list".
check_list() {
  local cli=$1 base=$2 present=$3 absent=$4
  shift 4
  local listing state
  listing=$(run_in "$base" "$cli" list "$@" 2>&1) || fail "$cli list $* failed: $listing"
  IFS='|' read -r -a states <<<"$present"
  for state in "${states[@]}"; do
    grep -q "$state" <<<"$listing" || fail "$cli list $* lacks $state: $listing"
  done
  IFS='|' read -r -a states <<<"$absent"
  for state in "${states[@]}"; do
    ! grep -q "$state" <<<"$listing" || fail "$cli list $* shows $state, which is not in that data set: $listing"
  done
}
SAMPLE_STATES="Delaware|Iowa|New Mexico"

# --- a. The package ----------------------------------------------------------
step "building the Debian package"
(cd "$WORK" && cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$WORK/deb" >"$WORK/cpack.log" 2>&1) ||
  fail "cpack failed: $(cat "$WORK/cpack.log")"
DEB=$WORK/deb/orvex_1.0-1_$(dpkg --print-architecture).deb
[ -f "$DEB" ] || fail "no $DEB: $(ls "$WORK/deb")"

EXPECTED_FILES="./usr/bin/orvex
./usr/bin/orvex-cli
./usr/share/applications/$APP_ID.desktop
./usr/share/doc/orvex/changelog.Debian.gz
./usr/share/doc/orvex/copyright
./usr/share/icons/hicolor/128x128/apps/$APP_ID.png
./usr/share/icons/hicolor/256x256/apps/$APP_ID.png
./usr/share/icons/hicolor/48x48/apps/$APP_ID.png
./usr/share/icons/hicolor/scalable/apps/$APP_ID.svg
./usr/share/man/man1/orvex-cli.1.gz
./usr/share/man/man1/orvex.1.gz
./usr/share/metainfo/$APP_ID.metainfo.xml
./usr/share/orvex/Database.reg
./usr/share/orvex/help.html
./usr/share/orvex/sample/Data/DE_06FE.FDB
./usr/share/orvex/sample/Data/IA_06FE.FDB
./usr/share/orvex/sample/Data/NM_06FE.FDB
./usr/share/orvex/sample/Orvex.sct"
FILES=$(dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort)
[ "$FILES" = "$(LC_ALL=C sort <<<"$EXPECTED_FILES")" ] ||
  fail "the package's files differ from the expected ones:
$(diff <(LC_ALL=C sort <<<"$EXPECTED_FILES") <(echo "$FILES"))"
[ "$(dpkg-deb -f "$DEB" Package)" = orvex ] || fail "package name: $(dpkg-deb -f "$DEB" Package)"
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
for dependency in firebird3.0-server-core libfbclient2 libqt6widgets6 libshp; do
  grep -q "$dependency" <<<"$DEPENDS" || fail "the package does not depend on $dependency: $DEPENDS"
done

PKGROOT=$WORK/pkgroot
dpkg-deb -x "$DEB" "$PKGROOT"
desktop-file-validate "$PKGROOT/usr/share/applications/$APP_ID.desktop" ||
  fail "desktop-file-validate rejects $APP_ID.desktop"
appstreamcli validate --no-net "$PKGROOT/usr/share/metainfo/$APP_ID.metainfo.xml" ||
  fail "appstreamcli rejects $APP_ID.metainfo.xml"
# The metainfo with what it points at: the desktop file it launches.
appstreamcli validate-tree --no-net "$PKGROOT" >/dev/null || fail "appstreamcli rejects the installed tree"
for page in orvex orvex-cli; do
  zcat "$PKGROOT/usr/share/man/man1/$page.1.gz" | grep -q '^\.TH' || fail "$page.1.gz is not a manual page"
done

# --- b. The extracted package, run as the user ---------------------------------
step "running the extracted package as $RUN_USER"
chmod -R a-w "$PKGROOT"
HOME_B=$(new_home extracted)
check_list "$PKGROOT/usr/bin/orvex-cli" "$HOME_B" "$SAMPLE_STATES" ""
check_export "$PKGROOT/usr/bin/orvex-cli" "$HOME_B" "$HOME_B/home/ShapeExport"

# --- c. cmake --install into a read-only prefix --------------------------------
PREFIX=$WORK/prefix
step "installing into $PREFIX"
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 || fail "cmake --install: $(cat "$WORK/install.log")"
chmod -R a-w "$PREFIX"
CLI=$PREFIX/bin/orvex-cli
HOME_C=$(new_home installed)
# The user's own data set: the sample without Iowa, in the user's home,
# read-only. Iowa shows whether a program read it or the sample.
USER_DATA=$HOME_C/home/MyData
as_user cp -r --no-preserve=mode "$PREFIX/share/orvex/sample" "$USER_DATA"
rm "$USER_DATA/Data/IA_06FE.FDB"
chmod -R a-w "$USER_DATA"
BEFORE=$(snapshot "$PREFIX" "$USER_DATA")

check_list "$CLI" "$HOME_C" "$SAMPLE_STATES" ""
check_export "$CLI" "$HOME_C" "$HOME_C/home/ShapeExport"
check_export "$CLI" "$HOME_C" "$HOME_C/home/Chosen" --out "$HOME_C/home/Chosen"
check_list "$CLI" "$HOME_C" "Delaware|New Mexico" Iowa --data "$USER_DATA"
check_export "$CLI" "$HOME_C" "$HOME_C/home/FromMine" --data "$USER_DATA" --out "$HOME_C/home/FromMine"
VERSION=$(run_in "$HOME_C" "$CLI" --version) || fail "orvex-cli --version failed"
[ "$VERSION" = "orvex-cli 1.0" ] || fail "orvex-cli --version printed '$VERSION'"

# $1: home, then the viewer's options. Starts the installed viewer showing
# Kent County, waits until its draw cache holds a shapefile, and ends it with
# SIGTERM: it must exit 0, with its settings saved and its draw cache erased.
check_viewer() {
  local base=$1
  shift
  local cache=$base/home/xdg-cache/orvex pidfile=$base/run/orvex.pid
  # exec keeps the shell's process id, so the pid file names the viewer itself.
  run_in "$base" sh -c 'echo $$ >"$0"; exec "$@"' "$pidfile" "$PREFIX/bin/orvex" "$@" --show 10:001 \
    >"$base/viewer.log" 2>&1 &
  local job=$! waited=0
  until [ -n "$(find "$cache" -name '*.shp' 2>/dev/null)" ]; do
    kill -0 "$job" 2>/dev/null || fail "the viewer ($*) ended before drawing: $(cat "$base/viewer.log")"
    ((waited++ < 600)) || fail "the viewer ($*) drew nothing into $cache within 60 s"
    sleep 0.1
  done
  kill -TERM "$(cat "$pidfile")"
  local status=0
  wait "$job" || status=$?
  [ "$status" -eq 0 ] || fail "the viewer ($*) exited with $status on SIGTERM: $(cat "$base/viewer.log")"
  [ -z "$(find "$cache" -type f)" ] || fail "the viewer ($*) left its draw cache: $(find "$cache" -type f)"
  [ -f "$base/home/xdg-config/Software/Brellon/TIGERLines/UI.reg" ] || fail "the viewer ($*) saved no settings"
}

# A viewer without --help opens its window instead, hence the short wait.
HELP_STATUS=0
HELP=$(RUN_TIMEOUT=20 run_in "$HOME_C" "$PREFIX/bin/orvex" --help 2>&1) || HELP_STATUS=$?
if grep -q -- --show <<<"$HELP"; then
  [ "$HELP_STATUS" -eq 0 ] || fail "orvex --help exited with $HELP_STATUS: $HELP"
  VERSION=$(run_in "$HOME_C" "$PREFIX/bin/orvex" --version 2>&1) || fail "orvex --version failed: $VERSION"
  [ "$VERSION" = "orvex 1.0" ] || fail "orvex --version printed '$VERSION'"
  step "running the installed viewer as $RUN_USER"
  check_viewer "$(new_home viewer-own)" --data "$USER_DATA"
  check_viewer "$(new_home viewer-sample)"
else
  step "SKIP: the viewer has no --show option, so its start and SIGTERM are not checked"
fi

AFTER=$(snapshot "$PREFIX" "$USER_DATA")
[ "$BEFORE" = "$AFTER" ] || fail "something wrote into the installed tree or the user's data set:
$(diff <(echo "$BEFORE") <(echo "$AFTER"))"

# The installed tree moved as a whole still finds its files.
mv "$PREFIX" "$WORK/moved-prefix"
check_list "$WORK/moved-prefix/bin/orvex-cli" "$(new_home moved)" "$SAMPLE_STATES" ""

step "passed"
