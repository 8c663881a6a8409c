// Quernal objects: the kind and id each writer chooses, exact bytes, the reader's kinds (region
// maps, points, other byte order) and its refusals.
#include "ravo/io_raster/raster_test_util.h"

#include <algorithm>
#include <cstring>
#include <functional>

using raster_test::error_of;
using raster_test::path;
using raster_test::read_bytes;
using raster_test::write_bytes;

namespace {

// The bytes are copied because an offset into a byte vector need not be aligned for an unsigned.
// The result is in the host's byte order, and the caller must make sure that offset + 4 lies
// within b.
unsigned word(const std::vector<unsigned char> &b, std::size_t offset) {
  unsigned v;
  std::memcpy(&v, b.data() + offset, 4);
  return v;
}

// Builds an object by hand, so the reader can be given kinds and sizes that no writer makes. The
// fixed header is 36 bytes: the magic at 0, the id at 12 and zeros elsewhere. The size words
// follow from 36 on, then the raw data. Nothing checks that words and data agree, which the
// refusal tests rely on.
std::vector<unsigned char> object(unsigned id, std::vector<unsigned> words, const std::vector<unsigned char> &data) {
  std::vector<unsigned char> b(36, 0);
  std::memcpy(b.data(), "QUERNAL04", 9);
  std::memcpy(b.data() + 12, &id, 4);
  for (unsigned w : words) {
    b.resize(b.size() + 4);
    std::memcpy(b.data() + b.size() - 4, &w, 4);
  }
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// Each call overwrites the same file, so only the latest object exists on disk. An exception from
// the reader passes through to the caller, which lets error_of see it.
Ravo<float> load(const std::vector<unsigned char> &bytes) {
  write_bytes(path("in.qrn"), bytes);
  Ravo<float> img;
  img.load_quernal(path("in.qrn").c_str());
  return img;
}

} // namespace

TEST(Quernal, WritersChooseKindAndId) {
  const struct {
    unsigned w, h, d, s;
    unsigned id_uchar, id_int, id_float;
    // The words expected after the header, slowest axis first: 4x3x2 gives 1, 2, 3, 4. Three
    // channels have kinds of their own, whose words end in an extra 0, so 5x4 with 3 channels
    // gives 3, 4, 5, 0.
    std::vector<unsigned> words;
  } cases[] = {
      {4, 1, 1, 1, 2, 3, 4, {1, 4}},       {4, 3, 1, 1, 5, 6, 7, {1, 3, 4}},    {1, 6, 1, 1, 5, 6, 7, {1, 6, 1}},
      {4, 3, 2, 1, 8, 9, 10, {1, 2, 3, 4}}, {5, 4, 1, 3, 16, 17, 18, {3, 4, 5, 0}},
      {8, 1, 1, 3, 16, 17, 18, {3, 1, 8, 0}}, {2, 2, 2, 3, 19, 20, 21, {3, 2, 2, 2, 0}},
      {4, 1, 1, 2, 22, 23, 25, {2, 4}},    {4, 3, 1, 5, 26, 27, 29, {5, 3, 4}}, {4, 4, 2, 2, 30, 31, 33, {2, 2, 4, 4}},
  };
  for (const auto &c : cases) {
    // Only the type of sample matters; its value is unused. A failed ASSERT leaves just this
    // lambda, so the remaining types and cases still run.
    const auto check = [&](auto sample, unsigned id, unsigned element_bytes) {
      using T = decltype(sample);
      Ravo<T> img(c.w, c.h, c.d, c.s);
      // Values below 100 fit every sample type used here and are exact in float, so the round trip
      // can be compared for equality.
      for (std::uint64_t i = 0; i < img.size(); ++i) img.buffer[i] = (T)(i % 100);
      img.save_quernal(path("w.qrn").c_str());
      const auto b = read_bytes(path("w.qrn"));
      // For 4x3x2 in unsigned char this is 36 + 4 * 4 + 24 = 76 bytes.
      ASSERT_EQ(b.size(), 36 + 4 * c.words.size() + element_bytes * img.size()) << ravo::type_name<T>();
      EXPECT_EQ(std::string((const char *)b.data(), 9), "QUERNAL04");
      EXPECT_EQ(word(b, 12), id);
      EXPECT_EQ(std::string((const char *)b.data() + 16, 4), "Ravo");
      EXPECT_EQ(std::string((const char *)b.data() + 25, 7), "No date");
      for (std::size_t k = 0; k < c.words.size(); ++k) EXPECT_EQ(word(b, 36 + 4 * k), c.words[k]);
      Ravo<float> back;
      back.load_quernal(path("w.qrn").c_str());
      EXPECT_EQ(back.width, c.w);
      EXPECT_EQ(back.height, c.h);
      EXPECT_EQ(back.depth, c.d);
      EXPECT_EQ(back.spectrum, c.s);
      EXPECT_EQ(back.buffer[back.size() - 1], (float)((img.size() - 1) % 100));
    };
    check((unsigned char)0, c.id_uchar, 1);
    // Short samples are widened to four bytes each, and double is narrowed to four below.
    check((short)0, c.id_int, 4);
    check(0.f, c.id_float, 4);
    check(0.0, c.id_float, 4);
    // ulong32 goes to the float kind while unsigned int goes to the int kind, so signedness alone
    // does not decide the id.
    check((ravo::ulong32)0, c.id_float, 4);
    check((unsigned int)0, c.id_int, 4);
  }
  // Integer families keep their 32-bit pattern; unsigned short is zero-extended, char sign-extended.
  const auto one = [](auto value) {
    using T = decltype(value);
    Ravo<T>(1, 1, 1, 1, value).save_quernal(path("v.qrn").c_str());
    Ravo<float> back;
    back.load_quernal(path("v.qrn").c_str());
    return back.buffer[0];
  };
  // The stored pattern is read back as signed: 3000000000 - 4294967296 = -1294967296, which float
  // holds exactly.
  EXPECT_EQ(one(3000000000U), -1294967296.f);
  EXPECT_EQ(one((char)-5), -5);
  EXPECT_EQ(one((unsigned short)65535), 65535);
  EXPECT_EQ(one(0.1), 0.1f);
  // An empty image gives a file of zero bytes, not a header with zero sizes, and the reader then
  // refuses that file for want of a header.
  Ravo<int>().save_quernal(path("e.qrn").c_str());
  EXPECT_EQ(read_bytes(path("e.qrn")).size(), 0u);
  EXPECT_NE(error_of([] { Ravo<float>().load_quernal(path("e.qrn").c_str()); })
                .find("load_quernal(): QUERNAL header not found in file"),
            std::string::npos);
  EXPECT_NE(error_of([] { Ravo<int>().save_quernal(nullptr); }).find("save_quernal(): Specified filename is (null)."),
            std::string::npos);
}

TEST(Quernal, ReaderKinds) {
  // Region maps take their element width from the label count.
  EXPECT_EQ(load(object(12, {1, 1, 2, 255}, {7, 9})).buffer[1], 9);
  // The last word is the label count. At 256 each element takes two bytes, so the bytes 9, 1 give
  // 9 + 256 = 265; at 255 one byte was enough, and 65536 below needs four.
  EXPECT_EQ(load(object(12, {1, 1, 2, 256}, {7, 0, 9, 1})).buffer[1], 265);
  EXPECT_EQ(load(object(11, {1, 1, 65536}, {1, 0, 0, 0})).buffer[0], 1);
  // Points hold the coordinates in reverse order.
  Ravo<float> p = load(object(35, {5, 9}, {}));
  ASSERT_EQ(p.width, 2u);
  EXPECT_EQ(p.buffer[0], 9);
  EXPECT_EQ(p.buffer[1], 5);
  // Unsigned multiband kinds are read though no writer makes them.
  Ravo<float> m = load(object(24, {2, 1}, {0, 0, 0, 0x80, 1, 0, 0, 0}));
  EXPECT_EQ(m.spectrum, 2u);
  // The bytes 0, 0, 0, 0x80 are 2^31 when unsigned; read as signed they would give a negative
  // value.
  EXPECT_EQ(m.buffer[0], 2147483648.f);
  // Lower-case magic, and a zero size giving the empty image.
  auto lower = object(5, {1, 0, 640}, {});
  std::memcpy(lower.data(), "quernal", 7);
  EXPECT_TRUE(load(lower).has_no_pixels());
  // The other byte order: id, size words and values reversed.
  auto swapped = object(7, {1, 2, 2}, {});
  // Offset 12 is the id and 36, 40 and 44 are the three size words. The magic is text and keeps
  // its order.
  for (std::size_t o : {12, 36, 40, 44}) std::reverse(&swapped[o], &swapped[o + 4]);
  const float values[4] = {1, 2, 3, 4};
  for (float v : values) {
    unsigned char b[4];
    std::memcpy(b, &v, 4);
    swapped.insert(swapped.end(), {b[3], b[2], b[1], b[0]});
  }
  const Ravo<float> s = load(swapped);
  EXPECT_EQ(s.width, 2u);
  EXPECT_EQ(s.buffer[3], 4);
  for (unsigned id : {0U, 1U, 14U, 15U, 37U}) {
    const std::string e = error_of([&] { load(object(id, {1, 1}, {1})); });
    EXPECT_NE(e.find("Unable to load data with ID_type " + std::to_string(id) + " in file"), std::string::npos);
  }
  // A file that lacks data is refused, not read with zeros; a huge claim does not allocate.
  EXPECT_NE(error_of([] { load(object(7, {1, 2, 2}, {1, 2, 3})); }).find("ends before"), std::string::npos);
  // 1000^4 four-byte values are refused on the sizes alone. The next case claims 1000^3 values,
  // which passes that check and fails because the file holds a single byte of data.
  EXPECT_NE(error_of([] { load(object(33, {1000, 1000, 1000, 1000}, {})); }).find("Invalid sizes"),
            std::string::npos);
  EXPECT_NE(error_of([] { load(object(10, {1, 1000, 1000, 1000}, {1})); }).find("ends before"), std::string::npos);

  // Two slices and four channels give a file with four size words and 48 float values as the
  // starting bytes.
  Ravo<float> img(3, 2, 2, 4);
  for (std::uint64_t i = 0; i < img.size(); ++i) img.buffer[i] = (float)i;
  img.save_quernal(path("fz.qrn").c_str());
  raster_test::mutate_and_read(read_bytes(path("fz.qrn")), path("fuzz.qrn"), [](const char *name) {
    ravo::SilenceGuard quiet;
    Ravo<float>().load_quernal(name);
  });
}
