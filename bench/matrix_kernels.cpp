// Matrix kernels that filters and commands call: per-pixel 3x3 symmetric eigen decomposition,
// the median of a large image, and a 512x512 matrix product.
#include "ravo/core/ravo.h"

#include <benchmark/benchmark.h>

namespace {

void BM_eigen_symmetric_3x3(benchmark::State &state) {
  Ravo<float> tensor(3, 3, 1, 1), val, vec;
  const float base[9] = {4, 1, 0.5f, 1, 3, 0.25f, 0.5f, 0.25f, 2};
  float jitter = 0;
  for (auto _ : state) {
    for (int i = 0; i < 9; ++i) tensor[i] = base[i];
    tensor[0] += jitter;
    jitter = jitter > 1 ? 0 : jitter + 1e-3f;
    tensor.eigen_symmetric(val, vec);
    benchmark::DoNotOptimize(val.buffer[0]);
  }
}
BENCHMARK(BM_eigen_symmetric_3x3);

void BM_median_5000x5000(benchmark::State &state) {
  Ravo<float> img(5000, 5000, 1, 1);
  std::uint32_t s = 7;
  for (float &v : img) {
    s = s * 214013u + 2531011u;
    v = (float)((s >> 16) & 0x7FFF);
  }
  for (auto _ : state) benchmark::DoNotOptimize(img.median());
}
BENCHMARK(BM_median_5000x5000)->Unit(benchmark::kMillisecond);

void BM_product_512(benchmark::State &state) {
  const std::uint32_t n = 512;
  Ravo<float> A(n, n), B(n, n);
  for (std::uint32_t i = 0; i < A.size(); ++i) {
    A[i] = (float)(i % 97) * 0.01f;
    B[i] = (float)(i % 89) * 0.02f;
  }
  for (auto _ : state) benchmark::DoNotOptimize((A * B).buffer);
  // Two floating-point operations per term.
  state.counters["FLOPS"] =
      benchmark::Counter(2.0 * n * n * n, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_product_512)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
