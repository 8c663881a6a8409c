// The pelk program converts between every pair of raster formats, and tools read what it writes.
#include "raster_test_util.h"

#include "ravo/core/messages.h"

#include <cmath>

using namespace raster_test;

namespace {

#ifdef PELK_BINARY
// rc starts at -1, so the command counts as failed unless run stores an exit status of 0. The
// program's output is dropped.
bool pelk(const std::string &args) {
  int rc = -1;
  run(std::string(PELK_BINARY) + " " + args, &rc);
  return rc == 0;
}

// The text after the last dot picks the loader, and any extension not listed, such as ppm, goes to
// the PNM loader.
Ravo<float> read_any(const std::string &file) {
  Ravo<float> img;
  const std::string ext = file.substr(file.rfind('.') + 1);
  if (ext == "png") img.load_png(file.c_str());
  else if (ext == "jpg") img.load_jpeg(file.c_str());
  else if (ext == "tif") img.load_tiff(file.c_str());
  else if (ext == "bmp") img.load_bmp(file.c_str());
  else if (ext == "pfm") img.load_pfm(file.c_str());
  else img.load_pnm(file.c_str());
  return img;
}

TEST(PelkFormats, EveryPairConverts) {
  ravo::SilenceGuard quiet;
  // Values run from 60 to 60 + 110 + 35 + 40 = 245, so none wraps in a byte, and the small steps
  // keep the JPEG error low.
  Ravo<unsigned char> picture(12, 8, 1, 3);
  for (unsigned c = 0; c < 3; ++c)
    for (unsigned y = 0; y < 8; ++y)
      for (unsigned x = 0; x < 12; ++x) picture(x, y, 0, c) = (unsigned char)(60 + 10 * x + 5 * y + 20 * c);
  const char *formats[] = {"png", "jpg", "tif", "bmp", "ppm", "pfm"};
  for (const char *in : formats) picture.save(path(std::string("src.") + in).c_str());
  for (const char *in : formats)
    for (const char *out : formats) {
      // Both formats are part of the name, as in a_png.bmp, so no pair reads a file left by
      // another.
      const std::string src = path(std::string("src.") + in), dst = path(std::string("a_") + in + "." + out);
      ASSERT_TRUE(pelk("-input " + src + " -output " + dst)) << in << " -> " << out;
      const Ravo<float> back = read_any(dst);
      ASSERT_EQ(back.width, 12u) << in << " -> " << out;
      ASSERT_EQ(back.height, 8u);
      ASSERT_EQ(back.spectrum, 3u);
      // JPEG on either side makes the result inexact, and jpg to jpg loses twice. Every other
      // pair, pfm included, must match to the last bit.
      const bool lossy = std::string(in) == "jpg" || std::string(out) == "jpg";
      float worst = 0;
      for (unsigned i = 0; i < back.size(); ++i) worst = std::max(worst, std::fabs(back[i] - (float)picture[i]));
      EXPECT_LE(worst, lossy ? 12.f : 0.f) << in << " -> " << out;
      if (have_tool("identify") && std::string(out) != "pfm") {
        EXPECT_EQ(run("identify -format %wx%h " + dst), "12x8") << out;
      }
    }
}

TEST(PelkFormats, BlurRoad) {
  // Blurring a constant picture leaves it constant, so the centre must stay near 100 whatever the
  // exact filter weights are.
  Ravo<unsigned char> picture(32, 24, 1, 3, 100);
  picture.save_png(path("in.png").c_str());
  ASSERT_TRUE(pelk("-input " + path("in.png") + " -blur 3 -output " + path("out.png")));
  Ravo<float> out;
  out.load_png(path("out.png").c_str());
  EXPECT_EQ(out.width, 32u);
  EXPECT_NEAR(out(16, 12, 0, 1), 100.f, 1.f);
}
#endif

} // namespace
