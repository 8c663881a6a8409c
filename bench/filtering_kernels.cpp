// The filters behind -convolve (3x3, 5x5, 11x11), -erode 5, -median 3 and 5, -gradient and the
// 2D Fourier transform, each against a plain serial loop computing the same values on the same
// image in the same run (the transform against FFTW alone on the same buffer with the same plan
// flags and thread count); prints the time ratios at the end.
#include "ravo/core/ravo.h"

#include <benchmark/benchmark.h>
#include "bench/bench_util.h"
#include "bench/recording_reporter.h"

#include <fftw3.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs library filters and deliberately simple serial versions on equal synthetic pictures, which
// are prepared before the timed loops. The serial functions walk channel by channel over planes
// stored one after another and return or fill separate outputs. Benchmarks come in pairs: main
// joins a filter with its "_plain" partner by name, and the Fourier transform with the direct FFTW
// run. Size and thread settings on both sides have to stay equal for the ratios to mean anything.
constexpr std::uint32_t W = 2000, H = 2000, S = 3;

Ravo<float> picture(std::uint32_t w = W, std::uint32_t h = H, std::uint32_t s = S) {
  Ravo<float> img(w, h, 1, s);
  // Values are multiples of 1/16 from 0 to 255.9375: 4096 levels divided by 16.
  fill_hashed(img.buffer, (std::int64_t)img.size(), 4096, 16.f);
  return img;
}

Ravo<float> mask(unsigned n) {
  Ravo<float> m(n, n, 1, 1);
  // Weights cycle through -3 to 3; the cast to int comes first because an unsigned subtraction
  // would wrap. A 3x3 mask reads -3 -2 -1, 0 1 2, 3 -3 -2, which cannot be split into a row pass
  // and a column pass.
  for (unsigned i = 0; i < m.size(); ++i) m[i] = (float)((int)(i % 7) - 3);
  return m;
}

// Repeats the edge: for n = 5, -2 becomes 0 and 7 becomes 4. n must be at least 1.
int clampi(int v, int n) { return v < 0 ? 0 : v >= n ? n - 1 : v; }

// Serial per-pixel correlation with clamped borders.
Ravo<float> plain_correlate(const Ravo<float> &img, const Ravo<float> &m) {
  Ravo<float> out(img.width, img.height, 1, img.spectrum);
  // Index of the mask's centre: 1 for width 3, 5 for width 11. An even width takes the left of its
  // two middle cells, so 4 gives 1.
  const int w = m.width, h = m.height, bx = w / 2 + w % 2 - 1, by = h / 2 + h % 2 - 1;
  const int Wd = img.width, Hd = img.height;
  for (unsigned c = 0; c < img.spectrum; ++c) {
    // Channel c starts c whole planes into the buffer; the cast makes the product 64-bit.
    const float *const I = img.buffer + (std::uint64_t)c * Wd * Hd;
    float *const O = out.buffer + (std::uint64_t)c * Wd * Hd;
    for (int y = 0; y < Hd; ++y)
      for (int x = 0; x < Wd; ++x) {
        float sum = 0;
        for (int j = 0; j < h; ++j) {
          // The row is clamped once per mask row, leaving just the column to clamp in the inner
          // loop.
          const float *const row = I + (std::uint64_t)clampi(y - by + j, Hd) * Wd;
          for (int i = 0; i < w; ++i) sum += m[j * w + i] * row[clampi(x - bx + i, Wd)];
        }
        O[(std::uint64_t)y * Wd + x] = sum;
      }
  }
  return out;
}

// Serial erosion by an n x n box (window cut to the image).
Ravo<float> plain_erode(const Ravo<float> &img, int n) {
  Ravo<float> out(img.width, img.height, 1, img.spectrum);
  // The window starts a pixels before the centre and spans n: y - 2 to y + 2 for n = 5, y - 2 to y
  // + 1 for n = 4.
  const int Wd = img.width, Hd = img.height, a = n / 2;
  for (unsigned c = 0; c < img.spectrum; ++c) {
    const float *const I = img.buffer + (std::uint64_t)c * Wd * Hd;
    float *const O = out.buffer + (std::uint64_t)c * Wd * Hd;
    for (int y = 0; y < Hd; ++y)
      for (int x = 0; x < Wd; ++x) {
        // The pixel itself is always inside its window, so it serves as the first minimum.
        float m = I[(std::uint64_t)y * Wd + x];
        // Limits are cut to the image and not clamped per sample: at a corner a 5x5 window shrinks
        // to 3x3.
        for (int j = std::max(0, y - a); j <= std::min(Hd - 1, y - a + n - 1); ++j)
          for (int i = std::max(0, x - a); i <= std::min(Wd - 1, x - a + n - 1); ++i) m = std::min(m, I[(std::uint64_t)j * Wd + i]);
        O[(std::uint64_t)y * Wd + x] = m;
      }
  }
  return out;
}

// Serial median of the n x n edge-repeated neighbourhood by nth_element.
Ravo<float> plain_median(const Ravo<float> &img, int n) {
  Ravo<float> out(img.width, img.height, 1, img.spectrum);
  const int Wd = img.width, Hd = img.height, r = n / 2;
  // One scratch buffer serves all pixels. n must be odd, since the loops below gather 2r + 1
  // values per side, which equals n only then.
  std::vector<float> v((std::size_t)n * n);
  for (unsigned c = 0; c < img.spectrum; ++c) {
    const float *const I = img.buffer + (std::uint64_t)c * Wd * Hd;
    float *const O = out.buffer + (std::uint64_t)c * Wd * Hd;
    for (int y = 0; y < Hd; ++y)
      for (int x = 0; x < Wd; ++x) {
        std::size_t k = 0;
        for (int j = -r; j <= r; ++j)
          for (int i = -r; i <= r; ++i) v[k++] = I[(std::uint64_t)clampi(y + j, Hd) * Wd + clampi(x + i, Wd)];
        // Puts the middle value in place without sorting the rest: index 4 of 9 values, or 12 of
        // 25. The reordering of v does no harm, as it is refilled for the next pixel.
        std::nth_element(v.begin(), v.begin() + k / 2, v.end());
        O[(std::uint64_t)y * Wd + x] = v[k / 2];
      }
  }
  return out;
}

// Serial rotation-invariant gradient along x and y.
void plain_gradient(const Ravo<float> &img, Ravo<float> &gx, Ravo<float> &gy) {
  const int Wd = img.width, Hd = img.height;
  // 4a + 2b is 1, so a ramp rising by 1 per pixel yields a gradient of 1 away from the borders. In
  // the first column the clamped neighbour halves that to 0.5.
  const float a = 0.14644662f, b = 0.20710677f;
  for (unsigned c = 0; c < img.spectrum; ++c) {
    const float *const I = img.buffer + (std::uint64_t)c * Wd * Hd;
    float *const X = gx.buffer + (std::uint64_t)c * Wd * Hd, *const Y = gy.buffer + (std::uint64_t)c * Wd * Hd;
    for (int y = 0; y < Hd; ++y)
      for (int x = 0; x < Wd; ++x) {
        const auto v = [&](int dx, int dy) { return I[(std::uint64_t)clampi(y + dy, Hd) * Wd + clampi(x + dx, Wd)]; };
        X[(std::uint64_t)y * Wd + x] = a * (v(1, -1) + v(1, 1) - v(-1, -1) - v(-1, 1)) + b * (v(1, 0) - v(-1, 0));
        Y[(std::uint64_t)y * Wd + x] = a * (v(-1, 1) + v(1, 1) - v(-1, -1) - v(1, -1)) + b * (v(0, 1) - v(0, -1));
      }
  }
}

// The n x n correlation, by the library and by the plain serial loop.
void correlate(benchmark::State &s, int n) {
  const Ravo<float> img = picture(), m = mask(n);
  timed(s, [&] { benchmark::DoNotOptimize(img.get_correlate(m).buffer); });
}
void correlate_plain(benchmark::State &s, int n) {
  const Ravo<float> img = picture(), m = mask(n);
  timed(s, [&] { benchmark::DoNotOptimize(plain_correlate(img, m).buffer); });
}
// The n x n median, likewise.
void median(benchmark::State &s, int n) { time_median(s, picture(), n); }
void median_plain(benchmark::State &s, int n) {
  const Ravo<float> img = picture();
  timed(s, [&] { benchmark::DoNotOptimize(plain_median(img, n).buffer); });
}

void BM_convolve3(benchmark::State &s) { correlate(s, 3); }
void BM_convolve3_plain(benchmark::State &s) { correlate_plain(s, 3); }
void BM_convolve5(benchmark::State &s) { correlate(s, 5); }
void BM_convolve5_plain(benchmark::State &s) { correlate_plain(s, 5); }
void BM_convolve11(benchmark::State &s) { correlate(s, 11); }
void BM_convolve11_plain(benchmark::State &s) { correlate_plain(s, 11); }
void BM_median3(benchmark::State &s) { median(s, 3); }
void BM_median3_plain(benchmark::State &s) { median_plain(s, 3); }
void BM_median5(benchmark::State &s) { median(s, 5); }
void BM_median5_plain(benchmark::State &s) { median_plain(s, 5); }
// The library erodes its image in place over and over, while the plain loop below starts from the
// unchanged picture each time.
void BM_erode5(benchmark::State &s) { time_erode5(s, picture()); }
void BM_erode5_plain(benchmark::State &s) {
  const Ravo<float> img = picture();
  timed(s, [&] { benchmark::DoNotOptimize(plain_erode(img, 5).buffer); });
}
void BM_gradient(benchmark::State &s) {
  const Ravo<float> img = picture();
  timed(s, [&] { benchmark::DoNotOptimize(img.get_gradient().count); });
}
void BM_gradient_plain(benchmark::State &s) {
  const Ravo<float> img = picture();
  timed(s, [&] {
    // The outputs are allocated inside the timed part, so their cost counts, as it does in the
    // other plain benchmarks that return a new image.
    Ravo<float> gx(W, H, 1, S), gy(W, H, 1, S);
    plain_gradient(img, gx, gy);
    benchmark::DoNotOptimize(gx.buffer);
  });
}

constexpr std::uint32_t N = 4096;
void BM_fft2d(benchmark::State &s) {
  // The pair is transformed again and again in place (the values only grow).
  RavoList<float> pair(2);
  // The first image is the real part and the second, all zero, the imaginary part.
  pair[0] = picture(N, N, 1);
  pair[1].assign(N, N, 1, 1, 0.f);
  timed(s, [&] {
    pair.FFT(false);
    benchmark::DoNotOptimize(pair[0].buffer);
  });
}
// FFTW alone: the same double complex buffer filled from the same values, the same estimated
// plan and thread count, without the library's copies in and out.
void BM_fft2d_fftw(benchmark::State &s) {
  const Ravo<float> img = picture(N, N, 1);
  fftw_init_threads();
  // The thread count applies to plans made afterwards, so it must be set before the loop.
  // hardware_concurrency() may return 0 when unknown, hence the minimum of 1.
  fftw_plan_with_nthreads((int)std::max(1U, std::thread::hardware_concurrency()));
  // 16 bytes for each of 4096 x 4096 values, 256 MiB in all.
  fftw_complex *const data = (fftw_complex *)fftw_malloc(sizeof(fftw_complex) * N * N);
#pragma omp parallel for schedule(static)
  for (std::int64_t i = 0; i < (std::int64_t)N * N; ++i) data[i][0] = img.buffer[i], data[i][1] = 0;
  timed(s, [&] {
    // Input and output are the same array, so the transform works in place. Planning is timed too;
    // FFTW_ESTIMATE leaves the array's contents alone while planning.
    const fftw_plan plan = fftw_plan_dft_2d((int)N, (int)N, data, data, FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    benchmark::DoNotOptimize(data);
  });
  fftw_free(data);
}

// Wall-clock time is used because CPU time of the main thread would miss the work done by other
// threads. MinTime repeats short filters for at least half a second.
#define FILTER_BENCH(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)
FILTER_BENCH(BM_convolve3);
FILTER_BENCH(BM_convolve3_plain);
FILTER_BENCH(BM_convolve5);
FILTER_BENCH(BM_convolve5_plain);
FILTER_BENCH(BM_convolve11);
FILTER_BENCH(BM_convolve11_plain);
FILTER_BENCH(BM_erode5);
FILTER_BENCH(BM_erode5_plain);
FILTER_BENCH(BM_median3);
FILTER_BENCH(BM_median3_plain);
FILTER_BENCH(BM_median5);
FILTER_BENCH(BM_median5_plain);
FILTER_BENCH(BM_gradient);
FILTER_BENCH(BM_gradient_plain);
FILTER_BENCH(BM_fft2d);
FILTER_BENCH(BM_fft2d_fftw);

} // namespace

int main(int argc, char **argv) {
  RecordingReporter reporter;
  reporter.run(argc, argv);
  std::printf("\nSpeed-up over the plain serial loop (%ux%ux%u floats, %d threads):\n", W, H, S, omp_get_max_threads());
  for (const char *name : {"BM_convolve3", "BM_convolve5", "BM_convolve11", "BM_erode5", "BM_median3", "BM_median5",
                           "BM_gradient"})
    if (const double r = reporter.ratio(std::string(name) + "_plain", name))
      std::printf("  %-14s %6.1fx\n", name + 3, r);
  // A ratio of 0.85 prints as 85%. The 80% limit is printed but does not affect the exit status.
  if (const double r = reporter.ratio("BM_fft2d_fftw", "BM_fft2d"))
    std::printf("  fft %ux%u: %.0f%% of the speed of FFTW alone (at least 80%% required)\n", N, N, 100 * r);
  benchmark::Shutdown();
  return 0;
}
