#!/usr/bin/env bash
# Times the euclidean distance transform and the labels of 4000x4000 binary pictures with pelk,
# ImageMagick and vips on this machine, in one run, and prints the ratios (other tool time / pelk
# time); each tool's time is that of its run less the run that only reads the picture.  vips has
# no distance transform of its own: its fill_nearest, which also returns the distance to the
# nearest non-zero pixel, stands in for it.  Usage: bench/features_compare.sh [path-to-pelk]
set -euo pipefail
pelk=${1:-build/pelk}
[[ -x $pelk ]] || { echo "missing $pelk" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/features-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

# About one feature (black) pixel in 2000 on white, as the benchmark program makes it; and the
# inverse for vips, whose features are the non-zero pixels.
/usr/bin/convert -size 4000x4000 xc:gray +noise Random -channel R -separate -threshold 99.95% -negate -depth 8 "$work/in.png"
/usr/bin/convert "$work/in.png" -negate "$work/features.png"
vips copy "$work/features.png" "$work/features.v"
/usr/bin/convert -size 4000x4000 xc:gray +noise Random -channel R -separate -threshold 50% -depth 8 "$work/blobs.png"
vips copy "$work/blobs.png" "$work/blobs.v"

now() { date +%s.%N; }
# Best of three wall-clock runs of a command, in milliseconds.
best_ms() {
  local best=
  for _ in 1 2 3; do
    local t0 t1 ms
    t0=$(now); "$@" >/dev/null 2>&1; t1=$(now)
    ms=$(echo "($t1 - $t0) * 1000" | bc -l)
    if [[ -z $best ]] || (( $(echo "$ms < $best" | bc -l) )); then best=$ms; fi
  done
  printf '%.1f' "$best"
}
# ImageMagick: the operation's time is the run with it less the run that only reads the picture.
im_ms() {
  local file=$1 base with
  shift
  base=$(best_ms /usr/bin/convert "$file" null:)
  with=$(best_ms /usr/bin/convert "$file" "$@" null:)
  echo "$with - $base" | bc -l
}
pelk_ms() {
  local file=$1 base with
  shift
  base=$(best_ms "$pelk" -input "$file" -remove)
  with=$(best_ms "$pelk" -input "$file" "$@" -remove)
  echo "$with - $base" | bc -l
}
vips_ms() {
  local file=$1 base with
  shift
  base=$(best_ms vips avg "$file")
  with=$(best_ms vips "$@")
  echo "$with - $base" | bc -l
}

printf '%-26s %10s %10s %10s %12s %10s\n' operation pelk_ms convert_ms vips_ms convert/pelk vips/pelk
row() {
  local name=$1 r=$2 i=$3 v=$4
  printf '%-26s %10.1f %10.1f %10.1f %12.1f %10.1f\n' "$name" "$r" "$i" "$v" "$(echo "$i / $r" | bc -l)" \
    "$(echo "$v / $r" | bc -l)"
}
row "euclidean distance 4000^2" "$(pelk_ms "$work/in.png" -distance 0)" \
  "$(im_ms "$work/in.png" -morphology Distance Euclidean)" \
  "$(vips_ms "$work/features.v" fill_nearest "$work/features.v" "$work/out.v" --distance "$work/distance.v")"
row "labels 4000^2 (pelk 8-conn)" "$(pelk_ms "$work/blobs.png" -label 0,1)" \
  "$(im_ms "$work/blobs.png" -connected-components 8)" \
  "$(vips_ms "$work/blobs.v" labelregions "$work/blobs.v" "$work/labels.v")"
