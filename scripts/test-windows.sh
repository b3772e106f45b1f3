#!/usr/bin/env bash
# The Windows build: cross-builds the libraries below the window, kelvaro-cli.exe and their
# tests with mingw-w64, and runs the tests under wine; then the zip and the installer
# (scripts/test-windows-installer.sh). Installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
packages=(cmake ninja-build g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
          binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev libz-mingw-w64-dev wine wine64 googletest
          xvfb xauth fonts-wine xdotool wixl msitools icoutils python3 g++ pkg-config libfuse3-dev fuse3)
bash scripts/install-packages.sh "${packages[@]}"

BUILD_DIR=${BUILD_DIR:-build-win}
mkdir -p "$BUILD_DIR"
# A wine prefix of our own; no Mono or Gecko (they are never needed and would be looked for),
# and no menu entries on this machine for what the installer puts into the Start menu.
export WINEPREFIX=${WINEPREFIX:-$PWD/$BUILD_DIR/wineprefix}
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# wine takes the ANSI code page from LANG (C.UTF-8: code page 1252, which lacks the Greek and
# Japanese names of the tests) and the encoding of Linux file names from the C library's
# locale, which must be a UTF-8 one that is installed.
export LANG=C.UTF-8
unset LC_ALL LC_CTYPE
# CTest hangs unless the wineserver stays up between the test programs; its standard streams
# must not hold CTest's pipes.
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
wineboot -i </dev/null >/dev/null 2>&1
# Windows does not hide names that begin with a dot; wine does unless told otherwise.
wine64 reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f </dev/null >/dev/null 2>&1 ||
  /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f </dev/null >/dev/null 2>&1

# A medium whose reads hang, for the tests of a stalled read: a FUSE file system served by a
# native program built here (tests/support/StallingServer_linux.cpp), seen by wine as drive S:
# and steered through files in a control folder that the tests reach through Z:.
stall_control=$PWD/$BUILD_DIR/stalling-control
stall_server=$PWD/$BUILD_DIR/kelvaro-stalling-server
stall_pid=
# Wine's processes go first: one that still holds a file of the medium open would keep the
# server's threads waiting for it. The server is given 10 s, then killed (its unmount guard
# still unmounts the medium).
stop_stalling_server() {
  if [ -n "$stall_pid" ]; then
    kill "$stall_pid" 2>/dev/null || true
    for _ in $(seq 100); do
      kill -0 "$stall_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$stall_pid" 2>/dev/null || true
    wait "$stall_pid" 2>/dev/null || true
    stall_pid=
  fi
  rm -f "$WINEPREFIX/dosdevices/s:"
}
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true; stop_stalling_server' EXIT
# shellcheck disable=SC2046
g++ -std=c++20 -O1 -Itests $(pkg-config --cflags fuse3) \
    tests/support/StallingServer_linux.cpp tests/support/TempDir_posix.cpp \
    -o "$stall_server" $(pkg-config --libs fuse3) -pthread
rm -rf "$stall_control"
mkdir -p "$stall_control"
"$stall_server" "$stall_control" a.bin:100000 b.bin:200000 c.bin:300000 d.bin:400000 \
  </dev/null >"$stall_control.log" 2>&1 &
stall_pid=$!
for _ in $(seq 100); do
  [ -s "$stall_control/mount" ] || ! kill -0 "$stall_pid" 2>/dev/null && break
  sleep 0.1
done
if [ ! -s "$stall_control/mount" ]; then
  echo "the stalling medium could not be mounted:" >&2
  cat "$stall_control.log" >&2
  exit 1
fi
ln -sfn "$(cat "$stall_control/mount")" "$WINEPREFIX/dosdevices/s:"
export KELVARO_STALL_DRIVE=S: KELVARO_STALL_REQUIRED=1
KELVARO_STALL_CONTROL="Z:$(printf '%s' "$stall_control" | tr / '\\')"
export KELVARO_STALL_CONTROL

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARO_BENCH=ON "$@" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
cd "$BUILD_DIR"
# Chosen by label (tests/CMakeLists.txt): the tests without a window need no X server. The
# window's tests (label window) create real windows: an X server for wine to draw on. wine's
# own folder dialog now and then loses the selection that the test sets in it (seen in about
# one run in three); those tests (label wine-flaky) run apart, each tried up to three times.
ctest --output-on-failure -j"$(nproc)" -LE window
xvfb=(xvfb-run -a -n $((200 + RANDOM % 600)) -s "-screen 0 1024x768x24")
"${xvfb[@]}" ctest --output-on-failure -j"$(nproc)" -L window -LE wine-flaky
"${xvfb[@]}" ctest --output-on-failure -L wine-flaky --repeat until-pass:3
cd "$root"
BUILD_DIR="$BUILD_DIR" bash scripts/test-windows-installer.sh
