/*
 * Checks the algorithms that spread from seeds or link pixels: distances weighted by a metric
 * image, watershed flooding, shortest paths on an adjacency matrix, and component labels.
 * Hand-worked fixtures fix the tie rules, path codes and error cases. Random graphs are compared
 * with Floyd-Warshall and random images with a plain flood fill. The last test runs several
 * channels together and then each one alone, and expects the same bytes.
 */
#include "feature_images.h"
#include "ravo/core/ravo.h"
#include "ravo/features/detail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using ravo::features::unreached;

TEST(DistanceDijkstra, CostIsPaidOnEnteringAPixel) {
  const Ravo<float> seed = values_of(5, 1, 1, 1, {1, 0, 0, 0, 0});
  Ravo<float> path(1, 1, 1, 1);
  const Ravo<float> ones(5, 1, 1, 1, 1.f);
  EXPECT_EQ(values(seed.get_distance_dijkstra(1, ones, false, path)), (std::vector<float>{0, 1, 2, 3, 4}));
  EXPECT_EQ(values(path), (std::vector<float>{0, 1, 1, 1, 1}));
  // Entering pixel 2 costs 2, so the total goes from 1 to 3 there and rises by 1 after it. The
  // cost of the seed pixel itself is not paid.
  const Ravo<float> costly = values_of(5, 1, 1, 1, {1, 1, 2, 1, 1});
  EXPECT_EQ(values(seed.get_distance_dijkstra(1, costly, false)), (std::vector<float>{0, 1, 3, 4, 5}));
}

TEST(DistanceDijkstra, ConnectivityAndPathCodes) {
  const Ravo<float> centre = values_of(3, 3, 1, 1, {0, 0, 0, 0, 1, 0, 0, 0, 0});
  const Ravo<float> ones(3, 3, 1, 1, 1.f);
  Ravo<float> path(1, 1, 1, 1);
  const Ravo<float> high = centre.get_distance_dijkstra(1, ones, true, path);
  // A diagonal step costs the metric times the root of 2, so with high connectivity a corner is
  // cheaper than by two direct steps, which cost 2 in the low connectivity case below.
  EXPECT_EQ(values(high), (std::vector<float>{1.4142135f, 1, 1.4142135f, 1, 0, 1, 1.4142135f, 1, 1.4142135f}));
  // The code is a sum of bits for the step back toward the seed: 1 for x - 1, 2 for x + 1, 4 for y
  // - 1 and 8 for y + 1. The top left corner has to go right and down, hence 2 + 8 = 10; the seed
  // has 0.
  EXPECT_EQ(values(path), (std::vector<float>{10, 8, 9, 2, 0, 1, 6, 4, 5}));
  EXPECT_EQ(values(centre.get_distance_dijkstra(1, ones, false)), (std::vector<float>{2, 1, 2, 1, 0, 1, 2, 1, 2}));
  // An empty path image stays empty; the in-place form replaces the image.
  Ravo<float> no_path;
  centre.get_distance_dijkstra(1, ones, false, no_path);
  EXPECT_TRUE(no_path.has_no_pixels());
  Ravo<float> in_place(centre);
  EXPECT_EQ(values(in_place.distance_dijkstra(1, ones, true)), values(high));
}

TEST(DistanceDijkstra, ChannelsMetricChannelsAndErrors) {
  // Three channels with a two-channel metric: channel 2 uses metric channel 0.  Channel 1 has no
  // seed: unreached, path -1.
  const Ravo<float> img = values_of(3, 1, 1, 3, {1, 0, 0, 0, 0, 0, 0, 0, 1});
  const Ravo<float> metric = values_of(3, 1, 1, 2, {2, 2, 2, 5, 5, 5});
  Ravo<float> path(1, 1, 1, 1);
  const Ravo<float> d = img.get_distance_dijkstra(1, metric, false, path);
  EXPECT_EQ(values(d), (std::vector<float>{0, 2, 4, unreached, unreached, unreached, 4, 2, 0}));
  // Index 3 is the first pixel of channel 1, since each channel holds three pixels. The -1 keeps
  // an unreached pixel apart from a seed, whose code is 0.
  EXPECT_EQ(path[3], -1.f);
  const Ravo<float> deeper(3, 1, 2, 1, 1.f);
  EXPECT_THROW(img.get_distance_dijkstra(1, deeper, false), RavoArgumentException);
  Ravo<float> empty;
  // The path image starts with pixels, so the check below shows that an empty source also clears
  // the path and leaves no stale codes.
  Ravo<float> some_path(2, 2, 1, 1);
  EXPECT_TRUE(empty.get_distance_dijkstra(1, metric, false, some_path).has_no_pixels());
  EXPECT_TRUE(some_path.has_no_pixels());
}

TEST(DistanceEikonal, ReferenceFixtures) {
  const Ravo<float> seed = values_of(5, 1, 1, 1, {1, 0, 0, 0, 0});
  EXPECT_EQ(values(seed.get_distance_eikonal(1, Ravo<float>(5, 1, 1, 1, 1.f))), (std::vector<float>{0, 1, 2, 3, 4}));
  const Ravo<float> centre = values_of(3, 3, 1, 1, {0, 0, 0, 0, 1, 0, 0, 0, 0});
  const std::vector<float> t = values(centre.get_distance_eikonal(1, Ravo<float>(3, 3, 1, 1, 1.f)));
  EXPECT_EQ(t[1], 1.f);
  EXPECT_EQ(t[4], 0.f);
  // The corner solves (t - 1)^2 + (t - 1)^2 = 1 from its two direct neighbours at time 1, so t = 1
  // + 1/sqrt(2) = 1.7071068. That lies between the Dijkstra results 1.4142135 and 2 for the same
  // seed.
  EXPECT_FLOAT_EQ(t[0], 1.7071068f);
  EXPECT_FLOAT_EQ(t[8], 1.7071068f);
  // A metric of zeros or negative values: every reached pixel takes its smallest neighbour time.
  for (float p : {0.f, -2.f})
    for (float v : centre.get_distance_eikonal(1, Ravo<float>(3, 3, 1, 1, p))) EXPECT_EQ(v, 0.f);
}

TEST(DistanceEikonal, VolumesChannelsAndErrors) {
  // A 3D seed: face neighbours 1, edges 1.7071068 (two-term), corners by the three-term solution.
  Ravo<float> cube(3, 3, 3, 1, 0.f);
  cube(1, 1, 1) = 1;
  const Ravo<float> t = cube.get_distance_eikonal(1, Ravo<float>(3, 3, 3, 1, 1.f));
  EXPECT_EQ(t(1, 1, 0), 1.f);
  EXPECT_FLOAT_EQ(t(0, 1, 0), 1.7071068f);
  // The three neighbours of a corner all have time a, so 3(t - a)^2 = 1, or 3t^2 + st + 3a^2 - 1 =
  // 0 with s = -6a. The discriminant d comes to 12, and the larger root is a + 1/sqrt(3), about
  // 2.28446. The tolerance below allows for float cancellation in d.
  const float a = 1.7071068f, s = -2 * 3 * a, d = s * s - 12 * (3 * a * a - 1);
  EXPECT_NEAR(t(0, 0, 0), (std::sqrt(d) - s) * 0.5f / 3, 1e-5f);
  // Value only in channel 1: channel 0 stays unreached; three channels with a two-channel metric.
  const Ravo<float> img = values_of(3, 1, 1, 3, {0, 0, 0, 1, 0, 0, 0, 0, 1});
  // Channel 1 pays 5 per step and gives 0, 5, 10. Channel 2 goes back to metric channel 0 and pays
  // 2 per step from its seed at the right end, giving 4, 2, 0.
  const Ravo<float> metric = values_of(3, 1, 1, 2, {2, 2, 2, 5, 5, 5});
  EXPECT_EQ(values(img.get_distance_eikonal(1, metric)),
            (std::vector<float>{unreached, unreached, unreached, 0, 5, 10, 4, 2, 0}));
  EXPECT_THROW(img.get_distance_eikonal(1, Ravo<float>(3, 2, 1, 1, 1.f)), RavoArgumentException);
  EXPECT_TRUE(Ravo<float>().get_distance_eikonal(1, metric).has_no_pixels());
  // NaN metric values: the march ends, the NaN pixels stay unreached or NaN.
  Ravo<float> nan_metric(6, 1, 1, 1, NAN);
  // The main check is that the call returns, since comparisons with NaN are false and could upset
  // the queue order; only the time of the seed itself is pinned.
  Ravo<float> start = values_of(6, 1, 1, 1, {1, 0, 0, 0, 0, 0});
  start.distance_eikonal(1, nan_metric);
  EXPECT_EQ(start[0], 0.f);
}

TEST(Watershed, FloodWithAndWithoutLineFilling) {
  const Ravo<float> labels = values_of(5, 1, 1, 1, {1, 0, 0, 0, 2});
  const Ravo<float> priority = values_of(5, 1, 1, 1, {0, 5, 1, 5, 0});
  // Higher priorities flood first, so pixels 1 and 3 (both 5) take labels 1 and 2. Pixel 2 then
  // touches two different labels and stays 0 as a line pixel.
  EXPECT_EQ(values(labels.get_watershed(priority, false)), (std::vector<float>{1, 1, 0, 2, 2}));
  // Filling gives the line pixel the label of a neighbour. Both neighbours have priority 5, and
  // the tie goes to label 1.
  EXPECT_EQ(values(labels.get_watershed(priority, true)), (std::vector<float>{1, 1, 1, 2, 2}));
  // Raising pixel 3 to 6 breaks the tie, so the line pixel now takes label 2 from the neighbour of
  // higher priority.
  const Ravo<float> priority6 = values_of(5, 1, 1, 1, {0, 5, 1, 6, 0});
  EXPECT_EQ(values(labels.get_watershed(priority6, true)), (std::vector<float>{1, 1, 2, 2, 2}));
  // No labels, or labels only: unchanged.
  Ravo<float> none(5, 1, 1, 1, 0.f);
  EXPECT_EQ(values(none.watershed(priority)), values(Ravo<float>(5, 1, 1, 1, 0.f)));
  Ravo<float> full(5, 1, 1, 1, 3.f);
  EXPECT_EQ(values(full.watershed(priority)), values(Ravo<float>(5, 1, 1, 1, 3.f)));
  // A non-integer label: its neighbours receive its integer part, and two such labels disagree.
  const Ravo<float> half = values_of(3, 1, 1, 1, {2.5f, 0, 2.5f});
  EXPECT_EQ(values(half.get_watershed(Ravo<float>(3, 1, 1, 1, 1.f), false)), (std::vector<float>{2.5f, 0, 2.5f}));
  const Ravo<float> one_side = values_of(3, 1, 1, 1, {2.5f, 0, 0});
  EXPECT_EQ(values(one_side.get_watershed(Ravo<float>(3, 1, 1, 1, 1.f), false)), (std::vector<float>{2.5f, 2, 2}));
}

TEST(Watershed, EnclosedRegionsChannelsAndLinePriorities) {
  // A zero region enclosed by one label is filled by the first flood.
  Ravo<float> ring(5, 5, 1, 1, 7.f);
  // The zeros are the inner 3 x 3 block, so every path into it starts from the same label and no
  // line pixel can form.
  for (unsigned y = 1; y < 4; ++y)
    for (unsigned x = 1; x < 4; ++x) ring(x, y) = 0;
  for (float v : ring.get_watershed(Ravo<float>(5, 5, 1, 1, 1.f), false)) EXPECT_EQ(v, 7.f);
  // Three channels, two-channel priority: channel 2 uses priority channel 0.
  const Ravo<float> img = values_of(5, 1, 1, 3, {1, 0, 0, 0, 2, 1, 0, 0, 0, 2, 1, 0, 0, 0, 2});
  // The two priority channels mirror each other, so the line pixel tells which one was used: 5
  // against 6 gives label 2, and 6 against 5 gives label 1. Channel 2 repeats the result of
  // channel 0.
  const Ravo<float> priority = values_of(5, 1, 1, 2, {0, 5, 1, 6, 0, 0, 6, 1, 5, 0});
  EXPECT_EQ(values(img.get_watershed(priority, true)),
            (std::vector<float>{1, 1, 2, 2, 2, 1, 1, 1, 2, 2, 1, 1, 2, 2, 2}));
  // Line pixels whose labelled neighbours have no usable priority take the first labelled
  // neighbour, never the value at the origin.
  const Ravo<float> lines = values_of(5, 1, 1, 1, {0, 3, 0, 4, 0});
  const Ravo<float> nan_priority(5, 1, 1, 1, NAN);
  EXPECT_EQ(values(lines.get_watershed(nan_priority, true)), (std::vector<float>{3, 3, 3, 4, 4}));
  EXPECT_THROW(img.get_watershed(Ravo<float>(5, 2, 1, 1, 0.f)), RavoArgumentException);
  Ravo<float> empty;
  EXPECT_TRUE(empty.watershed(priority).has_no_pixels());
}

TEST(GraphShortestPaths, ReferenceFixtures) {
  const float X = unreached;
  // Row u holds the costs of the edges leaving node u, so m(v, u) is the edge from u to v. The
  // path 0, 1, 2 costs 1 + 1 = 2 and beats the direct edge of 5.
  const Ravo<float> m = values_of(3, 3, 1, 1, {0, 1, 5, X, 0, 1, X, X, 0});
  Ravo<float> previous;
  // The end node 3 does not exist, so the search never meets it and settles every reachable node.
  // The start is its own predecessor.
  EXPECT_EQ(values(Ravo<float>::dijkstra(m, 3, 0, 3, previous)), (std::vector<float>{0, 1, 2}));
  EXPECT_EQ(values(previous), (std::vector<float>{0, 0, 1}));
  EXPECT_EQ(previous.width, 1u);
  EXPECT_EQ(previous.height, 3u);
  // The search stops once node 1 is settled, before its edges are followed, so node 2 still has
  // the tentative 5 of the direct edge and predecessor 0. Only the end node and those settled
  // before it are final.
  EXPECT_EQ(values(Ravo<float>::dijkstra(m, 3, 0, 1, previous)), (std::vector<float>{0, 1, 5}));
  EXPECT_EQ(values(previous), (std::vector<float>{0, 0, 0}));
  // Edges follow the rows: from node 2 nothing is reachable.
  EXPECT_EQ(values(Ravo<float>::dijkstra(m, 3, 2, 9, previous)), (std::vector<float>{X, X, 0}));
  // A predecessor of -1 marks a node that was not reached; 0 would be read as node 0.
  EXPECT_EQ(values(previous), (std::vector<float>{-1, -1, 2}));
  // The start node must be below the node count. The width checked after the exception shows that
  // the caller's image is not resized when the start is refused.
  Ravo<float> untouched(2, 2, 1, 1, 4.f);
  EXPECT_THROW(Ravo<float>::dijkstra(m, 3, 3, 0, untouched), RavoArgumentException);
  EXPECT_EQ(untouched.width, 2u);
  Ravo<float> in_place(m);
  in_place.dijkstra(0, 7, previous);
  EXPECT_EQ(values(in_place), (std::vector<float>{0, 1, 2}));
  Ravo<float> single(1, 1, 1, 1, 0.f);
  EXPECT_EQ(values(single.dijkstra(0, 0, previous)), (std::vector<float>{0}));
  EXPECT_EQ(values(previous), (std::vector<float>{0}));
  // The adjacency matrix has to be square, with one channel and at least one node; otherwise the
  // instance is refused, whatever the start and end.
  Ravo<float> not_square(3, 2, 1, 1, 1.f), two_channels(2, 2, 1, 2, 1.f), empty;
  EXPECT_THROW(not_square.dijkstra(0, 1, previous), RavoInstanceException);
  EXPECT_THROW(two_channels.dijkstra(0, 1, previous), RavoInstanceException);
  EXPECT_THROW(empty.dijkstra(0, 1, previous), RavoInstanceException);
}

TEST(GraphShortestPaths, MatchesFloydWarshallOnRandomGraphs) {
  std::mt19937 gen(5);
  for (unsigned trial = 0; trial < 20; ++trial) {
    const unsigned n = 2 + gen() % 12;
    Ravo<float> m(n, n, 1, 1);
    // About a third of the entries are no edge, written either as unreached or as infinity,
    // because both have to be treated as absent. The weights are whole numbers from 1 to 9, so
    // path sums are exact in float and can be compared for equality.
    for (float &v : m) v = gen() % 3 ? (float)(1 + gen() % 9) : (gen() % 2 ? unreached : INFINITY);
    std::vector<double> d(n * n);
    // The diagonal is set to 0 because the random matrix may hold a weight there, and staying at a
    // node costs nothing. Missing edges become 1e300, which can be added to itself in double
    // without reaching infinity.
    for (unsigned u = 0; u < n; ++u)
      for (unsigned v = 0; v < n; ++v) d[u * n + v] = u == v ? 0 : m(v, u) < unreached ? m(v, u) : 1e300;
    // The intermediate node k has to be the outer loop: each round relies on paths through all
    // smaller k being final.
    for (unsigned k = 0; k < n; ++k)
      for (unsigned u = 0; u < n; ++u)
        for (unsigned v = 0; v < n; ++v) d[u * n + v] = std::min(d[u * n + v], d[u * n + k] + d[k * n + v]);
    const unsigned start = gen() % n;
    Ravo<float> previous;
    const Ravo<float> got = Ravo<float>::dijkstra(m, n, start, n, previous);
    for (unsigned v = 0; v < n; ++v) {
      ASSERT_EQ(got[v], d[start * n + v] < 1e300 ? (float)d[start * n + v] : unreached) << trial << " " << v;
      // Several shortest paths may tie, so the predecessor is not compared with a fixed one. It
      // only has to explain the cost: its own distance plus the edge to v gives exactly the
      // distance of v.
      if (got[v] < unreached && v != start) {
        const unsigned p = (unsigned)previous[v];
        ASSERT_EQ(got[p] + m(v, p), got[v]);
      }
    }
  }
}

namespace {

// Reference labels by flood fill from each pixel in scan order.
std::vector<unsigned> flood_labels(const Ravo<float> &img, unsigned c, bool high, float tolerance) {
  const int W = img.width, H = img.height, D = img.depth;
  std::vector<unsigned> label(W * H * D, ~0U);
  unsigned next = 0;
  for (int start = 0; start < W * H * D; ++start) {
    // Starting at the first unlabelled pixel in scan order numbers the components by their
    // earliest pixel, the numbering the tested labels must share.
    if (label[start] != ~0U) continue;
    std::vector<int> stack{start};
    label[start] = next;
    while (!stack.empty()) {
      const int p = stack.back();
      stack.pop_back();
      const int x = p % W, y = (p / W) % H, z = p / (W * H);
      for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int k = std::abs(dx) + std::abs(dy) + std::abs(dz);
            // k counts the axes on which the neighbour differs. Low connectivity keeps k = 1,
            // which is 4 neighbours in a plane and 6 in a volume; high connectivity keeps all, up
            // to 8 and 26.
            if (!k || (!high && k > 1)) continue;
            const int nx = x + dx, ny = y + dy, nz = z + dz;
            if (nx < 0 || ny < 0 || nz < 0 || nx >= W || ny >= H || nz >= D) continue;
            const int q = nx + W * (ny + H * nz);
            // The tolerance is applied between neighbours, not against the start pixel, so a slow
            // ramp stays in one component. The negated form also rejects a NaN difference, which a
            // plain greater-than test would let through.
            if (label[q] != ~0U || !(tolerance >= std::fabs(img(x, y, z, c) - img(nx, ny, nz, c)))) continue;
            // The label is set when the pixel is pushed, not when it is popped, so no pixel enters
            // the stack twice.
            label[q] = next;
            stack.push_back(q);
          }
    }
    ++next;
  }
  return label;
}

} // namespace

TEST(Labels, MatchFloodFillIn2DAnd3D) {
  std::mt19937 gen(11);
  const struct {
    unsigned w, h, d, s;
  } shapes[] = {{1, 1, 1, 1}, {9, 1, 1, 1}, {17, 13, 1, 2}, {8, 7, 5, 1}, {1, 9, 4, 1}, {181, 157, 1, 1},
                {41, 37, 23, 1}};
  for (const auto &shape : shapes)
    for (bool high : {false, true})
      for (float tolerance : {0.f, 1.f}) {
        Ravo<float> img(shape.w, shape.h, shape.d, shape.s);
        // With values 0, 1 and 2, tolerance 0 joins equal neighbours only, while tolerance 1 also
        // joins 0 with 1 and 1 with 2 but never 0 directly with 2.
        for (float &v : img) v = (float)(gen() % 3);
        const Ravo<ravo::ulong32> got = img.get_label(high, tolerance);
        for (unsigned c = 0; c < img.spectrum; ++c) {
          // The reference is built per channel and starts at 0 each time, so the labels of a
          // second channel are expected to start again too.
          const std::vector<unsigned> want = flood_labels(img, c, high, tolerance);
          for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ((unsigned)got[c * want.size() + i], want[i])
                << shape.w << "x" << shape.h << "x" << shape.d << " high " << high << " tol " << tolerance;
        }
      }
}

TEST(Labels, ReferenceFixtures) {
  Ravo<float> constant(4, 3, 1, 2, 5.f);
  for (float v : constant.label()) EXPECT_EQ(v, 0.f);
  const Ravo<float> chain = values_of(4, 1, 1, 1, {0, 1, 2, 3});
  // Each step is 1, within the tolerance, so the ends join although they differ by 3. The steps of
  // 2 in the next fixture keep all its pixels apart.
  EXPECT_EQ(values(Ravo<float>(chain).label(false, 1)), (std::vector<float>{0, 0, 0, 0}));
  const Ravo<float> gaps = values_of(3, 1, 1, 1, {0, 2, 4});
  EXPECT_EQ(values(Ravo<float>(gaps).label(false, 1)), (std::vector<float>{0, 1, 2}));
  // Corner contact: one component with high connectivity, two with low.
  const Ravo<float> corner = values_of(2, 2, 1, 1, {1, 5, 5, 1});
  // Both diagonals touch at the centre, so the two fives join as well as the two ones.
  EXPECT_EQ(values(Ravo<float>(corner).label(true, 0)), (std::vector<float>{0, 1, 1, 0}));
  EXPECT_EQ(values(Ravo<float>(corner).label(false, 0)), (std::vector<float>{0, 1, 2, 3}));
  // In a volume, a vertex contact joins only with high connectivity.
  Ravo<float> vertex(2, 2, 2, 1, 5.f);
  vertex(0, 0, 0) = 1;
  vertex(1, 1, 1) = 1;
  EXPECT_EQ(Ravo<float>(vertex).label(true, 0)(1, 1, 1), 0.f);
  EXPECT_NE(Ravo<float>(vertex).label(false, 0)(1, 1, 1), 0.f);
  // NaN is its own component; a negative tolerance joins nothing.
  const Ravo<float> nan = values_of(3, 1, 1, 1, {1, NAN, 1});
  // The two ones also stay separate, because the NaN between them links to neither side.
  EXPECT_EQ(values(Ravo<float>(nan).label(false, 5)), (std::vector<float>{0, 1, 2}));
  EXPECT_EQ(values(Ravo<float>(constant).label(false, -1)), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                                                               0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  Ravo<float> empty;
  EXPECT_TRUE(empty.label().has_no_pixels());
  EXPECT_TRUE(empty.get_label().has_no_pixels());
}

// Channels run on the team: every channel gives what it gives alone.
TEST(ChannelParallelism, EachChannelAsIfAlone) {
  std::mt19937 gen(21);
  const unsigned W = 37, H = 29, S = 5;
  Ravo<float> seeds(W, H, 1, S, 0.f), metric(W, H, 1, S);
  for (float &v : metric) v = 0.5f + (float)(gen() % 100) / 10;
  for (unsigned c = 0; c < S; ++c)
    for (unsigned k = 0; k < 6; ++k) seeds(gen() % W, gen() % H, 0, c) = (float)(1 + k);
  // The path image must not be empty on entry, or no codes would be written to compare.
  Ravo<float> path(1, 1, 1, 1);
  const Ravo<float> dijkstra = seeds.get_distance_dijkstra(1, metric, true, path);
  const Ravo<float> eikonal = seeds.get_distance_eikonal(1, metric);
  const Ravo<float> flooded = seeds.get_watershed(metric, true);
  for (unsigned c = 0; c < S; ++c) {
    // Each single-channel view is paired with the metric channel of the same index, as in the
    // joint run, where both images have five channels.
    const Ravo<float> one = seeds.get_shared_channels(c, c), cost = metric.get_shared_channels(c, c);
    Ravo<float> one_path(1, 1, 1, 1);
    const Ravo<float> d = one.get_distance_dijkstra(1, cost, true, one_path), e = one.get_distance_eikonal(1, cost),
                      f = one.get_watershed(cost, true);
    const std::uint64_t n = (std::uint64_t)W * H;
    // Channel c starts at n * c in the joint result because channels are stored one after another.
    // Comparing bytes means that even a different tie or rounding fails.
    EXPECT_EQ(std::memcmp(d.buffer, dijkstra.buffer + n * c, n * sizeof(float)), 0) << c;
    EXPECT_EQ(std::memcmp(one_path.buffer, path.buffer + n * c, n * sizeof(float)), 0) << c;
    EXPECT_EQ(std::memcmp(e.buffer, eikonal.buffer + n * c, n * sizeof(float)), 0) << c;
    EXPECT_EQ(std::memcmp(f.buffer, flooded.buffer + n * c, n * sizeof(float)), 0) << c;
  }
}
