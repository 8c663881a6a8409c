#include "feature_images.h"
#include "ravo/core/ravo.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A 5x5 image of distinct values with its centre masked.
Ravo<float> grid() {
  Ravo<float> img(5, 5, 1, 1);
  for (unsigned i = 0; i < 25; ++i) img[i] = (float)(i * i % 17);
  return img;
}
Ravo<float> centre_mask(unsigned spectrum = 1) {
  Ravo<float> mask(5, 5, 1, spectrum, 0.f);
  mask(2, 2) = 1;
  return mask;
}

} // namespace

TEST(InpaintNeighbours, AveragesAndMediansOfOnePixel) {
  const Ravo<float> img = grid();
  const float left = img(1, 2), right = img(3, 2), up = img(2, 1), down = img(2, 3);
  const float diagonal = img(1, 1) + img(3, 1) + img(1, 3) + img(3, 3);
  EXPECT_FLOAT_EQ(Ravo<float>(img).inpaint(centre_mask(), 0)(2, 2), (left + right + up + down) / 4);
  EXPECT_FLOAT_EQ(Ravo<float>(img).inpaint(centre_mask(), 1)(2, 2), (2 * (left + right + up + down) + diagonal) / 12);
  // Median of the four direct values: the third smallest.
  std::vector<float> direct = {left, right, up, down};
  std::sort(direct.begin(), direct.end());
  EXPECT_EQ(Ravo<float>(img).inpaint(centre_mask(), 2)(2, 2), direct[2]);
  // Method 7 acts as method 3; a mask with three channels counts by its first one.
  EXPECT_EQ(Ravo<float>(img).inpaint(centre_mask(3), 7)(2, 2), Ravo<float>(img).inpaint(centre_mask(), 3)(2, 2));
  // Only the masked pixel changes.
  Ravo<float> filled(img);
  filled.inpaint(centre_mask(), 1);
  for (unsigned i = 0; i < 25; ++i)
    if (i != 12) {
      EXPECT_EQ(filled[i], img[i]);
    }
}

TEST(InpaintNeighbours, PassesAndConnectivity) {
  // Known only at the diagonal: methods 1 and 3 fill in one pass, 0 and 2 after a direct
  // neighbour has been filled.
  const Ravo<float> img = values_of(3, 3, 1, 1, {8, 0, 0, 0, 0, 0, 0, 0, 0});
  const Ravo<float> mask = values_of(3, 3, 1, 1, {0, 1, 1, 1, 1, 1, 1, 1, 1});
  for (unsigned method : {0u, 1u, 2u, 3u}) {
    Ravo<float> out(img);
    out.inpaint(mask, method);
    for (float v : out) EXPECT_EQ(v, 8.f) << method;
  }
  // Median of two known direct neighbours: the larger.
  const Ravo<float> pair = values_of(3, 1, 1, 1, {2, 0, 6});
  EXPECT_EQ(Ravo<float>(pair).inpaint(values_of(3, 1, 1, 1, {0, 1, 0}), 2)(1), 6.f);
  // One row, method 1: the clamped positions make left and right weigh alike; method 3 takes the
  // larger of the two.
  EXPECT_EQ(Ravo<float>(pair).inpaint(values_of(3, 1, 1, 1, {0, 1, 0}), 1)(1), 4.f);
  EXPECT_EQ(Ravo<float>(pair).inpaint(values_of(3, 1, 1, 1, {0, 1, 0}), 3)(1), 6.f);
  // Left border, pixel above known: it counts at its direct and clamped diagonal positions.
  const Ravo<float> border = values_of(2, 2, 1, 1, {9, 1, 0, 3});
  const Ravo<float> border_mask = values_of(2, 2, 1, 1, {0, 1, 1, 1});
  EXPECT_EQ(Ravo<float>(border).inpaint(border_mask, 1)(0, 1), 9.f);
}

TEST(InpaintNeighbours, MasksWithoutWorkNaNAndErrors) {
  const Ravo<float> img = grid();
  EXPECT_EQ(values(Ravo<float>(img).inpaint(Ravo<float>(5, 5, 1, 1, 0.f))), values(img));
  EXPECT_EQ(values(Ravo<float>(img).inpaint(Ravo<float>(5, 5, 1, 1, 1.f))), values(img));
  Ravo<float> nan_mask = centre_mask();
  nan_mask(2, 2) = NAN;
  EXPECT_NE(Ravo<float>(img).inpaint(nan_mask, 0)(2, 2), img(2, 2));
  // A masked neighbour holding NaN spoils the average (it enters multiplied by 0).
  Ravo<float> spoiled(img);
  spoiled(2, 3) = NAN;  // visited after the centre, so still NaN when the centre is filled
  Ravo<float> two = centre_mask();
  two(2, 3) = 1;
  spoiled.inpaint(two, 1);
  EXPECT_TRUE(std::isnan(spoiled(2, 2)));
  EXPECT_THROW(Ravo<float>(img).inpaint(Ravo<float>(5, 4, 1, 1, 0.f)), RavoArgumentException);
  Ravo<float> empty;
  EXPECT_TRUE(empty.inpaint(Ravo<float>()).has_no_pixels());
  // A volume uses the 3D neighbourhood: the face neighbours weigh 4.
  Ravo<float> cube(3, 3, 3, 1, 1.f);
  cube(1, 1, 0) = 13;
  Ravo<float> cube_mask(3, 3, 3, 1, 0.f);
  cube_mask(1, 1, 1) = 1;
  EXPECT_FLOAT_EQ(cube.inpaint(cube_mask, 1)(1, 1, 1), (4 * 5 + 4 * 13 + 12 * 2 + 8 * 1) / 56.f);
}

TEST(InpaintNeighbours, LargeHoleIsFilledFromItsBorder) {
  Ravo<float> img(60, 40, 1, 2, 5.f);
  Ravo<float> mask(60, 40, 1, 1, 0.f);
  for (unsigned y = 5; y < 35; ++y)
    for (unsigned x = 10; x < 50; ++x) mask(x, y) = 1, img(x, y, 0, 0) = -100, img(x, y, 0, 1) = 77;
  img.inpaint(mask, 0);
  for (float v : img) ASSERT_EQ(v, 5.f);
}

namespace {

// A textured image: stripes that a patch can continue.
Ravo<float> stripes(unsigned w, unsigned h, unsigned s = 1) {
  Ravo<float> img(w, h, 1, s);
  for (unsigned c = 0; c < s; ++c)
    for (unsigned y = 0; y < h; ++y)
      for (unsigned x = 0; x < w; ++x) img(x, y, 0, c) = (float)((x / 3 + c) % 2) * 10;
  return img;
}

Ravo<float> square_hole(unsigned w, unsigned h, unsigned x0, unsigned y0, unsigned side, unsigned s = 1) {
  Ravo<float> mask(w, h, 1, s, 0.f);
  for (unsigned y = y0; y < y0 + side; ++y)
    for (unsigned x = x0; x < x0 + side; ++x) mask(x, y) = 1;
  return mask;
}

} // namespace

TEST(InpaintPatch, ArgumentChecksInOrder) {
  const Ravo<float> img = stripes(20, 20);
  const Ravo<float> mask = square_hole(20, 20, 8, 8, 3);
  Ravo<float> volume(20, 20, 2, 1, 0.f);
  EXPECT_THROW(volume.inpaint_patch(Ravo<float>(20, 20, 2, 1, 0.f)), RavoInstanceException);
  Ravo<float> a(img);
  try {
    a.inpaint_patch(Ravo<float>(19, 20, 1, 3, 0.f));
    FAIL();
  } catch (const RavoArgumentException &e) {
    EXPECT_NE(std::string(e.what()).find("Sizes of instance image and specified mask (19,20,1,3) do not match."),
              std::string::npos);
  }
  EXPECT_THROW(a.inpaint_patch(mask, 0), RavoArgumentException);
  EXPECT_THROW(a.inpaint_patch(mask, 5, 0), RavoArgumentException);
  EXPECT_THROW(a.inpaint_patch(mask, 5, 10, -1), RavoArgumentException);
  EXPECT_THROW(a.inpaint_patch(mask, 5, 10, 0.5f, 0), RavoArgumentException);
  EXPECT_THROW(a.inpaint_patch(mask, 5, 10, 0.5f, 1, 0, 0, -0.1f), RavoArgumentException);
  EXPECT_EQ(values(a), values(img));
}

TEST(InpaintPatch, FillsHolesFromMatchingPatches) {
  // A one-pixel hole in a constant image: filled with the constant.
  Ravo<float> constant(15, 15, 1, 2, 4.f);
  constant(7, 7, 0, 0) = -1;
  constant(7, 7, 0, 1) = -1;
  constant.inpaint_patch(square_hole(15, 15, 7, 7, 1), 3, 8);
  for (float v : constant) EXPECT_EQ(v, 4.f);
  // A hole in stripes is filled with stripe values, known pixels untouched; a mask of other
  // channels counts by its first one.
  const Ravo<float> img = stripes(40, 30, 3);
  Ravo<float> holed(img);
  const Ravo<float> mask = square_hole(40, 30, 15, 10, 6, 2);
  for (unsigned y = 10; y < 16; ++y)
    for (unsigned x = 15; x < 21; ++x)
      for (unsigned c = 0; c < 3; ++c) holed(x, y, 0, c) = 99;
  holed.inpaint_patch(mask, 5, 16);
  for (unsigned c = 0; c < 3; ++c)
    for (unsigned y = 0; y < 30; ++y)
      for (unsigned x = 0; x < 40; ++x) {
        if (mask(x, y) == 0) {
          ASSERT_EQ(holed(x, y, 0, c), img(x, y, 0, c));
        } else {
          ASSERT_TRUE(holed(x, y, 0, c) == 0 || holed(x, y, 0, c) == 10) << x << "," << y;
        }
      }
}

TEST(InpaintPatch, NothingToFillOrNoSource) {
  const Ravo<float> img = stripes(12, 10);
  Ravo<float> same(img);
  EXPECT_EQ(values(same.inpaint_patch(Ravo<float>(12, 10, 1, 1, 0.f))), values(img));
  EXPECT_EQ(values(same.inpaint_patch(Ravo<float>(12, 10, 1, 1, 1.f), 3)), values(img));  // no border point
  // Patches larger than the image: no source anywhere; the call ends, the hole stays.
  Ravo<float> big(img);
  big.inpaint_patch(square_hole(12, 10, 4, 4, 2), 15, 10);
  EXPECT_EQ(values(big), values(img));
  // Extreme search arguments stay within the image and end.
  Ravo<float> extreme(img);
  extreme.inpaint_patch(square_hole(12, 10, 4, 4, 2), 3, 0xFFFFFFFFu, 1e30f, INT32_MIN);
  Ravo<float> stepped(img);
  stepped.inpaint_patch(square_hole(12, 10, 4, 4, 2), 3, 9, 0.5f, -2);
  for (float v : stepped) EXPECT_TRUE(v == 0 || v == 10);
  // An image narrower than the widened box.
  Ravo<float> thin(2, 9, 1, 1, 3.f);
  thin.inpaint_patch(square_hole(2, 9, 0, 4, 1), 1, 3);
  EXPECT_EQ(thin(0, 4), 3.f);
}

TEST(InpaintPatch, NaNPrioritiesEndTheFilling) {
  Ravo<float> img(16, 16, 1, 1, NAN);
  img.inpaint_patch(square_hole(16, 16, 6, 6, 3), 3, 6);
  SUCCEED();
}

TEST(InpaintPatch, BlendingKeepsConstantsAndKnownPixels) {
  // Blending a constant filled image gives the same constant.
  for (bool outer : {false, true}) {
    Ravo<float> constant(30, 30, 1, 1, 2.f);
    constant.inpaint_patch(square_hole(30, 30, 12, 12, 5), 5, 12, 0.5f, 1, 6, 0, 0.05f, 4, outer);
    for (float v : constant) ASSERT_FLOAT_EQ(v, 2.f);
  }
  // Without outer blending, known pixels never change.
  const Ravo<float> img = stripes(40, 30);
  const Ravo<float> mask = square_hole(40, 30, 15, 10, 6);
  Ravo<float> inner(img);
  inner.inpaint_patch(mask, 5, 16, 0.5f, 1, 5, 0.5f, 0.05f, 3, false);
  for (unsigned y = 0; y < 30; ++y)
    for (unsigned x = 0; x < 40; ++x)
      if (mask(x, y) == 0) {
        ASSERT_EQ(inner(x, y), img(x, y));
      }
  // The largest scale count overflows the level count.
  Ravo<float> overflow(img);
  EXPECT_THROW(overflow.inpaint_patch(mask, 5, 16, 0.5f, 1, 5, 0, 0.05f, 0xFFFFFFFFu), RavoArgumentException);
  // Windows of the patch crop: corners in any order, outside value beyond the image.
  const Ravo<float> crop = img.get_patch_crop(1, 1, -1, -1, 7.f);
  EXPECT_EQ(crop.width, 3u);
  EXPECT_EQ(crop(0, 0), 7.f);
  EXPECT_EQ(crop(2, 2), img(1, 1));
}
