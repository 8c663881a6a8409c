#!/usr/bin/env bash
# Start-up time of pelk with an empty pipeline (the whole command library decompressed and
# registered), beside the start-up of ImageMagick and vips, in one run: best wall time of N runs.
set -euo pipefail
cd "$(dirname "$0")/.."
pelk=${PELK:-build/pelk}
runs=${RUNS:-20}
# shellcheck source=bench/lib.sh
. bench/lib.sh
home=$BENCH_DIR/home
mkdir -p "$home"
# Best wall time in microseconds (bench/lib.sh), with the peak memory of that run.
best() {
  local result
  result=$(best_of "$runs" "$@")
  awk -v s="${result% *}" 'BEGIN { printf "%d", s * 1000000 }'
}
report() {
  local name=$1 us=$2
  shift 2
  local result
  result=$(best_of 1 "$@")
  printf "%-24s %7.2f ms  (max RSS %s KiB)\n" "$name" "$(awk -v u="$us" 'BEGIN { print u / 1000 }')" "${result#* }"
}
p=$(APPDATA=$home best "$pelk" -v -)
APPDATA=$home report "pelk (empty pipeline)" "$p" "$pelk" -v -
if command -v convert >/dev/null; then report "convert -version" "$(best convert -version)" convert -version; fi
if command -v vips >/dev/null; then report "vips --version" "$(best vips --version)" vips --version; fi
if ((p >= 20000)); then
  echo "startup.sh: pelk start-up of $p us is not under 20 ms" >&2
  exit 1
fi
