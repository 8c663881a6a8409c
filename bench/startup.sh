#!/usr/bin/env bash
# Start-up time of pelk with an empty pipeline (the whole command library decompressed and
# registered), beside the start-up of ImageMagick and vips, in one run: best wall time of N runs.
set -euo pipefail
cd "$(dirname "$0")/.."
pelk=${PELK:-build/pelk}
runs=${RUNS:-20}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# Best wall time in microseconds; /usr/bin/time (10 ms resolution) also reports the memory.
best() {
  local best_us=999999999
  for ((i = 0; i < runs; i++)); do
    local t0=${EPOCHREALTIME/./} t1
    "$@" >/dev/null 2>&1 || true
    t1=${EPOCHREALTIME/./}
    (((t1 - t0) < best_us)) && best_us=$((t1 - t0))
  done
  echo "$best_us"
}
report() {
  local name=$1 us=$2
  shift 2
  local mem
  /usr/bin/time -o "$home/time" -f "%M" "$@" >/dev/null 2>&1 || true
  mem=$(tail -1 "$home/time")
  printf "%-24s %7.2f ms  (max RSS %s KiB)\n" "$name" "$(awk -v u="$us" 'BEGIN { print u / 1000 }')" "$mem"
}
p=$(APPDATA=$home best "$pelk" -v -)
APPDATA=$home report "pelk (empty pipeline)" "$p" "$pelk" -v -
if command -v convert >/dev/null; then report "convert -version" "$(best convert -version)" convert -version; fi
if command -v vips >/dev/null; then report "vips --version" "$(best vips --version)" vips --version; fi
if ((p >= 20000)); then
  echo "startup.sh: pelk start-up of $p us is not under 20 ms" >&2
  exit 1
fi
