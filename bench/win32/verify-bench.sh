#!/usr/bin/env bash
# Verification on Windows under wine, one read at a time (depth 1) against queued (depth 8),
# cold (the system cache is dropped before each run; needs root), side by side in one run, as
# a ratio; then the Linux build over the same tree at the same depths, for wine's share of the
# time. Needs the cross-build (scripts/test-windows.sh, build-win) and the Linux build
# (build/kelvaro-cli).
#   bash bench/win32/verify-bench.sh [DIR] [REPS]     (DIR default /var/tmp/kelvaro-winbench)
set -euo pipefail
cd "$(dirname "$0")/../.."
win=${WIN_BUILD_DIR:-build-win}
lin=${BUILD_DIR:-build}
dir=${1:-/var/tmp/kelvaro-winbench}
reps=${2:-3}
mkdir -p "$dir"
export WINEPREFIX=${WINEPREFIX:-$PWD/$win/wineprefix} WINEARCH=win64 WINEDEBUG=-all LANG=C.UTF-8
windir="Z:$(printf '%s' "$dir" | tr / '\\')"
cold=cold
drop() { sync; echo 3 >/proc/sys/vm/drop_caches 2>/dev/null || cold="WARM (the cache could not be dropped)"; }
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
# The tree and its list, made once (kept in DIR).
rm -f "$dir/CRCFileData.dat"
wine "$win/bench/verify_bench_win32.exe" --root "$windir" --once 1 2>/dev/null | grep -v '^message' || true
declare -A wine_t linux_t
cli=$lin/kelvaro-cli
list=$dir/linux-list.dat
if [ -x "$cli" ]; then
  rm -f "$list"
  "$cli" --yes --list "$list" record "$dir/tree" >/dev/null 2>&1
fi
for rep in $(seq "$reps"); do
  for depth in 1 8; do
    drop
    t=$(wine "$win/bench/verify_bench_win32.exe" --root "$windir" --once "$depth" 2>/dev/null |
        sed -n 's/^once depth [0-9]* (used [0-9]*): \([0-9.]*\) s.*/\1/p')
    wine_t[$depth]+="$t "
    if [ -x "$cli" ]; then
      drop
      start=$(date +%s.%N)
      "$cli" --list "$list" --queue-depth "$depth" verify --tree "$dir/tree" >/dev/null 2>&1 || true
      linux_t[$depth]+="$(echo "$(date +%s.%N) - $start" | bc) "
    fi
    echo "rep $rep depth $depth: wine ${t}s${linux_t[$depth]:+, Linux (all reps so far) ${linux_t[$depth]}}"
  done
done
# shellcheck disable=SC2086
w1=$(median ${wine_t[1]}); w8=$(median ${wine_t[8]})
echo "Windows build under wine, $cold, median of $reps: depth 1 ${w1} s, depth 8 ${w8} s," \
     "depth 8 / depth 1 = $(echo "scale=2; $w8 / $w1" | bc) (speed-up $(echo "scale=2; $w1 / $w8" | bc)x)"
if [ -x "$cli" ]; then
  # shellcheck disable=SC2086
  l1=$(median ${linux_t[1]}); l8=$(median ${linux_t[8]})
  echo "Linux build, $cold, median of $reps: depth 1 ${l1} s, depth 8 ${l8} s;" \
       "wine / Linux: depth 1 $(echo "scale=2; $w1 / $l1" | bc)x, depth 8 $(echo "scale=2; $w8 / $l8" | bc)x" \
       "(Linux times include the program's start; wine's are measured inside the program)"
fi
