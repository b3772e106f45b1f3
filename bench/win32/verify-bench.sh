#!/usr/bin/env bash
# Verification on Windows under wine, one read at a time against queued (verify_bench_win32.exe),
# and then the Linux build over the same tree at the same depths, for wine's share of the time.
# Cold runs need root (the system cache is dropped before each run). Needs the cross-build
# (scripts/test-windows.sh, BUILD_DIR=build-win) and the Linux build (build/kelvaro-cli).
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
wine "$win/bench/verify_bench_win32.exe" --root "$windir" --reps "$reps"

cli=$lin/kelvaro-cli
[ -x "$cli" ] || { echo "no Linux build at $lin: the comparison with Linux is left out"; exit 0; }
list=$dir/linux-list.dat
rm -f "$list"
"$cli" --yes --list "$list" record "$dir/tree" >/dev/null
drop() { sync; echo 3 >/proc/sys/vm/drop_caches 2>/dev/null || true; }
for depth in 1 8; do
  times=()
  for _ in $(seq "$reps"); do
    drop
    start=$(date +%s.%N)
    "$cli" --list "$list" --queue-depth "$depth" verify --tree "$dir/tree" >/dev/null || true
    times+=("$(echo "$(date +%s.%N) - $start" | bc)")
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (reps + 1) / 2 ))p")
  echo "Linux build, depth $depth: median $median s (${times[*]})"
done
