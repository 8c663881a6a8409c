// Conversion and blitting of large images, each measured against a plain memcpy of the bytes it
// writes, on the same machine and in the same run; prints the speed ratios at the end.
#include "ravo/core/ravo.h"

#include <benchmark/benchmark.h>
#include "bench/recording_reporter.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t W = 4096, H = 4096, S = 3;

// Copies `bytes` bytes between two buffers that were touched before timing.
void memcpy_bytes(benchmark::State &state, std::size_t bytes) {
  std::vector<unsigned char> src(bytes, 1), dst(bytes, 0);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((std::int64_t)state.iterations() * (std::int64_t)bytes);
}

void BM_memcpy_float_image(benchmark::State &state) { memcpy_bytes(state, (std::size_t)W * H * S * sizeof(float)); }
void BM_memcpy_uchar_image(benchmark::State &state) { memcpy_bytes(state, (std::size_t)W * H * S); }

// unsigned char -> float into an image of the same value count (its buffer is reused).
void BM_convert_uchar_to_float(benchmark::State &state) {
  Ravo<unsigned char> source(W, H, 1, S);
  for (std::uint64_t i = 0; i < source.size(); ++i) source[i] = (unsigned char)(i * 7);
  Ravo<float> target(W, H, 1, S, 0.f);
  for (auto _ : state) {
    target.assign(source);
    benchmark::DoNotOptimize(target.buffer);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((std::int64_t)state.iterations() * (std::int64_t)(target.size() * sizeof(float)));
}

// A float image drawn into another of the same size, y rows down.
void blit_float(benchmark::State &state, int y) {
  const Ravo<float> sprite(W, H, 1, S, 1.f);
  Ravo<float> target(W, H, 1, S, 0.f);
  for (auto _ : state) {
    target.draw_image(0, y, 0, 0, sprite);
    benchmark::DoNotOptimize(target.buffer);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((std::int64_t)state.iterations() * (std::int64_t)(target.size() * sizeof(float)));
}

// At an offset (row by row), and at the origin (the whole-image copy).
void BM_blit_float_offset(benchmark::State &state) { blit_float(state, 1); }
void BM_blit_float_whole(benchmark::State &state) { blit_float(state, 0); }

BENCHMARK(BM_memcpy_float_image)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_memcpy_uchar_image)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_convert_uchar_to_float)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_blit_float_offset)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_blit_float_whole)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
  RecordingReporter reporter;
  reporter.run(argc, argv);
  std::printf("\nSpeed relative to memcpy of the bytes written (%.0f MiB; at least 0.50 required):\n",
              (double)W * H * S * sizeof(float) / (1 << 20));
  for (const char *name : {"BM_convert_uchar_to_float", "BM_blit_float_offset", "BM_blit_float_whole"})
    if (const double r = reporter.ratio("BM_memcpy_float_image", name)) std::printf("  %-28s %.2f\n", name, r);
  if (const double r = reporter.ratio("BM_memcpy_uchar_image", "BM_convert_uchar_to_float"))
    std::printf("(the conversion against a memcpy of only the %.0f MiB it reads: %.2f)\n",
                (double)W * H * S / (1 << 20), r);
  benchmark::Shutdown();
  return 0;
}
