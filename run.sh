#!/usr/bin/env bash
# Builds pelk and runs it: with arguments, on them; without, the example pipeline on a generated image.
set -euo pipefail
cd "$(dirname "$0")"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target pelk
if (($#)); then
  exec ./build/pelk "$@"
fi
work=$(mktemp -d)
./build/pelk -input 256,256,1,3,"x^2+y" -output "$work/in.png" >/dev/null 2>&1 || true
./build/pelk -input "$work/in.png" -blur 3 -output "$work/out.png"
echo "run.sh: wrote $work/out.png"
