#!/usr/bin/env bash
# Installs what is missing (as root on Debian), builds pelk and runs it: with arguments, on them;
# without, the example pipeline on the sample image the repository carries.
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake g++ make pkg-config zlib1g-dev libpng-dev libjpeg62-turbo-dev libtiff-dev libgtest-dev)
# shellcheck source=scripts/ensure_packages.sh
. scripts/ensure_packages.sh
ensure_packages run.sh "${packages[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target pelk
if (($#)); then
  exec ./build/pelk "$@"
fi
out=build/out.png
./build/pelk -input tests/data/sample.png -blur 3 -output "$out"
echo "run.sh: wrote $out"
