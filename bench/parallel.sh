#!/usr/bin/env bash
# Times 8 jobs that each fill a 2000x2000 image from a formula: once as one -parallel command, once
# one after the other, both through the real pelk program, and prints the ratio (target: >= 5).
# The fill formula starts with '>' (values in order), so each fill runs on one thread and the
# ratio measures the jobs' own parallelism, not the fill's inner threads. The ratio can only
# approach 8 when at least 8 cores are free: the script prints how many the machine offers.
set -euo pipefail
cd "$(dirname "$0")/.."
pelk=${1:-build/pelk}
[[ -x $pelk ]] || { echo "parallel.sh: no pelk program at '$pelk' (build it first)" >&2; exit 1; }
# shellcheck source=bench/lib.sh
. bench/lib.sh
work=$BENCH_DIR
fill="-input 2000,2000,1,1,'>cos(x*y/1000)+sqrt(x+y)'"
jobs=$(printf '"%s",' "$fill" "$fill" "$fill" "$fill" "$fill" "$fill" "$fill" "$fill")
{
  echo "in_parallel :"
  echo "  -parallel ${jobs%,}"
  echo "in_sequence :"
  echo "  $fill $fill $fill $fill $fill $fill $fill $fill"
} > "$work/bench.pelk"

# best of three wall times, in seconds
best() {
  local result
  result=$(best_of 3 "$pelk" -v - -m "$work/bench.pelk" "$1" -rm)
  echo "${result% *}"
}
sequence=$(best -in_sequence)
parallel=$(best -in_parallel)
printf 'cores: %s (load average %s)\n' "$(nproc)" "$(cut -d' ' -f1 /proc/loadavg)"
printf '8 fills one after the other: %.3f s\n' "$sequence"
printf '8 fills as -parallel jobs:   %.3f s\n' "$parallel"
awk -v s="$sequence" -v p="$parallel" 'BEGIN { printf "ratio: %.2f (target >= 5)\n", s / p }'
