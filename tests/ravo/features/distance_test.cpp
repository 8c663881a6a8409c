/*
 * Checks the in-place distance transform for metrics 0 to 3 and the priority queue that other
 * region algorithms can build on. Small images have hand-worked answers, random ones are compared
 * with an exhaustive search, and a one-thread run is compared with a run on the default number of
 * threads. Because distance overwrites its image, each test copies the source before it transforms
 * it again. Further tests cover images without features, distances beyond the cap, lines long
 * enough to overflow 32-bit squares, and the transforms that take given values or functions.
 */
#include "feature_images.h"
#include "ravo/core/ravo.h"
#include "ravo/features/detail.h"
#include "ravo/features/priority_queue.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using ravo::features::unreached;

namespace {

// Brute-force distance of every pixel to the nearest feature of its channel, with the markers'
// cap (1e8 squared, 1e4 euclidean).
Ravo<float> brute_distance(const Ravo<float> &img, float value, unsigned metric) {
  Ravo<float> out(img.width, img.height, img.depth, img.spectrum);
  const double cap = 1e8;
  // The search for a feature covers the whole image, not one channel. That separates two results:
  // no match anywhere gives unreached, while a channel without a match beside one that has some
  // keeps the cap. A NaN value equals nothing, so it counts as no match.
  bool any = false;
  for (float v : img) any = any || v == value;
  for (unsigned c = 0; c < img.spectrum; ++c)
    for (unsigned z = 0; z < img.depth; ++z)
      for (unsigned y = 0; y < img.height; ++y)
        for (unsigned x = 0; x < img.width; ++x) {
          double best = cap;
          for (unsigned zz = 0; zz < img.depth; ++zz)
            for (unsigned yy = 0; yy < img.height; ++yy)
              for (unsigned xx = 0; xx < img.width; ++xx) {
                if (!(img(xx, yy, zz, c) == value)) continue;
                // The coordinates become int before the subtraction, since unsigned 2 - 5 would
                // wrap to a huge number instead of giving -3.
                const double dx = std::abs((int)x - (int)xx), dy = std::abs((int)y - (int)yy),
                             dz = std::abs((int)z - (int)zz);
                // Metric 0 takes the largest axis difference, 1 their sum, and the others the sum
                // of squares. For differences 3 and 4 that is 4, 7 and 25.
                const double d = metric == 0   ? std::max({dx, dy, dz})
                                 : metric == 1 ? dx + dy + dz
                                               : dx * dx + dy * dy + dz * dz;
                best = std::min(best, d);
              }
          // Only metrics 0, 1 and 3 return best as it stands; any other takes the root, so the cap
          // of 1e8 becomes 1e4. For metric 3 the squared sum is the result itself.
          out(x, y, z, c) = !any ? unreached : metric == 0 || metric == 1 || metric == 3 ? (float)best
                                                                                           : (float)std::sqrt(best);
        }
  return out;
}

Ravo<float> sparse_random(unsigned w, unsigned h, unsigned d, unsigned s, double density, unsigned seed) {
  Ravo<float> img(w, h, d, s);
  std::mt19937 gen(seed);
  std::bernoulli_distribution feature(density);
  // Pixels that are not features get 1 to 5, so a zero can only come from the density draw. The
  // fixed seed makes a failing image reproducible.
  for (float &v : img) v = feature(gen) ? 0.f : 1.f + (float)(gen() % 5);
  return img;
}

} // namespace

TEST(DistanceTransform, SmallFixturesOfEveryMetric) {
  const Ravo<float> line = values_of(5, 1, 1, 1, {0, 1, 1, 1, 1});
  for (unsigned metric : {0u, 1u, 2u}) {
    Ravo<float> img(line);
    EXPECT_EQ(values(img.distance(0, metric)), (std::vector<float>{0, 1, 2, 3, 4})) << metric;
  }
  // Metric 3 needs its own expectation because it leaves out the root: distances 0 to 4 appear as
  // 0, 1, 4, 9, 16.
  Ravo<float> squared(line);
  EXPECT_EQ(values(squared.distance(0, 3)), (std::vector<float>{0, 1, 4, 9, 16}));

  const Ravo<float> centre = values_of(3, 3, 1, 1, {0, 0, 0, 0, 1, 0, 0, 0, 0});
  EXPECT_EQ(values(Ravo<float>(centre).distance(1, 0)), (std::vector<float>{1, 1, 1, 1, 0, 1, 1, 1, 1}));
  EXPECT_EQ(values(Ravo<float>(centre).distance(1, 1)), (std::vector<float>{2, 1, 2, 1, 0, 1, 2, 1, 2}));
  EXPECT_EQ(values(Ravo<float>(centre).distance(1, 3)), (std::vector<float>{2, 1, 2, 1, 0, 1, 2, 1, 2}));
  // The corner is one step away on both axes, so its distance is the root of 2, which needs a
  // tolerant comparison; the direct neighbour is exactly 1.
  const std::vector<float> euclidean = values(Ravo<float>(centre).distance(1, 2));
  EXPECT_FLOAT_EQ(euclidean[0], 1.4142135f);
  EXPECT_EQ(euclidean[1], 1.f);
  // Any other metric acts as the euclidean one.
  EXPECT_EQ(values(Ravo<float>(centre).distance(1, 7)), euclidean);
}

TEST(DistanceTransform, MatchesBruteForceIn1D2DAnd3D) {
  const struct {
    unsigned w, h, d, s;
  } shapes[] = {{17, 1, 1, 1}, {1, 1, 9, 1}, {13, 11, 1, 2}, {9, 7, 6, 1}, {1, 12, 5, 1}, {6, 1, 7, 2}};
  unsigned seed = 1;
  for (const auto &shape : shapes)
    for (double density : {0.02, 0.15, 0.6})
      for (unsigned metric : {0u, 1u, 2u, 3u}) {
        // The seed is raised before use, so each combination of shape, density and metric gets an
        // image of its own. At density 0.02 the small shapes can end up without a feature in a
        // channel or in the whole image, which brings in the cap and unreached.
        const Ravo<float> img = sparse_random(shape.w, shape.h, shape.d, shape.s, density, ++seed);
        Ravo<float> got(img);
        got.distance(0, metric);
        const Ravo<float> want = brute_distance(img, 0, metric);
        for (std::uint64_t i = 0; i < img.size(); ++i)
          ASSERT_EQ(got[i], want[i]) << "metric " << metric << " shape " << shape.w << "x" << shape.h << "x"
                                     << shape.d << "x" << shape.s << " at " << i;
      }
}

// Large enough for the parallel passes and the blocked column scans (odd width: a partial block).
TEST(DistanceTransform, ParallelPassesMatchOneThread) {
  // About 180 features are expected among the 183309 pixels, so most distances have to be carried
  // across many rows and columns.
  const Ravo<float> img = sparse_random(301, 203, 3, 1, 0.001, 99);
  for (unsigned metric : {0u, 1u, 2u}) {
    Ravo<float> parallel(img), serial(img);
    parallel.distance(0, metric);
    // The thread limit is read before it is set to 1 and put back afterwards. Without that, the
    // parallel run of the next metric, and later tests in this process, would also use one thread.
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    serial.distance(0, metric);
    omp_set_num_threads(threads);
    // Comparing bytes demands identical floats, so a rounding difference that depends on the
    // thread count would fail.
    EXPECT_EQ(std::memcmp(parallel.buffer, serial.buffer, img.size() * sizeof(float)), 0) << metric;
  }
}

TEST(DistanceTransform, FeaturelessImagesAndChannels) {
  for (unsigned metric : {0u, 1u, 2u, 3u}) {
    Ravo<float> none(4, 3, 1, 2, 5.f);
    none.distance(0, metric);
    for (float v : none) ASSERT_EQ(v, unreached);
    // The pixels are 0 and the value asked for is NaN; as NaN equals nothing, the image has no
    // feature.
    Ravo<float> nan_value(4, 3, 1, 1, 0.f);
    nan_value.distance(NAN, metric);
    for (float v : nan_value) ASSERT_EQ(v, unreached);
  }
  // Comparing the bit pattern pins the constant exactly, where a decimal literal could hide a
  // change in the last bits.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(unreached), 0x7F7FC99Eu);
  // A channel without features beside one with: the markers' cap.
  for (unsigned metric : {0u, 1u, 2u, 3u}) {
    Ravo<float> two(5, 4, 1, 2, 1.f);
    two(2, 2, 0, 0) = 0;
    two.distance(0, metric);
    // Channels lie one after another, so with 5 x 4 = 20 pixels each, indices 20 to 39 are the
    // channel without a feature.
    for (unsigned i = 0; i < 20; ++i) ASSERT_EQ(two[20 + i], metric == 2 ? 10000.f : 100000000.f);
  }
  Ravo<float> empty;
  EXPECT_TRUE(empty.distance(0, 2).has_no_pixels());
}

TEST(DistanceTransform, DepthOnlyLineAndFarFeatures) {
  Ravo<float> column = values_of(1, 1, 5, 1, {1, 0, 1, 1, 1});
  EXPECT_EQ(values(column.distance(0, 3)), (std::vector<float>{1, 0, 1, 4, 9}));
  // A feature more than 10000 pixels away: capped.
  Ravo<float> far(10003, 1, 1, 1, 1.f);
  // The only feature is at 0. Pixel 9999 has the square 99980001, just under 1e8, and keeps its
  // true distance, while pixel 10002 would exceed 1e8 and is capped.
  far[0] = 0;
  Ravo<float> squared(far);
  far.distance(0, 2);
  squared.distance(0, 3);
  EXPECT_EQ(far[10002], 10000.f);
  EXPECT_EQ(far[9999], 9999.f);
  EXPECT_EQ(squared[10002], 100000000.f);
}

TEST(DistanceTransform, LongLinesUseWideArithmetic) {
  Ravo<float> line(50001, 1, 1, 1, 1.f);
  // The square of 50000 is 2.5e9, more than a signed 32-bit integer can hold (2147483647), so a
  // wrapped value could pass for a small distance at pixel 0.
  line[50000] = 0;
  line.squared_distance_transform();  // values 1: every pixel is its own best
  EXPECT_EQ(line[0], 1.f);
  Ravo<float> far(50001, 1, 1, 1, 1.f);
  far[50000] = 0;
  far.distance(0, 2);
  EXPECT_EQ(far[0], 10000.f);
  EXPECT_EQ(far[45000], 5000.f);
}

TEST(DistanceTransform, SquaredTransformOfGivenValuesAndPassedFunctions) {
  // min over q of (x - q)^2 + g(q), g truncated toward zero.
  Ravo<float> g = values_of(5, 1, 1, 1, {9.7f, 20, 0.5f, 30, 3});
  // Truncation gives 9, 20, 0, 30, 3. Pixel 0 then takes min(9, 1 + 20, 4 + 0) = 4, and pixel 4
  // keeps its own 3 because the zero two steps away costs 4. Without truncation pixel 2 would be
  // 0.5.
  EXPECT_EQ(values(g.squared_distance_transform()), (std::vector<float>{4, 1, 0, 1, 3}));
  // Values beyond the markers' range take the wide arithmetic (no overflow).
  Ravo<float> large = values_of(3, 1, 1, 1, {2e9f, 0, 2.1e9f});
  EXPECT_EQ(values(large.squared_distance_transform()), (std::vector<float>{1, 0, 1}));
  Ravo<float> markers = values_of(5, 1, 1, 1, {0, 1e8f, 1e8f, 1e8f, 1e8f});
  // For i left of u, this gives the position where the cost from u starts to match the cost from
  // i. If u cannot beat i even at its own position, the result lies beyond the line. Here v[1] -
  // v[0] = 1e8 is more than 1, so position 0 serves all five pixels.
  const auto separation = [](std::int32_t i, std::int32_t u, const std::int32_t *v) -> std::int32_t {
    if (u - i > v[u] - v[i]) return (v[u] - v[i] + u + i) / 2;
    return 999999999;
  };
  const auto line_distance = [](std::int32_t x, std::int32_t i, const std::int32_t *v) -> std::int32_t {
    return std::abs(x - i) + v[i];
  };
  markers.separable_distance_transform(separation, line_distance);
  EXPECT_EQ(values(markers), (std::vector<float>{0, 1, 2, 3, 4}));
}

TEST(PixelPriorityQueue, GrowthOrderAndTies) {
  ravo::features::PixelPriorityQueue q;
  EXPECT_EQ(q.capacity(), 0u);
  q.push(0, 0);
  EXPECT_EQ(q.capacity(), 64u);
  // The priority falls as the offset rises, so the largest priority on top means that offsets come
  // out as 0, 1, 2 and so on. After this loop 63 entries are held and the capacity is still 64;
  // the 64th push doubles it.
  for (unsigned i = 1; i < 63; ++i) q.push(-(float)i, i);
  EXPECT_EQ(q.capacity(), 64u);
  q.push(-63, 63);
  EXPECT_EQ(q.capacity(), 128u);
  for (unsigned i = 0; i < 64; ++i) {
    ASSERT_EQ(q.top().offset, i);
    q.pop();
  }
  for (float p : {3.f, 1.f, 2.f}) q.push(p, (unsigned)p);
  std::vector<float> order;
  while (!q.empty()) order.push_back(q.top().priority), q.pop();
  EXPECT_EQ(order, (std::vector<float>{3, 2, 1}));
  // The queue was emptied above, so these two equal priorities are alone in it, and the one pushed
  // first stays on top.
  q.push(5, 1);
  q.push(5, 2);
  EXPECT_EQ(q.top().offset, 1u);

  // The first insertion marks index 2, so the second is refused although its priority is higher,
  // and the size stays 1.
  unsigned char marks[4] = {};
  ravo::features::PixelPriorityQueue once;
  EXPECT_TRUE(ravo::features::priority_queue_insert(once, marks, 2, 1));
  EXPECT_FALSE(ravo::features::priority_queue_insert(once, marks, 2, 9));
  EXPECT_EQ(once.size(), 1u);
  // Unlike the marked insertion above, a pixel that is not frozen may be queued repeatedly: both
  // insertions at index 0 count, the frozen index 1 is refused, and the size goes from 1 to 3.
  signed char state[2] = {ravo::features::state_far, ravo::features::state_frozen};
  ravo::features::eikonal_queue_insert(once, state, 0, 1);
  ravo::features::eikonal_queue_insert(once, state, 0, 2);
  ravo::features::eikonal_queue_insert(once, state, 1, 3);
  EXPECT_EQ(once.size(), 3u);
}
