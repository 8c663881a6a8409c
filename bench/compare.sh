#!/usr/bin/env bash
# Runs the same pipelines through pelk, ImageMagick (convert), GraphicsMagick (gm) and vips on one
# input, in one run, and prints wall time, peak memory and the ratio to pelk.
#   bench/compare.sh [blur|geometry|pointwise|filters|all]   (default: all)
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

if [[ $what == filters || $what == all ]]; then
  # The geometry pipeline with the 3x3 sharpening convolution (scaled by 1/8) joined in.
  echo "crop 100 pixels off every edge, shrink by 10% (linear), 3x3 sharpening convolution / 8, save:"
  pelk_seconds=
  last=$((size - 101))
  inner=$((size - 200))
  sharp="-1,-1,-1,-1,16,-1,-1,-1,-1"
  printf '3 3 8 0\n-1 -1 -1\n-1 16 -1\n-1 -1 -1\n' > "$work/sharp.mat"
  measure pelk "$pelk" -input "$input" -crop 100,100,$last,$last -resize 90%,90%,100%,100%,3 \
    -input "(-1,-1,-1;-1,16,-1;-1,-1,-1)" -div[1] 8 -convolve[0] [1] -remove[1] -output "$work/y.tif,uchar"
  measure convert $convert "$input" -crop ${inner}x${inner}+100+100 +repage -filter triangle -resize 90% \
    -morphology Convolve "3x3: $sharp" -evaluate divide 8 "$work/y.tif"
  measure gm gm convert "$input" -crop ${inner}x${inner}+100+100 -filter triangle -resize 90% -convolve "$sharp" "$work/y.tif"
  measure vips sh -c "vips extract_area '$input' '$work/c.v' 100 100 $inner $inner && vips resize '$work/c.v' '$work/r.v' 0.9 --kernel linear && vips conv '$work/r.v' '$work/y.tif' '$work/sharp.mat'"

  # One filter each, read and write included, beside the closest command of each peer.
  printf '5 5 24 0\n' > "$work/sharp5.mat"
  for _ in 1 2 3 4 5; do echo "-1 -1 -1 -1 -1"; done >> "$work/sharp5.mat"
  sed -i '4s/.*/-1 -1 48 -1 -1/' "$work/sharp5.mat"
  sharp5=$(printf -- '-1,%.0s' $(seq 12))48$(printf -- ',-1%.0s' $(seq 12))
  run_filter() { # LABEL PELK_ARGS | CONVERT_ARGS | GM_ARGS | VIPS_COMMAND
    local label=$1 p=$2 m=$3 g=$4 v=${5:-}
    echo " $label:"
    pelk_seconds=
    local -a pa ma ga
    read -r -a pa <<< "$p"; read -r -a ma <<< "$m"; read -r -a ga <<< "$g"
    measure pelk "$pelk" -input "$input" "${pa[@]}" -output "$work/y.tif,uchar"
    measure convert $convert "$input" "${ma[@]}" "$work/y.tif"
    [[ -n $g ]] && measure gm gm convert "$input" "${ga[@]}" "$work/y.tif"
    [[ -n $v ]] && measure vips sh -c "$v"
    return 0
  }
  echo "single filters on the ${size}x${size} RGB TIFF (read, filter, write):"
  run_filter "-convolve 3x3" "-input (-1,-1,-1;-1,16,-1;-1,-1,-1) -div[1] 8 -convolve[0] [1] -remove[1]" \
    "-morphology Convolve 3x3:$sharp -evaluate divide 8" "-convolve $sharp" \
    "vips conv '$input' '$work/y.tif' '$work/sharp.mat'"
  run_filter "-convolve 5x5" "-input (-1,-1,-1,-1,-1;-1,-1,-1,-1,-1;-1,-1,48,-1,-1;-1,-1,-1,-1,-1;-1,-1,-1,-1,-1) -div[1] 24 -convolve[0] [1] -remove[1]" \
    "-morphology Convolve 5x5:$sharp5 -evaluate divide 24" "-convolve $sharp5" \
    "vips conv '$input' '$work/y.tif' '$work/sharp5.mat'"
  run_filter "-median 3" "-median 3" "-statistic Median 3x3" "-median 1" "vips rank '$input' '$work/y.tif' 3 3 4"
  run_filter "-median 5" "-median 5" "-statistic Median 5x5" "-median 2" "vips rank '$input' '$work/y.tif' 5 5 12"
  run_filter "-erode 5" "-erode 5" "-morphology Erode Square:2" "" "vips rank '$input' '$work/y.tif' 5 5 0"
  run_filter "-dilate 5" "-dilate 5" "-morphology Dilate Square:2" "" "vips rank '$input' '$work/y.tif' 5 5 24"
  run_filter "-gradient (x derivative)" "-gradient x,2" "-morphology Convolve Sobel" "" ""
  run_filter "-sharpen" "-sharpen 100" "-sharpen 0x1" "-sharpen 0x1" "vips sharpen '$input' '$work/y.tif'"
fi
