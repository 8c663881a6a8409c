#!/usr/bin/env bash
# Checks that a build of pelk writes the same bytes as a reference build on the pipelines that
# bench/compare.sh measures (and a few neighbours), so that a change made for speed changes no
# output.  REFERENCE is the reference program (required); PELK the one checked (default
# ./build/pelk); SIZE the side of the input (default 1200: small inputs run the serial paths,
# 5000 the parallel ones as compare.sh does).
#   REFERENCE=/path/to/old/pelk bench/identity.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/lib.sh
. bench/lib.sh
pelk=${PELK:-./build/pelk}
reference=${REFERENCE:?REFERENCE must name the pelk program to compare with}
bench_packages imagemagick
convert=/usr/bin/convert
work=$BENCH_DIR
size=${SIZE:-1200}
last=$((size - 101))
$convert -size "${size}x${size}" radial-gradient:red-blue -depth 8 -type TrueColor \
  -define tiff:tile-geometry=256x256 -compress none "$work/x.tif" 2>/dev/null
$convert "$work/x.tif" -quality 90 "$work/x.jpg"
$convert "$work/x.tif" "$work/x.png"
$convert -size "${size}x$((size / 2))" gradient:black-white -depth 16 "$work/g16.png"
pipelines=(
  "x.tif|-crop 100,100,$last,$last -resize 90%,90%,100%,100%,3|y.tif"
  "x.tif|-crop 100,100,$last,$last -resize 90%,90%,100%,100%,3|y.tif,uchar"
  "x.tif|-crop 100,100,$last,$last|y.tif"
  "x.tif|-crop 1,0,$((size - 1)),$((size - 2))|y.tif"
  "x.tif|-resize 50%,75%,100%,100%,2|y.tif,uchar"
  "x.tif|-resize 90%,90%,100%,1,2|y.tif"
  "x.tif|-resize 130%,70%,100%,100%,5|y.tif"
  "x.tif|-blur 3|y.tif"
  "x.tif|-rotate 30|y.tif"
  "x.tif|-rotate 12.5,2,1|y.tif,uchar"
  "x.tif||y.tif,ushort"
  "x.tif||y.tif,int"
  "x.jpg||y.jpg"
  "x.jpg|-resize 90%,90%,100%,100%,3|y.jpg,85"
  "x.png||y.png"
  "g16.png||y.png"
  "x.tif||y.png"
  "x.tif|-channels 0|y.jpg"
)
failed=0
for p in "${pipelines[@]}"; do
  IFS='|' read -r input ops output <<< "$p"
  read -r -a args <<< "$ops"
  name=${output%%,*}
  suffix=${output#"$name"}
  for who in reference pelk; do
    program=$reference
    [[ $who == pelk ]] && program=$pelk
    "$program" -v - -input "$work/$input" "${args[@]}" -output "$work/$who.$name$suffix"
  done
  if cmp -s "$work/reference.$name" "$work/pelk.$name"; then
    echo "same   $input $ops -> $output"
  else
    echo "DIFFER $input $ops -> $output"
    failed=1
  fi
done
exit $failed
