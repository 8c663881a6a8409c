#!/usr/bin/env bash
# Runs the same pipelines through pelk, ImageMagick (convert), GraphicsMagick (gm) and vips on one
# input, in one run, and prints wall time, peak memory and the ratio to pelk.
#   bench/compare.sh [blur|geometry|pointwise|all]   (default: all)
# Needs a Release build in build/ (./run.sh makes one) and the peer tools (the script installs
# imagemagick, graphicsmagick and libvips-tools when run as root).
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
pelk=${PELK:-./build/pelk}
[[ -x $pelk ]] || { echo "compare.sh: build pelk first (./run.sh)" >&2; exit 1; }
if [[ $(id -u) -eq 0 ]]; then
  for p in imagemagick graphicsmagick libvips-tools time; do
    dpkg -s $p >/dev/null 2>&1 || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $p >/dev/null
  done
fi
convert=/usr/bin/convert   # the real ImageMagick, not a wrapper earlier on PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=${SIZE:-5000}
input=$work/x.tif
$convert -size ${size}x${size} radial-gradient:red-blue -depth 8 -type TrueColor \
  -define tiff:tile-geometry=256x256 -compress none "$input" 2>/dev/null
echo "input: ${size}x${size} 8-bit RGB tiled TIFF"

# measure LABEL COMMAND...: prints LABEL, wall seconds and peak resident memory.
pelk_seconds=
measure() {
  local label=$1; shift
  local report
  if ! /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>&1; then
    printf "  %-10s failed\n" "$label"; return
  fi
  report=$(tail -1 "$work/time.txt")
  local seconds=${report% *} kib=${report#* }
  [[ $label == pelk ]] && pelk_seconds=$seconds
  local ratio=""
  [[ -n $pelk_seconds && $label != pelk ]] && ratio=$(awk -v a="$seconds" -v b="$pelk_seconds" 'BEGIN{ if (b>0) printf "(%.2fx pelk)", a/b }')
  printf "  %-10s %7.2f s %8.1f MiB %s\n" "$label" "$seconds" "$(awk -v k="$kib" 'BEGIN{print k/1024}')" "$ratio"
}

if [[ $what == blur || $what == all ]]; then
  for sigma in 3 20; do
    echo "blur, sigma $sigma:"
    pelk_seconds=
    measure pelk "$pelk" -input "$input" -blur $sigma -output "$work/y.tif"
    measure convert $convert "$input" -blur 0x$sigma "$work/y.tif"
    measure gm gm convert "$input" -blur 0x$sigma "$work/y.tif"
    measure vips vips gaussblur "$input" "$work/y.tif" $sigma
  done
fi

if [[ $what == geometry || $what == all ]]; then
  # The 3x3 sharpening convolution joins this pipeline once pelk has -convolve.
  echo "crop 100 pixels off every edge, shrink by 10% (linear), save:"
  pelk_seconds=
  last=$((size - 101))
  measure pelk "$pelk" -input "$input" -crop 100,100,$last,$last -resize 90%,90%,100%,100%,3 -output "$work/y.tif"
  measure convert $convert "$input" -shave 100x100 -filter Triangle -resize 90% "$work/y.tif"
  measure gm gm convert "$input" -shave 100x100 -filter Triangle -resize 90% "$work/y.tif"
  inner=$((size - 200))
  measure vips sh -c "vips crop '$input' '$work/c.v' 100 100 $inner $inner && vips resize '$work/c.v' '$work/y.tif' 0.9 --kernel linear"
fi

if [[ $what == pointwise || $what == all ]]; then
  # The issue's picture: 4000x4000 RGB, read by pelk as float.
  points=$work/p.tif
  $convert -size 4000x4000 radial-gradient:red-blue -depth 8 -type TrueColor -compress none "$points" 2>/dev/null
  echo "pointwise on one 4000x4000 8-bit RGB TIFF (read, operate, write):"
  for op in "add 1|-evaluate add 1" "mul 2|-evaluate multiply 2" "sqrt|-evaluate pow 0.5" "normalize 0,255|-level 0%,100%"; do
    p=${op%%|*}; m=${op#*|}
    echo " -$p:"
    pelk_seconds=
    read -r -a pelk_op <<< "$p"
    pelk_op[0]=-${pelk_op[0]}
    # Both write the same 8-bit picture.
    measure pelk "$pelk" -input "$points" "${pelk_op[@]}" -output "$work/y.tif,uchar"
    # shellcheck disable=SC2086
    measure convert $convert "$points" $m "$work/y.tif"
  done
fi
