#!/usr/bin/env bash
# Installs what the build needs (when run as root on Debian), builds everything and runs every test.
# BUILD_DIR, CMAKE_EXTRA_ARGS, BUILD_TARGETS, CTEST_EXTRA_ARGS and JOBS (parallel jobs, all cores by
# default) adjust a run (see .ci/run).
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake g++ make pkg-config ccache zlib1g-dev libpng-dev libjpeg62-turbo-dev libtiff-dev
          libfftw3-dev libcurl4-openssl-dev ca-certificates libopencv-dev libgtest-dev libbenchmark-dev
          imagemagick graphicsmagick netpbm libtiff-tools gzip dcraw xmedcon medcon ffmpeg
          python3-nibabel)
# shellcheck source=scripts/ensure_packages.sh
. scripts/ensure_packages.sh
ensure_packages test.sh "${packages[@]}"

build_dir=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}
# shellcheck disable=SC2086
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release ${CMAKE_EXTRA_ARGS:-} >/dev/null
# shellcheck disable=SC2086
cmake --build "$build_dir" -j"$jobs" ${BUILD_TARGETS:+--target $BUILD_TARGETS}
# shellcheck disable=SC2086
ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" ${CTEST_EXTRA_ARGS:-}
