#!/usr/bin/env bash
# Runs the same pipelines through pelk and its peers on one input, in one run, and prints the best
# wall time and peak memory of each (best of BEST_OF runs, 5 by default) with pelk's time and
# memory as a ratio to each peer's (below 1: pelk is faster or smaller).
#   bench/compare.sh [read|geometry|blur|rotate|codecs|pointwise|filters|all]   (default: all)
# Input: a SIZE x SIZE (5000 by default) 8-bit RGB tiled TIFF made here.  Peers: vips, gm and
# ImageMagick's convert; for JPEG and PNG, libjpeg-turbo and libpng alone doing the same decode
# and encode (bench_io_raster_codecs, built with -DPELK_BENCH=ON).  Needs a Release build in
# build/ (./run.sh makes one; PELK and BENCH_BUILD choose others); installs the peers as root.
# BASELINE names another pelk program (an earlier build) measured right after pelk in every
# table, so that a change is judged against its baseline in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/lib.sh
. bench/lib.sh
what=${1:-all}
pelk=${PELK:-./build/pelk}
codecs=${BENCH_BUILD:-build}/bench/bench_io_raster_codecs
[[ -x $pelk ]] || { echo "compare.sh: build pelk first (./run.sh)" >&2; exit 1; }
bench_packages imagemagick graphicsmagick libvips-tools time
convert=/usr/bin/convert   # the real ImageMagick, not a wrapper earlier on PATH
work=$BENCH_DIR
size=${SIZE:-5000}
input=$work/x.tif
$convert -size ${size}x${size} radial-gradient:red-blue -depth 8 -type TrueColor \
  -define tiff:tile-geometry=256x256 -compress none "$input" 2>/dev/null
echo "input: ${size}x${size} 8-bit RGB tiled TIFF; best of $BEST_OF"
bench_machine
run() { [[ $what == all || $what == "$1" ]]; }
# The pelk rows of a table: pelk, then the baseline program with the same arguments.
measure_pelk() {
  measure pelk "$pelk" "$@"
  if [[ -n ${BASELINE:-} ]]; then measure baseline "$BASELINE" "$@"; fi
}
inner=$((size - 200)) last=$((size - 101))

if run read; then
  group "read the TIFF (every pixel decoded):"
  measure_pelk -v - -input "$input"
  measure vips vips avg "$input"
  measure gm gm convert "$input" null:
  measure convert $convert "$input" null:
fi

if run geometry; then
  # vips writes the same sample type as pelk: float, or 8 bits with ",uchar".
  for type in float uchar; do
    suffix=""; [[ $type == uchar ]] && suffix=",uchar"
    group "crop 100 pixels off every edge, shrink by 10% (linear), save as $type TIFF:"
    measure_pelk -v - -input "$input" -crop 100,100,$last,$last -resize 90%,90%,100%,100%,3 \
      -output "$work/y.tif$suffix"
    measure vips sh -c "vips crop '$input' '$work/c.v' 100 100 $inner $inner && \
      vips resize '$work/c.v' '$work/r.v' 0.9 --kernel linear && vips cast '$work/r.v' '$work/y.tif' $type"
    measure gm gm convert "$input" -shave 100x100 -filter Triangle -resize 90% "$work/y.tif"
    measure convert $convert "$input" -shave 100x100 -filter Triangle -resize 90% "$work/y.tif"
  done
  group "crop alone, save as float TIFF:"
  measure_pelk -v - -input "$input" -crop 100,100,$last,$last -output "$work/y.tif"
  measure vips sh -c "vips crop '$input' '$work/c.v' 100 100 $inner $inner && vips cast '$work/c.v' '$work/y.tif' float"
fi

if run blur; then
  for sigma in 3 20; do
    group "blur, sigma $sigma, save as float TIFF:"
    measure_pelk -v - -input "$input" -blur $sigma -output "$work/y.tif"
    measure vips sh -c "vips gaussblur '$input' '$work/b.v' $sigma --precision float && vips cast '$work/b.v' '$work/y.tif' float"
    measure gm gm convert "$input" -blur 0x$sigma "$work/y.tif"
    measure convert $convert "$input" -blur 0x$sigma "$work/y.tif"
  done
fi

if run rotate; then
  group "rotate 30 degrees (linear), save as float TIFF:"
  measure_pelk -v - -input "$input" -rotate 30 -output "$work/y.tif"
  measure vips sh -c "vips rotate '$input' '$work/t.v' 30 && vips cast '$work/t.v' '$work/y.tif' float"
  measure gm gm convert "$input" -rotate 30 "$work/y.tif"
  measure convert $convert "$input" -rotate 30 "$work/y.tif"
fi

if run codecs; then
  if [[ -x $codecs ]]; then
    $convert "$input" -quality 90 "$work/x.jpg"
    $convert "$input" "$work/x.png"
    group "JPEG read + write (quality 100):"
    measure_pelk -v - -input "$work/x.jpg" -output "$work/y.jpg"
    measure libjpeg "$codecs" jpeg "$work/x.jpg" "$work/z.jpg" 100
    group "PNG read + write (libpng's default filters and level):"
    measure_pelk -v - -input "$work/x.png" -output "$work/y.png"
    measure libpng "$codecs" png "$work/x.png" "$work/z.png"
    cmp -s "$work/y.png" "$work/z.png" && echo "  (the two PNG files are identical)"
  else
    echo "codecs: no $codecs (configure with -DPELK_BENCH=ON)"
  fi
fi

if run pointwise; then
  # The issue's picture: 4000x4000 RGB, read by pelk as float.
  points=$work/p.tif
  $convert -size 4000x4000 radial-gradient:red-blue -depth 8 -type TrueColor -compress none "$points" 2>/dev/null
  for op in "add 1|-evaluate add 1" "mul 2|-evaluate multiply 2" "sqrt|-evaluate pow 0.5" "normalize 0,255|-level 0%,100%"; do
    p=${op%%|*} m=${op#*|}
    group "-$p on one 4000x4000 8-bit RGB TIFF (read, operate, write 8 bits):"
    read -r -a pelk_op <<< "$p"
    pelk_op[0]=-${pelk_op[0]}
    measure_pelk -v - -input "$points" "${pelk_op[@]}" -output "$work/y.tif,uchar"
    # shellcheck disable=SC2086
    measure convert $convert "$points" $m "$work/y.tif"
  done
fi

if run filters; then
  # The geometry pipeline with the 3x3 sharpening convolution (scaled by 1/8) joined in.
  group "crop 100 pixels off every edge, shrink by 10% (linear), 3x3 sharpening convolution / 8, save:"
  sharp="-1,-1,-1,-1,16,-1,-1,-1,-1"
  printf '3 3 8 0\n-1 -1 -1\n-1 16 -1\n-1 -1 -1\n' > "$work/sharp.mat"
  measure_pelk -input "$input" -crop 100,100,$last,$last -resize 90%,90%,100%,100%,3 \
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
    group " $label:"
    local -a pa ma ga
    read -r -a pa <<< "$p"; read -r -a ma <<< "$m"; read -r -a ga <<< "$g"
    measure_pelk -input "$input" "${pa[@]}" -output "$work/y.tif,uchar"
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
