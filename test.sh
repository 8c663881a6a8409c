#!/usr/bin/env bash
# Installs what the build needs (when run as root on Debian), builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake g++ make pkg-config ccache zlib1g-dev libpng-dev libjpeg62-turbo-dev libtiff-dev
          libgtest-dev libbenchmark-dev imagemagick graphicsmagick netpbm libtiff-tools gzip)
missing=()
for p in "${packages[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq || true
    apt-get install -y -qq "${missing[@]}"
  else
    echo "test.sh: missing packages: ${missing[*]} (run as root to install them)" >&2
  fi
fi

build_dir=${BUILD_DIR:-build}
jobs=$(nproc)
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release ${CMAKE_EXTRA_ARGS:-} >/dev/null
cmake --build "$build_dir" -j"$jobs"
ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" ${CTEST_EXTRA_ARGS:-}
