// Timing loop, test pictures, scratch files and library cases shared by the benchmark programs.
#pragma once
#include "ravo/core/ravo.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

// Times f() once per iteration, its writes kept.
template <typename F> void timed(benchmark::State &state, F f) {
  for (auto _ : state) {
    f();
    benchmark::ClobberMemory();
  }
}

// A scratch file name under $TMPDIR (or /tmp): `name`, then "_" and the process id.
inline std::string scratch_path(const char *name) {
  const char *base = std::getenv("TMPDIR");
  return std::string(base && *base ? base : "/tmp") + "/" + name + "_" + std::to_string(getpid());
}

// Fills n values with a scattered pattern of `levels` grey levels, each divided by `divisor`,
// on the thread team (the first write of a fresh buffer).
inline void fill_hashed(float *values, std::int64_t n, std::uint32_t levels, float divisor = 1) {
#pragma omp parallel for schedule(static)
  for (std::int64_t i = 0; i < n; ++i) values[i] = (float)((i * 2654435761u) % levels) / divisor;
}

// The library's n x n median of `img`.
inline void time_median(benchmark::State &state, const Ravo<float> &img, int n) {
  timed(state, [&] { benchmark::DoNotOptimize(img.get_median_filter(n).buffer); });
}

// The library's 5x5 erosion of `img` in place, as the command works: eroding again costs the same.
inline void time_erode5(benchmark::State &state, Ravo<float> img) {
  timed(state, [&] {
    img.erode(5, 5, 1);
    benchmark::DoNotOptimize(img.buffer);
  });
}
