// JPEG reading and writing: channel layouts, quality, tools, errors that must not end the process.
#include "raster_test_util.h"

#include "ravo/core/messages.h"

#include <cmath>
#include <cstring>

using namespace raster_test;

namespace {

// The loop runs over the size of a, so b must have at least as many samples. An empty a gives 0.
float max_abs_diff(const Ravo<float> &a, const Ravo<float> &b) {
  float d = 0;
  for (unsigned i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}

// The slopes are gentle so that JPEG loses little, and the values stay within a byte for the sizes
// used here: the last sample of a 16x16 image with 5 channels is 40 + 40 + 45 + 30 = 155.
Ravo<float> smooth(unsigned w, unsigned h, unsigned s) {
  Ravo<float> img(w, h, 1, s);
  for (unsigned c = 0; c < s; ++c)
    for (unsigned y = 0; y < h; ++y)
      for (unsigned x = 0; x < w; ++x) img(x, y, 0, c) = (float)(40 + 10 * c + 3 * x + 2 * y);
  return img;
}

TEST(Jpeg, RoundTripsByChannelCount) {
  ravo::SilenceGuard quiet;
  struct Case {
    unsigned spectrum, read_spectrum;
  };
  // Each pair is channels written, then channels read back. Two channels come back as three, and
  // of five only the first four survive.
  for (const Case c : {Case{1, 1}, Case{2, 3}, Case{3, 3}, Case{4, 4}, Case{5, 4}}) {
    const Ravo<float> img = smooth(16, 16, c.spectrum);
    const std::string file = path("r" + std::to_string(c.spectrum) + ".jpg");
    img.save_jpeg(file.c_str(), 100);
    Ravo<float> back;
    back.load_jpeg(file.c_str());
    ASSERT_EQ(back.spectrum, c.read_spectrum) << c.spectrum;
    ASSERT_EQ(back.width, 16u);
    // The smaller count keeps both lookups in range: with 2 written, img has no third channel, and
    // with 5 written, back has no fifth. Index i walks the 16x16 plane row by row, so i = 37 is x
    // = 5, y = 2.
    for (unsigned k = 0; k < std::min(c.spectrum, c.read_spectrum); ++k)
      for (unsigned i = 0; i < 256; ++i) EXPECT_NEAR(back(i % 16, i / 16, 0, k), img(i % 16, i / 16, 0, k), 3.f);
    if (c.spectrum == 2) {  // the missing blue input is 0
      for (unsigned i = 0; i < 256; ++i) EXPECT_NEAR(back(i % 16, i / 16, 0, 2), 0.f, 3.f);
    }
  }
  // Grey at quality 100 is exact for a flat picture; values keep their low 8 bits.
  const Ravo<int> flat(8, 8, 1, 1, 300);
  // 300 is 256 + 44, so the byte stored for each pixel is 44.
  flat.save_jpeg(path("flat.jpg").c_str(), 100);
  Ravo<float> back;
  back.load_jpeg(path("flat.jpg").c_str());
  for (float v : values(back)) EXPECT_EQ(v, 44.f);
}

TEST(Jpeg, QualityIsCappedAndToolsAgree) {
  const Ravo<float> img = smooth(24, 16, 3);
  img.save_jpeg(path("q100.jpg").c_str(), 100);
  img.save_jpeg(path("q150.jpg").c_str(), 150);
  img.save_jpeg(path("q10.jpg").c_str(), 10);
  // Identical bytes show that 150 is handled exactly as 100, not merely that it is accepted.
  EXPECT_EQ(read_bytes(path("q100.jpg")), read_bytes(path("q150.jpg")));
  EXPECT_LT(read_bytes(path("q10.jpg")).size(), read_bytes(path("q100.jpg")).size());
  // The skip comes after the checks that need only the library, so those still run where
  // ImageMagick is absent.
  if (!have_tool("convert")) GTEST_SKIP();
  EXPECT_EQ(run("identify -format %Q " + path("q100.jpg")), "100");
  // ImageMagick decodes our file to the values we decode.
  run("convert " + path("q10.jpg") + " " + path("q10.ppm"));
  Ravo<float> ours, theirs;
  ours.load_jpeg(path("q10.jpg").c_str());
  theirs.load_pnm(path("q10.ppm").c_str());
  // Sizes must match first, because max_abs_diff indexes both images with the same i.
  ASSERT_EQ(theirs.size(), ours.size());
  EXPECT_LE(max_abs_diff(ours, theirs), 1.f);
  // And we decode ImageMagick's files (grey and colour) to its values.
  run("convert -size 20x10 gradient:red-blue -quality 80 " + path("im.jpg"));
  run("convert " + path("im.jpg") + " " + path("im.ppm"));
  ours.load_jpeg(path("im.jpg").c_str());
  theirs.load_pnm(path("im.ppm").c_str());
  ASSERT_EQ(ours.spectrum, 3u);
  EXPECT_LE(max_abs_diff(ours, theirs), 1.f);
  run("convert -size 20x10 gradient: -colorspace Gray " + path("img.jpg"));
  ours.load_jpeg(path("img.jpg").c_str());
  EXPECT_EQ(ours.spectrum, 1u);
}

TEST(Jpeg, ErrorsRaiseInsteadOfEndingTheProcess) {
  ravo::SilenceGuard quiet;
  Ravo<float> img(2, 2, 1, 1, 5.f);
  // img is captured by reference, so the checks after these calls can see whether a failed load
  // touched it. FAIL returns from the lambda only, and the test goes on. An exception of another
  // type is not caught here and fails the test.
  const auto expect_libjpeg_error = [&](const std::string &file) {
    try {
      img.load_jpeg(file.c_str());
      FAIL() << file;
    } catch (const RavoIOException &e) {
      EXPECT_NE(std::strstr(e.what(), "Error message returned by libjpeg"), nullptr) << e.what();
    }
  };
  Ravo<float>(2, 2, 1, 3, 1.f).save_png(path("p.png").c_str());
  expect_libjpeg_error(path("p.png"));
  write_text(path("empty.jpg"), "");
  expect_libjpeg_error(path("empty.jpg"));
  // Two loads have failed into img by now; it must still be the 2x2 image filled with 5.
  EXPECT_EQ(img.width, 2u);
  EXPECT_EQ(img[0], 5.f);
  // Writing to a stream that refuses data raises too.
  std::FILE *ro = std::fopen(path("p.png").c_str(), "rb");
  // The stream is open for reading only, so the encoder's writes fail. The stream stays the
  // caller's even when the save throws, hence the fclose that follows.
  EXPECT_THROW(Ravo<float>(64, 64, 1, 3, 9.f)._save_jpeg(ro, "ro", 90), RavoIOException);
  std::fclose(ro);
  EXPECT_THROW(img._load_jpeg(nullptr, nullptr), RavoArgumentException);
  EXPECT_THROW(img._save_jpeg(nullptr, nullptr, 90), RavoArgumentException);
  smooth(16, 16, 3).save_jpeg(path("good.jpg").c_str(), 75);
  // Every call loads into a new temporary, so one damaged file cannot influence the result of the
  // next.
  mutate_and_read(read_bytes(path("good.jpg")), path("m.jpg"), [](const char *name) { Ravo<float>().load_jpeg(name); });
}

TEST(Jpeg, StreamsAndEmptyImage) {
  Ravo<float> img;
  // The file starts with content so that the test can tell an emptied file from one the save never
  // touched.
  write_text(path("e.jpg"), "x");
  img.save_jpeg(path("e.jpg").c_str(), 90);
  EXPECT_TRUE(read_bytes(path("e.jpg")).empty());
  std::FILE *f = std::tmpfile();
  // These four bytes move the write position, so the JPEG starts at offset 4. The seek goes back
  // to that offset, not to 0, and is also what C requires between writing and reading on one
  // stream. Both functions must therefore work from the current position.
  std::fputs("head", f);
  smooth(8, 8, 1)._save_jpeg(f, nullptr, 100);
  std::fseek(f, 4, SEEK_SET);
  img._load_jpeg(f, nullptr);
  EXPECT_EQ(img.width, 8u);
  EXPECT_EQ(std::fputc('x', f), 'x');  // still open
  std::fclose(f);
}

} // namespace
