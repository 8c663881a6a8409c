// PNG reading and writing: round trips, sample conversion, colour types, tools, bad files.
#include "raster_test_util.h"

#include "ravo/core/messages.h"

#include <zlib.h>

using namespace raster_test;

namespace {

// The largest sample is 17 * 13 = 221, so the modulo changes nothing at this size. All 18 values
// differ and stay below 256, which lets the depth choice settle on 8 bits.
Ravo<float> rgb_fixture() {
  Ravo<float> img(3, 2, 1, 3);
  for (unsigned i = 0; i < img.size(); ++i) img[i] = (float)(i * 13 % 256);
  return img;
}

TEST(Png, RoundTripAndToolsAgree) {
  const std::string file = path("rgb8.png");
  const Ravo<float> img = rgb_fixture();
  img.save_png(file.c_str());
  Ravo<float> back;
  back.load_png(file.c_str());
  ASSERT_EQ(back.width, 3u);
  ASSERT_EQ(back.height, 2u);
  ASSERT_EQ(back.depth, 1u);
  ASSERT_EQ(back.spectrum, 3u);
  EXPECT_EQ(values(back), values(img));
  if (have_tool("pngtopnm")) {
    // An independent decoder sees the same interleaved samples.
    const auto payload = pnm_payload(run("pngtopnm " + file));
    // 3 * 2 pixels of 3 channels at one byte each make 18; a 16-bit file would give 36.
    ASSERT_EQ(payload.size(), 18u);
    // The payload keeps a pixel's channels together while the image stores whole channel planes,
    // so indices have to be converted. For x = 1, y = 1, c = 2 the payload index is (3 + 1) * 3 +
    // 2 = 14, while the same sample is img[16].
    for (unsigned x = 0; x < 3; ++x)
      for (unsigned y = 0; y < 2; ++y)
        for (unsigned c = 0; c < 3; ++c) EXPECT_EQ(payload[(y * 3 + x) * 3 + c], img(x, y, 0, c));
  }
}

TEST(Png, ReadsFilesOfIndependentEncoders) {
  if (!have_tool("pnmtopng")) GTEST_SKIP();
  // 16-bit RGB: sample bytes 0x12 0x34 read as 4660.
  write_bytes(path("rgb16.ppm"), {'P', '6', '\n', '1', ' ', '1', '\n', '6', '5', '5', '3', '5', '\n',
                                  0x12, 0x34, 0xFF, 0xFF, 0x00, 0x01});
  run("pnmtopng " + path("rgb16.ppm") + " > " + path("rgb16.png"));
  Ravo<float> img;
  img.load_png(path("rgb16.png").c_str());
  ASSERT_EQ(img.spectrum, 3u);
  // 0x1234 is 4660. The samples stay on the 16-bit scale, as the value 1 at the end shows: reduced
  // to 8 bits it would vanish.
  EXPECT_EQ(img[0], 4660.f);
  EXPECT_EQ(img[1], 65535.f);
  EXPECT_EQ(img[2], 1.f);
  // 1-bit grey: values 0 and 255, one channel.
  write_text(path("bits.pbm"), "P1\n3 1\n1 0 1\n");
  run("pnmtopng " + path("bits.pbm") + " > " + path("bits.png"));
  img.load_png(path("bits.png").c_str());
  ASSERT_EQ(img.spectrum, 1u);
  // In a PBM file 1 means black, so the bits 1 0 1 read as 0, 255, 0.
  EXPECT_EQ(values(img), (std::vector<float>{0, 255, 0}));
  // Grey with a transparent colour: grey and alpha.
  write_text(path("grey.pgm"), "P2\n2 1\n255\n10 200\n");
  run("pnmtopng -force -transparent =rgb:0a/0a/0a " + path("grey.pgm") + " > " + path("trns.png"));
  img.load_png(path("trns.png").c_str());
  ASSERT_EQ(img.spectrum, 2u);
  // 0a is 10, so the first pixel is the transparent one. Values are listed plane by plane: both
  // greys, then both alphas.
  EXPECT_EQ(values(img), (std::vector<float>{10, 200, 0, 255}));
  // The same picture as a palette with a transparent entry: colour and alpha.
  run("pnmtopng -transparent =rgb:0a/0a/0a " + path("grey.pgm") + " > " + path("ptrns.png"));
  img.load_png(path("ptrns.png").c_str());
  ASSERT_EQ(img.spectrum, 4u);
  // Four planes of two samples: red, green and blue each repeat 10, 200, and alpha is 0, 255.
  EXPECT_EQ(values(img), (std::vector<float>{10, 200, 10, 200, 10, 200, 0, 255}));
  if (have_tool("convert")) {
    // Indexed colour of grey entries still gives three channels.
    run("convert " + path("grey.pgm") + " -type Palette png8:" + path("pal.png"));
    img.load_png(path("pal.png").c_str());
    ASSERT_EQ(img.spectrum, 3u);
    EXPECT_EQ(img(1, 0, 0, 0), 200.f);
    EXPECT_EQ(img(1, 0, 0, 2), 200.f);
  }
}

TEST(Png, SampleConversionAndDepthChoice) {
  ravo::SilenceGuard quiet;
  const Ravo<float> img(std::vector<float>{-1.5f, 255.9f, 256.0f, 1e10f}.data(), 4, 1, 1, 1);
  Ravo<float> back;
  // The last argument asks for one byte per sample. Fractions are cut towards zero and the low
  // byte is kept: -1.5 becomes -1 and then 255, 255.9 becomes 255, and 256 becomes 0.
  img.save_png(path("c8.png").c_str(), 1);
  back.load_png(path("c8.png").c_str());
  EXPECT_EQ(values(back), (std::vector<float>{255, 255, 0, 0}));
  img.save_png(path("c16.png").c_str());  // the largest value reaches 256: 16 bits
  back.load_png(path("c16.png").c_str());
  // With 16 bits, -1 becomes 65535 and 256 survives. 1e10 does not fit a 32-bit integer and is
  // expected as 0; plain wrapping would have left its low 16 bits, 58368.
  EXPECT_EQ(values(back), (std::vector<float>{65535, 255, 256, 0}));
  // The largest value is still below 256, so 8 bits are chosen. Rounding 255.9 instead of cutting
  // it would give 256, which a byte cannot hold.
  const Ravo<float> low(std::vector<float>{0, 255.9f}.data(), 2, 1, 1, 1);
  low.save_png(path("low.png").c_str());
  back.load_png(path("low.png").c_str());
  EXPECT_EQ(values(back), (std::vector<float>{0, 255}));
  if (have_tool("identify")) {
    EXPECT_EQ(run("identify -format %z " + path("low.png")), "8");
    EXPECT_EQ(run("identify -format %z " + path("c16.png")), "16");
  }
  // Integer types keep their low bits; 16-bit values are stored most significant byte first.
  const Ravo<int> ints(std::vector<int>{-1, 4660}.data(), 2, 1, 1, 1);
  ints.save_png(path("i16.png").c_str());
  back.load_png(path("i16.png").c_str());
  // The maximum of 4660 selects 16 bits, where the low bits of -1 are 65535.
  EXPECT_EQ(values(back), (std::vector<float>{65535, 4660}));
  const Ravo<unsigned short> us(std::vector<unsigned short>{0, 300}.data(), 2, 1, 1, 1);
  us.save_png(path("us.png").c_str());
  if (have_tool("pngtopnm")) {
    // 300 is 0x012C, so its bytes are 1 and 0x2C; PNM output also puts the high byte first.
    EXPECT_EQ(pnm_payload(run("pngtopnm " + path("us.png"))), (std::vector<unsigned char>{0, 0, 1, 0x2C}));
  }
}

TEST(Png, ColourTypesBySpectrumAndFirstSlice) {
  ravo::SilenceGuard quiet;
  for (unsigned s = 1; s <= 5; ++s) {
    // Three slices go in and one comes back. Even the largest image has only 2 * 2 * 3 * 5 = 60
    // samples, so i + 1 never repeats and data taken from a wrong slice or channel would be
    // noticed.
    Ravo<unsigned char> img(2, 2, 3, s);
    for (unsigned i = 0; i < img.size(); ++i) img[i] = (unsigned char)(i + 1);
    const std::string file = path("s" + std::to_string(s) + ".png");
    img.save_png(file.c_str());
    Ravo<float> back;
    back.load_png(file.c_str());
    // PNG has no layout beyond four channels, so the fifth is dropped.
    const unsigned expected = s == 5 ? 4 : s;
    ASSERT_EQ(back.spectrum, expected) << s;
    ASSERT_EQ(back.depth, 1u);
    for (unsigned c = 0; c < expected; ++c)
      for (unsigned y = 0; y < 2; ++y)
        for (unsigned x = 0; x < 2; ++x) EXPECT_EQ(back(x, y, 0, c), img(x, y, 0, c));
  }
}

TEST(Png, ContractAndEmptyImage) {
  Ravo<float> img;
  EXPECT_THROW(img._load_png(nullptr, nullptr), RavoArgumentException);
  EXPECT_THROW(img._save_png(nullptr, nullptr, 0), RavoArgumentException);
  // The old text proves that saving an empty image truncates the file instead of leaving it alone.
  write_text(path("empty.png"), "not empty");
  img.save_png(path("empty.png").c_str());
  EXPECT_TRUE(read_bytes(path("empty.png")).empty());
  // A given stream receives the data and stays open; the name only labels messages.
  const Ravo<float> pic = rgb_fixture();
  std::FILE *f = std::tmpfile();
  pic._save_png(f, path("never.png").c_str(), 0);
  // The save leaves the position after the data, so reading needs a rewind, and C demands a
  // positioning call between writing and reading anyway.
  EXPECT_EQ(std::fseek(f, 0, SEEK_SET), 0);
  Ravo<float> back;
  back._load_png(f, nullptr);
  EXPECT_EQ(values(back), values(pic));
  std::fclose(f);
  // Nothing may have been written under the label's path, since the stream was given.
  EXPECT_TRUE(read_bytes(path("never.png")).empty());
}

TEST(Png, BadFilesRaiseAndLeaveTheImage) {
  ravo::SilenceGuard quiet;
  const std::string file = path("bad.png");
  Ravo<float> img(1, 1, 1, 1, 7.f);
  // Three bytes are fewer than the 8-byte PNG signature, so this load fails before any header is
  // read.
  write_text(file, "PNG");
  EXPECT_THROW(img.load_png(file.c_str()), RavoIOException);
  rgb_fixture().save_png(path("good.png").c_str());
  auto good = read_bytes(path("good.png"));
  // The closing IEND chunk takes 12 bytes, so cutting 20 also removes the last 8 bytes of the
  // chunk before it. Signature and header stay intact, and the failure comes from libpng while it
  // decodes.
  write_bytes(file, std::vector<unsigned char>(good.begin(), good.begin() + (long)good.size() - 20));
  try {
    img.load_png(file.c_str());
    FAIL() << "truncated file accepted";
  } catch (const RavoIOException &e) {
    EXPECT_NE(std::string(e.what()).find("Encountered unknown fatal error in libpng"), std::string::npos);
  }
  // Both failed loads must leave the 1x1 image with its 7, so a caller keeps the old picture when
  // a file is bad.
  EXPECT_EQ(img.width, 1u);
  EXPECT_EQ(img[0], 7.f);
  mutate_and_read(good, file, [](const char *name) { Ravo<float>().load_png(name); });
  // A header that lies about a huge picture is refused before any allocation.
  std::vector<unsigned char> huge = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                     0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 2, 0, 0, 0};
  // The header claims 100000 x 100000 pixels (0x000186A0) in RGB, some 30 billion bytes. A PNG
  // checksum covers chunk type and data, here 4 + 13 = 17 bytes, starting after the 8-byte
  // signature and the 4-byte length. It has to be right, or the file would be rejected as corrupt
  // and the size never tested.
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), huge.data() + 12, 17);
  // PNG stores the checksum with its highest byte first, so the shifts are 24, 16, 8 and 0.
  for (int k = 3; k >= 0; --k) huge.push_back((unsigned char)(crc >> (8 * k)));
  huge.insert(huge.end(), {0, 0, 0, 4, 'I', 'D', 'A', 'T', 1, 2, 3, 4, 0, 0, 0, 0});
  write_bytes(file, huge);
  // The exception type differs from that of the damaged files above, which tells a refused size
  // from a decoding error.
  EXPECT_THROW(img.load_png(file.c_str()), RavoInstanceException);
  EXPECT_EQ(img[0], 7.f);
}

} // namespace
