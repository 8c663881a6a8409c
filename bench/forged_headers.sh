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
tags = [(256, 4, 60000), (257, 4, 60000), (258, 3, 8), (259, 3, 1), (262, 3, 1), (273, 4, 8), (277, 3, 1),
        (278, 4, 60000), (279, 4, 16)]
tif = bytearray(b"II*\0" + struct.pack("<I", 24) + bytes(16) + struct.pack("<H", len(tags)))
for t, ty, v in tags:
    tif += struct.pack("<HHI", t, ty, 1) + (struct.pack("<HH", v, 0) if ty == 3 else struct.pack("<I", v))
put("strip.tif", bytes(tif) + b"\0\0\0\0")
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
# One read: wall seconds, peak resident memory and exit status.
run() {
  local binary=$1 input=$2 t0 t1
  t0=$EPOCHREALTIME
  /usr/bin/time -f "%M %x" -o "$BENCH_DIR/time.txt" timeout "$limit" env PATH=/nonexistent "$binary" -input "$input" \
    >/dev/null 2>&1 || true
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" -v r="$(tail -1 "$BENCH_DIR/time.txt")" \
    'BEGIN { split(r, f, " "); printf "%8.2f s %9.1f MiB exit %3s", b - a, f[1] / 1024, f[2] }'
}
printf '%-28s %-34s %s\n' "file (bytes)" "pelk" "${baseline:+baseline}"
for input in size.bmp row.bmp size.png interlaced.png progressive.jpg size.pgm size.pfm size.asc strip.tif \
  frames.yuv,20000,20000; do
  file=$BENCH_DIR/${input%%,*}
  [[ -f $file ]] || continue
  label="$input ($(stat -c %s "$file"))"
  printf '%-28s %s' "$label" "$(run "$pelk" "$BENCH_DIR/$input")"
  [[ -n $baseline ]] && printf '   %s' "$(run "$baseline" "$BENCH_DIR/$input")"
  echo
done
