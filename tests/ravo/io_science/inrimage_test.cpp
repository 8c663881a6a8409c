// INRIMAGE-4 files: the 256-byte header, interleaved values, the header scanner's rules and
// errors, both byte orders and the refused pixel types.
#include "ravo/io_raster/raster_test_util.h"

#include <cstring>
#include <functional>

using raster_test::error_of;
using raster_test::path;
using raster_test::read_bytes;
using raster_test::write_bytes;
using raster_test::write_text;

namespace {

// A file of the given header lines (ended by "##}") followed by raw bytes.
void inr_file(const std::string &name, const std::string &lines, const std::vector<unsigned char> &data) {
  // The lines must end with a newline, or the closing mark would be glued to the last key. The
  // header is not padded to 256 bytes, so the reader has to find the values behind the closing
  // line.
  std::string text = "#INRIMAGE-4#{\n" + lines + "##}\n";
  std::vector<unsigned char> bytes(text.begin(), text.end());
  bytes.insert(bytes.end(), data.begin(), data.end());
  write_bytes(path(name), bytes);
}

Ravo<float> load(const std::string &name) {
  Ravo<float> img;
  img.load_inr(path(name).c_str());
  return img;
}

} // namespace

TEST(Inrimage, HeaderAndInterleavedValues) {
  Ravo<float> img(2, 3, 1, 3);
  for (std::uint64_t i = 0; i < img.size(); ++i) img.buffer[i] = (float)i;
  img.save_inr(path("a.inr").c_str());
  const auto bytes = read_bytes(path("a.inr"));
  // 2 * 3 pixels of 3 channels make 18 floats, 72 bytes, after the fixed header of 256.
  ASSERT_EQ(bytes.size(), 256u + 72u);
  const std::string text((const char *)bytes.data(), 78);
  EXPECT_EQ(text, "#INRIMAGE-4#{\nXDIM=2\nYDIM=3\nZDIM=1\nVDIM=3\nTYPE=float\nPIXSIZE=32 bits\nCPU=decm\n");
  // Newlines fill the space between the 78 bytes of text and the closing mark, which takes the
  // last 4 of the 256 bytes. ASSERT keeps one shifted header from causing 174 failures.
  for (std::size_t k = 78; k < 252; ++k) ASSERT_EQ(bytes[k], '\n') << k;
  EXPECT_EQ(std::string((const char *)bytes.data() + 252, 4), "##}\n");
  float values[18];
  std::memcpy(values, bytes.data() + 256, 72);
  // The three channels of (0,0), then those of (1,0), then of (0,1)...
  EXPECT_EQ(values[0], 0);
  EXPECT_EQ(values[1], 6);
  EXPECT_EQ(values[2], 12);
  EXPECT_EQ(values[3], 1);
  EXPECT_EQ(values[6], 2);
  EXPECT_EQ(raster_test::values(load("a.inr")), raster_test::values(img));
}

TEST(Inrimage, EveryWritablePixelType) {
  // The sample argument selects the pixel type, and the type line is searched in the header text.
  // Loading goes through float for each type, so expected is what survives that conversion.
  const auto check = [](auto sample, const char *type_line, float value, float expected) {
    using T = decltype(sample);
    Ravo<T> img(3, 2, 2, 2, (T)value);
    img.save_inr(path("t.inr").c_str());
    const auto bytes = read_bytes(path("t.inr"));
    const std::string head((const char *)bytes.data(), 256);
    EXPECT_NE(head.find(type_line), std::string::npos) << ravo::type_name<T>();
    const Ravo<float> back = load("t.inr");
    EXPECT_EQ(back.width, 3u);
    EXPECT_EQ(back.spectrum, 2u);
    // The last value of the second channel is right only if the data size and start were computed
    // correctly for this sample width.
    EXPECT_EQ(back.buffer[back.size() - 1], expected) << ravo::type_name<T>();
  };
  check((char)0, "TYPE=fixed\nPIXSIZE=8 bits\nSCALE=2**0\nCPU", -5, -5);
  check((unsigned char)0, "TYPE=unsigned fixed\nPIXSIZE=8 bits\nSCALE=2**0\n", 200, 200);
  check((short)0, "TYPE=fixed\nPIXSIZE=16 bits\n", -300, -300);
  check((unsigned short)0, "TYPE=unsigned fixed\nPIXSIZE=16 bits\n", 65535, 65535);
  check((int)0, "TYPE=fixed\nPIXSIZE=32 bits\n", -70000, -70000);
  // The literal 16777217.f already rounds to 16777216 before it reaches the image, so nothing
  // further is lost in the file.
  check((unsigned int)0, "TYPE=unsigned fixed\nPIXSIZE=32 bits\n", 16777217.f, 16777216.f);
  check(0.f, "TYPE=float\nPIXSIZE=32 bits\nCPU=decm", 1.5f, 1.5f);
  check(0.0, "TYPE=float\nPIXSIZE=64 bits\nCPU=decm", 0.1, 0.1f);
  // 32-bit longs are refused before any file is made; an empty image of any type gives an empty file.
  std::filesystem::remove(path("l.inr"));
  EXPECT_NE(error_of([] { Ravo<ravo::long32>(2, 2, 1, 1).save_inr(path("l.inr").c_str()); })
                .find("save_inr(): Unsupported pixel type 'long' for file '"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path("l.inr")));
  // An empty image skips the type check: the same kind of pixel type that is refused above gives
  // an empty file here.
  Ravo<ravo::ulong32>().save_inr(path("e.inr").c_str());
  EXPECT_EQ(read_bytes(path("e.inr")).size(), 0u);
  EXPECT_NE(error_of([] { load("e.inr"); }).find("Ravo<float>::load_inr(): INRIMAGE-4 header not found."),
            std::string::npos);
}

TEST(Inrimage, HeaderScannerRules) {
  const std::vector<unsigned char> two_shorts = {1, 0, 2, 0};
  // Case of the magic word ignored, of the keys not: xdim is ignored and the width stays 1.
  write_text(path("c.inr"), "#inrimage-4#{\nxdim=4\nYDIM=2\nTYPE=signed fixed\nPIXSIZE=16 bits\nCPU=pc\n##}\n");
  {
    // The values contain zero bytes, so they are appended as raw bytes behind the finished text.
    auto bytes = read_bytes(path("c.inr"));
    bytes.insert(bytes.end(), two_shorts.begin(), two_shorts.end());
    write_bytes(path("c.inr"), bytes);
  }
  Ravo<float> img = load("c.inr");
  // With xdim ignored, the size is 1x2 and the two shorts fill it exactly.
  EXPECT_EQ(img.width, 1u);
  EXPECT_EQ(img.height, 2u);
  EXPECT_EQ(img.buffer[1], 2);
  // Big-endian CPU words, CR/LF lines, a longer header, a negative-looking size, last value wins.
  inr_file("b.inr", "XDIM=7\r\nXDIM=-2\r\nTYPE=unsigned fixed\r\nPIXSIZE=16 bits\r\nCPU=SUN4\r\nSCALE=2**3\n" +
                        std::string(300, '\n'),
           {0x01, 0x02, 0xFF, 0xFE});
  img = load("b.inr");
  // The minus sign is dropped and the later line replaces XDIM=7. Four data bytes then match two
  // 16-bit values.
  EXPECT_EQ(img.width, 2u);
  // Read as big-endian, 01 02 is 258 and FF FE is 65534. SCALE=2**3 does not multiply them.
  EXPECT_EQ(img.buffer[0], 258);
  EXPECT_EQ(img.buffer[1], 65534);
  // A second TYPE line with an unknown word is ignored once a kind is set.
  inr_file("f.inr", "TYPE=float\nTYPE=whatever\nPIXSIZE=32 bits\nCPU=decm\n", {0, 0, 0x80, 0x3F});
  // The bytes 00 00 80 3F are 1.0 in little-endian order, which CPU=decm selects.
  EXPECT_EQ(load("f.inr").buffer[0], 1.f);
  inr_file("z.inr", "XDIM=0\nTYPE=float\nPIXSIZE=32 bits\nCPU=decm\n", {});
  EXPECT_TRUE(load("z.inr").has_no_pixels());

  // Each header breaks one rule, except the one with only PIXSIZE. That one lacks both type and
  // CPU, and shows that the type is reported first. The 65536 x 65536 case would wrap to zero in
  // 32-bit arithmetic and pass for an empty image.
  const struct {
    const char *lines;
    const char *message;
  } errors[] = {
      {"TYPE=whatever\nPIXSIZE=8 bits\nCPU=decm\n", "Invalid pixel type 'whatever' defined in header."},
      {"TYPE=signed whatever\nPIXSIZE=8 bits\nCPU=decm\n", "Invalid pixel type 'whatever' defined in header."},
      {"PIXSIZE=8 bits\nCPU=decm\n", "Incomplete pixel type defined in header."},
      {"TYPE=fixed\nCPU=decm\n", "Incomplete PIXSIZE field defined in header."},
      {"TYPE=fixed\nPIXSIZE=8 bits\n", "Big/Little Endian coding type undefined in header."},
      {"PIXSIZE=8 bits\n", "Incomplete pixel type defined in header."},
      {"XDIM=65536\nYDIM=65536\nTYPE=fixed\nPIXSIZE=8 bits\nCPU=decm\n", "Invalid dimensions (65536,65536,1,1)"},
      {"TYPE=packed\nPIXSIZE=8 bits\nCPU=decm\n", "load_inr(): Unknown pixel type defined in file '"},
      {"TYPE=fixed\nPIXSIZE=24 bits\nCPU=decm\n", "Unknown pixel type"},
      {"TYPE=float\nPIXSIZE=16 bits\nCPU=decm\n", "Unknown pixel type"},
      {"TYPE=fixed\nPIXSIZE=64 bits\nCPU=decm\n", "Unknown pixel type"},
      {"XDIM=4\nTYPE=fixed\nPIXSIZE=8 bits\nCPU=decm\n", "ends before all its values"},
  };
  for (const auto &e : errors) {
    // Two data bytes are enough for the single-pixel headers, so only the XDIM=4 case can fail for
    // lack of values.
    inr_file("err.inr", e.lines, {1, 2});
    EXPECT_NE(error_of([] { load("err.inr"); }).find(e.message), std::string::npos) << e.lines;
  }
  // The text stops in the middle of the TYPE line, so the scanner has an empty word to report and
  // must not run on past the end.
  write_text(path("t.inr"), "#INRIMAGE-4#{\nTYPE");
  EXPECT_NE(error_of([] { load("t.inr"); }).find("Invalid pixel type '' defined in header."), std::string::npos);
  // Keys complete but no closing line: the values would start at the end of the file.
  write_text(path("n.inr"), "#INRIMAGE-4#{\nTYPE=fixed\nPIXSIZE=8 bits\nCPU=decm\n");
  EXPECT_NE(error_of([] { load("n.inr"); }).find("ends before"), std::string::npos);

  // 120 values of two bytes with four different sizes give the mutations a complete, valid file to
  // start from.
  Ravo<unsigned short> big(5, 4, 3, 2);
  for (std::uint64_t i = 0; i < big.size(); ++i) big.buffer[i] = (unsigned short)(i * 37);
  big.save_inr(path("fz.inr").c_str());
  raster_test::mutate_and_read(read_bytes(path("fz.inr")), path("fuzz.inr"), [](const char *name) {
    // A new image is used for each mutated file, so no state carries over from one read to the
    // next.
    ravo::SilenceGuard quiet;
    Ravo<float>().load_inr(name);
  });
}
