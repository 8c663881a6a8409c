// TIFF reading and writing: sample types, directories, strips and tiles, tools, bad files.
#include "raster_test_util.h"

#include "ravo/core/convert.h"
#include "ravo/core/messages.h"

#include <tiffio.h>

#include <cmath>
#include <cstring>

using namespace raster_test;

namespace {

// Values past the type's range wrap around, as the library's own conversion does.
template <typename T> Ravo<T> ramp(unsigned w, unsigned h, unsigned d, unsigned s, double scale = 1) {
  Ravo<T> img(w, h, d, s);
  for (unsigned i = 0; i < img.size(); ++i) img[i] = ravo::cast_value<T>(i * scale);
  return img;
}

template <typename T> void expect_round_trip(const Ravo<T> &img, const char *name) {
  img.save_tiff(path(name).c_str());
  Ravo<float> back;
  back.load_tiff(path(name).c_str());
  ASSERT_EQ(back.width, img.width) << name;
  ASSERT_EQ(back.depth, img.depth) << name;
  ASSERT_EQ(back.spectrum, img.spectrum) << name;
  for (unsigned i = 0; i < img.size(); ++i) ASSERT_EQ(back[i], (float)img[i]) << name << " at " << i;
}

TEST(Tiff, RoundTripsOfEverySampleType) {
  expect_round_trip(ramp<unsigned char>(5, 3, 1, 3), "uc.tif");
  expect_round_trip(ramp<char>(4, 3, 1, 1, -1), "c.tif");
  expect_round_trip(ramp<short>(4, 3, 2, 1, -300), "s.tif");
  expect_round_trip(ramp<unsigned short>(4, 3, 1, 4, 1000), "us.tif");
  expect_round_trip(ramp<int>(4, 3, 1, 2, -100000), "i.tif");
  expect_round_trip(ramp<unsigned int>(4, 3, 1, 1, 1e8), "ui.tif");
  expect_round_trip(ramp<ravo::long32>(3, 3, 1, 1, -7), "l.tif");
  expect_round_trip(ramp<ravo::ulong32>(3, 3, 1, 1, 7), "ul.tif");
  expect_round_trip(ramp<float>(6, 2, 3, 1, 0.1), "f.tif");
  expect_round_trip(ramp<double>(6, 2, 1, 5, 0.1), "d.tif");
  if (have_tool("tiffinfo")) {
    const std::string info = run("tiffinfo " + path("f.tif"));
    std::size_t n = 0;
    for (std::size_t p = 0; (p = info.find("TIFF Directory", p)) != std::string::npos; ++p) ++n;
    EXPECT_EQ(n, 3u);
    EXPECT_NE(info.find("Sample Format: IEEE floating point"), std::string::npos);
    EXPECT_NE(info.find("Software: Ravo"), std::string::npos);
    EXPECT_NE(run("tiffinfo " + path("c.tif")).find("signed integer"), std::string::npos);
    EXPECT_NE(run("tiffinfo " + path("us.tif")).find("Photometric Interpretation: RGB"), std::string::npos);
    EXPECT_NE(run("tiffinfo " + path("d.tif")).find("min-is-black"), std::string::npos);
  }
}

TEST(Tiff, CompressionCodesAndTools) {
  const Ravo<unsigned char> img = ramp<unsigned char>(40, 30, 1, 3, 0.2);
  for (unsigned code : {0u, 1u, 2u, 9u}) {
    const std::string file = path("z" + std::to_string(code) + ".tif");
    img.save_tiff(file.c_str(), code);
    Ravo<float> back;
    back.load_tiff(file.c_str());
    ASSERT_EQ(back.size(), img.size());
    for (unsigned i = 0; i < img.size(); ++i) ASSERT_NEAR(back[i], img[i], code == 2 ? 12.f : 0.f) << code;
    if (have_tool("tiffinfo")) {
      const char *expected = code == 1 ? "LZW" : code == 2 ? "JPEG" : "None";
      EXPECT_NE(run("tiffinfo " + file).find(std::string("Compression Scheme: ") + expected), std::string::npos) << code;
    }
  }
  // JPEG compression of 16-bit samples is refused by the codec: an error, not a crash.
  {
    ravo::SilenceGuard quiet;
    TIFFErrorHandler old = TIFFSetErrorHandler(nullptr);
    EXPECT_THROW(ramp<unsigned short>(16, 16, 1, 1, 100).save_tiff(path("j16.tif").c_str(), 2), RavoIOException);
    TIFFSetErrorHandler(old);
  }
  if (!have_tool("convert")) GTEST_SKIP();
  // ImageMagick reads our file to the same values, and we read its tiled and planar files.
  run("convert " + path("z1.tif") + " " + path("z1.ppm"));
  Ravo<float> theirs, ours;
  theirs.load_pnm(path("z1.ppm").c_str());
  ours.load_tiff(path("z1.tif").c_str());
  EXPECT_EQ(values(theirs), values(ours));
  for (const char *opts : {"-define tiff:tile-geometry=16x8", "-interlace plane", "-define tiff:tile-geometry=16x16 -interlace plane"}) {
    run(std::string("convert ") + path("z1.ppm") + " " + opts + " " + path("t.tif"));
    ours.load_tiff(path("t.tif").c_str());
    EXPECT_EQ(values(theirs), values(ours)) << opts;
  }
  run("convert " + path("z1.ppm") + " -depth 16 " + path("t16.tif"));
  ours.load_tiff(path("t16.tif").c_str());
  for (unsigned i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], theirs[i] * 257) << i;
}

TEST(Tiff, LayoutsOfLibtiffsOwnTools) {
  if (!have_tool("tiffcp")) GTEST_SKIP();
  // 100x100 with 64x48 tiles: edge tiles of 36 and 4 pixels; planar and interleaved; several codecs.
  const auto check = [](const auto &img, std::initializer_list<const char *> options) {
    img.save_tiff(path("src.tif").c_str());
    for (const char *opts : options) {
      int rc = -1;
      run(std::string("tiffcp ") + opts + " " + path("src.tif") + " " + path("cp.tif"), &rc);
      ASSERT_EQ(rc, 0) << opts;
      Ravo<float> back;
      back.load_tiff(path("cp.tif").c_str());
      ASSERT_EQ(back.size(), img.size()) << opts;
      for (unsigned i = 0; i < img.size(); ++i) ASSERT_EQ(back[i], (float)img[i]) << opts << " at " << i;
    }
  };
  Ravo<unsigned char> img8(100, 100, 1, 3);
  for (unsigned i = 0; i < img8.size(); ++i) img8[i] = (unsigned char)(i * 37 % 251);
  check(img8, {"-t -w 64 -l 48", "-t -w 64 -l 48 -p separate", "-p separate -r 7", "-c zip -r 13"});
  Ravo<unsigned short> img16(100, 100, 1, 3);
  for (unsigned i = 0; i < img16.size(); ++i) img16[i] = (unsigned short)(i * 37 % 65521);
  check(img16, {"-t -w 64 -l 48", "-c lzw:2 -t -w 32 -l 32", "-c zip -r 5"});
  // An 8-bit YCbCr JPEG-compressed file goes through libtiff's RGBA conversion, top row first.
  Ravo<unsigned char> rgb(32, 16, 1, 3, 0);
  for (unsigned x = 0; x < 32; ++x)
    for (unsigned y = 0; y < 8; ++y) rgb(x, y, 0, 0) = 200;  // top half red
  rgb.save_tiff(path("rgb.tif").c_str());
  run("tiffcp -c jpeg:90 -r 16 " + path("rgb.tif") + " " + path("ycc.tif"));
  if (run("tiffinfo " + path("ycc.tif")).find("YCbCr") == std::string::npos) GTEST_SKIP();
  Ravo<float> back;
  back.load_tiff(path("ycc.tif").c_str());
  ASSERT_EQ(back.spectrum, 3u);
  EXPECT_NEAR(back(5, 2, 0, 0), 200.f, 12.f);
  EXPECT_NEAR(back(5, 13, 0, 0), 0.f, 12.f);
}

TEST(Tiff, DirectoriesRangesAndLists) {
  ravo::SilenceGuard quiet;
  RavoList<float> list;
  for (unsigned k = 0; k < 5; ++k) list.insert(Ravo<float>(3, 2, 1, 1, (float)k));
  list.insert(Ravo<float>());  // empty images leave no directory
  list.save_tiff(path("five.tif").c_str());
  RavoList<float> back;
  back.load_tiff(path("five.tif").c_str());
  ASSERT_EQ(back.size(), 5u);
  EXPECT_EQ(back[4][0], 4.f);
  back.load_tiff(path("five.tif").c_str(), 0, ~0U, 2);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[2][0], 4.f);
  back.load_tiff(path("five.tif").c_str(), 4, 1);
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[0][0], 1.f);
  back.load_tiff(path("five.tif").c_str(), 9, 9);
  EXPECT_EQ(back.size(), 0u);
  Ravo<float> vol;
  vol.load_tiff(path("five.tif").c_str(), 0, ~0U, 2);
  EXPECT_EQ(vol.depth, 3u);
  EXPECT_EQ(vol(0, 0, 2), 4.f);
  vol.load_tiff(path("five.tif").c_str(), 3, 10);
  EXPECT_EQ(vol.depth, 2u);
  vol.load_tiff(path("five.tif").c_str(), 5);
  EXPECT_TRUE(vol.has_no_pixels());
  // A larger later directory enlarges the volume, with zeros around the first slice.
  RavoList<unsigned char> mixed;
  mixed.insert(Ravo<unsigned char>(2, 2, 1, 1, 7));
  mixed.insert(Ravo<unsigned char>(3, 4, 1, 3, 9));
  mixed.save_tiff(path("mixed.tif").c_str());
  vol.load_tiff(path("mixed.tif").c_str());
  ASSERT_EQ(vol.width, 3u);
  ASSERT_EQ(vol.height, 4u);
  ASSERT_EQ(vol.spectrum, 3u);
  EXPECT_EQ(vol(1, 1, 0, 0), 7.f);
  EXPECT_EQ(vol(2, 1, 0, 0), 0.f);
  EXPECT_EQ(vol(1, 1, 0, 1), 0.f);
  EXPECT_EQ(vol(2, 3, 1, 2), 9.f);
  // Directories so unlike that the padded volume would dwarf their data (here 4x12384x2601
  // values from 79 KB of samples, the shape of a forged file the fuzzer made) are refused.
  RavoList<unsigned char> unlike;
  unlike.insert(Ravo<unsigned char>(4, 4, 1, 2601, 1));
  unlike.insert(Ravo<unsigned char>(3, 12384, 1, 1, 2));
  unlike.save_tiff(path("unlike.tif").c_str());
  EXPECT_NE(error_of([&] { vol.load_tiff(path("unlike.tif").c_str()); }).find("Invalid strip in file"),
            std::string::npos);
  back.load_tiff(path("unlike.tif").c_str());
  EXPECT_EQ(back.size(), 2u);
  // Voxel size and description travel through the ImageDescription tag.
  const float voxel[3] = {2, 4, 0.5f};
  Ravo<float>(2, 2, 1, 1, 1.f).save_tiff(path("vox.tif").c_str(), 0, voxel);
  float got[3] = {0, 0, 0};
  Ravo<char> text;
  vol.load_tiff(path("vox.tif").c_str(), 0, ~0U, 1, got, &text);
  EXPECT_EQ(got[2], 0.5f);
  EXPECT_STREQ(text.data(), "VX=2 VY=4 VZ=0.5 spacing=0.5");
}

// Directories of a million values and more decode on several threads, one libtiff handle each:
// every layout gives the values written, and a damaged file fails as a one-pass read does.
TEST(Tiff, LargeDirectoriesInEveryLayout) {
  if (!have_tool("tiffcp")) GTEST_SKIP();
  Ravo<unsigned char> img(1031, 1009, 1, 3);
  for (std::uint64_t i = 0; i < img.size(); ++i) img[i] = (unsigned char)((i * 2654435761u) >> 13);
  img.save_tiff(path("big.tif").c_str());
  for (const char *opts : {"", "-t -w 256 -l 128", "-t -w 128 -l 256 -p separate", "-p separate -r 7",
                           "-c lzw -r 16", "-c zip -t -w 64 -l 64"}) {
    int rc = -1;
    if (*opts) run(std::string("tiffcp ") + opts + " " + path("big.tif") + " " + path("bigcp.tif"), &rc);
    else rc = 0, run("cp " + path("big.tif") + " " + path("bigcp.tif"));
    ASSERT_EQ(rc, 0) << opts;
    Ravo<float> back;
    back.load_tiff(path("bigcp.tif").c_str());
    ASSERT_EQ(back.width, img.width) << opts;
    ASSERT_EQ(back.spectrum, img.spectrum) << opts;
    for (std::uint64_t i = 0; i < img.size(); ++i) ASSERT_EQ(back[i], (float)img[i]) << opts << " at " << i;
    // Two directories: each read the same way.
    RavoList<unsigned char>(img, img).save_tiff(path("two.tif").c_str());
    RavoList<float> both;
    both.load_tiff(path("two.tif").c_str());
    ASSERT_EQ(both.count, 2u);
    for (std::uint64_t i = 0; i < img.size(); i += 97) ASSERT_EQ(both[1][i], (float)img[i]);
  }
  // Cut inside the tiles: the error of the first damaged tile, reported once.
  run("tiffcp -c lzw -t -w 128 -l 128 " + path("big.tif") + " " + path("tiles.tif"));
  std::vector<unsigned char> bytes = read_bytes(path("tiles.tif"));
  ASSERT_GT(bytes.size(), 100000u);
  // Zero a run in the middle of the compressed data: LZW then fails on some tiles.
  std::fill(bytes.begin() + (long)bytes.size() / 3, bytes.begin() + (long)bytes.size() / 3 + 20000, 0xFF);
  {
    std::FILE *f = std::fopen(path("bad.tif").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  static int errors = 0;
  errors = 0;
  TIFFErrorHandler old = TIFFSetErrorHandler([](const char *, const char *, va_list) { ++errors; });
  try {
    Ravo<float>().load_tiff(path("bad.tif").c_str());
    ADD_FAILURE() << "no error";
  } catch (const RavoIOException &e) {
    EXPECT_NE(std::strstr(e.what(), "Invalid tile in file"), nullptr) << e.what();
  }
  TIFFSetErrorHandler(old);
  EXPECT_GE(errors, 1);
  EXPECT_LE(errors, 2); // one pass: it stops at the first damaged tile
}

// Writing a float image as another pixel type, a strip at a time, gives the very file that a
// converted copy gives (large enough for several bands of strips).
TEST(Tiff, WritingAsAnotherTypeEqualsAConvertedCopy) {
  Ravo<float> img(1031, 1009, 1, 3);
  for (std::uint64_t i = 0; i < img.size(); ++i) img[i] = (float)((i * 2654435761u) >> 16) * 0.37f - 9000.5f;
  img[5] = std::nanf(""), img[6] = 1e30f, img[7] = -1e30f;
  const auto same_file = [&](auto sample) {
    using P = decltype(sample);
    Ravo<P>(img).save_tiff(path("copy.tif").c_str());
    img.save_tiff_as<P>(path("as.tif").c_str());
    EXPECT_EQ(read_bytes(path("copy.tif")), read_bytes(path("as.tif"))) << ravo::type_name<P>();
    const RavoList<float> list(img, img);
    RavoList<P> copies(2);
    copies[0].assign(img), copies[1].assign(img);
    copies.save_tiff(path("copy.tif").c_str());
    list.save_tiff_as<P>(path("as.tif").c_str());
    EXPECT_EQ(read_bytes(path("copy.tif")), read_bytes(path("as.tif"))) << ravo::type_name<P>() << " list";
  };
  same_file((unsigned char)0);
  same_file((short)0);
  same_file((unsigned int)0);
  same_file(0.f);
  same_file(0.0);
}

TEST(Tiff, ErrorsAndEmpty) {
  ravo::SilenceGuard quiet;
  Ravo<float> img;
  EXPECT_THROW(img.save_tiff(nullptr), RavoArgumentException);
  EXPECT_THROW(img.load_tiff(nullptr), RavoArgumentException);
  EXPECT_THROW(RavoList<float>().save_tiff(nullptr), RavoArgumentException);
  img.save_tiff(path("e.tif").c_str());
  EXPECT_TRUE(read_bytes(path("e.tif")).empty());
  RavoList<float>().save_tiff(path("e.tif").c_str());
  EXPECT_TRUE(read_bytes(path("e.tif")).empty());
  TIFFErrorHandler old = TIFFSetErrorHandler(nullptr);
  EXPECT_THROW(img.load_tiff(path("missing.tif").c_str()), RavoIOException);
  EXPECT_THROW(RavoList<float>().load_tiff(path("missing.tif").c_str()), RavoIOException);
  EXPECT_THROW(Ravo<float>(1, 1).save_tiff(path("no/such/dir.tif").c_str()), RavoIOException);
  ramp<unsigned short>(20, 9, 1, 3, 77).save_tiff(path("g.tif").c_str(), 1);
  mutate_and_read(read_bytes(path("g.tif")), path("m.tif"), [](const char *n) { Ravo<float>().load_tiff(n); });
  ramp<float>(17, 5, 2, 1).save_tiff(path("g2.tif").c_str());
  mutate_and_read(read_bytes(path("g2.tif")), path("m.tif"), [](const char *n) { RavoList<float>().load_tiff(n); });
  TIFFSetErrorHandler(old);
}

} // namespace
