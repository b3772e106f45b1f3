#!/usr/bin/env bash
# Builds the list-file fuzzer with clang, runs its seed corpus and every input that fuzzing
# ever found (fuzz/regressions/) as a regression, then fuzzes for 60 seconds with
# AddressSanitizer and UndefinedBehaviorSanitizer. Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DKELVARO_FUZZ=ON -DKELVARO_TESTS=OFF \
  -DKELVARO_UI=OFF -DKELVARO_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" --target listfile_fuzzer -j"$(nproc)"

fuzzer=$BUILD_DIR/fuzz/listfile_fuzzer
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

shopt -s nullglob
inputs=(fuzz/corpus/listfile/* fuzz/regressions/listfile/*)
echo "fuzz: regression over ${#inputs[@]} inputs"
"$fuzzer" -rss_limit_mb=2048 "${inputs[@]}"

work=$BUILD_DIR/fuzz-work
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
echo "fuzz: ${FUZZ_SECONDS} s"
status=0
timeout -k 10 $((FUZZ_SECONDS + 60)) "$fuzzer" -max_total_time="$FUZZ_SECONDS" \
  -rss_limit_mb=2048 -timeout=10 -dict=fuzz/listfile.dict -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" fuzz/corpus/listfile || status=$?
findings=("$work"/artifacts/*)
if ((status != 0 || ${#findings[@]} > 0)); then
  echo "fuzz: FAILED (exit $status); findings: ${findings[*]:-none}" >&2
  echo "fuzz: copy each finding to fuzz/regressions/listfile/ and add a unit test" >&2
  exit 1
fi
echo "fuzz: nothing found"
