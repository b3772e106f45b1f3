#!/usr/bin/env bash
# Builds the fuzzers (the list file, the checksum-file reader) with clang, runs each one's seed
# corpus and every input that fuzzing ever found (fuzz/regressions/NAME/) as a regression, then
# fuzzes each for 60 seconds with AddressSanitizer and UndefinedBehaviorSanitizer. Any finding
# fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DKELVARO_FUZZ=ON -DKELVARO_TESTS=OFF \
  -DKELVARO_UI=OFF -DKELVARO_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" --target listfile_fuzzer checksumfile_fuzzer -j"$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
shopt -s nullglob

# One target: its seeds and regressions, then FUZZ_SECONDS of fuzzing (with its dictionary,
# where it has one).
fuzz_target() {
  local name=$1
  local fuzzer=$BUILD_DIR/fuzz/${name}_fuzzer
  local inputs=(fuzz/corpus/$name/* fuzz/regressions/$name/*)
  echo "fuzz $name: regression over ${#inputs[@]} inputs"
  "$fuzzer" -rss_limit_mb=2048 "${inputs[@]}"
  local work=$BUILD_DIR/fuzz-work/$name
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  local dict=()
  [[ -f fuzz/$name.dict ]] && dict=(-dict="fuzz/$name.dict")
  echo "fuzz $name: ${FUZZ_SECONDS} s"
  local status=0
  timeout -k 10 $((FUZZ_SECONDS + 60)) "$fuzzer" -max_total_time="$FUZZ_SECONDS" \
    -rss_limit_mb=2048 -timeout=10 "${dict[@]}" -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "fuzz/corpus/$name" || status=$?
  local findings=("$work"/artifacts/*)
  if ((status != 0 || ${#findings[@]} > 0)); then
    echo "fuzz $name: FAILED (exit $status); findings: ${findings[*]:-none}" >&2
    echo "fuzz $name: copy each finding to fuzz/regressions/$name/ and add a unit test" >&2
    return 1
  fi
  echo "fuzz $name: nothing found"
}

fuzz_target listfile
fuzz_target checksumfile
