#!/usr/bin/env bash
# Takes docs/screenshot.png, shown in the README: the window after a verification whose
# entries end in every status colour (OK green, "lesbar" blue, "CRC Fehler" and
# "nicht lesbar" red), on a virtual X server (Xvfb via xvfb-run).
#   bash scripts/screenshot.sh [OUT.png [help]]   # help: the help box (F1) over the window
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
if ! command -v xvfb-run >/dev/null; then
  bash scripts/deps.sh  # xvfb and xauth
fi
bash scripts/build.sh
cmake --build "$BUILD_DIR" --target kelvaro_screenshot
mkdir -p docs
OUT=${1:-docs/screenshot.png}
mkdir -p "$(dirname "$OUT")"
xvfb-run -a -s "-screen 0 1024x768x24" env QT_QPA_PLATFORM=xcb \
  "$BUILD_DIR/tests/kelvaro_screenshot" "$OUT" ${2:+"$2"}
echo "$OUT written"
