// Euclidean distance transform, watershed and labels of large images, against one-thread runs,
// a plain std::priority_queue watershed, a brute-force check and (when built with it) OpenCV.
#include "ravo/core/ravo.h"
#include "bench/recording_reporter.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#ifdef PELK_BENCH_OPENCV
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <queue>
#include <string>
#include <vector>

namespace {

// Times distance, watershed and label calls on synthetic pictures built from this small linear
// congruential generator, whose fixed starting states make the inputs repeatable. The larger
// inputs are static and shared between benchmarks, and the one-thread variants change the OpenMP
// setting and put it back. main first checks the transform against brute force, then runs the
// benchmarks, and last turns the recorded times into seconds and ratios, some of them against
// fixed figures.
std::uint32_t next_random(std::uint32_t &state) {
  state = state * 214013u + 2531011u;
  return (state >> 16) & 0x7FFF;
}

// Zeros (the features) scattered over ones, about one pixel in 2000.
Ravo<float> sparse_features(std::uint32_t n) {
  Ravo<float> img(n, n, 1, 1);
  std::uint32_t state = 7;
  // Draws lie in 0 to 32767, of which 17 are multiples of 2000, so roughly one pixel in 1928
  // becomes a feature.
  for (std::uint64_t i = 0; i < img.size(); ++i) img[i] = next_random(state) % 2000 ? 1.f : 0.f;
  return img;
}

// Blobs: a binary image of discs and noise, for the labels.
Ravo<float> binary_blobs(std::uint32_t n) {
  Ravo<float> img(n, n, 1, 1);
  std::uint32_t state = 11;
  // The != flips the smooth pattern wherever a draw is a multiple of 50: a product of 0.5 gives 1
  // normally and 0 at such a pixel. A number is drawn for every pixel, flipped or not.
  for (std::uint32_t y = 0; y < n; ++y)
    for (std::uint32_t x = 0; x < n; ++x)
      img(x, y) = (std::sin(x * 0.05f) * std::cos(y * 0.043f) > 0.3f) != (next_random(state) % 50 == 0) ? 1.f : 0.f;
  return img;
}

const Ravo<float> &features_of(std::uint32_t n) {
  // The first call builds both pictures, whichever size it asks for. Any n other than 1000 returns
  // the 4000 one, so a new benchmark size needs its own picture here.
  static const Ravo<float> small = sparse_features(1000), large = sparse_features(4000);
  return n == 1000 ? small : large;
}

void BM_EuclideanDistance(benchmark::State &state) {
  const Ravo<float> &src = features_of((std::uint32_t)state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(src.get_distance(0, 2).buffer);
}
void BM_EuclideanDistanceOneThread(benchmark::State &state) {
  const Ravo<float> &src = features_of((std::uint32_t)state.range(0));
  // The thread setting outlives this function, so it is saved and restored; otherwise later
  // benchmarks would run on one thread too.
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  for (auto _ : state) benchmark::DoNotOptimize(src.get_distance(0, 2).buffer);
  omp_set_num_threads(threads);
}
BENCHMARK(BM_EuclideanDistance)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_EuclideanDistanceOneThread)->Arg(4000)->Unit(benchmark::kMillisecond)->Repetitions(3);

#ifdef PELK_BENCH_OPENCV
void BM_OpenCVDistance(benchmark::State &state) {
  const Ravo<float> &src = features_of((std::uint32_t)state.range(0));
  cv::Mat binary((int)src.height, (int)src.width, CV_8UC1), out;
  // OpenCV measures the distance to the nearest zero pixel, so features stay 0 and the rest become
  // 255. The conversion is done before the timed loop.
  for (std::uint64_t i = 0; i < src.size(); ++i) binary.data[i] = src[i] != 0 ? 255 : 0;
  for (auto _ : state) {
    cv::distanceTransform(binary, out, cv::DIST_L2, cv::DIST_MASK_PRECISE);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCVDistance)->Arg(4000)->Unit(benchmark::kMillisecond)->Repetitions(3);
#endif

// Watershed of a 2000x2000 relief from 100 seeds.
struct WatershedInput {
  // In seeds 0 means unlabelled and 1 to 100 are the starting labels; pixels of higher priority
  // are flooded first.
  Ravo<float> seeds, priority;
};
const WatershedInput &watershed_input() {
  static const WatershedInput input = [] {
    const std::uint32_t n = 2000;
    WatershedInput in{Ravo<float>(n, n, 1, 1, 0.f), Ravo<float>(n, n, 1, 1)};
    std::uint32_t state = 3;
    // The relief lies between -2 and about 0.1, highest where the sine and cosine cancel out. The
    // noise adds 0 to 0.099 and breaks up its smooth slopes.
    for (std::uint32_t y = 0; y < n; ++y)
      for (std::uint32_t x = 0; x < n; ++x)
        in.priority(x, y) = -std::fabs(std::sin(x * 0.01f) + std::cos(y * 0.013f)) + (next_random(state) % 100) * 1e-3f;
    // A seed that lands on an earlier one replaces it, so 100 is the upper limit of distinct
    // labels.
    for (unsigned k = 1; k <= 100; ++k) in.seeds(next_random(state) % n, next_random(state) % n) = (float)k;
    return in;
  }();
  return input;
}

// The same flood with a plain std::priority_queue of (priority, offset) and no line filling.
void plain_watershed(Ravo<float> &labels, const Ravo<float> &priority) {
  const int W = labels.width, H = labels.height;
  // Pairs compare by priority first, then by offset, so the highest priority leaves first and the
  // larger offset wins a tie.
  std::priority_queue<std::pair<float, std::uint32_t>> queue;
  // A mark is set on pushing and never cleared, so a pixel enters the queue at most once and the
  // flood must end.
  std::vector<char> queued(labels.size(), 0);
  const auto push_neighbours = [&](std::uint32_t p) {
    const int x = p % W, y = p / W;
    // At the image border a missing neighbour is replaced by p itself, which the m != p test then
    // skips. For p = 0 in a picture 2000 wide the entries are 0, 1, 0 and 2000.
    const std::uint32_t around[4] = {x > 0 ? p - 1 : p, x + 1 < W ? p + 1 : p, y > 0 ? p - W : p,
                                     y + 1 < H ? p + W : p};
    for (std::uint32_t m : around)
      if (m != p && labels[m] == 0 && !queued[m]) queued[m] = 1, queue.push({priority[m], m});
  };
  // All seeds must be queued around before flooding starts, so that they compete by priority and
  // not by scan order.
  for (std::uint32_t p = 0; p < labels.size(); ++p)
    if (labels[p] != 0) push_neighbours(p);
  while (!queue.empty()) {
    const std::uint32_t p = queue.top().second;
    queue.pop();
    const int x = p % W, y = p / W;
    float label = 0;
    bool same = true;
    const std::uint32_t around[4] = {x > 0 ? p - 1 : p, x + 1 < W ? p + 1 : p, y > 0 ? p - W : p,
                                     y + 1 < H ? p + W : p};
    for (std::uint32_t m : around)
      if (m != p && labels[m] != 0) {
        if (label == 0) label = labels[m];
        else if (labels[m] != label) same = false;
      }
    // Neighbours labelled 3 and 3 give 3; 3 and 7 leave the pixel at 0, on the line between two
    // regions.
    if (same) labels[p] = label;
    push_neighbours(p);
  }
}

void BM_Watershed(benchmark::State &state) {
  const WatershedInput &in = watershed_input();
  for (auto _ : state) benchmark::DoNotOptimize(in.seeds.get_watershed(in.priority, state.range(0) != 0).buffer);
}
void BM_WatershedPlainQueue(benchmark::State &state) {
  const WatershedInput &in = watershed_input();
  for (auto _ : state) {
    // The flood writes into its labels, so each iteration starts from the seeds again; reusing the
    // result would leave nothing to flood.
    Ravo<float> labels(in.seeds, false);
    plain_watershed(labels, in.priority);
    benchmark::DoNotOptimize(labels.buffer);
  }
}
BENCHMARK(BM_Watershed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_WatershedPlainQueue)->Unit(benchmark::kMillisecond)->Repetitions(3);

const Ravo<float> &blobs() {
  static const Ravo<float> img = binary_blobs(4000);
  return img;
}
void BM_Labels(benchmark::State &state) {
  // Argument 0 is reported as 4-connected and 1 as 8-connected; the one-thread run passes true and
  // so compares with the latter.
  for (auto _ : state) benchmark::DoNotOptimize(blobs().get_label(state.range(0) != 0, 0).buffer);
}
void BM_LabelsOneThread(benchmark::State &state) {
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  for (auto _ : state) benchmark::DoNotOptimize(blobs().get_label(true, 0).buffer);
  omp_set_num_threads(threads);
}
BENCHMARK(BM_Labels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_LabelsOneThread)->Unit(benchmark::kMillisecond)->Repetitions(3);

#ifdef PELK_BENCH_OPENCV
void BM_OpenCVLabels(benchmark::State &state) {
  const Ravo<float> &src = blobs();
  cv::Mat binary((int)src.height, (int)src.width, CV_8UC1), out;
  for (std::uint64_t i = 0; i < src.size(); ++i) binary.data[i] = src[i] != 0 ? 1 : 0;
  // Connectivity 8 corresponds to BM_Labels/1. The call returns the label count, while the labels
  // go to out.
  for (auto _ : state) benchmark::DoNotOptimize(cv::connectedComponents(binary, out, 8, CV_32S));
}
BENCHMARK(BM_OpenCVLabels)->Unit(benchmark::kMillisecond)->Repetitions(3);
#endif

// The transform against brute force on a small image (once, before the timings).
bool matches_brute_force() {
  // With unequal sides a mix-up of the axes would show.
  Ravo<float> img(97, 61, 1, 1);
  std::uint32_t state = 5;
  for (std::uint64_t i = 0; i < img.size(); ++i) img[i] = next_random(state) % 150 ? 1.f : 0.f;
  const Ravo<float> got = img.get_distance(0, 3);
  for (int y = 0; y < 61; ++y)
    for (int x = 0; x < 97; ++x) {
      // The start value exceeds any possible result: the largest squared distance here is 96² +
      // 60² = 12816.
      double best = 1e8;
      for (int v = 0; v < 61; ++v)
        for (int u = 0; u < 97; ++u)
          if (img(u, v) == 0) best = std::fmin(best, (double)(x - u) * (x - u) + (double)(y - v) * (y - v));
      // Exact comparison works because squared distances are whole numbers small enough for float
      // to hold exactly.
      if (got(x, y) != (float)best) return false;
    }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  std::printf("Squared euclidean transform equals brute force on 97x61: %s\n", matches_brute_force() ? "yes" : "NO");
  BestReporter reporter;
  reporter.run(argc, argv);
  const auto time = [&](const char *name) { return reporter.time_of(name) * 1e-3; };  // milliseconds -> s
  // Gives 0 instead of dividing when either time is not positive.
  const auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : 0.0; };
  const double edt1k = time("BM_EuclideanDistance/1000"), edt4k = time("BM_EuclideanDistance/4000");
  // Sixteen times the pixels, so a transform of linear cost would show a ratio of 16.
  std::printf("\nEuclidean distance transform: 1000^2 %.4f s, 4000^2 %.4f s (ratio %.1f, linear: 16)\n", edt1k, edt4k,
              ratio(edt4k, edt1k));
  std::printf("  one thread 4000^2 %.4f s (%.1fx the team)\n", time("BM_EuclideanDistanceOneThread/4000"),
              ratio(time("BM_EuclideanDistanceOneThread/4000"), edt4k));
  // 6.6 and 9.3 seconds are fixed figures, not timed in this run, so these factors shift with the
  // machine.
  std::printf("  against convert -morphology Distance Euclidean (6.6 s): %.0fx faster; vips (9.3 s): %.0fx faster\n",
              ratio(6.6, edt4k), ratio(9.3, edt4k));
  // The fixed 0.032 s stands in when no positive time was recorded for the OpenCV benchmark.
  std::printf("  against OpenCV distanceTransform DIST_L2 precise: %.2fx its time (0.032 s measured for the issue)\n",
              ratio(edt4k, time("BM_OpenCVDistance/4000") > 0 ? time("BM_OpenCVDistance/4000") : 0.032));
  std::printf("Watershed 2000^2, 100 seeds: %.4f s (with lines filled %.4f s); plain std::priority_queue %.4f s\n",
              time("BM_Watershed/0"), time("BM_Watershed/1"), time("BM_WatershedPlainQueue"));
  const double labels = time("BM_Labels/1");
  std::printf("Labels 4000^2 binary: 4-connected %.4f s, 8-connected %.4f s, one thread %.4f s\n",
              time("BM_Labels/0"), labels, time("BM_LabelsOneThread"));
  std::printf("  against vips labelregions (0.47 s): %.1fx faster; convert -connected-components 8 (4.3 s): %.0fx\n",
              ratio(0.47, labels), ratio(4.3, labels));
  std::printf("  against OpenCV connectedComponents: %.2fx its time (0.009 s measured for the issue)\n",
              ratio(labels, time("BM_OpenCVLabels") > 0 ? time("BM_OpenCVLabels") : 0.009));
  benchmark::Shutdown();
  return 0;
}
