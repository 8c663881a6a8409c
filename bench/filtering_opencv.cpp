// The filters behind -convolve 3x3 and 5x5, -median 3 and 5, -erode 5 and -gradient on a
// 5000x5000 three-channel float image, beside OpenCV's filter2D, medianBlur, erode and Sobel on a
// float image of the same size, in the same run; prints pelk's time relative to OpenCV's (at most
// 2 required).  OpenCV keeps the channels interleaved, the library keeps them in planes; both
// write into a fresh result image on every call, as the commands do.
#include "ravo/core/ravo.h"

#include <benchmark/benchmark.h>
#include "bench/bench_util.h"
#include "bench/recording_reporter.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <omp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr std::uint32_t W = 5000, H = 5000, S = 3;

Ravo<float> picture() {
  Ravo<float> img(W, H, 1, S);
  fill_hashed(img.buffer, (std::int64_t)img.size(), 256);
  return img;
}

cv::Mat cv_picture() {
  cv::Mat m((int)H, (int)W, CV_32FC3);
  fill_hashed(m.ptr<float>(), (std::int64_t)W * H * S, 256);
  return m;
}

Ravo<float> sharpen_mask(unsigned n) {
  Ravo<float> m(n, n, 1, 1, -1.f);
  m[(n * n) / 2] = (float)(n * n * 2 - 2);
  return m;
}

// The n x n sharpening convolution, and OpenCV's filter2D with the same mask, both replicating
// the border.
void convolve(benchmark::State &s, int n) {
  const Ravo<float> img = picture(), m = sharpen_mask(n);
  timed(s, [&] { benchmark::DoNotOptimize(img.get_convolve(m).buffer); });
}
void convolve_opencv(benchmark::State &s, int n) {
  const cv::Mat img = cv_picture();
  cv::Mat k(n, n, CV_32F, cv::Scalar(-1));
  k.at<float>(n / 2, n / 2) = (float)(n * n * 2 - 2);
  timed(s, [&] {
    cv::Mat dst;
    cv::filter2D(img, dst, -1, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
  });
}
// The n x n median, and OpenCV's medianBlur.
void median(benchmark::State &s, int n) { time_median(s, picture(), n); }
void median_opencv(benchmark::State &s, int n) {
  const cv::Mat img = cv_picture();
  timed(s, [&] {
    cv::Mat dst;
    cv::medianBlur(img, dst, n);
  });
}

void BM_convolve3(benchmark::State &s) { convolve(s, 3); }
void BM_convolve3_opencv(benchmark::State &s) { convolve_opencv(s, 3); }
void BM_convolve5(benchmark::State &s) { convolve(s, 5); }
void BM_convolve5_opencv(benchmark::State &s) { convolve_opencv(s, 5); }
void BM_median3(benchmark::State &s) { median(s, 3); }
void BM_median3_opencv(benchmark::State &s) { median_opencv(s, 3); }
void BM_median5(benchmark::State &s) { median(s, 5); }
void BM_median5_opencv(benchmark::State &s) { median_opencv(s, 5); }
void BM_erode5(benchmark::State &s) { time_erode5(s, picture()); }
void BM_erode5_opencv(benchmark::State &s) {
  const cv::Mat img = cv_picture();
  const cv::Mat k = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
  timed(s, [&] {
    cv::Mat dst;
    cv::erode(img, dst, k, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
  });
}
void BM_gradient(benchmark::State &s) {
  const Ravo<float> img = picture();
  timed(s, [&] { benchmark::DoNotOptimize(img.get_gradient(nullptr, 2).count); });
}
void BM_gradient_opencv(benchmark::State &s) {
  const cv::Mat img = cv_picture();
  timed(s, [&] {
    cv::Mat gx, gy;
    cv::Sobel(img, gx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Sobel(img, gy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
  });
}

#define PEER_BENCH(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)
PEER_BENCH(BM_convolve3);
PEER_BENCH(BM_convolve3_opencv);
PEER_BENCH(BM_convolve5);
PEER_BENCH(BM_convolve5_opencv);
PEER_BENCH(BM_median3);
PEER_BENCH(BM_median3_opencv);
PEER_BENCH(BM_median5);
PEER_BENCH(BM_median5_opencv);
PEER_BENCH(BM_erode5);
PEER_BENCH(BM_erode5_opencv);
PEER_BENCH(BM_gradient);
PEER_BENCH(BM_gradient_opencv);

} // namespace

int main(int argc, char **argv) {
  // BENCH_THREADS=n runs both sides on n threads (a fair per-core comparison on a busy machine).
  if (const char *threads = std::getenv("BENCH_THREADS")) {
    cv::setNumThreads(std::atoi(threads));
    omp_set_num_threads(std::atoi(threads));
  }
  RecordingReporter reporter;
  reporter.run(argc, argv);
  std::printf("\nTime relative to OpenCV (%ux%ux%u floats; at most 2 required):\n", W, H, S);
  for (const char *name : {"BM_convolve3", "BM_convolve5", "BM_median3", "BM_median5", "BM_erode5", "BM_gradient"})
    if (const double r = reporter.ratio(name, std::string(name) + "_opencv"))
      std::printf("  %-12s %.2f\n", name + 3, r);
  benchmark::Shutdown();
  return 0;
}
