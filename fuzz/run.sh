#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UBSan) in BUILD_DIR (build-fuzz) and
# runs each over its committed seed corpus (fuzz/corpus/<target>) for the given number of seconds
# (default 20).  New inputs go to a scratch corpus that is thrown away; an input that makes a
# target fail is kept as BUILD_DIR/crash-<target>-*.  Prints the executions of each target and
# fails when any target found a fault.  The mutations follow FUZZ_SEED (default 1, so that a CI
# run repeats the runs it was checked with; 0 draws a new seed).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
seed=${FUZZ_SEED:-1}
build_dir=${BUILD_DIR:-build-fuzz}
# shellcheck source=../scripts/ensure_packages.sh
. scripts/ensure_packages.sh
ensure_packages fuzz/run.sh clang libclang-rt-14-dev libomp-14-dev

targets=(png jpeg tiff bmp pnm yuv native text commands)
CC=clang CXX=clang++ CFLAGS="-O1 -g1" CXXFLAGS="-O1 -g1" \
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Sanitize -DPELK_FUZZ=ON -DPELK_TESTS=OFF -DPELK_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j"${JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for t in "${targets[@]}"; do
  mkdir -p "$scratch/$t"
  log=$scratch/$t.log
  # A single allocation beyond the RSS limit counts as a fault: tiny files must not claim
  # huge memory.
  if ! TMPDIR=$scratch ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build_dir/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1 -seed="$seed" \
    -artifact_prefix="$build_dir/crash-$t-" "$scratch/$t" "fuzz/corpus/$t" >"$log" 2>&1; then
    status=1
    echo "fuzz_$t: FAULT (input kept as $build_dir/crash-$t-*)"
    grep -v '^#' "$log" | tail -40
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz_$t: ${runs:-?} executions in ${seconds} s"
done
exit $status
