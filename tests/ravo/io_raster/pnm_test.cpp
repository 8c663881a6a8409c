// PNM and PNK: header parsing, every type, exact written bytes, tools, bad files.
#include "raster_test_util.h"

#include "ravo/core/messages.h"

#include <cstring>

using namespace raster_test;

namespace {

// The header passes through std::string, so a literal ends at its first zero byte. Samples that
// may hold zeros therefore belong in `data`, which is appended untouched.
std::vector<unsigned char> bytes_of(const std::string &header, const std::vector<unsigned char> &data = {}) {
  std::vector<unsigned char> b(header.begin(), header.end());
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// Goes through a real file, so opening by name is exercised too. Each call overwrites in.pnm.
Ravo<float> load(const std::vector<unsigned char> &file_bytes) {
  write_bytes(path("in.pnm"), file_bytes);
  Ravo<float> img;
  img.load_pnm(path("in.pnm").c_str());
  return img;
}

TEST(Pnm, HeaderForms) {
  ravo::SilenceGuard quiet;
  Ravo<float> img = load(bytes_of("P5\n# comment\n4 2\n255\n", {1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(img.width, 4u);
  EXPECT_EQ(img.depth, 1u);
  EXPECT_EQ(values(img), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
  std::vector<unsigned char> d24(24);
  // Each sample equals its index, so img[23] == 23 below proves that the last sample of the last
  // slice landed in place.
  for (int i = 0; i < 24; ++i) d24[i] = (unsigned char)i;
  img = load(bytes_of("P5\n4 2 3\n255\n", d24));
  EXPECT_EQ(img.depth, 3u);
  EXPECT_EQ(img[23], 23.f);
  // "4 2 255" is a depth for P5, a maximum for P6 and P2.
  img = load(bytes_of("P5\n4 2 255\n255\n", d24));
  // The depth comes from the header alone: 4 * 2 * 255 asks for 2040 samples and only 24 are
  // present.
  EXPECT_EQ(img.depth, 255u);
  // 255 ends the header here, so the very next bytes 9, 8, 7 are already samples.
  img = load(bytes_of("P6\n1 1 255\n", {9, 8, 7}));
  EXPECT_EQ(img.depth, 1u);
  EXPECT_EQ(values(img), (std::vector<float>{9, 8, 7}));
  img = load(bytes_of("P2\n2 1 255\n3 4\n"));
  EXPECT_EQ(values(img), (std::vector<float>{3, 4}));
  // Maximum 1000: two bytes per sample, most significant first, never scaled.
  img = load(bytes_of("P5\n2 1\n1000\n", {0x03, 0xE8, 0x00, 0x05}));
  // 0x03E8 is 3 * 256 + 232 = 1000.
  EXPECT_EQ(values(img), (std::vector<float>{1000, 5}));
  // Text types.
  img = load(bytes_of("P1\n2 1\n1 0\n"));
  // In the bitmap types a 1 is black, so it loads as 0, and a 0 loads as 255.
  EXPECT_EQ(values(img), (std::vector<float>{0, 255}));
  img = load(bytes_of("P3\n2 1\n255\n1 2 3 4 5 6\n"));
  // The file interleaves the triples (1,2,3) and (4,5,6), while the image stores whole planes: 1
  // 4, then 2 5, then 3 6.
  EXPECT_EQ(values(img), (std::vector<float>{1, 4, 2, 5, 3, 6}));
  // P4: width 10 takes two bytes per row, padding bits skipped.
  img = load(bytes_of("P4\n10 2\n", {0x80, 0x40, 0xFF, 0xC0}));
  // Must stop the test on failure, since the pixel reads below would run past a smaller image.
  ASSERT_EQ(img.size(), 20u);
  // The top bit is the leftmost pixel: 0x80 sets pixel 0 (black, 0) and leaves pixel 1 clear
  // (255).
  EXPECT_EQ(img(0, 0), 0.f);
  EXPECT_EQ(img(1, 0), 255.f);
  // Pixels 8 and 9 are the top two bits of the second byte, 0x40 = 01000000: 8 is clear, 9 is set.
  EXPECT_EQ(img(9, 0), 0.f);
  EXPECT_EQ(img(8, 0), 255.f);
  EXPECT_EQ(img(9, 1), 0.f);
  // P8 and P9: 32-bit little-endian integers and floats.
  img = load(bytes_of("P8\n2 1\n5\n", {0xFE, 0xFF, 0xFF, 0xFF, 5, 0, 0, 0}));
  // FE FF FF FF is 0xFFFFFFFE, which is -2 as a signed integer.
  EXPECT_EQ(values(img), (std::vector<float>{-2, 5}));
  img = load(bytes_of("P9\n1 1\n1\n", {0, 0, 0xC0, 0x3F}));
  // The bytes form 0x3FC00000, the IEEE pattern of 1.5.
  EXPECT_EQ(img[0], 1.5f);
}

TEST(Pnm, BadAndShortFiles) {
  ravo::SilenceGuard quiet;
  // The 3 is a marker that shows whether a failed load touched the image.
  Ravo<float> img(1, 1, 1, 1, 3.f);
  write_text(path("bad.pnm"), "hello");
  EXPECT_THROW(img.load_pnm(path("bad.pnm").c_str()), RavoIOException);
  write_text(path("bad.pnm"), "P5\nfoo\n");
  EXPECT_THROW(img.load_pnm(path("bad.pnm").c_str()), RavoIOException);
  // Has to precede the unsupported types below, because those empty the image while an unreadable
  // header leaves it alone.
  EXPECT_EQ(img[0], 3.f);
  for (const char *magic : {"P0", "P10"}) {
    write_text(path("bad.pnm"), std::string(magic) + "\n1 1\n255\nx");
    try {
      img.load_pnm(path("bad.pnm").c_str());
      // Reached only when the load did not throw; FAIL also returns from the test.
      FAIL();
    } catch (const RavoIOException &e) {
      EXPECT_NE(std::strstr(e.what(), "but type is not supported"), nullptr);
    }
    EXPECT_TRUE(img.has_no_pixels());
  }
  // A short file keeps the header's size; the missing values are 0.
  img = load(bytes_of("P5\n3 1\n255\n", {7}));
  EXPECT_EQ(values(img), (std::vector<float>{7, 0, 0}));
  img = load(bytes_of("P5\n3 1\n"));
  EXPECT_EQ(img.size(), 3u);
  // 2 x 2 pixels of 3 channels at two bytes each make 24 bytes.
  std::vector<unsigned char> valid = bytes_of("P6\n2 2\n65535\n", std::vector<unsigned char>(24, 0x41));
  // Decoded values are not compared, only that a read ends normally or with a library exception. A
  // fresh image per read keeps one damaged file from affecting the next.
  mutate_and_read(valid, path("m.pnm"), [](const char *name) { Ravo<float>().load_pnm(name); });
  mutate_and_read(bytes_of("P4\n9 2\n", {1, 2, 3, 4}), path("m.pnm"), [](const char *name) { Ravo<float>().load_pnm(name); });
}

// Every binary type cut after every byte, against a plain decoding of the samples: the values
// the file holds in their planes, 0 for every value it lacks.
TEST(Pnm, BinaryTypesCutAnywhere) {
  ravo::SilenceGuard quiet;
  struct Case {
    const char *header;
    // A sample_bytes of 0 marks the packed bits of P4, where samples have no whole-byte size.
    unsigned w, h, d, channels, sample_bytes;
  };
  const Case cases[] = {{"P5\n3 2\n255\n", 3, 2, 1, 1, 1},    {"P5\n3 2\n4095\n", 3, 2, 1, 1, 2},
                        {"P6\n3 2\n255\n", 3, 2, 1, 3, 1},    {"P6\n3 2\n65535\n", 3, 2, 1, 3, 2},
                        {"P7\n2 2 2\n255\n", 2, 2, 2, 1, 1},  {"P8\n2 1 2\n9\n", 2, 1, 2, 1, 4},
                        {"P9\n2 2\n9\n", 2, 2, 1, 1, 4},      {"P4\n10 3\n", 10, 3, 1, 1, 0}};
  for (const Case &c : cases) {
    const std::uint64_t values_count = (std::uint64_t)c.w * c.h * c.d * c.channels;
    // Bit rows round up to whole bytes: width 10 gives (10 + 7) / 8 = 2 bytes, times 3 rows = 6.
    const std::uint64_t bytes = c.sample_bytes ? values_count * c.sample_bytes : (c.w + 7) / 8 * c.h;
    std::vector<unsigned char> data(bytes);
    // 89 is odd, so the pattern does not repeat within 256 bytes and a shifted or swapped byte
    // shows. The P9 case must not form a NaN, which would never compare equal.
    for (std::uint64_t i = 0; i < bytes; ++i) data[i] = (unsigned char)(i * 89 + 17);
    // Runs from the bare header (0) up to and including the complete file.
    for (std::uint64_t cut = 0; cut <= bytes; ++cut) {
      const std::vector<unsigned char> part(data.begin(), data.begin() + (long)cut);
      const Ravo<float> img = load(bytes_of(c.header, part));
      ASSERT_EQ(img.size(), values_count) << c.header;
      const std::uint64_t plane = (std::uint64_t)c.w * c.h * c.d;
      for (std::uint64_t s = 0; s < values_count; ++s) {
        float expected = 0;
        std::uint64_t at = s;
        if (!c.sample_bytes) {
          const std::uint64_t row_bytes = (c.w + 7) / 8, y = s / c.w, x = s % c.w;
          // A bitmap row counts only when all its bytes are there: a cut at 3 keeps row 0 and
          // leaves row 1 at 0, although one of its bytes exists.
          if ((y + 1) * row_bytes <= cut) expected = (data[y * row_bytes + x / 8] & (0x80 >> (x % 8))) ? 0.f : 255.f;
        } else if ((s + 1) * c.sample_bytes <= cut) {
          // Only whole samples count. With two-byte samples a cut at 3 yields one value, and the
          // odd byte is dropped.
          const unsigned char *const p = data.data() + s * c.sample_bytes;
          std::uint32_t bits = 0;
          if (c.sample_bytes == 4) {
            // Shifts make the result independent of the host's byte order. The top byte is widened
            // first, as 0x80 or more shifted by 24 would not fit an int.
            bits = p[0] | (p[1] << 8) | (p[2] << 16) | ((std::uint32_t)p[3] << 24);
            if (c.header[1] == '9') std::memcpy(&expected, &bits, 4);
            else expected = (float)(std::int32_t)bits;
          } else {
            expected = c.sample_bytes == 1 ? (float)p[0] : (float)((p[0] << 8) | p[1]);
          }
          // Sample s belongs to pixel s / channels in plane s % channels. For a 3x2 P6, s = 4 is
          // pixel 1 of the second plane: 1 + 1 * 6 = 7.
          at = s / c.channels + (s % c.channels) * plane;
        } else {
          at = s / c.channels + (s % c.channels) * plane;
        }
        ASSERT_EQ(img[at], expected) << c.header << " cut " << cut << " sample " << s;
      }
    }
  }
}

TEST(Pnm, WrittenBytes) {
  ravo::SilenceGuard quiet;
  struct Case {
    std::vector<float> v;
    std::string header;
    std::vector<unsigned char> data;
  };
  // The largest value picks the header maximum: 255.5 still fits 255, 300 takes 4095 and 4096
  // takes 65535. Values outside the sample size wrap: -1 becomes 0xFF and 65536 becomes 0.
  const std::vector<Case> cases = {
      {{0, 255.5f}, "P5\n2 1\n255\n", {0, 255}},
      {{0, 300}, "P5\n2 1\n4095\n", {0, 0, 1, 0x2C}},
      {{0, 4096}, "P5\n2 1\n65535\n", {0, 0, 0x10, 0}},
      {{-1, 100}, "P5\n2 1\n255\n", {0xFF, 0x64}},
      {{65536, 1}, "P5\n2 1\n65535\n", {0, 0, 0, 1}},
  };
  for (const auto &c : cases) {
    Ravo<float>(c.v.data(), 2, 1, 1, 1).save_pnm(path("o.pgm").c_str());
    EXPECT_EQ(read_bytes(path("o.pgm")), bytes_of(c.header, c.data)) << c.header;
  }
  // The temporary vector dies with this statement, so the save below needs the image to own its
  // values.
  const Ravo<short> s(std::vector<short>{-1, 300}.data(), 2, 1, 1, 1);
  s.save_pnm(path("s.pgm").c_str());
  EXPECT_EQ(read_bytes(path("s.pgm")), bytes_of("P5\n2 1\n4095\n", {0xFF, 0xFF, 1, 0x2C}));
  // Two channels: P6 with blue 0; depth 2: slice 0 only.
  Ravo<unsigned char> two(1, 1, 2, 2);
  // Depth varies before channel, so slice 0 holds elements 0 and 2, the 7 and 9 expected below.
  two[0] = 7, two[1] = 1, two[2] = 9, two[3] = 2;
  two.save_pnm(path("two.ppm").c_str());
  EXPECT_EQ(read_bytes(path("two.ppm")), bytes_of("P6\n1 1\n255\n", {7, 9, 0}));
  // Large images are written in pieces yet give the bytes of a single piece.
  Ravo<unsigned int> big(1200, 1000, 1, 3);
  // Values below 251 keep one byte per sample. A plane has 1200000 values, which is 220 modulo
  // 251, so the planes start differently and a mix-up shows.
  for (unsigned i = 0; i < big.size(); ++i) big[i] = i % 251;
  big.save_pnm(path("big.ppm").c_str());
  Ravo<float> back;
  back.load_pnm(path("big.ppm").c_str());
  ASSERT_EQ(back.size(), big.size());
  for (unsigned i = 0; i < big.size(); i += 997) ASSERT_EQ(back[i], (float)big[i]);
  if (have_tool("pamfile")) {
    EXPECT_NE(run("pamfile " + path("big.ppm")).find("1200 by 1000"), std::string::npos);
  }
}

TEST(Pnm, Pnk) {
  ravo::SilenceGuard quiet;
  Ravo<int> i2(std::vector<int>{5, 300}.data(), 2, 1, 1, 1);
  i2.save_pnk(path("a.pnk").c_str());
  // Integers are stored in four bytes, lowest first: 300 = 0x012C becomes 2C 01 00 00.
  EXPECT_EQ(read_bytes(path("a.pnk")), bytes_of("P8\n2 1\n300\n", {5, 0, 0, 0, 0x2C, 1, 0, 0}));
  Ravo<unsigned int> u(std::vector<unsigned int>{0xFFFFFFFFu, 1}.data(), 2, 1, 1, 1);
  u.save_pnk(path("u.pnk").c_str());
  // P8 is signed, so 0xFFFFFFFF appears as -1 both in the header and in the data.
  EXPECT_EQ(read_bytes(path("u.pnk")), bytes_of("P8\n2 1\n-1\n", {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}));
  Ravo<short> sh(std::vector<short>{-2, 1, 9, 9}.data(), 1, 1, 2, 2);  // depth 2, the header max covers channel 1
  sh.save_pnk(path("s.pnk").c_str());
  // Only channel 0 (-2, 1) is stored, each value sign-extended to 32 bits.
  EXPECT_EQ(read_bytes(path("s.pnk")), bytes_of("P8\n1 1 2\n9\n", {0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}));
  Ravo<unsigned char> uc(2, 1, 5, 1);
  for (unsigned k = 0; k < 10; ++k) uc[k] = (unsigned char)k;
  uc.save_pnk(path("c.pnk").c_str());
  // Bytes stay P5, with the depth as a third size number.
  EXPECT_EQ(read_bytes(path("c.pnk")), bytes_of("P5\n2 1 5\n255\n", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  Ravo<float> back;
  back.load_pnm(path("c.pnk").c_str());
  EXPECT_EQ(back.depth, 5u);
  Ravo<unsigned char>(2, 1, 1, 1, 4).save_pnk(path("p.pnk").c_str());
  EXPECT_EQ(read_bytes(path("p.pnk")), bytes_of("P5\n2 1\n255\n", {4, 4}));
  Ravo<double> f(std::vector<double>{0.5, 2.25}.data(), 2, 1, 1, 1);
  f.save_pnk(path("f.pnk").c_str());
  back.load_pnm(path("f.pnk").c_str());
  // Both values are exact in float, so narrowing from double loses nothing.
  EXPECT_EQ(values(back), (std::vector<float>{0.5f, 2.25f}));
  // Offset 3 is the first character after the magic line, so the width must follow at once.
  EXPECT_EQ(read_bytes(path("f.pnk"))[3], '2');
}

TEST(Pnm, ToolsReadWhatWeWriteAndBack) {
  if (!have_tool("pnmtopng") || !have_tool("convert")) GTEST_SKIP();
  Ravo<unsigned short> img(3, 2, 1, 3);
  // The largest value, 17000, exceeds 4095 and so forces the 65535 maximum with two-byte samples.
  for (unsigned i = 0; i < img.size(); ++i) img[i] = (unsigned short)(i * 1000);
  img.save_pnm(path("t.ppm").c_str());
  // ImageMagick reads the 16-bit file and writes it back as PGM/PPM bytes we read identically.
  run("convert " + path("t.ppm") + " -depth 16 " + path("t2.ppm"));
  Ravo<float> a, b;
  a.load_pnm(path("t.ppm").c_str());
  b.load_pnm(path("t2.ppm").c_str());
  EXPECT_EQ(values(a), values(b));
  for (unsigned i = 0; i < img.size(); ++i) EXPECT_EQ(a[i], (float)img[i]);
  // netpbm writes a plain (text) PGM of our binary one: same values.
  if (have_tool("pnmtoplainpnm")) {
    run("pnmtoplainpnm " + path("t.ppm") + " > " + path("t3.ppm"));
    b.load_pnm(path("t3.ppm").c_str());
    EXPECT_EQ(values(a), values(b));
  }
}

TEST(Pnm, ContractAndEmpty) {
  Ravo<float> img;
  EXPECT_THROW(img._load_pnm(nullptr, nullptr), RavoArgumentException);
  EXPECT_THROW(img._save_pnm(nullptr, nullptr), RavoArgumentException);
  EXPECT_THROW(img._save_pnk(nullptr, nullptr), RavoArgumentException);
  EXPECT_THROW(img.load_pnm(path("missing.pnm").c_str()), RavoIOException);
  // Old content makes the check meaningful: the file ends up empty only if the save truncated it.
  write_text(path("e.pnm"), "x");
  img.save_pnm(path("e.pnm").c_str());
  EXPECT_TRUE(read_bytes(path("e.pnm")).empty());
  std::FILE *f = std::tmpfile();
  // With a caller's stream nothing is written for an empty image, and the stream stays open for
  // the caller to close.
  img._save_pnk(f, nullptr);
  EXPECT_EQ(std::ftell(f), 0);
  std::fclose(f);
}

} // namespace
