// Textured triangles (one brightness, Gouraud levels, light texture): texel lookup, perspective,
// depth test, brightness, opacity, the argument checks and a texture that is the target itself.
#include "ravo/draw2d/draw_helpers.h"

#include "ravo/core/ravo.h"
#include "tests/support/messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace draw_test;

namespace {

std::string message_of(const std::function<void()> &f) {
  return test_support::message_of<RavoArgumentException>(f, "");
}

// A texture whose texel (x, y) holds 10y + x in every channel.
template <typename tt> Ravo<tt> coordinate_texture(unsigned w, unsigned h, unsigned s = 1) {
  Ravo<tt> t(w, h, 1, s);
  for (unsigned c = 0; c < s; ++c)
    for (unsigned y = 0; y < h; ++y)
      for (unsigned x = 0; x < w; ++x)
        t(x, y, 0, c) = (tt)(10 * y + x);
  return t;
}

// The three textured forms drawn the same way, as the renderer's modes 2, 4 and 5 call them with
// neutral shading (brightness 1, level 256, a light texture of 1).
using Draw = std::function<void(Ravo<float> &img, Ravo<float> *zb, const Ravo<float> &tex, int x0, int y0, float z0,
                                int x1, int y1, float z1, int x2, int y2, float z2, int tx0, int ty0, int tx1, int ty1,
                                int tx2, int ty2, float opacity)>;
struct Form {
  const char *name;
  Draw draw;
};
const Ravo<float> unit_light(1, 1, 1, 4, 1.f);
const Form forms[] = {
    {"flat",
     [](Ravo<float> &img, Ravo<float> *zb, const Ravo<float> &tex, int x0, int y0, float z0, int x1, int y1, float z1,
        int x2, int y2, float z2, int tx0, int ty0, int tx1, int ty1, int tx2, int ty2, float o) {
       if (zb)
         img.draw_triangle(*zb, x0, y0, z0, x1, y1, z1, x2, y2, z2, tex, tx0, ty0, tx1, ty1, tx2, ty2, o, 1.f);
       else
         img.draw_triangle(x0, y0, z0, x1, y1, z1, x2, y2, z2, tex, tx0, ty0, tx1, ty1, tx2, ty2, o, 1.f);
     }},
    {"gouraud",
     [](Ravo<float> &img, Ravo<float> *zb, const Ravo<float> &tex, int x0, int y0, float z0, int x1, int y1, float z1,
        int x2, int y2, float z2, int tx0, int ty0, int tx1, int ty1, int tx2, int ty2, float o) {
       if (zb)
         img.draw_triangle(*zb, x0, y0, z0, x1, y1, z1, x2, y2, z2, tex, tx0, ty0, tx1, ty1, tx2, ty2, 1.f, 1.f, 1.f,
                           o);
       else
         img.draw_triangle(x0, y0, z0, x1, y1, z1, x2, y2, z2, tex, tx0, ty0, tx1, ty1, tx2, ty2, 1.f, 1.f, 1.f, o);
     }},
    {"phong",
     [](Ravo<float> &img, Ravo<float> *zb, const Ravo<float> &tex, int x0, int y0, float z0, int x1, int y1, float z1,
        int x2, int y2, float z2, int tx0, int ty0, int tx1, int ty1, int tx2, int ty2, float o) {
       if (zb)
         img.draw_triangle(*zb, x0, y0, z0, x1, y1, z1, x2, y2, z2, tex, tx0, ty0, tx1, ty1, tx2, ty2, unit_light, 0, 0,
                           0, 0, 0, 0, o);
       else
         img.draw_triangle(x0, y0, z0, x1, y1, z1, x2, y2, z2, tex, tx0, ty0, tx1, ty1, tx2, ty2, unit_light, 0, 0, 0,
                           0, 0, 0, o);
     }},
};

} // namespace

TEST(Render3dTextured, AffineLookupHitsTheCornerTexels) {
  // Equal depths map the texture affinely: texture coordinates equal to the pixel positions read
  // texel (x, y) at every covered pixel, corners included, in every form and with either depth
  // handling.  A texture with more channels than the target is accepted.
  const Ravo<float> tex = coordinate_texture<float>(8, 8, 3);
  for (const Form &f : forms)
    for (const bool with_zb : {false, true}) {
      Ravo<float> img(8, 8, 1, 2, -1.f), zb(8, 8, 1, 1, 0.f);
      f.draw(img, with_zb ? &zb : nullptr, tex, 0, 0, 2.f, 7, 0, 2.f, 0, 7, 2.f, 0, 0, 7, 0, 0, 7, 1.f);
      EXPECT_EQ(count_drawn(img, -1), 36u) << f.name;
      for (const auto &[x, y] : drawn(img, -1)) {
        ASSERT_EQ(img(x, y, 0, 0), 10 * y + x) << f.name << " " << x << "," << y;
        ASSERT_EQ(img(x, y, 0, 1), 10 * y + x) << f.name;
      }
      EXPECT_EQ(img(7, 0), 7) << f.name;
      EXPECT_EQ(img(0, 7), 70) << f.name;
    }
  // An unsigned char texture gives the same values.
  Ravo<float> img(8, 8, 1, 1, -1.f), ref(8, 8, 1, 1, -1.f);
  img.draw_triangle(0, 0, 2.f, 7, 0, 2.f, 0, 7, 2.f, coordinate_texture<unsigned char>(8, 8), 0, 0, 7, 0, 0, 7);
  ref.draw_triangle(0, 0, 2.f, 7, 0, 2.f, 0, 7, 2.f, tex, 0, 0, 7, 0, 0, 7);
  EXPECT_EQ(runs(img, -1), runs(ref, -1));
  for (unsigned i = 0; i < 64; ++i)
    EXPECT_EQ(img[i], ref[i]) << i;
}

TEST(Render3dTextured, PerspectiveAndClamping) {
  // One row from depth 1 to depth 3: half-way along the span the texture coordinate lies a quarter
  // of the way along (82 / 4 = 20.5 truncates to 20), not half (41).  The light coordinates of the
  // Phong form stay affine.
  const Ravo<float> tex = coordinate_texture<float>(100, 1);
  Ravo<float> light(100, 1, 1, 1);
  for (unsigned x = 0; x < 100; ++x)
    light(x, 0) = 0.01f * (float)x;
  for (const Form &f : forms) {
    Ravo<float> img(9, 1, 1, 1, -1.f);
    f.draw(img, nullptr, tex, 0, 0, 1.f, 8, 0, 3.f, 4, 0, 2.f, 0, 0, 82, 0, 0, 0, 1.f);
    EXPECT_EQ(img(0, 0), 0) << f.name;
    EXPECT_EQ(img(4, 0), 20) << f.name;
  }
  Ravo<float> img(9, 1, 1, 1, -1.f);
  const Ravo<float> grey(100, 1, 1, 1, 100.f);
  img.draw_triangle(0, 0, 1.f, 8, 0, 3.f, 4, 0, 2.f, grey, 0, 0, 0, 0, 0, 0, light, 0, 0, 80, 0, 0, 0);
  EXPECT_FLOAT_EQ(img(4, 0), 40.f);
  // Coordinates outside the texture repeat its border.
  struct Case {
    int tx0, tx1;
    float expect0, expect3;
  } cases[] = {{-50, -3, 0, 0}, {100, 250, 99, 99}, {-1, 2, 0, 2}, {95, 120, 95, 99}};
  for (const Case &c : cases) {
    Ravo<float> row(4, 1, 1, 1, -1.f);
    row.draw_triangle(0, 0, 1.f, 3, 0, 1.f, 1, 0, 1.f, tex, c.tx0, 0, c.tx1, 0, 0, 0);
    EXPECT_EQ(row(0, 0), c.expect0) << c.tx0;
    EXPECT_EQ(row(3, 0), c.expect3) << c.tx1;
  }
  // All three corners on one row: the span of the first two given corners; the third plays no part.
  Ravo<float> one_row(12, 3, 1, 1, -1.f);
  one_row.draw_triangle(0, 1, 1.f, 5, 1, 1.f, 10, 1, 1.f, tex, 0, 0, 5, 0, 99, 0);
  EXPECT_EQ(runs(one_row, -1), "1:0-5;");
}

TEST(Render3dTextured, DepthTestAndHiddenPixels) {
  const Ravo<float> tex = coordinate_texture<float>(16, 16);
  for (const Form &f : forms) {
    // The near triangle hides a far one drawn after it; a tie is drawn.
    Ravo<float> img(8, 8, 1, 1, -1.f), zb(8, 8, 1, 1, 0.f);
    f.draw(img, &zb, tex, 0, 0, 1.f, 7, 0, 1.f, 0, 7, 1.f, 0, 0, 0, 0, 0, 0, 1.f);
    f.draw(img, &zb, tex, 0, 0, 4.f, 7, 0, 4.f, 0, 7, 4.f, 5, 0, 5, 0, 5, 0, 1.f);
    EXPECT_EQ(img(1, 1), 0) << f.name;
    EXPECT_EQ(zb(1, 1), 1) << f.name;
    f.draw(img, &zb, tex, 0, 0, 1.f, 7, 0, 1.f, 0, 7, 1.f, 3, 0, 3, 0, 3, 0, 1.f);
    EXPECT_EQ(img(1, 1), 3) << f.name;
    // Pixels hidden in the middle of a span still advance the texture coordinates: the visible
    // ones read what they read with nothing hidden.
    Ravo<float> free_row(8, 1, 1, 1, -1.f), zfree(8, 1, 1, 1, 0.f), hidden_row(8, 1, 1, 1, -1.f),
        zhidden(8, 1, 1, 1, 0.f);
    for (unsigned x = 2; x < 5; ++x)
      zhidden(x, 0) = 100;
    f.draw(free_row, &zfree, tex, 0, 0, 1.f, 7, 0, 2.f, 3, 0, 1.f, 0, 0, 15, 0, 0, 0, 1.f);
    f.draw(hidden_row, &zhidden, tex, 0, 0, 1.f, 7, 0, 2.f, 3, 0, 1.f, 0, 0, 15, 0, 0, 0, 1.f);
    for (unsigned x = 0; x < 8; ++x) {
      if (x >= 2 && x < 5)
        EXPECT_EQ(hidden_row(x, 0), -1) << f.name << x;
      else
        EXPECT_EQ(hidden_row(x, 0), free_row(x, 0)) << f.name << x;
    }
    EXPECT_EQ(zhidden(2, 0), 100) << f.name;
    EXPECT_EQ(zhidden(6, 0), zfree(6, 0)) << f.name;
  }
}

TEST(Render3dTextured, FlatBrightnessAndOpacity) {
  const Ravo<unsigned char> tex(2, 2, 1, 1, 100);
  const Ravo<float> ftex(2, 2, 1, 1, 100.f);
  struct Case {
    float brightness, opacity, expect;
  } cases[] = {{1.5f, 1, 177.5f},
               {3, 1, 255},
               {-1, 1, 0},
               {0.5f, 1, 50},
               {1, 0, 40},
               {1, -0.5f, 90},
               {1, 2, 100},
               {0.5f, 0.25f, 0.75f * 40 + 0.125f * 100},
               {1.5f, 0.5f, 20 + 88.75f},
               {NAN, 1, 0}};
  for (const Case &c : cases) {
    Ravo<float> img(4, 4, 1, 1, 40.f), zb(4, 4, 1, 1, 0.f);
    img.draw_triangle(0, 0, 1.f, 3, 0, 1.f, 0, 3, 1.f, tex, 0, 0, 1, 0, 0, 1, c.opacity, c.brightness);
    EXPECT_FLOAT_EQ(img(1, 1), c.expect) << c.brightness << " " << c.opacity;
    Ravo<float> with_zb(4, 4, 1, 1, 40.f);
    with_zb.draw_triangle(zb, 0, 0, 1.f, 3, 0, 1.f, 0, 3, 1.f, tex, 0, 0, 1, 0, 0, 1, c.opacity, c.brightness);
    EXPECT_EQ(with_zb(1, 1), img(1, 1));
  }
  // Brightness 2 with a float texture reaches the float colour maximum.
  Ravo<float> img(4, 4, 1, 1, 0.f);
  img.draw_triangle(0, 0, 1.f, 3, 0, 1.f, 0, 3, 1.f, ftex, 0, 0, 0, 0, 0, 0, 1.f, 2.f);
  EXPECT_EQ(img(1, 1), 3.4e38f);
}

TEST(Render3dTextured, GouraudLevels) {
  // A one-row span of four pixels from brightness 0 to 2: levels 0, 171, 341, 512.
  const Ravo<unsigned char> white(1, 1, 1, 1, 255);
  Ravo<float> row(4, 1, 1, 1, -1.f);
  row.draw_triangle(0, 0, 1.f, 3, 0, 1.f, 1, 0, 1.f, white, 0, 0, 0, 0, 0, 0, 0.f, 2.f, 1.f, 1.f);
  EXPECT_EQ(row(0, 0), 0);
  EXPECT_EQ(row(1, 0), 170);
  EXPECT_EQ(row(2, 0), 255);
  EXPECT_EQ(row(3, 0), 255);
  // Texel 3 at level 128: integer quotient for unsigned char, exact for float; 100 at level 384;
  // 0.999 is level 255 (darkening); 2 and above reach the maximum; below 0 gives 0.
  struct Case {
    float texel, brightness, expect_uchar, expect_float;
  } cases[] = {{3, 0.5f, 1, 1.5f},
               {100, 1.5f, 177.5f, 0.5f * 100 + 0.5f * 3.4e38f},
               {255, 0.999f, 254, 254.00390625f},
               {100, 2.5f, 255, 3.4e38f},
               {100, -1, 0, 0}};
  for (const Case &c : cases) {
    const Ravo<unsigned char> ut(1, 1, 1, 1, (unsigned char)c.texel);
    const Ravo<float> ft(1, 1, 1, 1, c.texel);
    Ravo<float> u(4, 4, 1, 1, 9.f), f(4, 4, 1, 1, 9.f);
    u.draw_triangle(0, 0, 1.f, 3, 0, 1.f, 0, 3, 1.f, ut, 0, 0, 0, 0, 0, 0, c.brightness, c.brightness, c.brightness);
    f.draw_triangle(0, 0, 1.f, 3, 0, 1.f, 0, 3, 1.f, ft, 0, 0, 0, 0, 0, 0, c.brightness, c.brightness, c.brightness);
    EXPECT_FLOAT_EQ(u(1, 1), c.expect_uchar) << c.texel << " " << c.brightness;
    EXPECT_FLOAT_EQ(f(1, 1), c.expect_float) << c.texel << " " << c.brightness;
  }
}

TEST(Render3dTextured, PhongFactorsAndLightLookup) {
  const Ravo<unsigned char> tex(2, 2, 1, 1, 100);
  struct Case {
    float factor, expect;
  } cases[] = {{1.5f, 177.5f}, {2.5f, 332.5f}, {0, 0}, {2, 255}, {0.5f, 50}};
  for (const Case &c : cases) {
    const Ravo<float> light(3, 3, 1, 1, c.factor);
    Ravo<float> img(4, 4, 1, 1, 7.f);
    img.draw_triangle(0, 0, 1.f, 3, 0, 1.f, 0, 3, 1.f, tex, 0, 0, 1, 0, 0, 1, light, 0, 0, 2, 0, 0, 2);
    EXPECT_FLOAT_EQ(img(1, 1), c.expect) << c.factor;
  }
  // Light coordinates (-3, 2) read column 0 of row 2, and those beyond the texture its last column.
  Ravo<float> light(4, 3, 1, 1);
  for (unsigned y = 0; y < 3; ++y)
    for (unsigned x = 0; x < 4; ++x)
      light(x, y) = 0.1f * (float)x + 0.01f * (float)y;
  Ravo<float> row(8, 1, 1, 1, 0.f);
  row.draw_triangle(0, 0, 1.f, 7, 0, 1.f, 3, 0, 1.f, tex, 0, 0, 0, 0, 0, 0, light, -3, 2, 7, 2, 0, 0);
  EXPECT_FLOAT_EQ(row(0, 0), 100 * 0.02f);
  EXPECT_FLOAT_EQ(row(7, 0), 100 * 0.32f);
  // Opacity 0 keeps the image; -0.5 adds half of the shaded value.
  const Ravo<float> half(1, 1, 1, 1, 0.5f);
  Ravo<float> img(4, 4, 1, 1, 7.f);
  img.draw_triangle(0, 0, 1.f, 3, 0, 1.f, 0, 3, 1.f, tex, 0, 0, 0, 0, 0, 0, half, 0, 0, 0, 0, 0, 0, 0.f);
  EXPECT_EQ(img(1, 1), 7);
  img.draw_triangle(0, 0, 1.f, 3, 0, 1.f, 0, 3, 1.f, tex, 0, 0, 0, 0, 0, 0, half, 0, 0, 0, 0, 0, 0, -0.5f);
  EXPECT_EQ(img(1, 1), 32);
}

TEST(Render3dTextured, ChecksInOrder) {
  Ravo<float> img(8, 8, 1, 3, 0.f), zb(8, 8, 1, 1, 0.f), wide(9, 8, 1, 1, 0.f), deep_zb(8, 8, 2, 3, 0.f);
  const Ravo<float> good(4, 4, 1, 3, 1.f), thick(4, 4, 2, 3, 1.f), thin(4, 4, 1, 2, 1.f), empty;
  const Ravo<unsigned char> thin_u(4, 4, 1, 1, 1);
  const char *const zmsg = "draw_triangle(): Instance and specified Z-buffer (9,8,1,1,";
  const char *const tmsg = "draw_triangle(): Invalid specified texture (";
  const char *const lmsg = "draw_triangle(): Invalid specified light texture (";
  struct Case {
    const char *what;
    std::function<void()> call;
    const char *expect; // "" for no error
  } cases[] = {
      {"z0 = 0 with everything invalid",
       [&] { img.draw_triangle(wide, 0, 0, 0.f, 7, 0, 1, 0, 7, 1, empty, 0, 0, 0, 0, 0, 0); }, ""},
      {"negative z, gouraud",
       [&] { img.draw_triangle(0, 0, 1.f, 7, 0, -1, 0, 7, 1, thick, 0, 0, 0, 0, 0, 0, 1.f, 1.f, 1.f); }, ""},
      {"z = 0, phong",
       [&] { img.draw_triangle(wide, 0, 0, 1.f, 7, 0, 1, 0, 7, 0, thick, 0, 0, 0, 0, 0, 0, thick, 0, 0, 0, 0, 0, 0); },
       ""},
      {"empty target",
       [&] {
         Ravo<float> none;
         none.draw_triangle(wide, 0, 0, 1.f, 7, 0, 1, 0, 7, 1, empty, 0, 0, 0, 0, 0, 0);
       },
       ""},
      {"z-buffer before texture",
       [&] { img.draw_triangle(wide, 0, 0, 1.f, 7, 0, 1, 0, 7, 1, thick, 0, 0, 0, 0, 0, 0); }, zmsg},
      {"z-buffer before texture, gouraud",
       [&] { img.draw_triangle(wide, 0, 0, 1.f, 7, 0, 1, 0, 7, 1, empty, 0, 0, 0, 0, 0, 0, 1.f, 1.f, 1.f); }, zmsg},
      {"z-buffer before textures, phong",
       [&] { img.draw_triangle(wide, 0, 0, 1.f, 7, 0, 1, 0, 7, 1, thick, 0, 0, 0, 0, 0, 0, thick, 0, 0, 0, 0, 0, 0); },
       zmsg},
      {"two slices", [&] { img.draw_triangle(0, 0, 1.f, 7, 0, 1, 0, 7, 1, thick, 0, 0, 0, 0, 0, 0); },
       "Invalid specified texture (4,4,2,3,"},
      {"fewer channels",
       [&] { img.draw_triangle(zb, 0, 0, 1.f, 7, 0, 1, 0, 7, 1, thin, 0, 0, 0, 0, 0, 0, 1.f, 1.f, 1.f); }, tmsg},
      {"fewer channels, unsigned char",
       [&] { img.draw_triangle(0, 0, 1.f, 7, 0, 1, 0, 7, 1, thin_u, 0, 0, 0, 0, 0, 0); }, tmsg},
      {"empty texture", [&] { img.draw_triangle(0, 0, 1.f, 7, 0, 1, 0, 7, 1, empty, 0, 0, 0, 0, 0, 0, 1.f, 1.f, 1.f); },
       "Invalid specified texture (0,0,0,0,"},
      {"texture before light texture",
       [&] { img.draw_triangle(0, 0, 1.f, 7, 0, 1, 0, 7, 1, thin, 0, 0, 0, 0, 0, 0, thick, 0, 0, 0, 0, 0, 0); }, tmsg},
      {"light texture of two slices",
       [&] { img.draw_triangle(zb, 0, 0, 1.f, 7, 0, 1, 0, 7, 1, good, 0, 0, 0, 0, 0, 0, thick, 0, 0, 0, 0, 0, 0); },
       "Invalid specified light texture (4,4,2,3,"},
      {"light texture with fewer channels",
       [&] { img.draw_triangle(0, 0, 1.f, 7, 0, 1, 0, 7, 1, good, 0, 0, 0, 0, 0, 0, thin, 0, 0, 0, 0, 0, 0); }, lmsg},
      {"z-buffer of other depth and spectrum",
       [&] { img.draw_triangle(deep_zb, 0, 0, 1.f, 7, 0, 1, 0, 7, 1, good, 0, 0, 0, 0, 0, 0); }, ""},
  };
  for (const Case &c : cases) {
    const std::string m = message_of(c.call);
    if (!*c.expect)
      EXPECT_EQ(m, "") << c.what;
    else
      EXPECT_NE(m.find(c.expect), std::string::npos) << c.what << ": " << m;
  }
  EXPECT_EQ(count_drawn(img), 36u) << "only the accepted z-buffer case draws";
}

TEST(Render3dTextured, TargetAsItsOwnTexture) {
  // Drawing a triangle of an image into that image reads the image as it was before the call.
  for (const Form &f : forms) {
    Ravo<float> self(8, 8, 1, 1);
    for (unsigned i = 0; i < 64; ++i)
      self[i] = (float)((i * 7) % 11);
    Ravo<float> copy(self, false), expected(self, false);
    f.draw(expected, nullptr, copy, 0, 0, 1.f, 7, 0, 2.f, 0, 7, 3.f, 7, 7, 0, 7, 7, 0, 1.f);
    f.draw(self, nullptr, self, 0, 0, 1.f, 7, 0, 2.f, 0, 7, 3.f, 7, 7, 0, 7, 7, 0, 1.f);
    for (unsigned i = 0; i < 64; ++i)
      ASSERT_EQ(self[i], expected[i]) << f.name << " " << i;
  }
  // A light texture that is the target itself, likewise.
  const Ravo<float> tex(1, 1, 1, 1, 100.f);
  Ravo<float> self(8, 8, 1, 1);
  for (unsigned i = 0; i < 64; ++i)
    self[i] = (float)(i % 3) * 0.5f;
  Ravo<float> copy(self, false), expected(self, false);
  expected.draw_triangle(0, 0, 1.f, 7, 0, 1.f, 0, 7, 1.f, tex, 0, 0, 0, 0, 0, 0, copy, 0, 0, 7, 0, 0, 7);
  self.draw_triangle(0, 0, 1.f, 7, 0, 1.f, 0, 7, 1.f, tex, 0, 0, 0, 0, 0, 0, self, 0, 0, 7, 0, 0, 7);
  for (unsigned i = 0; i < 64; ++i)
    EXPECT_EQ(self[i], expected[i]) << i;
}

TEST(Render3dTextured, ExtremeDepthsAndPositions) {
  // Depths near 0 or huge and corners far outside the image: every pixel drawn still reads a
  // texel of the texture (coordinates that are not numbers read the border), nothing overflows.
  const Ravo<float> tex = coordinate_texture<float>(4, 4);
  struct Case {
    int x0, y0;
    float z0, z1;
  } cases[] = {{0, 0, 1e-30f, 1}, {0, 0, 1e30f, 1e-30f}, {-2000000000, -2000000000, 1, 1}, {2000000000, 5, 1e-20f, 3}};
  for (const Form &f : forms)
    for (const Case &c : cases)
      for (const bool with_zb : {false, true}) {
        Ravo<float> img(16, 16, 1, 1, -1.f), zb(16, 16, 1, 1, 0.f);
        f.draw(img, with_zb ? &zb : nullptr, tex, c.x0, c.y0, c.z0, 15, 0, c.z1, 0, 15, 1.f, 0, 0, 3, 0, 0, 3, 1.f);
        for (const auto &[x, y] : drawn(img, -1)) {
          const float v = img(x, y);
          ASSERT_TRUE(v >= 0 && v <= 33 && (int)v % 10 <= 3) << f.name << " " << v;
        }
      }
}
