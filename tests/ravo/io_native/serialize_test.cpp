// Serialized buffers: exact bytes, the byte and float readers, their errors and bounds, and the
// packing of a command text as the start-up reads it.
#include "io_test_util.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace std::string_literals;
using iotest::buffer_of;
using iotest::bytes_of;
using iotest::error_text;

namespace {

// A float image whose values are the bytes of the text.
Ravo<float> float_buffer_of(const std::string &bytes) {
  Ravo<float> img(1, (std::uint32_t)bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) img.buffer[i] = (float)(unsigned char)bytes[i];
  return img;
}

std::string char_error(const std::string &bytes) {
  return error_text<RavoArgumentException>([&] { RavoList<char>::get_unserialize(buffer_of(bytes)); });
}

} // namespace

TEST(Serialize, ExactBytes) {
  const Ravo<unsigned char> empty = RavoList<float>().get_serialize(false);
  EXPECT_EQ(empty.width, 1u);
  EXPECT_EQ(empty.height, 22u);
  EXPECT_EQ(bytes_of(empty), "0 float little_endian\n");

  RavoList<float> one_empty;
  one_empty.insert(Ravo<float>());
  EXPECT_EQ(bytes_of(one_empty.get_serialize(true)), "1 float little_endian\n0 0 0 0\n");

  RavoList<unsigned char> bytes;
  const unsigned char v[2] = {1, 2};
  bytes.insert(Ravo<unsigned char>(v, 2, 1, 1, 1));
  EXPECT_EQ(bytes_of(bytes.get_serialize(false)), "1 unsigned_char little_endian\n2 1 1 1\n\x01\x02");

  // Compressed: " #count\n" then exactly that many bytes, which inflate to the raw values.
  RavoList<double> doubles;
  doubles.insert(Ravo<double>(10, 10, 1, 1, 1.0));
  const std::string packed = bytes_of(doubles.get_serialize(true));
  const std::size_t hash = packed.find('#'), eol = packed.find('\n', hash);
  ASSERT_EQ(packed.rfind("1 double little_endian\n10 10 1 1 #", 0), 0u);
  const unsigned long count = std::stoul(packed.substr(hash + 1, eol - hash - 1));
  EXPECT_EQ(packed.size(), eol + 1 + count);
  std::string raw(800, '\0');
  uLongf raw_length = 800;
  ASSERT_EQ(uncompress((Bytef *)raw.data(), &raw_length, (const Bytef *)packed.data() + eol + 1, count), Z_OK);
  EXPECT_EQ(raw_length, 800u);
  EXPECT_EQ(std::memcmp(raw.data(), doubles[0].buffer, 800), 0);
}

TEST(Serialize, SharedViewsAreSerializedAndLeftUnchanged) {
  Ravo<int> owner(4, 1, 1, 1, 5);
  RavoList<int> list;
  list.insert(owner, ~0U, true);
  const RavoList<int> back = RavoList<int>::get_unserialize(list.get_serialize(false));
  EXPECT_EQ(back[0](3), 5);
  EXPECT_FALSE(back[0].is_shared);
  EXPECT_TRUE(list[0].is_shared);
  EXPECT_EQ(list[0].buffer, owner.buffer);
}

TEST(Unserialize, CharReaderRulesAndErrors) {
  EXPECT_NE(error_text<RavoArgumentException>([] { RavoList<char>::get_unserialize(Ravo<unsigned char>()); })
                .find("RavoList<char>::get_unserialize(): Specified serialized buffer is (null)."),
            std::string::npos);
  EXPECT_NE(char_error("#c\n#d\n1  char\n").find("Ravo header not found in serialized buffer."), std::string::npos);
  EXPECT_NE(char_error("0 pixel\n").find("Unsupported pixel type 'pixel' defined in serialized buffer."),
            std::string::npos);
  EXPECT_NE(char_error("1 unsigned char\n").find("'unsigned'"), std::string::npos);
  EXPECT_NE(char_error("1 char\n# no comment here\n")
                .find("RavoList<char>::unserialize(): Invalid specified size (0,0,0,0) for image #0 in serialized "
                      "buffer."),
            std::string::npos);
  EXPECT_NE(char_error("2 char\n1 1 1 1\nA").find("(0,0,0,0) for image #1"), std::string::npos);
  EXPECT_NE(char_error("1 char\n3 2 1\n").find("(3,2,1,0) for image #0"), std::string::npos);
  // Data reaching past the end, and compressed data that does not inflate to the announced size.
  EXPECT_NE(char_error("1 char\n4 1 1 1\nabc").find("ends inside the data of image #0"), std::string::npos);
  EXPECT_NE(char_error("1 char\n4 1 1 1 #99\nabc").find("Failed to decompress"), std::string::npos);
  RavoList<char> three;
  three.insert(Ravo<char>(3, 1, 1, 1, 'x'));
  std::string short_inflate = bytes_of(three.get_serialize(true));
  short_inflate.replace(short_inflate.find("3 1 1 1"), 7, "4 1 1 1");
  EXPECT_NE(char_error(short_inflate).find("Failed to decompress"), std::string::npos);
  EXPECT_NE(char_error("3000000000 char\n").find("Invalid image count"), std::string::npos);
  EXPECT_NE(char_error("1000000 char\n1 1 1 1\na").find("Invalid image count 1000000"), std::string::npos);

  // Comments before the header; a header without byte-order word; two raw images in a row; an
  // image line of zeros consuming nothing; bytes after the last image ignored.
  const RavoList<char> list =
      RavoList<char>::get_unserialize(buffer_of("#one\n#two\n4 UCHAR\n2 1 1 1\nab0 0 0 0\n1 1 1 1\nc1 1 1 1\ndzz"));
  ASSERT_EQ(list.count, 4u);
  EXPECT_EQ(list[0](1), 'b');
  EXPECT_TRUE(list[1].has_no_pixels());
  EXPECT_EQ(list[2](0), 'c');
  EXPECT_EQ(list[3](0), 'd');
  EXPECT_EQ(RavoList<char>::get_unserialize(buffer_of("0 char\n")).count, 0u);
}

TEST(Unserialize, ConversionsAndByteOrder) {
  // A raw short stored as 0x12 0x34 gives 0x34 big-endian and 0x12 little-endian.
  EXPECT_EQ(RavoList<char>::get_unserialize(buffer_of("1 short BIG_ENDIAN\n1 1 1 1\n\x12\x34"))[0](0), 0x34);
  EXPECT_EQ(RavoList<char>::get_unserialize(buffer_of("1 short bigfoot\n1 1 1 1\n\x12\x34"))[0](0), 0x34);
  EXPECT_EQ(RavoList<char>::get_unserialize(buffer_of("1 short middle_endian\n1 1 1 1\n\x12\x34"))[0](0), 0x12);
  // Floats 300.7, -1.5, 3e9 and NaN give the chars 44, -1, 0, 0.
  RavoList<float> floats;
  const float f[4] = {300.7f, -1.5f, 3e9f, std::numeric_limits<float>::quiet_NaN()};
  floats.insert(Ravo<float>(f, 4, 1, 1, 1));
  for (const bool compressed : {false, true}) {
    const RavoList<char> chars = RavoList<char>::get_unserialize(floats.get_serialize(compressed));
    EXPECT_EQ(chars[0](0), 44);
    EXPECT_EQ(chars[0](1), -1);
    EXPECT_EQ(chars[0](2), 0);
    EXPECT_EQ(chars[0](3), 0);
  }
  // Big-endian short 01 02 is 258, raw and compressed.
  const std::string raw_be = "1 short big_endian\n1 1 1 1\n\x01\x02";
  EXPECT_EQ(RavoList<float>::get_unserialize(float_buffer_of(raw_be))[0](0), 258.0f);
  RavoList<unsigned char> pair;
  const unsigned char be[2] = {1, 2};
  pair.insert(Ravo<unsigned char>(be, 2, 1, 1, 1));
  std::string packed_be = bytes_of(pair.get_serialize(true));
  packed_be.replace(0, packed_be.find('\n'), "1 short big_endian");
  packed_be.replace(packed_be.find("2 1 1 1"), 7, "1 1 1 1");
  EXPECT_EQ(RavoList<float>::get_unserialize(float_buffer_of(packed_be))[0](0), 258.0f);
}

TEST(Unserialize, FloatBufferValuesAreBytes) {
  // 265 is the byte 9, -1 the byte 255, 10.7 ends a line; a value past the data is never read.
  std::string text = "1 uchar\n3 1 1 1\n";
  Ravo<float> buffer = float_buffer_of(text + "xyz");
  buffer.buffer[7] = 10.7f; // the header's line end
  buffer.buffer[text.size()] = 265.0f;
  buffer.buffer[text.size() + 1] = -1.0f;
  buffer.buffer[text.size() + 2] = std::numeric_limits<float>::quiet_NaN();
  const RavoList<float> list = RavoList<float>::get_unserialize(buffer);
  EXPECT_EQ(list[0](0), 9.0f);
  EXPECT_EQ(list[0](1), 255.0f);
  EXPECT_EQ(list[0](2), 0.0f);
  EXPECT_NE(error_text<RavoArgumentException>([] { RavoList<float>::get_unserialize(Ravo<float>()); })
                .find("RavoList<float>::get_unserialize(): Specified serialized buffer is (null)."),
            std::string::npos);
  EXPECT_NE(error_text<RavoArgumentException>(
                [] { RavoList<float>::get_unserialize(float_buffer_of("1 float\n2 1 1 1\n\x01\x02\x03")); })
                .find("ends inside the data of image #0"),
            std::string::npos);
}

TEST(Unserialize, LongLinesLoseTheir256thCharacter) {
  // 255 characters of comment, a dropped 256th, then the header as the next line.
  const std::string line = "#" + std::string(254, 'c') + "X" + "1 char\n1 1 1 1\nq";
  EXPECT_EQ(RavoList<char>::get_unserialize(buffer_of(line))[0](0), 'q');
}

TEST(Unserialize, CommandTextAsStoredAtStartUp) {
  // The start-up loader reads a compressed char column through a shared view of constant bytes.
  const std::string text = "#@pelk\nfoo :\n  -echo foo\n";
  RavoList<char> library;
  library.insert(Ravo<char>(text.c_str(), 1, (std::uint32_t)text.size() + 1, 1, 1));
  const Ravo<unsigned char> packed = library.get_serialize(true);
  ASSERT_EQ(bytes_of(packed).rfind("1 char little_endian\n1 " + std::to_string(text.size() + 1) + " 1 1 #", 0), 0u);
  const Ravo<unsigned char> view(packed.buffer, 1, packed.height, 1, 1, true);
  RavoList<char> back = RavoList<char>::get_unserialize(view);
  ASSERT_EQ(back.count, 1u);
  EXPECT_EQ(back[0].height, text.size() + 1);
  EXPECT_STREQ(back[0].buffer, text.c_str());
  EXPECT_FALSE(back[0].is_shared);
}
