// Timing loop and test pictures shared by the benchmark programs.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>

// Times f() once per iteration, its writes kept.
template <typename F> void timed(benchmark::State &state, F f) {
  for (auto _ : state) {
    f();
    benchmark::ClobberMemory();
  }
}

// Fills n values with a scattered pattern of `levels` grey levels, each divided by `divisor`,
// on the thread team (the first write of a fresh buffer).
inline void fill_hashed(float *values, std::int64_t n, std::uint32_t levels, float divisor = 1) {
#pragma omp parallel for schedule(static)
  for (std::int64_t i = 0; i < n; ++i) values[i] = (float)((i * 2654435761u) % levels) / divisor;
}
