// YUV 4:2:0 sequences: frame layout, ranges, short files, odd sizes, writing.
#include "raster_test_util.h"

#include "ravo/core/messages.h"

using namespace raster_test;

namespace {

// Frames of 4x2: 8 Y bytes (frame*10 + i), then U and V of 2 bytes each.
std::vector<unsigned char> frames(unsigned n, unsigned extra = 0) {
  std::vector<unsigned char> b;
  for (unsigned f = 0; f < n; ++f) {
    // Each Y byte encodes its origin: byte i of frame f is f * 10 + i, so the last Y of frame 1 is
    // 17. The U and V bytes are the same in each frame, so only Y tells frames apart.
    for (unsigned i = 0; i < 8; ++i) b.push_back((unsigned char)(f * 10 + i));
    b.insert(b.end(), {90, 91, 200, 201});
  }
  // Extra bytes imitate a file cut inside a frame. With n = 2 and extra = 6 the file has 30 bytes,
  // that is 2.5 frames of 12.
  b.insert(b.end(), extra, 7);
  return b;
}

TEST(Yuv, ReadsFramesAndRanges) {
  ravo::SilenceGuard quiet;
  write_bytes(path("s.yuv"), frames(3));
  RavoList<float> list;
  // The numbers after the size are first frame, last frame and step. ~0U as last frame means
  // reading up to the end of the file.
  list.load_yuv(path("s.yuv").c_str(), 4, 2, 0, ~0U, 1, false);
  ASSERT_EQ(list.size(), 3u);
  const Ravo<float> &f1 = list[1];
  ASSERT_EQ(f1.spectrum, 3u);
  // Row 1, column 3 of frame 1: 10 + 1 * 4 + 3 = 17.
  EXPECT_EQ(f1(3, 1, 0, 0), 17.f);
  for (unsigned y = 0; y < 2; ++y)
    for (unsigned x = 0; x < 2; ++x) EXPECT_EQ(f1(x, y, 0, 1), 90.f);
  // One chroma sample covers a 2x2 block, so x = 2 already belongs to the second block and its U
  // byte 91.
  EXPECT_EQ(f1(2, 1, 0, 1), 91.f);
  EXPECT_EQ(f1(3, 0, 0, 2), 201.f);
  write_bytes(path("five.yuv"), frames(5));
  RavoList<float> even;
  even.load_yuv(path("five.yuv").c_str(), 4, 2, 0, ~0U, 2, false);
  // Step 2 over five frames keeps 0, 2 and 4, so the third image begins with 4 * 10 = 40.
  ASSERT_EQ(even.size(), 3u);
  EXPECT_EQ(even[2][0], 40.f);
  RavoList<float> tail;
  tail._load_yuv(nullptr, path("five.yuv").c_str(), 4, 2, 3, ~0U, 1, false);
  ASSERT_EQ(tail.size(), 2u);
  EXPECT_EQ(tail[0][0], 30.f);
  // 2.5 frames: two images (and the incomplete-data warning); a range past the end: what exists.
  write_bytes(path("short.yuv"), frames(2, 6));
  RavoList<float> two;
  two.load_yuv(path("short.yuv").c_str(), 4, 2, 0, ~0U, 1, false);
  EXPECT_EQ(two.size(), 2u);
  RavoList<float> ranged;
  ranged.load_yuv(path("s.yuv").c_str(), 4, 2, 0, 9, 1, false);
  EXPECT_EQ(ranged.size(), 3u);
}

TEST(Yuv, ArgumentErrors) {
  RavoList<float> list;
  EXPECT_THROW(list._load_yuv(nullptr, nullptr, 4, 2), RavoArgumentException);
  // The exception type separates a refused size, here an odd or a zero width, from a file that
  // cannot be opened.
  EXPECT_THROW(list.load_yuv(path("s.yuv").c_str(), 5, 2), RavoArgumentException);
  EXPECT_THROW(list.load_yuv(path("s.yuv").c_str(), 0, 2), RavoArgumentException);
  EXPECT_THROW(list.load_yuv(path("none.yuv").c_str(), 4, 2), RavoIOException);
  RavoList<float> out;
  out.insert(Ravo<float>(4, 2, 1, 3, 1.f));
  // The first image is valid and the second has an odd width that also differs from the first. No
  // byte of the valid one may reach the file, so sizes must be checked before writing starts.
  out.insert(Ravo<float>(3, 2, 1, 3, 1.f));
  EXPECT_THROW(out.save_yuv(path("odd.yuv").c_str()), RavoInstanceException);
  EXPECT_TRUE(read_bytes(path("odd.yuv")).empty());
  EXPECT_THROW(out._save_yuv(nullptr, nullptr), RavoArgumentException);
  RavoList<float>().save_yuv(path("e.yuv").c_str());
  EXPECT_TRUE(read_bytes(path("e.yuv")).empty());
}

// Inside a template a missing member makes the requires-expression false instead of breaking the
// build.
template <typename I> constexpr bool can_resize = requires(const I &img) { img.get_resize(1, 1, 1, 3, 3); };
template <typename I> constexpr bool can_convert = requires(I &img) { img.RGBtoYCbCr(); };

TEST(Yuv, WritesFrames) {
  // This body is not a template, so the else branch must still compile when it is discarded. The
  // functions it names are then not odr-used, though, and need no instantiation.
  if constexpr (!can_resize<Ravo<unsigned char>>) {
    GTEST_SKIP() << "needs the geometry subsystem's resize";
  } else {
    // Without conversion: Y from slice 0, U and V averaged over 2x2 blocks and over slices.
    Ravo<float> img(4, 2, 1, 3);
    // Channels are stored one after another, 8 values each, so offsets 8 and 16 begin the second
    // and third channel.
    for (unsigned i = 0; i < 8; ++i) img[i] = (float)i, img[8 + i] = 100, img[16 + i] = 256;
    img.save_yuv(path("w.yuv").c_str(), false);
    const auto b = read_bytes(path("w.yuv"));
    ASSERT_EQ(b.size(), 12u);
    EXPECT_EQ(b[7], 7);
    EXPECT_EQ(b[8], 100);
    EXPECT_EQ(b[10], 0);  // 256 keeps its low 8 bits
    RavoList<float> back;
    back.load_yuv(path("w.yuv").c_str(), 4, 2, 0, ~0U, 1, false);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0](2, 1, 0, 0), 6.f);
    if constexpr (can_convert<Ravo<unsigned char>>) {
      // Depth 3 gives three frames of 2x2, each with 4 Y bytes, one U and one V: 18 bytes. Byte 4
      // is therefore U and byte 5 is V.
      Ravo<float> red(2, 2, 3, 3, 0.f);
      for (unsigned z = 0; z < 3; ++z)
        for (unsigned i = 0; i < 4; ++i) red(i % 2, i / 2, z, 0) = 255;
      red.save_yuv(path("red.yuv").c_str(), true);
      const auto r = read_bytes(path("red.yuv"));
      ASSERT_EQ(r.size(), 18u);
      EXPECT_EQ(r[0], 82);
      EXPECT_EQ(r[4], 90);
      EXPECT_EQ(r[5], 240);
      EXPECT_THROW(Ravo<float>(2, 2, 1, 1).save_yuv(path("g.yuv").c_str(), true), RavoInstanceException);
      // Back through the RGB conversion: close to the saved slices.
      RavoList<float> frames_back;
      // The range and conversion arguments are left to their defaults, which must read the whole
      // file and convert to RGB for the checks below to hold.
      frames_back.load_yuv(path("red.yuv").c_str(), 2, 2);
      ASSERT_EQ(frames_back.size(), 3u);
      for (unsigned z = 0; z < 3; ++z) {
        // Rounding to 8-bit YCbCr loses a little, hence the tolerance of 3.
        EXPECT_NEAR(frames_back[z](1, 1, 0, 0), 255.f, 3.f);
        EXPECT_NEAR(frames_back[z](1, 1, 0, 1), 0.f, 3.f);
        EXPECT_NEAR(frames_back[z](1, 1, 0, 2), 0.f, 3.f);
      }
    }
  }
}

} // namespace
