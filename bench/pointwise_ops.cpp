// The pointwise operations behind -add 1, -mul 2, -sqrt, -cut 0,255 and -normalize 0,255 on a
// 4000x4000x3 float image, each against a plain multi-threaded pass computing the same values on
// the same buffer, in the same run; prints the time ratios at the end (at most 1.50 required).
#include "ravo/core/ravo.h"

#include <benchmark/benchmark.h>
#include "bench/bench_util.h"
#include "bench/recording_reporter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t W = 4000, H = 4000, S = 3;

Ravo<float> picture() {
  Ravo<float> img(W, H, 1, S);
  fill_hashed(img.buffer, (std::int64_t)img.size(), 4096, 16.f);
  return img;
}

// The baseline: one plain static-scheduled pass v = f(v) over the whole buffer.
template <typename F> void plain_pass(Ravo<float> &img, F f) {
  const std::int64_t n = (std::int64_t)img.size();
  float *const v = img.buffer;
#pragma omp parallel for schedule(static)
  for (std::int64_t i = 0; i < n; ++i) v[i] = f(v[i]);
}

template <typename Op> void run(benchmark::State &state, Op op) {
  Ravo<float> img = picture();
  for (auto _ : state) {
    op(img);
    benchmark::DoNotOptimize(img.buffer);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((std::int64_t)state.iterations() * (std::int64_t)(img.size() * sizeof(float)));
}

void BM_add(benchmark::State &s) { run(s, [](Ravo<float> &i) { i += 1.f; }); }
void BM_add_plain(benchmark::State &s) {
  run(s, [](Ravo<float> &i) { plain_pass(i, [](float v) { return v + 1.f; }); });
}
// Alternating factors keep the values finite from one iteration to the next.
void BM_mul(benchmark::State &s) {
  bool up = true;
  run(s, [&](Ravo<float> &i) { i *= (up = !up) ? 2.f : 0.5f; });
}
void BM_mul_plain(benchmark::State &s) {
  bool up = true;
  run(s, [&](Ravo<float> &i) {
    const float f = (up = !up) ? 2.f : 0.5f;
    plain_pass(i, [f](float v) { return v * f; });
  });
}
// The square then the root keeps the values; both sides do the same two operations.
void BM_sqrt(benchmark::State &s) {
  run(s, [](Ravo<float> &i) {
    i.sqrt();
    i.sqr();
  });
}
void BM_sqrt_plain(benchmark::State &s) {
  run(s, [](Ravo<float> &i) {
    plain_pass(i, [](float v) { return std::sqrt(v); });
    plain_pass(i, [](float v) { return v * v; });
  });
}
void BM_cut(benchmark::State &s) { run(s, [](Ravo<float> &i) { i.cut(0.f, 255.f); }); }
void BM_cut_plain(benchmark::State &s) {
  run(s, [](Ravo<float> &i) { plain_pass(i, [](float v) { return v < 0.f ? 0.f : v > 255.f ? 255.f : v; }); });
}
// Alternating ranges so that every iteration maps the values (a range already in place is kept).
void BM_normalize(benchmark::State &s) {
  bool up = true;
  run(s, [&](Ravo<float> &i) { i.normalize(0.f, (up = !up) ? 255.f : 100.f); });
}
// The plain form of the same work: an OpenMP min/max reduction, then one mapping pass.
void BM_normalize_plain(benchmark::State &s) {
  bool up = true;
  run(s, [&](Ravo<float> &i) {
    const float target = (up = !up) ? 255.f : 100.f;
    const std::int64_t n = (std::int64_t)i.size();
    const float *const v = i.buffer;
    float m = v[0], M = v[0];
#pragma omp parallel for schedule(static) reduction(min : m) reduction(max : M)
    for (std::int64_t k = 0; k < n; ++k) {
      m = v[k] < m ? v[k] : m;
      M = v[k] > M ? v[k] : M;
    }
    const float span = M - m;
    plain_pass(i, [=](float x) { return (x - m) / span * target; });
  });
}
// For reference only: the mapping pass alone, as if the range were known in advance.
void BM_normalize_map_only(benchmark::State &s) {
  bool up = true;
  float M = 255.9375f;
  run(s, [&](Ravo<float> &i) {
    const float target = (up = !up) ? 255.f : 100.f, span = M;
    plain_pass(i, [=](float x) { return x / span * target; });
    M = target;
  });
}

BENCHMARK(BM_add)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_add_plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_mul)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_mul_plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_sqrt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_sqrt_plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cut)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cut_plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_normalize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_normalize_plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_normalize_map_only)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
  RecordingReporter reporter;
  reporter.run(argc, argv);
  std::printf("\nTime relative to the plain pass (%ux%ux%u floats; at most 1.50 required):\n", W, H, S);
  for (const char *name : {"BM_add", "BM_mul", "BM_sqrt", "BM_cut", "BM_normalize"})
    if (const double r = reporter.ratio(name, std::string(name) + "_plain"))
      std::printf("  %-14s %.2f\n", name + 3, r);
  if (const double r = reporter.ratio("BM_normalize", "BM_normalize_map_only"))
    std::printf("  (normalize against its mapping pass alone, range known in advance: %.2f)\n", r);
  benchmark::Shutdown();
  return 0;
}
