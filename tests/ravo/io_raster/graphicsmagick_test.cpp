// Cross-checks with GraphicsMagick: it reads our files to our values, and we read its files.
#include "raster_test_util.h"

#include "ravo/core/messages.h"

#include <cmath>

using namespace raster_test;

namespace {

// The picture has 7 * 5 * 3 = 105 samples. The cast keeps the low byte, so sample 37 is 262 - 256
// = 6. As 7 is odd, no two samples share a value, and a swapped channel or row shows up. A row is
// 21 bytes of RGB, which BMP has to pad to a multiple of four.
Ravo<unsigned char> picture() {
  Ravo<unsigned char> img(7, 5, 1, 3);
  for (unsigned i = 0; i < img.size(); ++i) img[i] = (unsigned char)(i * 7 + 3);
  return img;
}

// Keeps dimensions and sample order, so index i means the same sample here and in the float images
// the loaders fill.
Ravo<float> as_float(const Ravo<unsigned char> &img) {
  Ravo<float> f(img.width, img.height, img.depth, img.spectrum);
  for (unsigned i = 0; i < img.size(); ++i) f[i] = img[i];
  return f;
}

TEST(GraphicsMagick, ReadsOurFilesAndWeReadItsFiles) {
  if (!have_tool("gm")) GTEST_SKIP();
  ravo::SilenceGuard quiet;
  const Ravo<unsigned char> img = picture();
  const Ravo<float> expected = as_float(img);
  img.save_png(path("o.png").c_str());
  img.save_tiff(path("o.tif").c_str(), 1);
  img.save_bmp(path("o.bmp").c_str());
  img.save_pnm(path("o.ppm").c_str());
  for (const char *name : {"o.png", "o.tif", "o.bmp", "o.ppm"}) {
    // Forcing 8 bits keeps the samples in 0..255; 16-bit output would hold scaled values and fail
    // the exact comparison.
    run("gm convert " + path(name) + " -depth 8 ppm:" + path("gm.ppm"));
    Ravo<float> back;
    back.load_pnm(path("gm.ppm").c_str());
    EXPECT_EQ(values(back), values(expected)) << name;
  }
  // Its encoders, our decoders.
  img.save_pnm(path("src.ppm").c_str());
  struct Case {
    const char *out;
    const char *opts;
  };
  for (const Case c : {Case{"g.png", ""}, Case{"g.tif", "-compress LZW"}, Case{"g.bmp", ""}, Case{"g16.png", "-depth 16"}}) {
    run(std::string("gm convert ") + path("src.ppm") + " " + c.opts + " " + path(c.out));
    Ravo<float> back;
    const std::string out = path(c.out);
    if (out.find(".png") != std::string::npos) back.load_png(out.c_str());
    else if (out.find(".tif") != std::string::npos) back.load_tiff(out.c_str());
    else back.load_bmp(out.c_str());
    ASSERT_EQ(back.size(), expected.size()) << c.out;
    // Widening 8 bits to 16 multiplies by 257, so 255 becomes 65535 and a sample of 10 is expected
    // as 2570.
    const float scale = std::string(c.opts) == "-depth 16" ? 257.f : 1.f;
    for (unsigned i = 0; i < back.size(); ++i) ASSERT_EQ(back[i], expected[i] * scale) << c.out << " " << i;
  }
  run("gm convert " + path("src.ppm") + " -quality 95 " + path("g.jpg"));
  Ravo<float> jpg;
  jpg.load_jpeg(path("g.jpg").c_str());
  ASSERT_EQ(jpg.spectrum, 3u);
  float worst = 0;
  for (unsigned i = 0; i < jpg.size(); ++i) worst = std::max(worst, std::fabs(jpg[i] - expected[i]));
  EXPECT_LT(worst, 40.f);  // lossy, but the same picture
}

} // namespace
