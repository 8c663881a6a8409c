// Colour-space conversions.
#include "helpers.h"

namespace {
// Checks the colour conversions on single pixels with known answers: primaries, greys, black and
// white, then values outside the usual range, and finally images with the wrong number of
// channels. pixel() makes a one-pixel, three-channel image, so the expected lists read in channel
// order.
Ravo<float> pixel(float a, float b, float c) { return values({a, b, c}, 3); }
} // namespace

TEST(Colour, HSV) {
  expect_values(pixel(255, 0, 0).get_RGBtoHSV(), {0, 1, 1});
  expect_values(pixel(0, 0, 255).get_RGBtoHSV(), {240, 1, 1});
  expect_values(pixel(128, 128, 128).get_RGBtoHSV(), {0, 0, 0.50196f}, 1e-5f);
  // The result must be that of 255, 0, 0. Without limiting the channels first, the value would be
  // 300/255, about 1.18.
  expect_values(pixel(300, -5, 0).get_RGBtoHSV(), {0, 1, 1});
  const Ravo<float> near360 = pixel(255, 0, 1).get_RGBtoHSV();
  // A trace of blue puts the raw hue at -60/255, about -0.24 degrees, which must wrap to 359.76
  // and stay below 360.
  EXPECT_NEAR(near360[0], 359.76f, 0.01f);
  EXPECT_LT(near360[0], 360.f);
  expect_values(pixel(360, 1, 1).get_HSVtoRGB(), {255, 0, 0});
  // A full turn below zero is still red, so negative hues have to wrap as well.
  expect_values(pixel(-360, 1, 1).get_HSVtoRGB(), {255, 0, 0});
  expect_values(pixel(0, 0, 0.5f).get_HSVtoRGB(), {127.5f, 127.5f, 127.5f});
  expect_values(pixel(120, 1, 1).get_HSVtoRGB(), {0, 255, 0});
  expect_values(pixel(std::nanf(""), 1, 1).get_HSVtoRGB(), {0, 0, 0});
  // Round trip through the hue circle.
  const Ravo<float> rgb = pixel(30, 200, 90);
  expect_values(rgb.get_RGBtoHSV().get_HSVtoRGB(), {30, 200, 90}, 1e-3f);
}

TEST(Colour, HSLAndHSI) {
  expect_values(pixel(255, 255, 255).get_RGBtoHSL(), {0, 0, 1});
  expect_values(pixel(255, 0, 0).get_RGBtoHSL(), {0, 1, 0.5f});
  Ravo<float> hsl = pixel(0, 1, 0.5f);
  hsl.HSLtoRGB();
  expect_values(hsl, {255, 0, 0}, 1e-3f);
  Ravo<float> round = pixel(30, 200, 90).get_RGBtoHSL();
  round.HSLtoRGB();
  expect_values(round, {30, 200, 90}, 1e-3f);

  const Ravo<float> grey = pixel(100, 100, 100).get_RGBtoHSI();
  EXPECT_EQ(grey[0], 0);
  EXPECT_NEAR(grey[1], 0, 1e-6f);
  expect_values(pixel(0, 0, 0).get_RGBtoHSI(), {0, 0, 0});
  expect_values(pixel(30, 200, 90).get_RGBtoHSI().get_HSItoRGB(), {30, 200, 90}, 1e-3f);
}

TEST(Colour, LabAndSRGB) {
  expect_values(pixel(255, 255, 255).get_rgb2lab(), {100, 0, 0}, 2e-3f);
  expect_values(pixel(0, 0, 0).get_rgb2lab(), {0, 0, 0}, 1e-6f);
  expect_values(pixel(100, 0, 0).get_lab2rgb(), {255, 255, 255}, 0.05f);
  // Negative lightness ends at exact black, with no tolerance allowed.
  expect_values(pixel(-50, 0, 0).get_lab2rgb(), {0, 0, 0});
  expect_values(pixel(30, 200, 90).get_rgb2lab().get_lab2rgb(), {30, 200, 90}, 0.05f);

  const Ravo<float> s = values({0, 255, 300, -1}).get_rgb2srgb();
  EXPECT_EQ(s[0], 0);
  EXPECT_NEAR(s[1], 255, 1e-3f);
  // 300 is limited to 255 before the curve is applied, hence exact equality.
  EXPECT_EQ(s[1], s[2]);
  EXPECT_EQ(s[3], 0);
  expect_values(values({-1, 300}).get_srgb2rgb(), {0, 255});
  expect_values(values({10, 128, 250}).get_rgb2srgb().get_srgb2rgb(), {10, 128, 250}, 0.05f);
}

TEST(Colour, YCbCrAndErrors) {
  Ravo<unsigned char> white(1, 1, 1, 3, (unsigned char)255), black(1, 1, 1, 3, (unsigned char)0);
  white.RGBtoYCbCr();
  black.RGBtoYCbCr();
  // Byte images use the limited range: luma runs from 16 for black to 235 for white, and 128 is
  // neutral chroma.
  EXPECT_EQ(white[0], 235);
  EXPECT_EQ(white[1], 128);
  EXPECT_EQ(white[2], 128);
  EXPECT_EQ(black[0], 16);
  EXPECT_EQ(black[1], 128);
  white.YCbCrtoRGB();
  black.YCbCrtoRGB();
  EXPECT_EQ(white[0], 255);
  EXPECT_EQ(white[2], 255);
  EXPECT_EQ(black[0], 0);

  ravo::SilenceGuard silence;
  // Four channels fail each three-channel check. The texts name the stage that reports: rgb2lab()
  // stops in RGBtoXYZ() and lab2rgb() in LabtoXYZ().
  Ravo<float> four(1, 1, 1, 4, 1.f);
  EXPECT_NE(message_of<RavoInstanceException>([&] { four.RGBtoHSV(); }).find("RGBtoHSV(): Instance is not a RGB image."),
            std::string::npos);
  EXPECT_NE(message_of<RavoInstanceException>([&] { four.HSLtoRGB(); }).find("HSLtoRGB(): Instance is not a HSL image."),
            std::string::npos);
  EXPECT_NE(message_of<RavoInstanceException>([&] { four.rgb2lab(); }).find("RGBtoXYZ(): Instance is not a RGB image."),
            std::string::npos);
  EXPECT_NE(message_of<RavoInstanceException>([&] { four.lab2rgb(); }).find("LabtoXYZ(): Instance is not a Lab image."),
            std::string::npos);
  // The rejected calls must not have touched the values.
  EXPECT_EQ(four[0], 1);
  Ravo<unsigned char> two(1, 1, 1, 2, (unsigned char)1);
  EXPECT_NE(message_of<RavoInstanceException>([&] { two.YCbCrtoRGB(); })
                .find("Ravo<unsigned char>::YCbCrtoRGB(): Instance is not a YCbCr image."),
            std::string::npos);
  // The sRGB curve works on each value alone, so a single channel is accepted.
  const Ravo<float> one_channel = values({255});
  EXPECT_NEAR(one_channel.get_rgb2srgb()[0], 255, 1e-3f);
}
