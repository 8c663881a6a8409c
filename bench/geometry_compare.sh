#!/usr/bin/env bash
# Times resizing a 4000x4000x3 picture to 90% (linear and cubic) and rotating it by 30 degrees with
# ravo (bench_geometry_resize), ImageMagick and vips on this machine, in one run, and prints the
# ratios (other tool time / ravo time).  Usage: bench/geometry_compare.sh <build-dir-with-PELK_BENCH>
set -euo pipefail
build=${1:-build-bench}
bench="$build/bench/bench_geometry_resize"
[[ -x $bench ]] || { echo "missing $bench (configure with -DPELK_BENCH=ON)" >&2; exit 1; }
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
work=$BENCH_DIR

convert -size 4000x4000 xc:gray +noise Random -depth 8 "$work/in.png"
vips copy "$work/in.png" "$work/in.v"

# Best of three wall-clock runs of a command, in milliseconds (bench/lib.sh).
best_ms() {
  local result
  result=$(best_of 3 "$@")
  awk -v s="${result% *}" 'BEGIN { printf "%.1f", s * 1000 }'
}
# ImageMagick: the operation's time is the run with it less the run that only reads the picture.
im_ms() {
  local base with
  base=$(best_ms convert "$work/in.png" null:)
  with=$(best_ms convert "$work/in.png" "$@" null:)
  echo "$with - $base" | bc -l
}
vips_ms() { best_ms vips "$@"; }
ravo_ms() {
  "$bench" --benchmark_filter="^$1/" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null | awk -F, '/_min|_mean/ { if ($1 ~ /mean/) print $3 }'
}

printf '%-22s %10s %10s %10s %10s %10s\n' operation ravo_ms convert_ms vips_ms convert/ravo vips/ravo
row() {
  local name=$1 r=$2 i=$3 v=$4
  printf '%-22s %10.1f %10.1f %10.1f %10.2f %10.2f\n' "$name" "$r" "$i" "$v" "$(echo "$i / $r" | bc -l)" \
    "$(echo "$v / $r" | bc -l)"
}
row "resize 90% linear" "$(ravo_ms BM_ResizeLinear90)" "$(im_ms -filter Triangle -resize 90%)" \
  "$(vips_ms resize "$work/in.v" "$work/out.v" 0.9 --kernel linear)"
row "resize 90% cubic" "$(ravo_ms BM_ResizeCubic90)" "$(im_ms -filter Catrom -resize 90%)" \
  "$(vips_ms resize "$work/in.v" "$work/out.v" 0.9 --kernel cubic)"
row "rotate 30 linear" "$(ravo_ms BM_Rotate30Linear)" "$(im_ms -rotate 30)" \
  "$(vips_ms rotate "$work/in.v" "$work/out.v" 30)"
