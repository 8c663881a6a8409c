#!/usr/bin/env bash
# Conversions through external programs, downloads and video decoding, each beside the tool that
# does the same work alone, in one run (best of BEST_OF, wall time and peak memory):
#   - a 2000x2000 GIF read and written as TGA through convert, against convert alone;
#   - a local 100 MB download, against curl writing the same file;
#   - a 1280x720, 300-frame H.264 file decoded into the image list, against ffmpeg decoding it to
#     raw RGB on /dev/null.
# Needs a Release build in build/ (./run.sh makes one; PELK chooses another).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
pelk=$(realpath "${PELK:-./build/pelk}")
bench_packages imagemagick curl ffmpeg python3
bench_machine

convert -size 2000x2000 plasma:fractal -colors 256 "$BENCH_DIR/big.gif"
group "GIF 2000x2000 read and written as TGA through convert"
measure convert convert "$BENCH_DIR/big.gif" "$BENCH_DIR/c.tga"
measure pelk "$pelk" -v - -input "$BENCH_DIR/big.gif" -output "$BENCH_DIR/p.tga"

head -c 100000000 /dev/urandom > "$BENCH_DIR/blob.raw"
python3 -m http.server 0 --bind 127.0.0.1 --directory "$BENCH_DIR" > "$BENCH_DIR/server.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$BENCH_DIR"' EXIT
for _ in $(seq 50); do
  port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$BENCH_DIR/server.log" | head -1)
  [[ -n $port ]] && break
  sleep 0.1
done
# pelk downloads, then reads the raw bytes as one row of values: the read is timed apart.
url=http://127.0.0.1:$port/blob.raw
group "100 MB download from 127.0.0.1"
measure curl curl -s -o "$BENCH_DIR/curl.raw" "$url"
measure pelk "$pelk" -v - -input "$url,uchar,100000000"
download_s=$MEASURED_SECONDS
measure pelk-local "$pelk" -v - -input "$BENCH_DIR/blob.raw,uchar,100000000"
echo "  download alone (pelk minus its local read): $(awk -v a="$download_s" -v b="$MEASURED_SECONDS" 'BEGIN { printf "%.3f", a - b }') s"

ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -frames:v 300 -c:v libx264 "$BENCH_DIR/clip.mp4"
group "1280x720, 300-frame H.264 decoded"
measure ffmpeg ffmpeg -loglevel error -i "$BENCH_DIR/clip.mp4" -f rawvideo -pix_fmt rgb24 -y /dev/null
measure pelk "$pelk" -v - -input "$BENCH_DIR/clip.mp4" -rm
