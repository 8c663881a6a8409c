#!/usr/bin/env bash
# Time and peak memory of reading tiny files whose headers claim huge images, through pelk and,
# when BASELINE names another pelk build, through that one in the same run.  The external
# converters are kept off PATH so that a refused file is not handed to them (their own memory
# would be measured instead).  A file that takes longer than LIMIT seconds (default 120) is cut.
set -euo pipefail
cd "$(dirname "$0")/.."
pelk=$(realpath "${PELK:-build/pelk}")
baseline=${BASELINE:+$(realpath "$BASELINE")}
limit=${LIMIT:-120}
# shellcheck source=bench/lib.sh
. bench/lib.sh
bench_machine
python3 - "$BENCH_DIR" <<'EOF'
import struct, sys, zlib
d = sys.argv[1]
def put(name, data): open(f"{d}/{name}", "wb").write(data)
def bmp(w, h, bpp, extra, fsize=0):
    return (b"BM" + struct.pack("<IHHI", fsize, 0, 0, 54) +
            struct.pack("<IiiHHIIiiII", 40, w, h, 1, bpp, 0, 0, 2835, 2835, 0, 0) + extra)
put("size.bmp", bmp(18000, 20000, 24, b"\0" * 64))
put("row.bmp", bmp(1000000, 1, 65535, b"\0" * 61, 0x7FFFFFFF))
def chunk(t, b): return struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b) & 0xFFFFFFFF)
def png(w, h, interlace):
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, interlace)) +
            chunk(b"IDAT", zlib.compress(b"\0" * 5)) + chunk(b"IEND", b""))
put("size.png", png(16000, 16000, 0))
put("interlaced.png", png(8000, 8000, 1))
put("size.pgm", b"P5\n60000 60000\n255\n0123")
put("size.pfm", b"PF\n30000 30000\n-1.0\nabcdefghijkl")
put("size.asc", b"30000 30000 1 1\n1 2\n")
put("frames.yuv", b"\1" * 600)
def tiff(size, compression, photometric, spp):
    tags = [(256, 4, size), (257, 4, size), (258, 3, 8), (259, 3, compression), (262, 3, photometric), (273, 4, 8),
            (277, 3, spp), (278, 4, size), (279, 4, 16)]
    tif = bytearray(b"II*\0" + struct.pack("<I", 24) + bytes(16) + struct.pack("<H", len(tags)))
    for t, ty, v in tags:
        tif += struct.pack("<HHI", t, ty, 1) + (struct.pack("<HH", v, 0) if ty == 3 else struct.pack("<I", v))
    return bytes(tif) + b"\0\0\0\0"
put("strip.tif", tiff(60000, 1, 1, 1))
put("jpeg.tif", tiff(30000, 7, 6, 3))
put("deflate.tif", tiff(30000, 8, 1, 1))
EOF
# A small progressive JPEG from ImageMagick, its frame sizes then set to 30000x30000.
if command -v convert >/dev/null; then
  convert -size 64x64 plasma:fractal -interlace Plane -quality 90 "$BENCH_DIR/small.jpg"
  python3 - "$BENCH_DIR" <<'EOF'
import struct, sys
d = sys.argv[1]
b = bytearray(open(f"{d}/small.jpg", "rb").read())
at = b.find(b"\xff\xc2")
struct.pack_into(">HH", b, at + 5, 30000, 30000)
open(f"{d}/progressive.jpg", "wb").write(b)
EOF
fi
# One run of pelk with the given arguments (standard input a pipe from the file $piped when set):
# wall seconds, peak resident memory and exit status.
run() {
  local binary=$1 t0 t1
  shift
  t0=$EPOCHREALTIME
  cat "${piped:-/dev/null}" | /usr/bin/time -f "%M %x" -o "$BENCH_DIR/time.txt" timeout "$limit" \
    env PATH=/nonexistent "$binary" "$@" >/dev/null 2>&1 || true
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" -v r="$(tail -1 "$BENCH_DIR/time.txt")" \
    'BEGIN { split(r, f, " "); printf "%8.2f s %9.1f MiB exit %3s", b - a, f[1] / 1024, f[2] }'
}
# row LABEL ARGUMENTS...: the run through pelk and through the baseline.
row() {
  local label=$1
  shift
  printf '%-30s %s' "$label" "$(run "$pelk" "$@")"
  [[ -n $baseline ]] && printf '   %s' "$(run "$baseline" "$@")"
  echo
}
printf '%-30s %-34s %s\n' "file (bytes)" "pelk" "${baseline:+baseline}"
for input in size.bmp row.bmp size.png interlaced.png progressive.jpg size.pgm size.pfm size.asc strip.tif jpeg.tif \
  deflate.tif frames.yuv,20000,20000; do
  file=$BENCH_DIR/${input%%,*}
  [[ -f $file ]] || continue
  row "$input ($(stat -c %s "$file"))" -input "$BENCH_DIR/$input"
done
# The same headers through a pipe on standard input.
for input in size.pgm size.png progressive.jpg; do
  [[ -f $BENCH_DIR/$input ]] && piped=$BENCH_DIR/$input row "piped $input" -input "-.${input##*.}"
done
# A work buffer that followed an argument: equalisation with a billion levels of a 5x4 image.
row "-equalize 1e9 (5x4 image)" -input 5,4,1,1,x -equalize 1e9
