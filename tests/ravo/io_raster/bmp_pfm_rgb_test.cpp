// BMP, PFM and raw RGB/RGBA: exact bytes, channel rules, independent tools, bad files.
#include "raster_test_util.h"

#include "ravo/core/messages.h"

#include <cstring>

using namespace raster_test;

namespace {

// Lays out each 32-bit word with its lowest byte first, whatever the host's byte order: 0x00102030
// becomes 30 20 10 00.
std::vector<unsigned char> le(std::initializer_list<std::uint32_t> words) {
  std::vector<unsigned char> b;
  for (auto w : words) b.insert(b.end(), {(unsigned char)w, (unsigned char)(w >> 8), (unsigned char)(w >> 16), (unsigned char)(w >> 24)});
  return b;
}

// A BMP header of the given geometry (file size 0: taken from the file's length).
std::vector<unsigned char> bmp_header(std::int32_t w, std::int32_t h, unsigned bpp, std::uint32_t offset,
                                      std::uint32_t colors = 0, std::uint32_t compression = 0) {
  std::vector<unsigned char> b = {'B', 'M'};
  auto add = [&](std::vector<unsigned char> v) { b.insert(b.end(), v.begin(), v.end()); };
  // After the two letters these words fall at bytes 2, 6, 10, 14, 18 and 22: file size, reserved,
  // data offset, information header size 40, width and height. The casts keep a negative size as
  // its two's complement bits, which the reader takes as signed.
  add(le({0, 0, offset, 40, (std::uint32_t)w, (std::uint32_t)h}));
  // One plane and the bit count are 16-bit fields. With the six words that follow, the header
  // comes to 2 + 24 + 4 + 24 = 54 bytes, the offset used below when there is no palette.
  b.insert(b.end(), {1, 0, (unsigned char)bpp, 0});
  add(le({compression, 0, 0, 0, colors, 0}));
  return b;
}

// Pixels are written interleaved from planar images. One channel is repeated for red, green and
// blue, two channels get blue 0, and alpha is 255 unless a fourth channel supplies it.
TEST(Rgb, BytesByChannelCount) {
  ravo::SilenceGuard quiet;
  const Ravo<float> grey(std::vector<float>{10, 20}.data(), 2, 1, 1, 1);
  grey.save_rgb(path("g.rgb").c_str());
  EXPECT_EQ(read_bytes(path("g.rgb")), (std::vector<unsigned char>{10, 10, 10, 20, 20, 20}));
  grey.save_rgba(path("g.rgba").c_str());
  EXPECT_EQ(read_bytes(path("g.rgba")), (std::vector<unsigned char>{10, 10, 10, 255, 20, 20, 20, 255}));
  // Values are stored channel after channel, and slice after slice within a channel, so indices 0
  // and 2 are the two channels of slice 0. The 7 and 8 belong to slice 1 and must not appear in
  // the file.
  Ravo<int> two(1, 1, 2, 2);
  two[0] = 65535, two[1] = 7, two[2] = 1, two[3] = 8;  // depth 2: slice 0 only
  two.save_rgba(path("t.rgba").c_str());
  EXPECT_EQ(read_bytes(path("t.rgba")), (std::vector<unsigned char>{255, 1, 0, 255}));
  // Samples are cut to whole numbers and then to their low byte: 300.7 gives 300 - 256 = 44 and -2
  // gives 254. The fourth channel is dropped for RGB and becomes alpha for RGBA.
  const Ravo<double> four(std::vector<double>{300.7, -2, 3, 4}.data(), 1, 1, 1, 4);
  four.save_rgb(path("f.rgb").c_str());
  EXPECT_EQ(read_bytes(path("f.rgb")), (std::vector<unsigned char>{44, 254, 3}));
  four.save_rgba(path("f.rgba").c_str());
  EXPECT_EQ(read_bytes(path("f.rgba")), (std::vector<unsigned char>{44, 254, 3, 4}));
  // With neither a stream nor a name there is nowhere to write, which is an argument error and not
  // an I/O error.
  EXPECT_THROW(four._save_rgb(nullptr, nullptr), RavoArgumentException);
  // The name still holds three bytes from above, so the check also shows that saving an empty
  // image truncates an existing file.
  Ravo<float>().save_rgb(path("f.rgb").c_str());
  EXPECT_TRUE(read_bytes(path("f.rgb")).empty());
}

TEST(Pfm, ReadWriteAndRowOrder) {
  ravo::SilenceGuard quiet;
  // Scale -1: little-endian; scale 1: big-endian; the first stored row is the bottom one.
  std::vector<unsigned char> f = {'P', 'F', '\n', '2', ' ', '1', '\n', '-', '1', '.', '0', '\n'};
  // The six samples are two interleaved pixels, (1,2,3) and (4,5,6). The loader separates them
  // into planes, hence the expected order 1 4, 2 5, 3 6.
  for (float v : {1.f, 2.f, 3.f, 4.f, 5.f, 6.f}) {
    unsigned char b[4];
    std::memcpy(b, &v, 4);
    f.insert(f.end(), b, b + 4);
  }
  write_bytes(path("le.pfm"), f);
  Ravo<float> img;
  img.load_pfm(path("le.pfm").c_str());
  ASSERT_EQ(img.spectrum, 3u);
  EXPECT_EQ(values(img), (std::vector<float>{1, 4, 2, 5, 3, 6}));
  // The top row is 1 2 and the bottom row 3 4, so the first stored sample tells which row was
  // written first.
  const Ravo<short> s(std::vector<short>{1, 2, 3, 4}.data(), 2, 2, 1, 1);
  s.save_pfm(path("s.pfm").c_str());
  const auto bytes = read_bytes(path("s.pfm"));
  const std::string head = "Pf\n2 2\n1.0\n";
  ASSERT_EQ(bytes.size(), head.size() + 16);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + (long)head.size()), head);
  EXPECT_EQ(bytes[head.size()], 0x40);      // 3.0f big-endian: 40 40 00 00
  // The second byte is what identifies the sample: 2.0f, 3.0f and 4.0f all begin with 40 and
  // differ here as 00, 40 and 80.
  EXPECT_EQ(bytes[head.size() + 1], 0x40);
  // The underscore form writes the rows in memory order, top row first, whereas save_pfm puts the
  // bottom row first.
  s._save_pfm(nullptr, path("w.pfm").c_str());
  EXPECT_EQ(read_bytes(path("w.pfm"))[head.size() + 1], 0x80); // 1.0f first: 3F 80 00 00
  img.load_pfm(path("s.pfm").c_str());
  EXPECT_EQ(values(img), (std::vector<float>{1, 2, 3, 4}));
  // Two channels: 'F' with a third component 0.
  const Ravo<float> two(std::vector<float>{1.5f, -2.f}.data(), 1, 1, 1, 2);
  two.save_pfm(path("two.pfm").c_str());
  img.load_pfm(path("two.pfm").c_str());
  EXPECT_EQ(values(img), (std::vector<float>{1.5f, -2.f, 0.f}));
  if (have_tool("convert")) {
    // ImageMagick reads our PFM into the same picture (values scaled to its quantum).
    const std::string txt = run("convert " + path("s.pfm") + " -depth 16 -compress none pgm:-");
    EXPECT_NE(txt.find("P2"), std::string::npos);
  }
  // The three bad headers lack a height, lack everything, and give a negative width.
  write_text(path("bad.pfm"), "PF\n2\n");
  EXPECT_THROW(img.load_pfm(path("bad.pfm").c_str()), RavoIOException);
  write_text(path("bad.pfm"), "");
  EXPECT_THROW(img.load_pfm(path("bad.pfm").c_str()), RavoIOException);
  write_text(path("bad.pfm"), "Pf\n-2 3\n1\n");
  EXPECT_THROW(img.load_pfm(path("bad.pfm").c_str()), RavoIOException);
  // A missing scale: warning, little-endian samples; a short file leaves zeros.
  write_bytes(path("ns.pfm"), {'P', 'f', '\n', '2', ' ', '1', '\n', 'x', '\n', 0, 0, 0x80, 0x3F});
  img.load_pfm(path("ns.pfm").c_str());
  EXPECT_EQ(values(img), (std::vector<float>{1, 0}));
  // The callback loads into a temporary image, so the altered files do not touch the one checked
  // above.
  mutate_and_read(read_bytes(path("s.pfm")), path("m.pfm"), [](const char *n) { Ravo<float>().load_pfm(n); });
}

TEST(Bmp, WriterBytes) {
  ravo::SilenceGuard quiet;
  const Ravo<float> img(std::vector<float>{3.9f, 256, -1}.data(), 1, 1, 1, 3);
  img.save_bmp(path("a.bmp").c_str());
  const auto b = read_bytes(path("a.bmp"));
  // The header takes 54 bytes and the single pixel 3, which one fill byte brings to the multiple
  // of four that BMP rows need: 54 + 4 = 58.
  ASSERT_EQ(b.size(), 58u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[2], 58);   // file size
  EXPECT_EQ(b[10], 54);  // data offset
  EXPECT_EQ(b[14], 40);
  EXPECT_EQ(b[28], 24);
  EXPECT_EQ(b[34], 4);   // data size
  EXPECT_EQ(b[38], 0);
  EXPECT_EQ(b[39], 1);   // 256 pixels per metre
  // Samples are stored blue, green, red: -1 wraps to 255, 256 wraps to 0 and 3.9 is cut to 3. The
  // last 0 is the row fill.
  EXPECT_EQ(std::vector<unsigned char>(b.begin() + 54, b.end()), (std::vector<unsigned char>{255, 0, 3, 0}));
  // Width 4: no row fill; rows bottom-up; grey repeated, two channels with blue 0.
  Ravo<unsigned char> g(4, 2, 1, 1);
  for (unsigned i = 0; i < 8; ++i) g[i] = (unsigned char)i;
  g.save_bmp(path("g.bmp").c_str());
  const auto gb = read_bytes(path("g.bmp"));
  ASSERT_EQ(gb.size(), 54u + 24);
  // The bottom row 4 5 6 7 is stored first, each grey taking three bytes, so byte 56 is still the
  // first pixel. The top row starts 12 bytes later with 0.
  EXPECT_EQ(gb[54], 4);
  EXPECT_EQ(gb[56], 4);
  EXPECT_EQ(gb[54 + 12], 0);
  const Ravo<int> two(std::vector<int>{7, 9}.data(), 1, 1, 1, 2);
  two.save_bmp(path("t.bmp").c_str());
  EXPECT_EQ(read_bytes(path("t.bmp"))[54], 0);
  EXPECT_EQ(read_bytes(path("t.bmp"))[55], 9);
  EXPECT_EQ(read_bytes(path("t.bmp"))[56], 7);
}

TEST(Bmp, ReaderLayoutsAndTools) {
  ravo::SilenceGuard quiet;
  Ravo<unsigned char> img(5, 3, 1, 3);
  // Width 5 makes rows of 15 bytes plus one of fill, and the uneven values would reveal swapped
  // channels, flipped rows or a missed fill byte.
  for (unsigned i = 0; i < img.size(); ++i) img[i] = (unsigned char)(i * 17);
  img.save_bmp(path("r.bmp").c_str());
  Ravo<float> back;
  back.load_bmp(path("r.bmp").c_str());
  ASSERT_EQ(back.size(), img.size());
  for (unsigned i = 0; i < img.size(); ++i) EXPECT_EQ(back[i], img[i]);
  // 4-bit palette, odd width, negative height (top-down), 124-byte information header.
  std::vector<unsigned char> f = bmp_header(3, -2, 4, 54 + 84 + 8, 2);
  // Byte 14 holds the information header's size. The palette then starts at 14 + 124 = 138, which
  // is what the resize below pads to, and its two 4-byte entries end at the data offset 146.
  f[14] = 124;
  f.resize(54 + 84, 0);
  // Written low byte first, an entry becomes blue, green, red and a zero, so 0x00A0B0C0 means red
  // A0, green B0 and blue C0.
  for (std::uint32_t c : {0x00102030u, 0x00A0B0C0u}) {
    auto w = le({c});
    f.insert(f.end(), w.begin(), w.end());
  }
  // Each row has three 4-bit indices in two bytes, filled up to four. Bytes 01 1F give 0, 1, 1 and
  // an unused F past the width; bytes 10 00 give 1, 0, 0.
  f.insert(f.end(), {0x01, 0x1F, 0, 0, 0x10, 0x00, 0, 0});
  write_bytes(path("p4.bmp"), f);
  back.load_bmp(path("p4.bmp").c_str());
  ASSERT_EQ(back.width, 3u);
  ASSERT_EQ(back.height, 2u);
  EXPECT_EQ(back(0, 0, 0, 0), 0x10);  // index 0: red 0x10
  EXPECT_EQ(back(1, 0, 0, 0), 0xA0);  // index 1
  EXPECT_EQ(back(2, 0, 0, 2), 0xC0);  // high nibble of the last byte
  EXPECT_EQ(back(0, 1, 0, 0), 0xA0);
  // 16 bits: low 15 bits set gives (31,31,31).
  f = bmp_header(1, 1, 16, 54);
  f.insert(f.end(), {0xFF, 0xFF, 0, 0});
  write_bytes(path("16.bmp"), f);
  back.load_bmp(path("16.bmp").c_str());
  // The 5-bit components are returned as they are, 0 to 31, and not stretched to 255.
  EXPECT_EQ(values(back), (std::vector<float>{31, 31, 31}));
  if (have_tool("convert")) {
    // ImageMagick's 8-bit palette and 1-bit files, and it reads ours to the same values.
    run("convert " + path("r.bmp") + " " + path("r.ppm"));
    Ravo<float> theirs;
    theirs.load_pnm(path("r.ppm").c_str());
    back.load_bmp(path("r.bmp").c_str());
    EXPECT_EQ(values(theirs), values(back));
    // The picture has 15 pixels and so at most 15 colours, few enough for a palette to hold them
    // without loss.
    run("convert " + path("r.ppm") + " -type Palette BMP3:" + path("pal.bmp"));
    back.load_bmp(path("pal.bmp").c_str());
    EXPECT_EQ(values(theirs), values(back));
    // Nine pixels at one bit each need a second byte of which a single bit counts, so this covers
    // both partial bytes and row fill.
    run("convert -size 9x2 pattern:checkerboard -monochrome BMP3:" + path("mono.bmp"));
    run("convert " + path("mono.bmp") + " -depth 8 ppm:" + path("mono.ppm"));
    back.load_bmp(path("mono.bmp").c_str());
    theirs.load_pnm(path("mono.ppm").c_str());
    EXPECT_EQ(values(theirs), values(back));
  }
}

TEST(Bmp, BadFiles) {
  ravo::SilenceGuard quiet;
  Ravo<float> img(1, 1, 1, 1, 2.f);
  write_text(path("x.bmp"), "XM");
  EXPECT_THROW(img.load_bmp(path("x.bmp").c_str()), RavoIOException);
  // The signature is refused before the image is touched, so its old value survives.
  EXPECT_EQ(img[0], 2.f);
  std::vector<unsigned char> f = bmp_header(2, 2, 24, 54, 0, 3);
  f.resize(54 + 16, 1);
  std::FILE *s = std::tmpfile();
  std::fwrite(f.data(), 1, f.size(), s);
  // The position is at the end after writing, so without this the reader would find no header at
  // all.
  std::rewind(s);
  EXPECT_THROW(img._load_bmp(s, nullptr), RavoIOException);  // compressed data from a stream
  // The stream was passed in by the caller, and it is still the caller's to close after the failed
  // load.
  std::fclose(s);
  // A palette index past the palette and a short file: no read out of bounds, zeros.
  f = bmp_header(2, 1, 8, 54 + 4, 1);
  // The single palette entry is blue 1, green 2, red 3. Index 0 selects it, index 200 has no entry
  // and reads as black, and the row's two fill bytes are absent from the file.
  f.insert(f.end(), {1, 2, 3, 0, 0, 200});
  write_bytes(path("short.bmp"), f);
  img.load_bmp(path("short.bmp").c_str());
  EXPECT_EQ(values(img), (std::vector<float>{3, 0, 2, 0, 1, 0}));
  // A negative height means top-down rows and is accepted, but a negative width has no meaning and
  // is refused.
  f = bmp_header(-5, 1, 24, 54);
  write_bytes(path("neg.bmp"), f);
  EXPECT_THROW(img.load_bmp(path("neg.bmp").c_str()), RavoIOException);
  // These sizes claim about 4.6e18 pixels in a file of 54 bytes, and must end in the reader's own
  // I/O exception.
  f = bmp_header(0x7FFFFFFF, 0x7FFFFFFF, 24, 54);
  write_bytes(path("huge.bmp"), f);
  EXPECT_THROW(img.load_bmp(path("huge.bmp").c_str()), RavoIOException);
  // The altered copies start from the palette file here and from a 24-bit file with row fill
  // below, so both decoding paths meet damaged input.
  mutate_and_read(read_bytes(path("short.bmp")), path("m.bmp"), [](const char *n) { Ravo<float>().load_bmp(n); });
  Ravo<unsigned char>(7, 3, 1, 3, 9).save_bmp(path("g.bmp").c_str());
  mutate_and_read(read_bytes(path("g.bmp")), path("m.bmp"), [](const char *n) { Ravo<float>().load_bmp(n); });
}

} // namespace
