// Resizing and rotation of a large float image, against a naive per-pixel reference loop.
#include "ravo/core/ravo.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace {

const Ravo<float> &picture() {
  static const Ravo<float> img = [] {
    Ravo<float> p(4000, 4000, 1, 3);
    std::uint32_t state = 12345;
    for (std::uint64_t i = 0; i < p.size(); ++i) {
      // The unsigned arithmetic wraps modulo 2^32, so the sequence repeats exactly on each run.
      // The low bits of such a generator have short periods, so the pixel is taken from bits 16 to
      // 23, giving 0 to 255.
      state = state * 214013u + 2531011u;
      p[i] = (float)((state >> 16) & 0xFF);
    }
    return p;
  }();
  return img;
}

// Bilinear resize computed pixel by pixel from its source position (no tables, one thread).
Ravo<float> naive_linear(const Ravo<float> &src, std::uint32_t W, std::uint32_t H) {
  Ravo<float> res(W, H, 1, src.spectrum);
  // The corner pixels of both images coincide: for 4000 to 4400 the step is 3999 / 4399, so x =
  // 4399 lands on 3999. W and H must be at least 2, as the divisor is one less.
  const float sx = (float)(src.width - 1) / (float)(W - 1), sy = (float)(src.height - 1) / (float)(H - 1);
  for (std::uint32_t c = 0; c < src.spectrum; ++c)
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x) {
        const float fx = x * sx, fy = y * sy;
        const std::uint32_t i = (std::uint32_t)fx, j = (std::uint32_t)fy;
        // At the last column or row there is no further neighbour, so the pixel is paired with
        // itself: i = 3999 gives i1 = 3999 and the read stays inside the image.
        const std::uint32_t i1 = i + 1 < src.width ? i + 1 : i, j1 = j + 1 < src.height ? j + 1 : j;
        const float dx = fx - i, dy = fy - j;
        const float a = src(i, j, 0, c), b = src(i1, j, 0, c), d = src(i, j1, 0, c), e = src(i1, j1, 0, c);
        res(x, y, 0, c) = (a * (1 - dx) + b * dx) * (1 - dy) + (d * (1 - dx) + e * dx) * dy;
      }
  return res;
}

// The negative sizes are percentages, so -90 of 4000 gives 3600. The linear and cubic benchmarks
// differ only in the fifth argument, 3 or 5.
void BM_ResizeLinear90(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(picture().get_resize(-90, -90, 1, 3, 3, 0).buffer);
}
void BM_ResizeCubic90(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(picture().get_resize(-90, -90, 1, 3, 5, 0).buffer);
}
void BM_ResizeLinear110(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(picture().get_resize(-110, -110, 1, 3, 3, 0).buffer);
}
void BM_ResizeCubic110(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(picture().get_resize(-110, -110, 1, 3, 5, 0).buffer);
}
// 4400 is 110 percent of 4000, which makes BM_ResizeLinear110 the counterpart of this loop.
void BM_NaiveLinear110(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(naive_linear(picture(), 4400, 4400).buffer);
}
void BM_Rotate30Linear(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(picture().get_rotate(30, 1, 0).buffer);
}
void BM_Rotate30Cubic(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(picture().get_rotate(30, 2, 0).buffer);
}

} // namespace

// Wall-clock time is used because the default CPU time covers the main thread only and would miss
// work done on others.
BENCHMARK(BM_ResizeLinear90)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResizeCubic90)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResizeLinear110)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResizeCubic110)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NaiveLinear110)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rotate30Linear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rotate30Cubic)->Unit(benchmark::kMillisecond)->UseRealTime();
