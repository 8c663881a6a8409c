// Tiny files whose headers claim huge images: each reader refuses them before it allocates, with
// its format's header error, while an honest file cut short still loads with zeros.
#include "raster_test_util.h"
#include "tests/support/files.h"
#include "tests/support/limits.h"

#include <cstring>
#include <functional>
#include <unistd.h>

using namespace raster_test;

namespace {

void put_le16(std::vector<unsigned char> &b, std::size_t at, unsigned v) {
  b[at] = (unsigned char)v, b[at + 1] = (unsigned char)(v >> 8);
}
void put_le32(std::vector<unsigned char> &b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = (unsigned char)(v >> (8 * k));
}
void put_be16(std::vector<unsigned char> &b, std::size_t at, unsigned v) {
  b[at] = (unsigned char)(v >> 8), b[at + 1] = (unsigned char)v;
}
std::vector<unsigned char> text_bytes(const std::string &s) { return std::vector<unsigned char>(s.begin(), s.end()); }

// A BMP header of the given sizes and bit count, followed by `data` bytes of zeros.
std::vector<unsigned char> bmp(std::int32_t w, std::int32_t h, unsigned bpp, std::size_t data, std::uint32_t file_size = 0) {
  std::vector<unsigned char> b(54 + data, 0);
  b[0] = 'B', b[1] = 'M';
  put_le32(b, 2, file_size);
  put_le32(b, 10, 54);
  put_le32(b, 14, 40);
  put_le32(b, 18, (std::uint32_t)w);
  put_le32(b, 22, (std::uint32_t)h);
  put_le16(b, 26, 1);
  put_le16(b, 28, bpp);
  return b;
}

std::uint32_t crc32_of(const unsigned char *p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// The PNG of one RGBA pixel written by the library, with other sizes in its header (and the
// header's checksum made again) and so the data of a single pixel.
std::vector<unsigned char> png_of_size(std::uint32_t w, std::uint32_t h, bool interlaced) {
  Ravo<float> pixel(1, 1, 1, 4, 7.f);
  const std::string file = path("claim_source.png");
  pixel.save_png(file.c_str());
  std::vector<unsigned char> b = read_bytes(file);
  // IHDR data start at byte 16: width, height, depth, colour type, ..., interlace.
  for (int k = 0; k < 4; ++k) b[16 + k] = (unsigned char)(w >> (24 - 8 * k)), b[20 + k] = (unsigned char)(h >> (24 - 8 * k));
  b[28] = interlaced ? 1 : 0;
  const std::uint32_t crc = crc32_of(&b[12], 17); // chunk type and data
  for (int k = 0; k < 4; ++k) b[29 + k] = (unsigned char)(crc >> (24 - 8 * k));
  return b;
}

// A baseline JPEG written by the library, with the sizes of its frame header replaced.
std::vector<unsigned char> jpeg_of_size(unsigned w, unsigned h) {
  Ravo<float> img(16, 16, 1, 3, 90.f);
  const std::string file = path("claim_source.jpg");
  img.save_jpeg(file.c_str());
  std::vector<unsigned char> b = read_bytes(file);
  for (std::size_t k = 2; k + 8 < b.size(); ++k)
    if (b[k] == 0xFF && (b[k + 1] == 0xC0 || b[k + 1] == 0xC2)) {
      put_be16(b, k + 5, h);
      put_be16(b, k + 7, w);
      break;
    }
  return b;
}

// A little-endian TIFF of one 8-bit strip of the given sizes, compression, photometric
// interpretation and samples per pixel, holding only `data` bytes.
std::vector<unsigned char> tiff_of_size(std::uint32_t w, std::uint32_t h, std::uint32_t data, std::uint32_t compression = 1,
                                        std::uint32_t photometric = 1, std::uint32_t spp = 1) {
  const unsigned entries = 9;
  const std::uint32_t ifd = 8 + data;
  std::vector<unsigned char> b(ifd + 2 + entries * 12 + 4, 0);
  b[0] = 'I', b[1] = 'I', b[2] = 42;
  put_le32(b, 4, ifd);
  for (std::uint32_t k = 0; k < data; ++k) b[8 + k] = (unsigned char)k;
  put_le16(b, ifd, entries);
  const std::uint32_t tags[entries][3] = {{256, 4, w}, {257, 4, h},   {258, 3, 8}, {259, 3, compression}, {262, 3, photometric},
                                          {273, 4, 8}, {277, 3, spp}, {278, 4, h}, {279, 4, data}};
  for (unsigned e = 0; e < entries; ++e) {
    const std::size_t at = ifd + 2 + e * 12;
    put_le16(b, at, tags[e][0]);
    put_le16(b, at + 2, tags[e][1]);
    put_le32(b, at + 4, 1);
    if (tags[e][1] == 3) put_le16(b, at + 8, tags[e][2]);
    else put_le32(b, at + 8, tags[e][2]);
  }
  return b;
}

struct ForgedCase {
  const char *name, *file;
  std::function<std::vector<unsigned char>()> bytes;
  std::function<void(const char *)> read;
  const char *message; // part of the error the reader must raise
};

const std::vector<ForgedCase> &forged_cases() {
  static const std::vector<ForgedCase> cases = {
      {"bmp 18000x20000 in 118 bytes", "forged.bmp", [] { return bmp(18000, 20000, 24, 64); },
       [](const char *f) { Ravo<float>().load_bmp(f); }, "load_bmp(): Invalid BMP file"},
      {"bmp row of 8 GB in 115 bytes", "wide.bmp", [] { return bmp(1000000, 1, 65535, 61, 0x7FFFFFFF); },
       [](const char *f) { Ravo<float>().load_bmp(f); }, "load_bmp(): Invalid BMP file"},
      {"png 16000x16000", "forged.png", [] { return png_of_size(16000, 16000, false); },
       [](const char *f) { Ravo<float>().load_png(f); }, "load_png(): Encountered unknown fatal error in libpng"},
      {"interlaced png 8000x8000", "forged_interlaced.png", [] { return png_of_size(8000, 8000, true); },
       [](const char *f) { Ravo<float>().load_png(f); }, "load_png(): Encountered unknown fatal error in libpng"},
      {"jpeg 30000x30000", "forged.jpg", [] { return jpeg_of_size(30000, 30000); },
       [](const char *f) { Ravo<float>().load_jpeg(f); },
       "load_jpeg(): Error message returned by libjpeg: Image data exceed what the rest of the file can hold."},
      {"progressive jpeg 30000x30000", "forged_progressive.jpg",
       [] {
         std::vector<unsigned char> b = read_bytes(PELK_TEST_DATA_DIR "/progressive.jpg");
         for (std::size_t k = 2; k + 8 < b.size(); ++k)
           if (b[k] == 0xFF && b[k + 1] == 0xC2) {
             put_be16(b, k + 5, 30000);
             put_be16(b, k + 7, 30000);
             break;
           }
         return b;
       },
       [](const char *f) { Ravo<float>().load_jpeg(f); },
       "load_jpeg(): Error message returned by libjpeg: Image data exceed what the rest of the file can hold."},
      {"binary pgm 60000x60000", "forged.pgm", [] { return text_bytes("P5\n60000 60000\n255\n0123"); },
       [](const char *f) { Ravo<float>().load_pnm(f); }, "load_pnm(): WIDTH and HEIGHT fields undefined"},
      {"text ppm 30000x30000", "forged.ppm", [] { return text_bytes("P3\n30000 30000\n255\n1 2 3\n"); },
       [](const char *f) { Ravo<float>().load_pnm(f); }, "load_pnm(): WIDTH and HEIGHT fields undefined"},
      {"pbm 400000x400000", "forged.pbm", [] { return text_bytes("P4\n400000 400000\n\x01\x02"); },
       [](const char *f) { Ravo<float>().load_pnm(f); }, "load_pnm(): WIDTH and HEIGHT fields undefined"},
      {"pnk volume 1000x1000x1000", "forged.pnk", [] { return text_bytes("P9\n1000 1000 1000\n1\nabcd"); },
       [](const char *f) { Ravo<float>().load_pnm(f); }, "load_pnm(): WIDTH and HEIGHT fields undefined"},
      {"pfm 30000x30000", "forged.pfm", [] { return text_bytes("PF\n30000 30000\n-1.0\nabcdefghijkl"); },
       [](const char *f) { Ravo<float>().load_pfm(f); }, "load_pfm(): WIDTH and HEIGHT fields are undefined"},
      {"tiff 60000x60000 strip of 16 bytes", "forged.tif", [] { return tiff_of_size(60000, 60000, 16); },
       [](const char *f) { Ravo<float>().load_tiff(f); }, "load_tiff(): Invalid strip in file"},
      {"jpeg-compressed tiff 30000x30000", "forged_jpeg.tif", [] { return tiff_of_size(30000, 30000, 16, 7, 6, 3); },
       [](const char *f) { Ravo<float>().load_tiff(f); }, "load_tiff(): Invalid strip in file"},
      {"deflate tiff 30000x30000", "forged_deflate.tif", [] { return tiff_of_size(30000, 30000, 16, 8); },
       [](const char *f) { Ravo<float>().load_tiff(f); }, "load_tiff(): Invalid strip in file"},
      {"lzw tiff 20000x20000 rgb", "forged_lzw.tif", [] { return tiff_of_size(20000, 20000, 16, 5, 2, 3); },
       [](const char *f) { RavoList<float>().load_tiff(f); }, "load_tiff(): Invalid strip in file"},
      {"packbits tiff 20000x20000", "forged_packbits.tif", [] { return tiff_of_size(20000, 20000, 16, 32773); },
       [](const char *f) { Ravo<float>().load_tiff(f); }, "load_tiff(): Invalid strip in file"},
      // A compression scheme libtiff does not have: its strips could never be decoded.
      {"tiff 60000x60000 of an unknown codec", "forged_codec.tif", [] { return tiff_of_size(60000, 60000, 16, 257); },
       [](const char *f) { RavoList<float>().load_tiff(f); }, "load_tiff(): Invalid strip in file"},
      {"yuv frames of 20000x20000", "forged.yuv", [] { return std::vector<unsigned char>(600, 1); },
       [](const char *f) { RavoList<float>().load_yuv(f, 20000, 20000); }, "load_yuv(): Invalid sequence size (20000,20000)"},
  };
  return cases;
}

} // namespace

TEST(ForgedHeaders, RefusedBeforeAllocationWithTheFormatsHeaderError) {
  for (const ForgedCase &c : forged_cases()) {
    const std::string file = path(c.file);
    write_bytes(file, c.bytes());
    EXPECT_NE(error_of([&] { c.read(file.c_str()); }).find(c.message), std::string::npos)
        << c.name << ": " << error_of([&] { c.read(file.c_str()); });
  }
}

// The refusal comes before any large allocation: under an address-space limit of a few hundred
// megabytes beyond what the process holds, every read still ends in the header error (an
// allocation first would end in the allocation error, or in the kernel's refusal).
TEST(ForgedHeadersDeathTest, RefusedWithinABoundedAddressSpace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const ForgedCase &c : forged_cases()) {
    const std::string file = path(c.file);
    write_bytes(file, c.bytes());
    EXPECT_EXIT(
        {
          const test_support::AddressSpaceLimit limit(256u << 20);
          std::_Exit(error_of([&] { c.read(file.c_str()); }).find(c.message) != std::string::npos ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

// A file cut short whose header is honest keeps its sizes; what the file lacks reads as 0.
TEST(ForgedHeaders, HonestFilesCutShortStillLoadWithZeros) {
  ravo::SilenceGuard quiet;
  {
    std::vector<unsigned char> b = bmp(4, 4, 24, 16 * 3 / 2 + 2); // rows of 12 bytes: one full row and a bit
    for (std::size_t k = 54; k < b.size(); ++k) b[k] = 9;
    write_bytes(path("short.bmp"), b);
    Ravo<float> img;
    img.load_bmp(path("short.bmp").c_str());
    EXPECT_EQ(img.width, 4u);
    EXPECT_EQ(img.height, 4u);
    EXPECT_EQ(img(0, 3, 0, 0), 9.f); // the first stored row is the bottom one
    EXPECT_EQ(img(0, 0, 0, 0), 0.f);
  }
  {
    write_bytes(path("short.pgm"), text_bytes("P5\n300 300\n255\n\x05\x06"));
    Ravo<float> img;
    img.load_pnm(path("short.pgm").c_str());
    EXPECT_EQ(img.width, 300u);
    EXPECT_EQ(img(1, 0), 6.f);
    EXPECT_EQ(img(299, 299), 0.f);
  }
  {
    // Far larger than the file, but within the slack a short file is granted.
    std::vector<unsigned char> b = text_bytes("Pf\n512 512\n-1.0\n");
    const float one = 1.f;
    b.resize(b.size() + 4);
    std::memcpy(&b[b.size() - 4], &one, 4);
    write_bytes(path("short.pfm"), b);
    Ravo<float> img;
    img.load_pfm(path("short.pfm").c_str());
    EXPECT_EQ(img.width, 512u);
    EXPECT_EQ(img(0, 511), 1.f); // the first stored row is the bottom one
    EXPECT_EQ(img(0, 0), 0.f);
  }
  {
    write_bytes(path("short.yuv"), std::vector<unsigned char>(6 + 3, 200)); // one 2x2 frame and a bit
    RavoList<float> frames;
    frames.load_yuv(path("short.yuv").c_str(), 2, 2);
    EXPECT_EQ(frames.count, 1u);
  }
}

// Files whose data expand as far as their codec allows are not taken for forged ones.
TEST(ForgedHeaders, HighlyCompressedFilesStillLoad) {
  Ravo<float> flat(3000, 3000, 1, 1, 0.f);
  flat.save_png(path("flat.png").c_str());
  flat.save_jpeg(path("flat.jpg").c_str());
  Ravo<float> png, jpeg;
  png.load_png(path("flat.png").c_str());
  jpeg.load_jpeg(path("flat.jpg").c_str());
  EXPECT_EQ(png.width, 3000u);
  EXPECT_EQ(jpeg.height, 3000u);
}

// A progressive file that repeats its scans past any real encoder's count stops with an error
// instead of decoding for minutes.
TEST(ForgedHeaders, ProgressiveJpegScanCountIsBounded) {
  std::vector<unsigned char> b = read_bytes(PELK_TEST_DATA_DIR "/progressive.jpg");
  ASSERT_GT(b.size(), 4u);
  // The last scan (its header, table-free data) runs from the last start-of-scan marker to the
  // end-of-image marker; repeated, it makes a file of more than a thousand scans.
  std::size_t last_scan = 0;
  for (std::size_t k = 0; k + 1 < b.size(); ++k)
    if (b[k] == 0xFF && b[k + 1] == 0xDA) last_scan = k;
  ASSERT_GT(last_scan, 0u);
  const std::vector<unsigned char> scan(b.begin() + (long)last_scan, b.end() - 2);
  std::vector<unsigned char> forged(b.begin(), b.end() - 2);
  for (int k = 0; k < 1100; ++k) forged.insert(forged.end(), scan.begin(), scan.end());
  forged.push_back(0xFF);
  forged.push_back(0xD9);
  write_bytes(path("many_scans.jpg"), forged);
  const std::string error = error_of([] { Ravo<float>().load_jpeg(path("many_scans.jpg").c_str()); });
  EXPECT_NE(error.find("Progressive JPEG image has more than 1000 scans"), std::string::npos) << error;
  Ravo<float> honest;
  honest.load_jpeg(PELK_TEST_DATA_DIR "/progressive.jpg");
  EXPECT_FALSE(honest.has_no_pixels());
}

namespace {

// A stream of unknown length holding the given bytes: the read end of a pipe whose write end
// is already closed (the bytes fit in the pipe's buffer).
std::FILE *pipe_of(const std::vector<unsigned char> &bytes) { return test_support::pipe_of(bytes.data(), bytes.size()); }

struct StreamCase {
  const char *name;
  std::vector<unsigned char> (*bytes)();
  void (*read)(Ravo<float> &, std::FILE *);
  const char *message;
};

const StreamCase stream_cases[] = {
    {"bmp", [] { return bmp(18000, 20000, 24, 64); }, [](Ravo<float> &img, std::FILE *f) { img._load_bmp(f, nullptr); },
     "load_bmp(): Invalid BMP file"},
    {"pgm", [] { return text_bytes("P5\n60000 60000\n255\n0123"); },
     [](Ravo<float> &img, std::FILE *f) { img._load_pnm(f, nullptr); }, "load_pnm(): WIDTH and HEIGHT fields undefined"},
    {"pfm", [] { return text_bytes("PF\n30000 30000\n-1.0\nabcdefghijkl"); },
     [](Ravo<float> &img, std::FILE *f) { img._load_pfm(f, nullptr); }, "load_pfm(): WIDTH and HEIGHT fields are undefined"},
};

} // namespace

// From a pipe the data are taken as they come before the image is allocated, so a forged header
// is judged by the bytes that really came; honest data read as from a file.
TEST(ForgedHeadersDeathTest, StreamsOfUnknownLengthAreJudgedByWhatArrives) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const StreamCase &c : stream_cases)
    EXPECT_EXIT(
        {
          const test_support::AddressSpaceLimit limit(256u << 20);
          std::FILE *const f = pipe_of(c.bytes());
          Ravo<float> img;
          const std::string error = error_of([&] { c.read(img, f); });
          std::_Exit(f && error.find(c.message) != std::string::npos ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
}

TEST(ForgedHeaders, HonestStreamsReadAsFiles) {
  ravo::SilenceGuard quiet;
  Ravo<float> picture(37, 23, 1, 3);
  for (std::uint64_t k = 0; k < picture.size(); ++k) picture[k] = (float)((k * 37) % 251);
  picture.save_pnm(path("honest.ppm").c_str());
  picture.save_bmp(path("honest.bmp").c_str());
  picture.save_pfm(path("honest.pfm").c_str());
  const auto through_pipe = [](const char *name, void (*read)(Ravo<float> &, std::FILE *)) {
    std::vector<unsigned char> bytes = read_bytes(path(name));
    bytes.resize(bytes.size() - 100); // cut short: the rest reads as 0, as from a file
    write_bytes(path(std::string("short_") + name), bytes);
    std::FILE *const f = pipe_of(bytes);
    Ravo<float> img;
    if (f) read(img, f), std::fclose(f);
    return img;
  };
  const Ravo<float> ppm = through_pipe("honest.ppm", [](Ravo<float> &img, std::FILE *f) { img._load_pnm(f, nullptr); });
  const Ravo<float> bmp_image = through_pipe("honest.bmp", [](Ravo<float> &img, std::FILE *f) { img._load_bmp(f, nullptr); });
  const Ravo<float> pfm = through_pipe("honest.pfm", [](Ravo<float> &img, std::FILE *f) { img._load_pfm(f, nullptr); });
  EXPECT_EQ(values(ppm), values(Ravo<float>().load_pnm(path("short_honest.ppm").c_str())));
  EXPECT_EQ(values(bmp_image), values(Ravo<float>().load_bmp(path("short_honest.bmp").c_str())));
  EXPECT_EQ(values(pfm), values(Ravo<float>().load_pfm(path("short_honest.pfm").c_str())));
  EXPECT_EQ(ppm.width, 37u);
  EXPECT_EQ(ppm(5, 3, 0, 1), picture(5, 3, 0, 1));
}

// Standard input that is a pipe is read whole as it comes before any reader sizes an image, so
// the compressed and text readers judge its headers by its length too.
TEST(ForgedHeadersDeathTest, PipedStandardInputIsJudgedByItsLength) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char *name, *standard_input;
    std::vector<unsigned char> bytes;
    void (*read)(const char *);
    const char *message;
  };
  const Case cases[] = {
      {"png", "-.png", png_of_size(16000, 16000, false), [](const char *f) { Ravo<float>().load_png(f); },
       "load_png(): Encountered unknown fatal error in libpng"},
      {"jpeg", "-.jpg", jpeg_of_size(30000, 30000), [](const char *f) { Ravo<float>().load_jpeg(f); },
       "Image data exceed what the rest of the file can hold"},
      {"ascii", "-.asc", text_bytes("30000 30000 1 1\n1 2\n"), [](const char *f) { Ravo<float>().load_ascii(f); },
       "load_ascii(): Invalid ascii header"},
  };
  for (const Case &c : cases)
    EXPECT_EXIT(
        {
          std::FILE *const piped = pipe_of(c.bytes);
          if (!piped || dup2(fileno(piped), 0) < 0) std::_Exit(2);
          const test_support::AddressSpaceLimit limit(256u << 20);
          std::_Exit(error_of([&] { c.read(c.standard_input); }).find(c.message) != std::string::npos ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
}

// Compressed TIFF files that their codec squeezes as far as it can are not taken for forged ones.
TEST(ForgedHeaders, HighlyCompressedTiffStillLoads) {
  if (!have_tool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  for (const char *codec : {"LZW", "Zip", "JPEG", "RLE"}) {
    const std::string file = path(std::string("flat_") + codec + ".tif");
    run("convert -size 2000x1500 xc:gray -compress " + std::string(codec) + " '" + file + "'");
    Ravo<float> img;
    img.load_tiff(file.c_str());
    EXPECT_EQ(img.width, 2000u) << codec;
    EXPECT_EQ(img.height, 1500u) << codec;
  }
}
