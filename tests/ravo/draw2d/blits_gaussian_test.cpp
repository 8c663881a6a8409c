// Blits of other pixel types and through masks, and gaussian spots.
#include "draw_helpers.h"

#include "ravo/core/ravo.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace draw_test;

TEST(Draw2dBlit, MixedTypesClippingAndOpacity) {
  Ravo<unsigned char> sprite(5, 5, 1, 1);
  // Each value equals its offset y * 5 + x, so a result tells which sprite pixel was read.
  for (unsigned i = 0; i < 25; ++i) sprite[i] = (unsigned char)i;
  Ravo<float> img(3, 3, 1, 1, -1.f);
  img.draw_image(-2, -2, 0, 0, sprite);
  // Shifted by -2, target (0, 0) shows sprite pixel (2, 2): 2 * 5 + 2 = 12.
  EXPECT_EQ(img(0, 0), 12);
  EXPECT_EQ(img(2, 2), 24);
  Ravo<float> same(5, 5, 1, 1, 0.f);
  same.draw_image(0, 0, 0, 0, sprite);
  EXPECT_EQ(same(4, 4), 24);
  Ravo<float> off(3, 3, 1, 1, -1.f);
  // The first blit starts just right of the three columns, the second in a channel the target
  // lacks; neither may draw.
  off.draw_image(3, 0, 0, 0, sprite).draw_image(0, 0, 0, 1, sprite);
  EXPECT_EQ(count_drawn(off, -1), 0u);
  const Ravo<unsigned char> s200(1, 1, 1, 1, (unsigned char)200);
  struct Case {
    float opacity, expected;
  } cases[] = {{0.5f, 150}, {1.5f, 200}, {-1, 300}, {0, 100}};
  // 0.5 mixes 200 * 0.5 + 100 * 0.5 = 150, and 1.5 copies like 1. A negative opacity adds to the
  // full old value: 200 * 1 + 100 = 300.
  for (const Case &c : cases) {
    Ravo<float> v(1, 1, 1, 1, 100.f);
    v.draw_image(0, 0, 0, 0, s200, c.opacity);
    EXPECT_EQ(v[0], c.expected) << c.opacity;
  }
}

TEST(Draw2dBlit, Masks) {
  const Ravo<float> sprite(2, 1, 1, 4, 200.f);
  // The mask has two channels for the sprite's four, so its channels are used in turn.
  Ravo<float> mask(2, 1, 1, 2, 0.f);
  mask(0, 0, 0, 0) = 1;  // channels 0 and 2 of column 0
  mask(1, 0, 0, 1) = 1;  // channels 1 and 3 of column 1
  Ravo<float> img(2, 1, 1, 4, 100.f);
  img.draw_image(0, 0, 0, 0, sprite, mask, 1, 1);
  EXPECT_EQ(img(0, 0, 0, 0), 200);
  EXPECT_EQ(img(0, 0, 0, 1), 100);
  EXPECT_EQ(img(0, 0, 0, 2), 200);
  EXPECT_EQ(img(1, 0, 0, 3), 200);
  EXPECT_EQ(img(1, 0, 0, 2), 100);
  // Glyph masks: 255 copies, 0 keeps, 51 weighs 0.2.
  const Ravo<unsigned char> glyph(3, 1, 1, 1, (unsigned char)0);
  Ravo<unsigned char> m(3, 1, 1, 1);
  m[0] = 255;
  m[1] = 0;
  // 51 / 255 = 0.2, which gives 200 * 0.2 + 100 * 0.8 = 120.
  m[2] = 51;
  Ravo<float> target(3, 1, 1, 1, 100.f);
  const Ravo<float> white(3, 1, 1, 1, 200.f);
  target.draw_image(0, 0, 0, 0, white, m, 1, 255);
  EXPECT_FLOAT_EQ(target[0], 200);
  EXPECT_FLOAT_EQ(target[1], 100);
  EXPECT_FLOAT_EQ(target[2], 120);
  (void)glyph;
  // Sizes must agree, even when the sprite lies outside; an empty target never checks.
  const Ravo<float> deep(3, 1, 2, 1, 1.f);
  EXPECT_THROW(target.draw_image(50, 50, 0, 0, white, deep, 1, 1), RavoArgumentException);
  Ravo<float> empty;
  EXPECT_NO_THROW(empty.draw_image(0, 0, 0, 0, white, deep, 1, 1));
  // Unsigned char targets with 0/1 masks, as the polygon masks use them.
  Ravo<unsigned char> bytes(2, 1, 1, 1, (unsigned char)7);
  Ravo<unsigned char> bmask(2, 1, 1, 1, (unsigned char)0);
  bmask[1] = 1;
  bytes.draw_image(0, 0, 0, 0, Ravo<unsigned char>(2, 1, 1, 1, (unsigned char)9), bmask, 1, 1);
  EXPECT_EQ(bytes[0], 7);
  EXPECT_EQ(bytes[1], 9);
  // A sprite or a mask viewing the target is read as it was.
  Ravo<float> self(4, 1, 1, 1);
  for (unsigned x = 0; x < 4; ++x) self[x] = (float)x;
  // The last argument makes the view share self's buffer. A plain left-to-right copy would drag
  // the 0 along and leave self[3] at 0 instead of 2.
  Ravo<float> view(self.buffer, 4, 1, 1, 1, true);
  self.draw_image(1, 0, 0, 0, view, Ravo<float>(4, 1, 1, 1, 1.f), 1, 1);
  EXPECT_EQ(self[3], 2);
  Ravo<float> uc_on_float(1, 1, 1, 1, 0.f);
  uc_on_float.draw_image(0, 0, 0, 0, Ravo<unsigned char>(1, 1, 1, 1, (unsigned char)255), Ravo<float>(1, 1, 1, 1, 1.f),
                         0.5f, 1);
  EXPECT_FLOAT_EQ(uc_on_float[0], 127.5f);
}

TEST(Draw2dGaussian, Values) {
  Ravo<float> img(5, 5, 2, 1, 9.f);
  const float one[1] = {1};
  img.draw_gaussian(2, 2, 1, one);
  EXPECT_FLOAT_EQ(img(2, 2), 1);
  // The spot follows exp(-r^2 / (2 * sigma^2)): r^2 = 1 gives exp(-0.5), r^2 = 2 gives exp(-1),
  // and the corner with r^2 = 8 gives exp(-4). The old value 9 leaves no trace in the slice.
  EXPECT_FLOAT_EQ(img(3, 2), 0.6065307f);
  EXPECT_FLOAT_EQ(img(2, 1), 0.6065307f);
  EXPECT_FLOAT_EQ(img(3, 3), 0.3678795f);
  EXPECT_NEAR(img(0, 0), 0.01831564f, 1e-8);
  EXPECT_EQ(img(0, 0, 1), 9);
  img.draw_gaussian(2, 2, 2, one);
  EXPECT_FLOAT_EQ(img(0, 2), 0.6065307f);
  Ravo<float> neg(5, 5, 1, 1, 0.f);
  // Sigma enters squared, so its sign does not matter.
  neg.draw_gaussian(2, 2, -2, one);
  EXPECT_FLOAT_EQ(neg(0, 2), 0.6065307f);
  Ravo<float> rgb(3, 3, 1, 3, 5.f);
  const float red[3] = {255, 0, 0};
  rgb.draw_gaussian(1, 1, 1, red);
  EXPECT_FLOAT_EQ(rgb(1, 1, 0, 0), 255);
  // A colour component of 0 still overwrites the background 5.
  EXPECT_EQ(rgb(0, 0, 0, 1), 0);
  Ravo<float> empty;
  // An empty target returns before the colour pointer is checked; the next line shows the check on
  // a real image.
  EXPECT_NO_THROW(empty.draw_gaussian(0, 0, 1, nullptr));
  EXPECT_THROW(rgb.draw_gaussian(0, 0, 1, nullptr), RavoArgumentException);
  // The rejected call must leave the earlier spot untouched.
  EXPECT_FLOAT_EQ(rgb(1, 1, 0, 0), 255);
}
