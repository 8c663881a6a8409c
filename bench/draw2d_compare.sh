#!/usr/bin/env bash
# Draws the same random primitives on a 4000x4000 RGB canvas with pelk, ImageMagick (convert
# -draw) and GraphicsMagick (gm convert -draw), in one run: 1,000 lines, then 10,000 filled
# circles; and measures what one -line costs inside a -repeat loop beyond the loop itself.
# Usage: bench/draw2d_compare.sh [pelk-binary]   (BEST_OF, default 3, runs per measurement)
set -euo pipefail
cd "$(dirname "$0")/.."
pelk=${1:-build/pelk}
[[ -x $pelk ]] || { echo "missing $pelk (build the pelk target first)" >&2; exit 1; }
BEST_OF=${BEST_OF:-3}
# shellcheck source=bench/lib.sh
. bench/lib.sh
bench_packages imagemagick graphicsmagick
bench_machine

# The primitives, as pelk items and as MVG drawing commands (the same integer coordinates).
awk -v n=1000 -v dir="$BENCH_DIR" 'BEGIN {
  srand(1);
  for (i = 0; i < n; ++i) {
    x0 = int(rand() * 4000); y0 = int(rand() * 4000); x1 = int(rand() * 4000); y1 = int(rand() * 4000);
    printf "-line %d,%d,%d,%d,1,200,100,50\n", x0, y0, x1, y1 > dir "/lines.pelk";
    printf "line %d,%d %d,%d\n", x0, y0, x1, y1 > dir "/lines.mvg";
  }
}'
awk -v n=10000 -v dir="$BENCH_DIR" 'BEGIN {
  srand(2);
  for (i = 0; i < n; ++i) {
    x = int(rand() * 4000); y = int(rand() * 4000); r = 1 + int(rand() * 50);
    printf "-ellipse %d,%d,%d,%d,0,1,200,100,50\n", x, y, r, r > dir "/circles.pelk";
    printf "circle %d,%d %d,%d\n", x, y, x + r, y > dir "/circles.mvg";
  }
}'
# pelk reads its items from the command line; ImageMagick and GraphicsMagick read the MVG text as
# -draw arguments of 30 primitives each (the system's policy refuses -draw @file, and
# GraphicsMagick takes options of at most about 1,000 characters).
mapfile -t line_items < <(tr ' ' '\n' <"$BENCH_DIR/lines.pelk")
mapfile -t circle_items < <(tr ' ' '\n' <"$BENCH_DIR/circles.pelk")
draw_arguments() {
  local file=$1 chunk
  draw_args=()
  split -l 30 "$file" "$file.part."
  for chunk in "$file".part.*; do draw_args+=(-draw "$(cat "$chunk")"); done
}
draw_arguments "$BENCH_DIR/lines.mvg"
line_draws=("${draw_args[@]}")
draw_arguments "$BENCH_DIR/circles.mvg"
circle_draws=("${draw_args[@]}")

# The tool's time over pelk's, for the row just measured.
speedup() {
  [[ -n $MEASURED_SECONDS ]] && awk -v t="$MEASURED_SECONDS" -v p="$pelk_seconds" \
    'BEGIN { printf "               pelk is %.1f times faster\n", t / p }'
  return 0
}

# The -draw arguments after $1 (-stroke or -fill) drawn by ImageMagick and GraphicsMagick on a
# black 4000x4000 canvas, each timed against the pelk row measured before.
against_magick() {
  local paint=$1
  shift
  measure convert convert -size 4000x4000 xc:black +antialias "$paint" 'rgb(200,100,50)' "$@" null:
  speedup
  measure gm gm convert -size 4000x4000 xc:black +antialias "$paint" 'rgb(200,100,50)' "$@" null:
  speedup
}

group "1,000 random lines, 4000x4000 RGB (ratio: pelk time / tool time)"
measure pelk "$pelk" -v -1 4000,4000,1,3 "${line_items[@]}"
pelk_seconds=$MEASURED_SECONDS
against_magick -stroke "${line_draws[@]}"

group "10,000 random filled circles, 4000x4000 RGB"
measure pelk "$pelk" -v -1 4000,4000,1,3 "${circle_items[@]}"
pelk_seconds=$MEASURED_SECONDS
against_magick -fill "${circle_draws[@]}"

# One -line per iteration of a 20,000-turn loop against the same loop with a command that only
# sets a value (-v -1); the difference per call is what drawing a 2-pixel line adds to the loop.
group "-line 0,0,1,1 in a -repeat 20000 loop (ratio: loop alone / loop with -line)"
measure loop "$pelk" -v -1 64,64 -repeat 20000 -v -1 -done
loop_seconds=$MEASURED_SECONDS
measure with_line "$pelk" -v -1 64,64 -repeat 20000 -v -1 -line 0,0,1,1 -done
awk -v a="$loop_seconds" -v b="$MEASURED_SECONDS" \
  'BEGIN { printf "  per call: loop item %.2f us, -line item %.2f us\n", a / 20000 * 1e6, b / 20000 * 1e6 }'
