// Statistics vector of a large float image against a naive two-pass loop.
#include "ravo/core/ravo.h"

#include <benchmark/benchmark.h>

namespace {

// Fills a 4096x4096 image from a fixed-seed generator, so both benchmarks below scan identical
// values through the shared image(). Each reports time and throughput for the same number of
// bytes.
Ravo<float> large_image() {
  Ravo<float> img(4096, 4096, 1, 1);
  std::uint32_t state = 12345;
  for (float &v : img) {
    state = state * 214013u + 2531011u;
    // The 15-bit value maps to -50 for 0 and to about 50 for 32767.
    v = (float)((state >> 16) & 0x7FFF) / 327.67f - 50.f;
  }
  return img;
}

// Built on the first call, which both benchmarks make before their timed loop.
const Ravo<float> &image() {
  static const Ravo<float> img = large_image();
  return img;
}

void BM_get_statistics(benchmark::State &state) {
  const Ravo<float> &img = image();
  for (auto _ : state) benchmark::DoNotOptimize(img.get_statistics(1));
  state.SetBytesProcessed((std::int64_t)state.iterations() * (std::int64_t)img.size() * (std::int64_t)sizeof(float));
}
BENCHMARK(BM_get_statistics)->Unit(benchmark::kMillisecond);

// What a caller without the one-pass vector would write: extrema and mean, then the variance.
void BM_naive_two_pass(benchmark::State &state) {
  const Ravo<float> &img = image();
  const float *const p = img.buffer;
  const std::uint64_t n = img.size();
  for (auto _ : state) {
    float mn = p[0], mx = p[0];
    std::uint64_t imn = 0, imx = 0;
    double sum = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      // The strict comparison keeps the first position when an extreme value repeats.
      if (p[i] < mn) { mn = p[i]; imn = i; }
      if (p[i] > mx) { mx = p[i]; imx = i; }
      sum += p[i];
    }
    const double mean = sum / (double)n;
    double sq = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      const double d = p[i] - mean;
      sq += d * d;
    }
    // Using the results keeps the compiler from dropping the loops.
    benchmark::DoNotOptimize(mn);
    benchmark::DoNotOptimize(mx);
    benchmark::DoNotOptimize(imn + imx);
    benchmark::DoNotOptimize(sq / (double)(n - 1));
  }
  // The image is counted once although it is read twice, so this rate compares directly with
  // BM_get_statistics.
  state.SetBytesProcessed((std::int64_t)state.iterations() * (std::int64_t)n * (std::int64_t)sizeof(float));
}
BENCHMARK(BM_naive_two_pass)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
