// The edge-preserving smoothers behind -bilateral, -guided, -denoise and -smooth on a 1000x1000x3
// float image: each against a plain one-thread reference of the same algorithm (the tests'
// references) and, where it has one, the OpenCV filter of the same kind, in the same run; the
// multi-threaded forms also on one thread.  Prints the time ratios at the end.
// ImageMagick 6 and vips have none of these filters (ImageMagick's -selective-blur and vips'
// operations are other algorithms), so they are no peers here.  On a busy machine, run it with
// OMP_WAIT_POLICY=passive: spinning threads then no longer take time from the working ones.
#include "ravo/core/ravo.h"

#include <benchmark/benchmark.h>
#include "bench/recording_reporter.h"
#include "tests/ravo/filtering/smoothing_reference.h"

#ifdef PELK_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#endif
#include <omp.h>

#include <cstdint>
#include <cstdio>
#include <random>

namespace {

// The scene in picture() is tied to these numbers: its disc centre and its brightness steps assume
// 1000 columns, so a larger W adds further steps of 4 and pushes more samples into the clamp at
// 255.
constexpr std::uint32_t W = 1000, H = 1000, S = 3;

// Shapes with edges, plus noise, in [0, 255].
const Ravo<float> &picture() {
  // Built on the first call and then shared. run() makes that call while the timer is paused and
  // interleaved() is called before the loop, so the cost of drawing the noise stays out of the
  // results.
  static const Ravo<float> img = [] {
    Ravo<float> p(W, H, 1, S);
    // The fixed seed gives every benchmark in a run the same pixels. The draws follow the channel,
    // row, column order of the loops, so reordering these changes the picture.
    std::mt19937 gen(1);
    std::normal_distribution<float> noise(0, 12);
    for (std::uint32_t c = 0; c < S; ++c)
      for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x) {
          const float dx = x - 500.f, dy = y - 480.f;
          // The division x / 100 is an integer one, giving vertical edges 4 high every 100
          // columns. At x = 500, y = 480, c = 1 the base is 180 + 5 * 4 + 20 = 220.
          const float base = (dx * dx + dy * dy < 300.f * 300.f ? 180.f : 60.f) + (x / 100) * 4.f + 20.f * c;
          const float v = base + noise(gen);
          // The clamp is needed inside the disc: at x = 799, c = 2 the base is already 180 + 28 +
          // 40 = 248, and noise of deviation 12 often goes past 255.
          p(x, y, 0, c) = v < 0 ? 0 : v > 255 ? 255 : v;
        }
    return p;
  }();
  return img;
}

// Runs op on a fresh copy per iteration (copy time excluded), on `threads` threads (0: all).
template <typename Op> void run(benchmark::State &state, int threads, Op op) {
  // Read before the count is changed and put back after the loop. Without that, a one-thread
  // benchmark would leave 1 as the maximum, and the next caller passing 0 would take it for all
  // threads.
  const int all = omp_get_max_threads();
  omp_set_num_threads(threads ? threads : all);
  for (auto _ : state) {
    state.PauseTiming();
    // The operations overwrite their image, so reusing one copy would make the second iteration
    // filter a picture that is already smoothed. The copy is destroyed at the end of the loop
    // body, after timing has resumed, so its release is counted.
    Ravo<float> img(picture(), false);
    state.ResumeTiming();
    op(img);
    benchmark::DoNotOptimize(img.buffer);
  }
  omp_set_num_threads(all);
}

// Diffusion tensors of the picture for the streamline-only comparison (library-built, shared).
const Ravo<float> &tensors() {
  static const Ravo<float> field = [] {
    Ravo<float> f(W, H, 1, 3, 0.f);
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x) {
        // The remainder runs from 0 to 10, so a lies between 0.6 and about 0.964. At x = 1, y = 1
        // it is 10, giving the channels 1, 0.364 and 0.964. Neighbouring pixels thus get different
        // tensors.
        const float a = 0.6f + 0.4f * (float)((x * 7 + y * 3) % 11) / 11;
        f(x, y, 0, 0) = 1;
        f(x, y, 0, 1) = a - 0.6f;
        f(x, y, 0, 2) = a;
      }
    return f;
  }();
  return field;
}

// The image serves as its own guide here, in the one-thread form and in the reference. The
// arguments must stay equal in all three, or the ratios in main compare different work.
void BM_bilateral(benchmark::State &s) { run(s, 0, [](Ravo<float> &i) { i.blur_bilateral(i, 3, 20); }); }
void BM_bilateral_1thread(benchmark::State &s) { run(s, 1, [](Ravo<float> &i) { i.blur_bilateral(i, 3, 20); }); }
void BM_bilateral_reference(benchmark::State &s) {
  // The reference returns a new image that replaces the copy, so its result also ends up in the
  // buffer that run() hands to DoNotOptimize.
  run(s, 1, [](Ravo<float> &i) { i = smoothing_reference::bilateral(i, i, 3, 20, 0, 0); });
}
// A wider spatial deviation: the grid gets coarser, a window filter wider.
void BM_bilateral_sigma10(benchmark::State &s) { run(s, 0, [](Ravo<float> &i) { i.blur_bilateral(i, 10, 20); }); }
// Radius 8 and the constant 100 reappear in the OpenCV form below, as a box of 17 = 2 * 8 + 1 and
// as the term added to the variance. Change them together.
void BM_guided(benchmark::State &s) { run(s, 0, [](Ravo<float> &i) { i.blur_guided(i, 8, 100); }); }
void BM_guided_1thread(benchmark::State &s) { run(s, 1, [](Ravo<float> &i) { i.blur_guided(i, 8, 100); }); }
void BM_guided_reference(benchmark::State &s) {
  run(s, 1, [](Ravo<float> &i) { i = smoothing_reference::guided(i, i, 8, 100); });
}
// The last argument is all that separates the fast form from the exact one. The serial reference
// is run with false, so it is paired with the exact form.
void BM_denoise_fast(benchmark::State &s) { run(s, 0, [](Ravo<float> &i) { i.denoise_patch(10, 10, 5, 6, 1, true); }); }
void BM_denoise_fast_1thread(benchmark::State &s) {
  run(s, 1, [](Ravo<float> &i) { i.denoise_patch(10, 10, 5, 6, 1, true); });
}
void BM_denoise_exact(benchmark::State &s) { run(s, 0, [](Ravo<float> &i) { i.denoise_patch(10, 10, 5, 6, 1, false); }); }
void BM_denoise_exact_reference(benchmark::State &s) {
  run(s, 1, [](Ravo<float> &i) { i = smoothing_reference::denoise(i, 10, 10, 5, 6, 1, false); });
}
// This overload is given no tensor field, while BM_streamlines passes a ready one, so the two
// times do not cover the same work.
void BM_smooth(benchmark::State &s) { run(s, 0, [](Ravo<float> &i) { i.blur_anisotropic(60.f, 0.7f, 0.3f, 0.6f, 1.1f); }); }
void BM_smooth_1thread(benchmark::State &s) {
  run(s, 1, [](Ravo<float> &i) { i.blur_anisotropic(60.f, 0.7f, 0.3f, 0.6f, 1.1f); });
}
void BM_streamlines(benchmark::State &s) {
  run(s, 0, [](Ravo<float> &i) { i.blur_anisotropic(tensors(), 60, 0.8f, 30, 2, 0, true); });
}
// It uses the same tensors and arguments as BM_streamlines, but on one thread, so the ratio
// contains the gain from threading as well as that from the code.
void BM_streamlines_reference(benchmark::State &s) {
  run(s, 1, [](Ravo<float> &i) { i = smoothing_reference::streamlines_2d(i, tensors(), 60, 0.8f, 30, 2, 0, true); });
}

// main looks results up by these function names as strings, so a renamed benchmark has to be
// renamed there too. The slow one-thread and reference forms have a fixed count of one or two
// iterations, which keeps the library from repeating them to fill its minimum time.
BENCHMARK(BM_bilateral)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_bilateral_sigma10)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_bilateral_1thread)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_bilateral_reference)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_guided)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_guided_1thread)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_guided_reference)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_denoise_fast)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_denoise_fast_1thread)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_denoise_exact)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_denoise_exact_reference)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_smooth)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_smooth_1thread)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_streamlines)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_streamlines_reference)->Unit(benchmark::kMillisecond)->Iterations(1);

#ifdef PELK_BENCH_OPENCV
cv::Mat interleaved(int type) {
  const Ravo<float> &p = picture();
  cv::Mat m(H, W, CV_32FC3);
  // The library's planes are addressed as (x, y, z, c), OpenCV's interleaved pixels as (row,
  // column)[c], hence the swapped x and y.
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x)
      for (std::uint32_t c = 0; c < S; ++c) m.at<cv::Vec3f>(y, x)[c] = p(x, y, 0, c);
  cv::Mat out;
  // For an 8-bit type convertTo rounds and saturates, so 127.6 becomes 128. For CV_32FC3 the
  // values are unchanged.
  m.convertTo(out, type);
  return out;
}
// The source is const and the result goes to dst, so no fresh copy is needed per iteration and the
// conversion stays outside the loop. Unlike run(), this leaves the OpenMP thread count alone.
template <typename Op> void run_cv(benchmark::State &state, int type, Op op) {
  const cv::Mat src = interleaved(type);
  cv::Mat dst;
  for (auto _ : state) {
    op(src, dst);
    benchmark::DoNotOptimize(dst.data);
  }
}
// d = 9 as in the usual comparison, sigmaSpace 3 and sigmaColor 20 as above.
void BM_bilateral_opencv_8u(benchmark::State &s) {
  // OpenCV takes the diameter, then the colour deviation, then the spatial one. That is the
  // reverse of blur_bilateral, where 3 comes before 20.
  run_cv(s, CV_8UC3, [](const cv::Mat &a, cv::Mat &b) { cv::bilateralFilter(a, b, 9, 20, 3); });
}
// The peer of BM_bilateral_sigma10. A diameter of 31 reaches 15 pixels each way, 1.5 times the
// deviation of 10, much as 9 reaches 4 pixels for a deviation of 3.
void BM_bilateral_opencv_8u_d31(benchmark::State &s) {
  run_cv(s, CV_8UC3, [](const cv::Mat &a, cv::Mat &b) { cv::bilateralFilter(a, b, 31, 20, 10); });
}
void BM_bilateral_opencv_32f(benchmark::State &s) {
  run_cv(s, CV_32FC3, [](const cv::Mat &a, cv::Mat &b) { cv::bilateralFilter(a, b, 9, 20, 3); });
}
// The guided filter of radius 8 written with cv::boxFilter (self-guided, per channel).
void BM_guided_opencv_boxfilter(benchmark::State &s) {
  run_cv(s, CV_32FC3, [](const cv::Mat &a, cv::Mat &b) {
    const cv::Size box(17, 17);
    const auto mean = [&](const cv::Mat &m) {
      cv::Mat r;
      cv::boxFilter(m, r, CV_32F, box, cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
      return r;
    };
    // The variance is the mean of the squares minus the square of the mean, per channel over the
    // box.
    const cv::Mat I = a, mean_I = mean(I), corr_I = mean(I.mul(I));
    const cv::Mat var_I = corr_I - mean_I.mul(mean_I);
    // Scalar::all is needed because a plain number would be added to the first channel only. With
    // a variance of 300, A is 300 / 400 = 0.75 and most of the detail stays; with 0 it is 0 and
    // the output falls back to the local mean.
    const cv::Mat A = (var_I) / (var_I + cv::Scalar::all(100));
    const cv::Mat B = mean_I - A.mul(mean_I);
    // Each pixel lies in many boxes, each with its own A and B, so both are averaged before they
    // are applied to the image.
    b = mean(A).mul(I) + mean(B);
  });
}
void BM_denoise_opencv_nlmeans_8u(benchmark::State &s) {
  run_cv(s, CV_8UC3, [](const cv::Mat &a, cv::Mat &b) { cv::fastNlMeansDenoisingColored(a, b, 10, 10, 5, 11); });
}
BENCHMARK(BM_bilateral_opencv_8u)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_bilateral_opencv_8u_d31)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_bilateral_opencv_32f)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_guided_opencv_boxfilter)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_denoise_opencv_nlmeans_8u)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
#endif

} // namespace

int main(int argc, char **argv) {
  RecordingReporter reporter;
  reporter.run(argc, argv);
  // The names are passed on swapped, so the slower form b is divided by the library form a: 800 ms
  // against 100 ms prints 8.00. A ratio of 0 prints no row.
  const auto ratio = [&](const char *what, const char *a, const char *b) {
    if (const double r = reporter.ratio(b, a)) std::printf("%-44s %8.2f\n", what, r);
  };
  std::printf("\nSpeed-ups (higher is faster for the library form):\n");
  ratio("bilateral: serial reference / library", "BM_bilateral", "BM_bilateral_reference");
  ratio("bilateral: 1 thread / all threads", "BM_bilateral", "BM_bilateral_1thread");
  ratio("guided: reference / library", "BM_guided", "BM_guided_reference");
  ratio("guided: 1 thread / all threads", "BM_guided", "BM_guided_1thread");
  ratio("denoise exact: serial reference / library", "BM_denoise_exact", "BM_denoise_exact_reference");
  ratio("denoise fast: 1 thread / all threads", "BM_denoise_fast", "BM_denoise_fast_1thread");
  ratio("smooth: 1 thread / all threads", "BM_smooth", "BM_smooth_1thread");
  ratio("streamlines: serial reference / library", "BM_streamlines", "BM_streamlines_reference");
  ratio("bilateral: OpenCV 8u d=9 / library", "BM_bilateral", "BM_bilateral_opencv_8u");
  ratio("bilateral: OpenCV 32f d=9 / library", "BM_bilateral", "BM_bilateral_opencv_32f");
  ratio("bilateral sigma 10: OpenCV 8u d=31 / library", "BM_bilateral_sigma10", "BM_bilateral_opencv_8u_d31");
  ratio("guided r=8: OpenCV boxFilter form / library", "BM_guided", "BM_guided_opencv_boxfilter");
  ratio("denoise: OpenCV fastNlMeans 8u / library fast", "BM_denoise_fast", "BM_denoise_opencv_nlmeans_8u");
  return 0;
}
