// Timing loop shared by the benchmark programs.
#pragma once
#include <benchmark/benchmark.h>

// Times f() once per iteration, its writes kept.
template <typename F> void timed(benchmark::State &state, F f) {
  for (auto _ : state) {
    f();
    benchmark::ClobberMemory();
  }
}
