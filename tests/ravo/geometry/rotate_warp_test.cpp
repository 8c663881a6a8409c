// Rotation and warping.
#include "helpers.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

TEST(Rotate, QuarterTurnsAreExact) {
  const Ravo<float> img = ramp(3, 2); // rows (0 1 2) (3 4 5)
  const Ravo<float> r90 = img.get_rotate(90, 0, 0);
  EXPECT_EQ(dims(r90), (D{2, 3, 1, 1}));
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 2; ++x) EXPECT_EQ(r90(x, y), img(y, 1 - x));
  EXPECT_EQ(values(img.get_rotate(180, 0, 0)), (V{5, 4, 3, 2, 1, 0}));
  const Ravo<float> r270 = img.get_rotate(270, 0, 0);
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 2; ++x) EXPECT_EQ(r270(x, y), img(2 - y, x));
  EXPECT_EQ(values(img.get_rotate(-90, 0, 0)), values(r270));
  EXPECT_EQ(values(img.get_rotate(450, 1, 0)), values(r90));
  EXPECT_EQ(values(img.get_rotate(360, 0, 2)), values(img));
  // Quarter turns take no boundary test; other angles do.
  EXPECT_NO_THROW(img.get_rotate(90, 0, 7));
  ravo::SilenceGuard quiet;
  try {
    (void)img.get_rotate(45, 0, 7);
    FAIL();
  } catch (const RavoArgumentException &e) {
    EXPECT_NE(std::strstr(e.what(), "rotate(): Invalid specified border conditions 7 (should be { 0=dirichlet | 1=neumann | 2=periodic })."), nullptr);
  }
}

TEST(Rotate, CanvasKernels) {
  const Ravo<float> img = ramp(4, 3);
  // Neumann at 0 degrees interpolates and reproduces the source.
  for (int interpolation : {0, 1, 2}) EXPECT_EQ(values(img.get_rotate(0, interpolation, 1)), values(img));
  // Canvas of a 10x5 image at 30 degrees, and of a 10x10 one at 45 with zero corners.
  EXPECT_EQ(dims(Ravo<float>(10, 5, 1, 1, 1.f).get_rotate(30, 1, 0)), (D{11, 9, 1, 1}));
  const Ravo<float> r45 = Ravo<float>(10, 10, 1, 1, 1.f).get_rotate(45, 0, 0);
  EXPECT_EQ(dims(r45), (D{14, 14, 1, 1}));
  EXPECT_EQ(r45(0, 0), 0);
  EXPECT_EQ(r45(7, 7), 1);
  // At 90 degrees with Neumann: the mapping, not the exact turn.
  const Ravo<float> n90 = ramp(3, 3).get_rotate(90, 0, 1);
  EXPECT_EQ(dims(n90), (D{3, 3, 1, 1}));
}

TEST(Rotate, CentredForm) {
  const Ravo<float> img = ramp(5, 4);
  for (int interpolation : {0, 1, 2})
    for (int boundary : {0, 1, 2}) EXPECT_EQ(values(img.get_rotate(0, 0, 0, 1, interpolation, boundary)), values(img));
  // Zoom 2 about (2, 2): x reads 2 + (x - 2) / 2.
  const Ravo<float> z = img.get_rotate(0, 2, 2, 2, 1, 0);
  EXPECT_EQ(z(2, 2), img(2, 2));
  EXPECT_FLOAT_EQ(z(0, 2), 0.5f * (img(1, 2) + img(1, 2)));
  EXPECT_FLOAT_EQ(z(3, 2), 0.5f * (img(2, 2) + img(3, 2)));
  // With zoom 2 about (-1, 0), result x = 0 reads X = -0.5; about (-2.4, 0) it reads -1.2.
  const Ravo<float> r = row({4, 8, 6});
  EXPECT_EQ(r.get_rotate(0, -1, 0, 2, 0, 0)[0], 4); // nearest: trunc(-0.5) = 0
  EXPECT_EQ(r.get_rotate(0, -1, 0, 2, 1, 0)[0], 2); // linear, Dirichlet: half of index 0
  EXPECT_EQ(r.get_rotate(0, -1, 0, 2, 1, 1)[0], 4); // Neumann
  EXPECT_EQ(r.get_rotate(0, -1, 0, 2, 1, 2)[0], 6); // periodic: index w - 1 alone
  EXPECT_EQ(r.get_rotate(0, -2.4f, 0, 2, 0, 2)[0], 6);
  EXPECT_EQ(r.get_rotate(0, -2.4f, 0, 2, 0, 1)[0], 4);
  EXPECT_EQ(r.get_rotate(0, -2.4f, 0, 2, 0, 0)[0], 0);
  ravo::SilenceGuard quiet;
  EXPECT_THROW(img.get_rotate(10, 0, 0, 1, 3, 0), RavoArgumentException);
  EXPECT_THROW(Ravo<float>().get_rotate(10, 0, 0, 1, 3, 0), RavoArgumentException);
  EXPECT_TRUE(Ravo<float>().get_rotate(10, 0, 0, 1, 1, 5).has_no_pixels());
  EXPECT_THROW(img.get_rotate(10, 0, 0, 1, 1, 5), RavoArgumentException);
  Ravo<float> in_place = ramp(3, 3);
  in_place.rotate(90, 1, 1, 1, 0, 0);
  EXPECT_EQ(in_place(1, 1), 4);
}

TEST(Warp, IdentityFields) {
  const Ravo<float> img = ramp(4, 3, 2, 2);
  for (int dim : {1, 2, 3}) {
    const Ravo<float> zeros(4, 3, 2, dim, 0.f);
    for (unsigned mode : {1u, 3u})
      for (int interpolation : {0, 1, 2})
        for (int boundary : {0, 1, 2})
          EXPECT_EQ(values(img.get_warp(zeros, mode, interpolation, boundary)), values(img))
              << dim << mode << interpolation << boundary;
  }
  // Absolute field of own coordinates: the first slice in every slice.
  Ravo<float> coords(4, 3, 2, 2);
  for (std::uint32_t z = 0; z < 2; ++z)
    for (std::uint32_t y = 0; y < 3; ++y)
      for (std::uint32_t x = 0; x < 4; ++x) {
        coords(x, y, z, 0) = (float)x;
        coords(x, y, z, 1) = (float)y;
      }
  const Ravo<float> w = img.get_warp(coords, 0, 1, 0);
  for (std::uint32_t c = 0; c < 2; ++c)
    for (std::uint32_t z = 0; z < 2; ++z)
      for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(w(x, y, z, c), img(x, y, 0, c));
  // A one-channel absolute field reads row 0 of slice 0 for every row.
  const Ravo<float> rows2 = make(2, 2, 1, 1, {1, 2, 3, 4});
  const Ravo<float> field = make(2, 2, 1, 1, {0, 1, 0, 1});
  EXPECT_EQ(values(rows2.get_warp(field, 0, 1, 0)), (V{1, 2, 1, 2}));
  // Absolute mode: result of the field's size.
  EXPECT_EQ(dims(img.get_warp(Ravo<float>(5, 1, 1, 2, 0.f), 0, 1, 0)), (D{5, 1, 1, 2}));
}

TEST(Warp, BackwardSamplingRules) {
  const Ravo<float> r = row({4, 8, 6});
  const auto at0 = [&](float offset, int interpolation, int boundary) {
    Ravo<float> field(3, 1, 1, 1, 0.f);
    field[0] = offset; // relative: position 0 - offset
    return r.get_warp(field, 1, interpolation, boundary)[0];
  };
  EXPECT_EQ(at0(0.5f, 1, 0), 2);
  EXPECT_EQ(at0(0.5f, 1, 1), 4);
  EXPECT_EQ(at0(0.5f, 1, 2), 6);
  EXPECT_EQ(at0(1.f, 1, 0), 0);
  EXPECT_EQ(at0(0.9f, 0, 0), 4); // nearest: truncated offsets of 0.9 move nothing
  EXPECT_EQ(at0(-0.9f, 0, 0), 4);
  EXPECT_EQ(at0(-1.5f, 0, 0), 8);
  EXPECT_EQ(at0(5.f, 0, 1), 4);
  EXPECT_EQ(at0(1.f, 0, 2), 6);
  EXPECT_EQ(at0(1.f, 3, 0), 0); // code 3: nearest
  // Cubic is not bounded: samples 0, 1, 1, 1 at fraction 0.5 give 1.0625.
  const Ravo<float> steps = row({0, 1, 1, 1});
  Ravo<float> field(4, 1, 1, 1, 0.f);
  field[1] = -0.5f; // reads position 1.5
  EXPECT_FLOAT_EQ(steps.get_warp(field, 1, 2, 1)[1], 1.0625f);
  const Ravo<float> half = row({0, 0, 1, 1});
  EXPECT_FLOAT_EQ(half.get_warp(field, 1, 2, 1)[1], 0.5f);
  ravo::SilenceGuard quiet;
  EXPECT_THROW(r.get_warp(Ravo<float>(2, 1, 1, 1, 0.f), 1, 1, 0), RavoArgumentException);
  EXPECT_THROW(r.get_warp(Ravo<float>(3, 2, 1, 1, 0.f), 2, 1, 0), RavoArgumentException);
  EXPECT_EQ(values(Ravo<float>().get_warp(r, 1)), V{});
  EXPECT_EQ(values(r.get_warp(Ravo<float>(), 1)), values(r));
}

TEST(Warp, ForwardSpreading) {
  // val 10 to position 2.25: index 2 gets 7.5, index 3 gets 2.5; a later val 4 at 2.0 replaces index 2.
  const Ravo<float> src = row({10, 4, 0, 0, 0});
  Ravo<float> field(5, 1, 1, 1, -100.f);
  field[0] = 2.25f;
  field[1] = 2.f;
  const Ravo<float> fwd = src.get_warp(field, 2, 1, 0);
  EXPECT_EQ(values(fwd), (V{0, 0, 4, 2.5, 0}));
  // Nearest forward: truncated targets, the later value wins, unreached values 0.
  EXPECT_EQ(values(src.get_warp(field, 2, 0, 0)), (V{0, 0, 4, 0, 0}));
  // Relative zero field in 2-d and 3-d keeps finite values.
  const Ravo<float> img = ramp(3, 3, 2);
  EXPECT_EQ(values(img.get_warp(Ravo<float>(3, 3, 2, 3, 0.f), 3, 1, 0)), values(img));
  EXPECT_EQ(values(img.get_warp(Ravo<float>(3, 3, 2, 2, 0.5f), 3, 2, 0))[0], 0);
  EXPECT_EQ(values(img.get_warp(Ravo<float>(3, 3, 2, 2, 100.f), 3, 1, 0)), V(18, 0));
}

TEST(Geometry, ParallelLoopsMatchOneThread) {
  Ravo<float> img(64, 64, 1, 2), field(64, 64, 1, 2);
  for (std::uint64_t i = 0; i < img.size(); ++i) img[i] = (float)(i % 97);
  for (std::uint64_t i = 0; i < field.size(); ++i) field[i] = (float)((i * 31) % 7) * 0.37f - 1.f;
  const auto run = [&] {
    std::vector<V> out;
    for (unsigned mode : {1u, 3u}) out.push_back(values(img.get_warp(field, mode, 2, 1)));
    out.push_back(values(img.get_rotate(33, 2, 0)));
    out.push_back(values(img.get_resize(100, 90, 1, 2, 6, 0)));
    out.push_back(values(img.get_resize(40, 30, 1, 2, 2, 0)));
    return out;
  };
  const std::vector<V> many = run();
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  const std::vector<V> one = run();
  omp_set_num_threads(threads);
  ASSERT_EQ(many.size(), one.size());
  for (std::size_t k = 0; k < many.size(); ++k) EXPECT_EQ(many[k], one[k]) << k;
}

// Rotation about a centre against a plain loop over the result through the image's readers: the
// source position of every pixel by the rotation's formula, then the reader of the boundary.
TEST(Rotate, AboutACentreEqualsThePlainLoop) {
  Ravo<float> img(61, 47, 1, 2);
  for (std::uint64_t i = 0; i < img.size(); ++i) img[i] = (float)((i * 37) % 101) * 0.25f - 7.f;
  for (const float angle : {30.f, 33.f, -71.5f}) {
    for (const int interpolation : {1, 2}) {
      for (const int boundary : {0, 1}) {
        if (interpolation == 1 && boundary == 0) continue; // no reader with the same expansion
        const float cx = 27.5f, cy = 20.f, zoom = 1.3f;
        const Ravo<float> res = img.get_rotate(angle, cx, cy, zoom, interpolation, boundary);
        const float theta = (float)((double)angle * 3.141592653589793 / 180.0);
        const float ca = (float)std::cos((double)theta) / zoom, sa = (float)std::sin((double)theta) / zoom;
        for (std::uint32_t c = 0; c < 2; ++c)
          for (std::uint32_t y = 0; y < res.height; ++y)
            for (std::uint32_t x = 0; x < res.width; ++x) {
              const float u = (float)x - cx, v = (float)y - cy;
              const float X = (u * ca + cx) + v * sa, Y = (cy - u * sa) + v * ca;
              float expected = interpolation == 1 ? img.linear_atXY_unchecked(X, Y, 0, (int)c)
                               : boundary == 1    ? img.bicubic_atXY_unchecked(X, Y, 0, (int)c)
                                                  : img.bicubic_atXY(X, Y, 0, (int)c, 0.f);
              if (interpolation == 2) expected = std::min(3.4e38f, std::max(-3.4e38f, expected));
              ASSERT_EQ(res(x, y, 0, c), expected) << angle << " " << interpolation << " " << boundary << " at " << x
                                                   << "," << y;
            }
      }
    }
  }
}
