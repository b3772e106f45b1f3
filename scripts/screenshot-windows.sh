#!/usr/bin/env bash
# Takes docs/screenshot-windows.png, shown in the README beside the Linux one: the Windows
# window (kelvaro.exe's front end, cross-built with mingw-w64) after a verification whose
# entries end in every status colour, run under wine in a wine desktop on a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-win}
OUT=${1:-docs/screenshot-windows.png}
# A second argument "help": the help box (F1) over the window instead.
export KELVARO_SHOT_WHAT=${2:-}
KELVARO_SHOT_DESKTOP=520x380
[ "$KELVARO_SHOT_WHAT" = help ] && KELVARO_SHOT_DESKTOP=900x700
export KELVARO_SHOT_DESKTOP

packages=(cmake ninja-build g++-mingw-w64-x86-64-posix wine wine64 fonts-wine xvfb xauth imagemagick)
bash scripts/install-packages.sh "${packages[@]}"

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" --target kelvaro_win32_screenshot

export WINEPREFIX=${WINEPREFIX:-$PWD/$BUILD_DIR/wineprefix}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINE=/usr/lib/wine/wine64
[ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine)
WINESERVER=/usr/lib/wine/wineserver
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver)
mkdir -p "$(dirname "$OUT")"
ready=$(mktemp -d)
trap 'rm -rf "$ready"' EXIT

# The program writes its window's outer rectangle once it is painted; the screen is grabbed
# then and cut to that rectangle. The wine desktop lies at the screen's top-left corner.
export KELVARO_SHOT_EXE="$BUILD_DIR/tests/kelvaro_win32_screenshot.exe" KELVARO_SHOT_READY="$ready"
export KELVARO_SHOT_OUT="$OUT" WINE WINESERVER
mkdir -p "$WINEPREFIX"
xvfb-run -a -s "-screen 0 1024x768x24" bash ${KELVARO_SHOT_TRACE:+-x} -c '
  set -euo pipefail
  "$WINESERVER" -p </dev/null >/dev/null 2>&1 || true
  "$WINE" wineboot -i </dev/null >/dev/null 2>&1 || true
  cd "$KELVARO_SHOT_READY"
  "$WINE" explorer /desktop=Kelvaro,$KELVARO_SHOT_DESKTOP "$OLDPWD/$KELVARO_SHOT_EXE" rect.txt 20 $KELVARO_SHOT_WHAT </dev/null >/dev/null 2>&1 &
  app=$!
  for _ in $(seq 120); do [ -s rect.txt ] && break; sleep 1; done
  [ -s rect.txt ] || { echo "the window did not come up" >&2; kill "$app" 2>/dev/null; exit 1; }
  sleep 1
  read -r left top width height < rect.txt
  cd "$OLDPWD"
  import -window root -crop "${width}x${height}+${left}+${top}" +repage "$KELVARO_SHOT_OUT"
  wait "$app" || true
  "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
'
echo "$OUT written"
