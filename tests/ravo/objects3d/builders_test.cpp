// The object builders: isolines, isosurfaces, streamlines, spheres and elevation surfaces.
#include "objects.h"

#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace {
std::vector<float> vertex(const Ravo<float> &v, std::uint32_t k) { return {v(k, 0), v(k, 1), v(k, 2)}; }
Ravo<float> image_of(std::uint32_t w, std::uint32_t h, std::uint32_t d, const std::vector<float> &values) {
  Ravo<float> img(w, h, d, 1);
  for (std::size_t k = 0; k < values.size(); ++k) img[k] = values[k];
  return img;
}
// A ball of radius r at the centre of a cube of side n: distance to the centre.
Ravo<float> distance_volume(std::uint32_t n) {
  Ravo<float> img(n, n, n, 1);
  const float c = (n - 1) / 2.0f;
  for (std::uint32_t z = 0; z < n; ++z)
    for (std::uint32_t y = 0; y < n; ++y)
      for (std::uint32_t x = 0; x < n; ++x)
        img(x, y, z) = std::sqrt((x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c));
  return img;
}
// Every undirected edge of a closed, consistently oriented mesh appears once in each direction.
void expect_closed_oriented(const RavoList<unsigned int> &triangles) {
  std::map<std::pair<unsigned, unsigned>, int> edges;
  for (const auto &t : triangles)
    for (int k = 0; k < 3; ++k) ++edges[{t[k], t[(k + 1) % 3]}];
  for (const auto &[edge, count] : edges) {
    ASSERT_EQ(count, 1);
    ASSERT_EQ(edges.count({edge.second, edge.first}), 1U);
  }
}
} // namespace

TEST(Isolines, SmallCases) {
  RavoList<unsigned int> p;
  // Case 1: two vertices, edge 0 first.
  Ravo<float> v = image_of(2, 2, 1, {0, 1, 1, 1}).get_isoline3d(p, 0.5f);
  ASSERT_EQ(v.width, 2U);
  EXPECT_EQ(vertex(v, 0), (std::vector<float>{0.5f, 0, 0}));
  EXPECT_EQ(vertex(v, 1), (std::vector<float>{0, 0.5f, 0}));
  ASSERT_EQ(p.count, 1U);
  EXPECT_EQ(indices_of(p[0]), (std::vector<unsigned>{0, 1}));
  // Saddles: case 5 gives (e0,e1), (e2,e3); case 10 gives (e0,e3), (e1,e2).
  v = image_of(2, 2, 1, {0, 1, 1, 0}).get_isoline3d(p, 0.5f);
  ASSERT_EQ(v.width, 4U);
  ASSERT_EQ(p.count, 2U);
  EXPECT_EQ(indices_of(p[0]), (std::vector<unsigned>{0, 1}));
  EXPECT_EQ(indices_of(p[1]), (std::vector<unsigned>{2, 3}));
  v = image_of(2, 2, 1, {1, 0, 0, 1}).get_isoline3d(p, 0.5f);
  EXPECT_EQ(indices_of(p[0]), (std::vector<unsigned>{0, 3}));
  EXPECT_EQ(indices_of(p[1]), (std::vector<unsigned>{1, 2}));
  // Nothing to find: constant image, single row, sizes 1.
  EXPECT_TRUE(Ravo<float>(5, 5, 1, 1, 3.f).get_isoline3d(p, 3).has_no_pixels());
  EXPECT_EQ(p.count, 0U);
  EXPECT_TRUE(Ravo<float>(5, 1, 1, 1, 3.f).get_isoline3d(p, 1).has_no_pixels());
  EXPECT_TRUE(Ravo<float>::isoline3d(p, "x", 0, -1, -1, 1, 1, 1, 10).has_no_pixels());
  RavoList<unsigned int> kept;
  kept.insert(primitive_of({0}));
  EXPECT_TRUE(ends_with(error_of<RavoInstanceException>([&] { Ravo<float>(2, 2, 2, 2, 0.f).get_isoline3d(kept, 0); }),
                        "::get_isoline3d(): Instance is not a scalar image."));
  EXPECT_TRUE(ends_with(error_of<RavoInstanceException>([&] { Ravo<float>(2, 2, 2, 1, 0.f).get_isoline3d(kept, 0); }),
                        "::get_isoline3d(): Instance is not a 2d image."));
  EXPECT_EQ(kept.count, 1U);
}

TEST(Isolines, CircleOnEveryPathGivesOneObject) {
  // A disc of radius 40 in a 101x101 image: a closed line; each crossed grid edge one vertex.
  Ravo<float> img(101, 101, 1, 1);
  for (int y = 0; y < 101; ++y)
    for (int x = 0; x < 101; ++x) img(x, y) = std::sqrt((float)((x - 50) * (x - 50) + (y - 50) * (y - 50)));
  RavoList<unsigned int> p, q, r;
  const Ravo<float> v = img.get_isoline3d(p, 40.5f);
  EXPECT_EQ(v.width, p.count);  // closed curve: as many segments as vertices
  std::map<unsigned, int> degree;
  for (const auto &s : p) ++degree[s[0]], ++degree[s[1]];
  for (const auto &[k, d] : degree) EXPECT_EQ(d, 2);
  for (std::uint32_t k = 0; k < v.width; ++k) EXPECT_NEAR(std::hypot(v(k, 0) - 50, v(k, 1) - 50), 40.5, 0.1);
  // The sizes of the image itself give the same object; so does the formula over the same grid.
  EXPECT_EQ(values_of(img.get_isoline3d(q, 40.5f, 101, 101)), values_of(v));
  const Ravo<float> f = Ravo<float>::isoline3d(r, "sqrt((x-50)^2+(y-50)^2)", 40.5f, 0, 0, 100, 100, 101, 101);
  ASSERT_EQ(f.width, v.width);
  for (std::uint32_t k = 0; k < v.width; ++k) EXPECT_NEAR(f(k, 0), v(k, 0), 1e-3);
  // A formula with an assignment runs on the calling thread, in the walk's order: same object.
  RavoList<unsigned int> s;
  const Ravo<float> g = Ravo<float>::isoline3d(s, "t=sqrt((x-50)^2+(y-50)^2);t", 40.5f, 0, 0, 100, 100, 101, 101);
  EXPECT_EQ(values_of(g), values_of(f));
  // Percent sizes: -50 over (0,0)-(100,100) samples 51 x 51 points.
  RavoList<unsigned int> half;
  const Ravo<float> h = img.get_isoline3d(half, 40.5f, -50, -50);
  EXPECT_GT(h.width, 0U);
  for (std::uint32_t k = 0; k < h.width; ++k) EXPECT_TRUE(std::fmod(h(k, 0), 2.0f) == 0 || std::fmod(h(k, 1), 2.0f) == 0);
}

TEST(Isolines, BandsOnTheTeamJoinAsTheSerialWalk) {
  // 300 x 300 cells: a pure formula is walked in bands on the team, one with an assignment on the
  // calling thread; the vertices and segments are the same, in the same order.
  RavoList<unsigned int> team, serial;
  const Ravo<float> a = Ravo<float>::isoline3d(team, "cos(x/9)*sin(y/7)", 0.2f, 0, 0, 300, 300, 301, 301);
  const Ravo<float> b = Ravo<float>::isoline3d(serial, "t=cos(x/9)*sin(y/7);t", 0.2f, 0, 0, 300, 300, 301, 301);
  ASSERT_GT(team.count, 1000U);
  EXPECT_EQ(values_of(a), values_of(b));
  ASSERT_EQ(team.count, serial.count);
  for (std::uint32_t k = 0; k < team.count; ++k) ASSERT_EQ(indices_of(team[k]), indices_of(serial[k]));
}

TEST(Isosurfaces, SmallCasesAndOrientation) {
  RavoList<unsigned int> p;
  Ravo<float> v = image_of(2, 2, 2, {0, 1, 1, 1, 1, 1, 1, 1}).get_isosurface3d(p, 0.5f);
  ASSERT_EQ(v.width, 3U);
  EXPECT_EQ(vertex(v, 0), (std::vector<float>{0.5f, 0, 0}));
  EXPECT_EQ(vertex(v, 1), (std::vector<float>{0, 0.5f, 0}));
  EXPECT_EQ(vertex(v, 2), (std::vector<float>{0, 0, 0.5f}));
  ASSERT_EQ(p.count, 1U);
  EXPECT_EQ(indices_of(p[0]), (std::vector<unsigned>{0, 1, 2}));
  v = image_of(2, 2, 2, {1, 0, 0, 0, 0, 0, 0, 0}).get_isosurface3d(p, 0.5f);
  EXPECT_EQ(indices_of(p[0]), (std::vector<unsigned>{0, 2, 1}));
  EXPECT_TRUE(Ravo<float>(4, 4, 1, 1, 0.f).get_isosurface3d(p, 0).has_no_pixels());
  EXPECT_TRUE(Ravo<float>(4, 4, 4, 1, 2.f).get_isosurface3d(p, 2).has_no_pixels());
  EXPECT_TRUE(ends_with(error_of<RavoInstanceException>([&] { Ravo<float>(2, 2, 2, 2, 0.f).get_isosurface3d(p, 0); }),
                        "::get_isosurface3d(): Instance is not a scalar image."));
}

TEST(Isosurfaces, SphereIsClosedOrientedAndTheSameOnEveryPath) {
  const Ravo<float> ball = distance_volume(40);
  RavoList<unsigned int> p;
  const Ravo<float> v = ball.get_isosurface3d(p, 12.3f);
  ASSERT_GT(p.count, 1000U);
  expect_closed_oriented(p);
  // Euler characteristic of a sphere: V - E + F = 2, with E = 3F/2.
  EXPECT_EQ((long long)v.width - (long long)p.count * 3 / 2 + (long long)p.count, 2);
  // Normals point outward (toward larger distances).
  for (std::uint32_t t = 0; t < p.count; t += 97) {
    const unsigned a = p[t][0], b = p[t][1], c = p[t][2];
    float e1[3], e2[3], centre[3];
    for (int k = 0; k < 3; ++k) {
      e1[k] = v(b, k) - v(a, k);
      e2[k] = v(c, k) - v(a, k);
      centre[k] = (v(a, k) + v(b, k) + v(c, k)) / 3 - 19.5f;
    }
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    EXPECT_GT(n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2], 0);
  }
  // The voxel sizes give the same object; the formula sampled on the same grid too, serial
  // (with an assignment) or not.
  RavoList<unsigned int> q, r, s;
  EXPECT_EQ(values_of(ball.get_isosurface3d(q, 12.3f, 40, 40, 40)), values_of(v));
  const char *const sphere = "sqrt((x-19.5)^2+(y-19.5)^2+(z-19.5)^2)";
  const Ravo<float> f = Ravo<float>::isosurface3d(r, sphere, 12.3f, 0, 0, 0, 39, 39, 39, 40, 40, 40);
  const Ravo<float> g = Ravo<float>::isosurface3d(s, "u=sqrt((x-19.5)^2+(y-19.5)^2+(z-19.5)^2);u", 12.3f, 0, 0, 0,
                                                  39, 39, 39, 40, 40, 40);
  EXPECT_EQ(values_of(f), values_of(g));
  ASSERT_EQ(r.count, s.count);
  for (std::uint32_t t = 0; t < r.count; ++t) ASSERT_EQ(indices_of(r[t]), indices_of(s[t]));
  ASSERT_EQ(f.width, v.width);
  // Interpolated sizes sample a coarser grid of the same ball.
  RavoList<unsigned int> coarse;
  const Ravo<float> c = ball.get_isosurface3d(coarse, 12.3f, 20, 20, 20);
  EXPECT_GT(coarse.count, 100U);
  EXPECT_LT(coarse.count, p.count);
  expect_closed_oriented(coarse);
}

TEST(Streamlines, CountsBoxesAndSchemes) {
  Ravo<float> field(10, 10, 1, 2, 0.f);
  field.get_shared_channels(0, 0).fill(1.f);
  EXPECT_TRUE(ends_with(error_of<RavoArgumentException>([&] { field.get_streamline(0, 0, 0, 0, 0); }),
                        "Ravo<float>::streamline(): Invalid specified integration length 0 (should be >0)."));
  EXPECT_TRUE(field.get_streamline(0, 0, 0, 0, 1).has_no_pixels());
  EXPECT_EQ(field.get_streamline(0, 0, 0, 10, 4).width, 3U);  // 4 points; the 4th leaves the field at x = 12
  EXPECT_EQ(Ravo<float>::streamline("1", 0, 0, 0, 10, 4).width, 4U);
  EXPECT_EQ(Ravo<float>::streamline("1", 0, 0, 0, 1, 0.1f).width, 11U);
  const Ravo<float> line = Ravo<float>::streamline("1", 0, 0, 0, 1, 0.25f, 1, true);
  EXPECT_EQ(vertex(line, 1), (std::vector<float>{-0.25f, -0.25f, -0.25f}));
  EXPECT_EQ(field.get_streamline(9, 0, 0, 10, 1).width, 1U);  // on the border: first step leaves
  EXPECT_TRUE(field.get_streamline(0, 0, 1, 10, 1).has_no_pixels());
  for (unsigned scheme : {0U, 1U, 2U, 3U, 7U}) {
    const Ravo<float> s = field.get_streamline(0.2f, 3, 0, 5, 1, scheme);
    ASSERT_EQ(s.width, 6U);
    EXPECT_NEAR(s(5, 0), 5.2f, 1e-5);
    EXPECT_EQ(s(5, 1), 3.0f);
  }
  EXPECT_TRUE(ends_with(error_of<RavoInstanceException>([&] { Ravo<float>(4, 4, 1, 1, 0.f).get_streamline(0, 0, 0); }),
                        "::streamline(): Instance is not a 2d or 3d vector field."));
  // An orientation field whose vectors alternate in sign along x: the oriented mode follows it.
  Ravo<float> alternating(20, 3, 1, 2, 0.f);
  for (int x = 0; x < 20; ++x)
    for (int y = 0; y < 3; ++y) alternating(x, y, 0, 0) = x % 2 ? -1.f : 1.f;
  const Ravo<float> oriented = alternating.get_streamline(0.25f, 1, 0, 10, 0.5f, 1, false, true);
  EXPECT_NEAR(oriented(oriented.width - 1, 0), 10.25f, 1e-4);
}

TEST(Spheres, CountsOrderAndRadius) {
  RavoList<unsigned int> p;
  const Ravo<float> ico = Ravo<float>::sphere3d(p, 2, 0);
  EXPECT_EQ(ico.width, 12U);
  EXPECT_EQ(p.count, 20U);
  EXPECT_EQ(indices_of(p[0]), (std::vector<unsigned>{4, 8, 7}));
  const Ravo<float> one = Ravo<float>::sphere3d(p, 1, 1);
  EXPECT_EQ(one.width, 42U);
  EXPECT_EQ(indices_of(p[0]), (std::vector<unsigned>{4, 12, 13}));
  EXPECT_EQ(indices_of(p[1]), (std::vector<unsigned>{12, 8, 14}));
  EXPECT_EQ(indices_of(p[2]), (std::vector<unsigned>{13, 14, 7}));
  EXPECT_EQ(indices_of(p[3]), (std::vector<unsigned>{13, 12, 14}));
  const std::uint32_t vertices[] = {12, 42, 162, 642, 2562, 10242};
  for (unsigned s = 0; s < 6; ++s) {
    const Ravo<float> sphere = Ravo<float>::sphere3d(p, 10, s);
    EXPECT_EQ(sphere.width, vertices[s]);
    EXPECT_EQ(p.count, 20U << (2 * s));
    for (std::uint32_t k = 0; k < sphere.width; k += 7)
      EXPECT_NEAR(std::sqrt(sphere(k, 0) * sphere(k, 0) + sphere(k, 1) * sphere(k, 1) + sphere(k, 2) * sphere(k, 2)),
                  10, 1e-4);
    if (s >= 1) expect_closed_oriented(p);
  }
}

TEST(Elevation, MeshColoursAndErrors) {
  RavoList<unsigned int> p;
  RavoList<float> c;
  const Ravo<float> img = image_of(2, 2, 1, {0, 10, 5, 10});
  const Ravo<float> e = image_of(2, 2, 1, {1, 2, 3, 4});
  const Ravo<float> v = img.get_elevation3d(p, c, e);
  ASSERT_EQ(v.width, 4U);
  EXPECT_EQ(vertex(v, 1), (std::vector<float>{1, 0, 2}));
  EXPECT_EQ(vertex(v, 2), (std::vector<float>{0, 1, 3}));
  ASSERT_EQ(p.count, 1U);
  EXPECT_EQ(indices_of(p[0]), (std::vector<unsigned>{0, 2, 3, 1}));
  EXPECT_EQ(values_of(c[0]), (std::vector<float>{0, 0, 0}));
  RavoList<float> c2;
  image_of(3, 2, 1, {10, 5, 0, 0, 0, 0}).get_elevation3d(p, c2, Ravo<float>(3, 2, 1, 1, 0.f));
  EXPECT_EQ(values_of(c2[0]), (std::vector<float>{255, 255, 255}));
  EXPECT_EQ(values_of(c2[1]), (std::vector<float>{127, 127, 127}));
  Ravo<float> two(2, 2, 1, 2, 1.f);
  two[4] = 3;
  two.get_elevation3d(p, c2, Ravo<float>(2, 2, 1, 1, 0.f));
  EXPECT_EQ(c2[0][2], 0.0f);
  EXPECT_EQ(error_of<RavoArgumentException>([&] { Ravo<float>(1, 5, 1, 1, 0.f).get_elevation3d(p, c, Ravo<float>(1, 5, 1, 1, 0.f)); }),
            "Ravo<float>::elevation3d(): Invalid specified size (1,5).");
  EXPECT_TRUE(ends_with(error_of<RavoArgumentException>([&] { img.get_elevation3d(p, c, Ravo<float>(3, 2, 1, 1, 0.f)); }),
                        "have incompatible dimensions."));
  EXPECT_TRUE(Ravo<float>().get_elevation3d(p, c, Ravo<float>()).has_no_pixels());
}
