// List files: exact bytes written, round trips for every pixel type, the reader's header, size
// and data rules, conversions, and the reader of a range of images and a box.
#include "io_test_util.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace std::string_literals;
using iotest::error_text;
using iotest::read_file;
using iotest::TempDir;
using iotest::write_file;

namespace {

// Fills an image with values that differ from neighbour to neighbour, so shifted or swapped data
// shows up in a comparison. Integers follow i * 37 + 11 and wrap in narrow types: for unsigned
// char, i = 7 gives 270, stored as 14.
template <typename T> Ravo<T> ramp(std::uint32_t w, std::uint32_t h, std::uint32_t d, std::uint32_t c) {
  Ravo<T> img(w, h, d, c);
  for (std::uint64_t i = 0; i < img.size(); ++i) {
    // bool needs its own branch, because the integer formula would turn each nonzero result into
    // true and leave a constant image.
    if constexpr (std::is_same_v<T, bool>) img.buffer[i] = i % 3 == 0;
    else if constexpr (std::is_floating_point_v<T>) img.buffer[i] = (T)(i * 0.37 - 5.5);
    else img.buffer[i] = (T)(i * 37 + 11);
  }
  return img;
}

// Compares sizes first, so that memcmp below runs over buffers of equal length. The comparison is
// of bytes, which makes it exact for floating-point values too, with no tolerance.
template <typename T> bool same_image(const Ravo<T> &a, const Ravo<T> &b) {
  if (a.width != b.width || a.height != b.height || a.depth != b.depth || a.spectrum != b.spectrum) return false;
  // Two empty images are equal without a look at their buffers, and an empty one never equals one
  // with pixels.
  return a.has_no_pixels() == b.has_no_pixels() &&
         (a.has_no_pixels() || !std::memcmp(a.buffer, b.buffer, a.size() * sizeof(T)));
}

// The empty image sits between two filled ones on purpose: a reader that took data for it, or
// stopped at it, would get the third image wrong.
template <typename T> RavoList<T> sample_list() {
  RavoList<T> list;
  list.insert(ramp<T>(3, 2, 1, 1));
  list.insert(Ravo<T>());
  list.insert(ramp<T>(5, 4, 3, 2));
  return list;
}

// Sends one list through both routes, file and serialized buffer, raw and compressed. Since the
// bytes of the two routes are first shown to be equal, a failure in just one of the later
// comparisons points to that route's reader.
template <typename T> void check_round_trip() {
  TempDir dir;
  const RavoList<T> list = sample_list<T>();
  // The mode is passed to the writer explicitly as well as shown in the extension, while the
  // reader gets no flag and has to tell from the content.
  for (const bool compressed : {false, true}) {
    const std::string path = dir.file(compressed ? "l.ravoz" : "l.ravo");
    list._save_ravo(nullptr, path.c_str(), compressed);
    // The serialized buffer holds exactly the bytes of the file.
    EXPECT_EQ(read_file(path), iotest::bytes_of(list.get_serialize(compressed))) << ravo::type_name<T>();
    RavoList<T> back;
    back._load_ravo(nullptr, path.c_str());
    ASSERT_EQ(back.count, 3u);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(same_image(back[i], list[i])) << ravo::type_name<T>() << i;
    const RavoList<T> again = RavoList<T>::get_unserialize(list.get_serialize(compressed));
    ASSERT_EQ(again.count, 3u);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(same_image(again[i], list[i])) << ravo::type_name<T>() << i;
  }
}

} // namespace

TEST(ListFile, RoundTripsEveryPixelTypeRawAndCompressed) {
  check_round_trip<bool>();
  check_round_trip<char>();
  check_round_trip<unsigned char>();
  check_round_trip<short>();
  check_round_trip<unsigned short>();
  check_round_trip<int>();
  check_round_trip<unsigned int>();
  // The 32-bit long types are listed beside int because they have type words of their own in the
  // header, "long" and "unsigned_long", and so take their own way through the writer and reader.
  check_round_trip<ravo::long32>();
  check_round_trip<ravo::ulong32>();
  check_round_trip<float>();
  check_round_trip<double>();
}

// Fixes the format byte by byte, which round trips cannot do: a change made alike in the writer
// and the reader would pass those and still break existing files.
TEST(ListFile, WritesTheExactBytes) {
  TempDir dir;
  const std::string path = dir.file("x.ravo");
  RavoList<float>()._save_ravo(nullptr, path.c_str());
  EXPECT_EQ(read_file(path), "0 float little_endian\n");

  RavoList<float> two;
  const float values[3] = {1.0f, -2.0f, 0.5f};
  two.insert(Ravo<float>(values, 3, 1, 1, 1));
  two.insert(Ravo<float>());
  two._save_ravo(nullptr, path.c_str(), true); // an empty image gets no compressed size
  const std::string compressed = read_file(path);
  // The compressed size and bytes depend on the compressor, so just the fixed start and the last 8
  // characters, the size line of the empty image, are compared.
  EXPECT_EQ(compressed.rfind("2 float little_endian\n3 1 1 1 #", 0), 0u);
  EXPECT_EQ(compressed.substr(compressed.size() - 8), "0 0 0 0\n");
  two._save_ravo(nullptr, path.c_str(), false);
  // The data holds zero bytes, so the length is given: 30 for the two header lines, 12 for three
  // floats, 8 for the last size line. The literal is split before "0 0 0 0" because the hex escape
  // \x3f would otherwise take in the following digit.
  EXPECT_EQ(read_file(path), std::string("2 float little_endian\n3 1 1 1\n"
                                         "\x00\x00\x80\x3f\x00\x00\x00\xc0\x00\x00\x00\x3f"
                                         "0 0 0 0\n",
                                         30 + 12 + 8));

  // 258 is 0x0102, so its low byte 02 comes first in the file. A single image is written as a list
  // of one, with the count line in front.
  const unsigned short shorts[4] = {258, 1, 2, 3};
  Ravo<unsigned short>(shorts, 2, 2, 1, 1).save_ravo(path.c_str());
  EXPECT_EQ(read_file(path), std::string("1 unsigned_short little_endian\n2 2 1 1\n\x02\x01\x01\x00\x02\x00\x03\x00", 39 + 8));

  // The word "long" in the header means four bytes per value, whatever size the platform's own
  // long has: -2 is fe ff ff ff.
  const ravo::long32 longs[1] = {-2};
  Ravo<ravo::long32>(longs, 1, 1, 1, 1).save_ravo(path.c_str());
  EXPECT_EQ(read_file(path), std::string("1 long little_endian\n1 1 1 1\n\xfe\xff\xff\xff", 21 + 8 + 4));
  const ravo::ulong32 ulongs[1] = {7};
  Ravo<ravo::ulong32>(ulongs, 1, 1, 1, 1).save_ravo(path.c_str());
  EXPECT_EQ(read_file(path), std::string("1 unsigned_long little_endian\n1 1 1 1\n\x07\x00\x00\x00", 30 + 8 + 4));

  Ravo<int>().save_ravo(path.c_str(), true);
  EXPECT_EQ(read_file(path), "1 int little_endian\n0 0 0 0\n");
}

// A given stream is used in place of a name and stays the caller's to close. With neither stream
// nor name the writer raises an argument error, and with a name it cannot open, an I/O error.
TEST(ListFile, WriterHonoursStreamsAndRefusesNull) {
  TempDir dir;
  const std::string path = dir.file("s.ravo");
  std::FILE *f = std::fopen(path.c_str(), "wb");
  RavoList<char> list;
  list.insert(Ravo<char>(2, 1, 1, 1, 'a'));
  list._save_ravo(f, nullptr);
  EXPECT_EQ(std::fputc('!', f), '!'); // still open
  std::fclose(f);
  EXPECT_EQ(read_file(path), "1 char little_endian\n2 1 1 1\naa!");
  EXPECT_NE(error_text<RavoArgumentException>([&] { list._save_ravo(nullptr, nullptr); })
                .find("RavoList<char>::save_ravo(): Specified filename is (null)."),
            std::string::npos);
  EXPECT_NE(error_text<RavoIOException>([&] { list._save_ravo(nullptr, "/nonexistent-dir/x.ravo"); })
                .find("Failed to open file"),
            std::string::npos);
}

// On /dev/full opening succeeds and writing fails, which reaches the checks made after the file is
// open. Four megabytes of floats overflow a usual stream buffer, so the failure appears during the
// writes.
TEST(ListFile, FullDiskIsAnError) {
  // access() returns 0 when the device can be written, so a nonzero result skips the test.
  if (access("/dev/full", W_OK)) GTEST_SKIP() << "no /dev/full";
  RavoList<float> list;
  list.insert(Ravo<float>(1000, 1000, 1, 1, 1.0f));
  EXPECT_NE(error_text<RavoIOException>([&] { list._save_ravo(nullptr, "/dev/full"); }).find("Failed to write file"),
            std::string::npos);
  // Nine short values fit in a usual stream buffer, so here the failure may not show before the
  // flush or close. A writer that checked the value writes alone would report success.
  EXPECT_NE(error_text<RavoIOException>([&] { Ravo<float>(3, 3, 1, 1, 0.5f).save_ascii("/dev/full"); })
                .find("save_ascii(): Failed to write file '/dev/full'."),
            std::string::npos);
}

TEST(ListFile, HeaderRules) {
  TempDir dir;
  const std::string path = dir.file("h");
  struct Case {
    std::string bytes;
    const char *error; // null: loads; else a part of the RavoIOException text
    std::uint32_t count;
  };
  // One 1x1x1x1 image of the short 0x0102, low byte first. It follows a header without a byte
  // order word, which is read as little-endian.
  const std::string one_short_le = std::string("1 1 1 1\n\x02\x01", 10);
  // One character is skipped after the count, then the type word is read: "2float" leaves "loat",
  // and a second space leaves no word at all. A space ends the type, hence unsigned_char with an
  // underscore. A written "0 0 0 0" line is a valid empty image, whereas a missing size line is an
  // error that reports the same zeros. 65536 x 65536 x 2 is 2^33 values, over the limit of
  // 4294967295, and is refused by its size. Cases with zero bytes use the s suffix to keep them.
  const Case cases[] = {
      {"# a comment\n#another\n0 float little_endian\n", nullptr, 0},
      {"2 FLOAT LITTLE_ENDIAN\n1 1 1 1\n\0\0\x80\x3f" "0 0 0 0\n"s, nullptr, 2},
      {"0 pixels little_endian\n", "Unsupported pixel type 'pixels' for file", 0},
      {"1  float little_endian\n", "Ravo header not found in file", 0},
      {"2float\n", "Unsupported pixel type 'loat'", 0},
      {"1\tfloat,little_endian\n0 0 0 0\n", nullptr, 1},
      {"1 unsigned char little_endian\n", "Unsupported pixel type 'unsigned'", 0},
      {"hello world\n", "Ravo header not found", 0},
      {"# only a comment", "Ravo header not found", 0},
      {"1 short\n" + one_short_le, nullptr, 1},
      {"3 float little_endian\n0 0 0 0\n", "Invalid specified size (0,0,0,0) of image 1 in file", 0},
      {"1 float little_endian\n# comment\n", "Invalid specified size (0,0,0,0) of image 0", 0},
      {"1 float little_endian\n4 4 4\n", "Invalid specified size (4,4,4,0) of image 0", 0},
      {"1 float little_endian\n4 4 1 1\n\0\0"s, "ends inside the data of image 0", 0},
      {"1 float little_endian\n4 4 1 1 #100\nxyz", "Failed to decompress data of image 0", 0},
      {"1 float little_endian\n1 1 1 1 #3\nxyz", "Failed to decompress data of image 0", 0},
      {"1 float little_endian\n65536 65536 2 1\n", "exceeds 4294967295 values", 0},
      {"4000000000 float little_endian\n", "Invalid image count 4000000000", 0},
      {"100000000 float little_endian\n0 0 0 0\n", "Invalid image count 100000000", 0},
  };
  // The list is new for each case, so a count left by an earlier load cannot satisfy the check.
  for (const Case &c : cases) {
    write_file(path, c.bytes);
    RavoList<float> list;
    if (c.error) {
      EXPECT_NE(error_text<RavoIOException>([&] { list._load_ravo(nullptr, path.c_str()); }).find(c.error),
                std::string::npos)
          << c.bytes;
    } else {
      list._load_ravo(nullptr, path.c_str());
      EXPECT_EQ(list.count, c.count) << c.bytes;
    }
  }
}

// Builds files by hand to mix what the writer would not put together: raw and compressed images
// under a big-endian header, sizes with a zero, odd byte order words and bytes after the end.
TEST(ListFile, DataRulesAndByteOrder) {
  TempDir dir;
  const std::string path = dir.file("d.ravo");
  // A size line with a zero size and a compressed size reads no data; bytes after the last image
  // are ignored; one file mixes raw and compressed images.
  RavoList<short> source;
  const short s[2] = {0x1234, -3};
  source.insert(Ravo<short>(s, 2, 1, 1, 1));
  const std::string packed = iotest::bytes_of(source.get_serialize(true));
  // Dropping the first line removes the list header and leaves the size line with its compressed
  // bytes, ready to be set under another header.
  const std::string packed_image = packed.substr(packed.find('\n') + 1);
  // The zero-size image claims 12 compressed bytes, but the next size line follows at once. If the
  // reader skipped 12 bytes there, the second image would be lost.
  write_file(path, "3 short big_endian\n0 5 1 1 #12\n1 1 1 1\n\x12\x34" + packed_image + "trailing");
  RavoList<float> list;
  list._load_ravo(nullptr, path.c_str());
  ASSERT_EQ(list.count, 3u);
  EXPECT_TRUE(list[0].has_no_pixels());
  EXPECT_EQ(list[1](0), (float)0x1234);                     // big-endian raw value reversed
  // The packed bytes of 0x1234 were stored low byte first, 34 12. Under a big-endian header they
  // read as 0x3412, so the swap has to come after decompression.
  EXPECT_EQ(list[2](0), (float)(short)0x3412);              // big-endian compressed data reversed too
  // Header words in other cases; bool, char and unsigned char data never reordered.
  for (const char *word : {"BIG_ENDIAN", "bigger", "big"}) {
    // Other case, a longer word starting with "big" and "big" alone are all accepted here, and
    // "uchar" serves as a short name for the type.
    write_file(path, std::string("1 uchar ") + word + "\n2 1 1 1\n\x01\xff");
    list._load_ravo(nullptr, path.c_str());
    EXPECT_EQ(list[0](1), 255.0f);
  }
  for (const char *word : {"middle_endian", "", "little"}) {
    // Words that do not name big-endian fall back to little-endian without an error: 01 02 reads
    // as 0x0201 = 513, where big-endian would give 258.
    write_file(path, std::string("1 ushort ") + word + "\n1 1 1 1\n\x01\x02");
    list._load_ravo(nullptr, path.c_str());
    EXPECT_EQ(list[0](0), 513.0f) << word;
  }
  // Carriage returns before the line feeds read like plain lines.
  write_file(path, "1 char little_endian\r\n2 1 1 1\r\nab");
  RavoList<char> chars;
  chars._load_ravo(nullptr, path.c_str());
  EXPECT_EQ(chars[0](0), 'a');
  EXPECT_EQ(chars[0](1), 'b');
}

// Floating-point values are cut toward zero and then reduced to the low eight bits, not clamped:
// 300.7 becomes 300, then 300 - 256 = 44.
TEST(ListFile, ConversionsToCharAndUnsignedChar) {
  TempDir dir;
  const std::string path = dir.file("c.ravo");
  RavoList<float> floats;
  const float f[6] = {300.7f, -1.5f, 3e9f, 255.9f, 256.0f, std::numeric_limits<float>::quiet_NaN()};
  floats.insert(Ravo<float>(f, 6, 1, 1, 1));
  floats._save_ravo(nullptr, path.c_str());
  RavoList<char> chars;
  chars._load_ravo(nullptr, path.c_str());
  // 255.9 is cut to 255, which is -1 in a signed char, so these numbers presume that char is
  // signed. 256 and 3e9 are multiples of 256 and give 0, as does NaN.
  const int expected_char[6] = {44, -1, 0, -1, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ((int)chars[0](i), expected_char[i]) << i;
  RavoList<unsigned char> bytes;
  bytes._load_ravo(nullptr, path.c_str());
  const int expected_byte[6] = {44, 255, 0, 255, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ((int)bytes[0](i), expected_byte[i]) << i;

  RavoList<short> shorts;
  const short s[1] = {300};
  shorts.insert(Ravo<short>(s, 1, 1, 1, 1));
  // The same reduction must follow decompression: the short 300 gives 44 here as well.
  shorts._save_ravo(nullptr, path.c_str(), true);
  bytes._load_ravo(nullptr, path.c_str());
  EXPECT_EQ(bytes[0](0), 44);
  RavoList<int> ints;
  ints.insert(Ravo<int>(1, 1, 1, 1, -1));
  ints._save_ravo(nullptr, path.c_str());
  bytes._load_ravo(nullptr, path.c_str());
  EXPECT_EQ(bytes[0](0), 255);
  RavoList<double> doubles;
  doubles.insert(Ravo<double>(1, 1, 1, 1, 1e10));
  doubles._save_ravo(nullptr, path.c_str());
  bytes._load_ravo(nullptr, path.c_str());
  EXPECT_EQ(bytes[0](0), 0);
  // The same file read as float keeps its value, so the 0 above comes from the conversion and not
  // from the file. 1e10 is exactly representable as a float, which allows the exact comparison.
  floats._load_ravo(nullptr, path.c_str());
  EXPECT_EQ(floats[0](0), 1e10f);
}

TEST(ListFile, ReadsFromAGivenStreamAndLeavesItOpen) {
  TempDir dir;
  const std::string path = dir.file("t.ravo");
  write_file(path, std::string("1 char little_endian\n3 1 1 1\nabcREST"));
  std::FILE *f = std::fopen(path.c_str(), "rb");
  RavoList<char> list;
  list._load_ravo(f, nullptr);
  // The reader consumes the image data and not a byte more, so a caller can go on reading what
  // follows a list in the same stream.
  EXPECT_EQ(std::fgetc(f), 'R');
  std::rewind(f);
  const std::string text = "plain command text\n";
  std::fclose(f);
  write_file(path, text);
  f = std::fopen(path.c_str(), "rb");
  // Without a name, the message shows "(FILE*)" in its place. The stream stays open after the
  // error too, and the test closes it itself.
  EXPECT_NE(error_text<RavoIOException>([&] { list._load_ravo(f, nullptr); }).find("in file '(FILE*)'"),
            std::string::npos);
  std::fclose(f);
  EXPECT_NE(error_text<RavoArgumentException>([&] { list._load_ravo(nullptr, nullptr); })
                .find("load_ravo(): Specified filename is (null)."),
            std::string::npos);
}

TEST(ListFile, LargeImagesCrossTheChunkSize) {
  TempDir dir;
  const std::string path = dir.file("big.ravo");
  RavoList<unsigned char> list;
  list.insert(Ravo<unsigned char>(5000, 5100, 1, 1, 7)); // 25.5 M values: two chunks
  // The marker is the very last value, so it lies in the second chunk. The expected 9 shows that
  // the later chunk is read and lands at its proper offset.
  list[0](4999, 5099) = 9;
  list._save_ravo(nullptr, path.c_str());
  // Reading into another pixel type makes the values go through conversion as well as chunked
  // reading.
  RavoList<float> back;
  back._load_ravo(nullptr, path.c_str());
  EXPECT_EQ(back[0](0, 0), 7.0f);
  EXPECT_EQ(back[0](4999, 5099), 9.0f);
}

TEST(ListFilePartial, RangesAndBoxes) {
  TempDir dir;
  const std::string path = dir.file("p.ravo");
  RavoList<short> list;
  // The widths differ so that one box can fit some images and miss others. Values start at 100 * w
  // and no image has more than 96 of them, so the ranges do not overlap and a value tells which
  // image it came from.
  for (const std::uint32_t w : {8u, 5u, 4u}) {
    Ravo<short> img(w, 3, 2, 2);
    for (std::uint64_t i = 0; i < img.size(); ++i) img.buffer[i] = (short)(i + 100 * w);
    list.insert(img);
  }
  list._save_ravo(nullptr, path.c_str());
  // The largest unsigned value stands for the last index, of the range as well as of an axis.
  const std::uint32_t all = ~0U;
  RavoList<float> part;
  // Images 0 to 1, columns 2 to the end: widths 6 and 3; corners in either order.
  part._load_ravo(nullptr, path.c_str(), 1, 0, all, 0, 0, 0, 2, all, all, all);
  ASSERT_EQ(part.count, 2u);
  EXPECT_EQ(part[0].width, 6u);
  EXPECT_EQ(part[1].width, 3u);
  EXPECT_EQ(part[0].spectrum, 2u);
  // Column 2 of the first row is i = 2 in the image of width 8: 2 + 100 * 8 = 802.
  EXPECT_EQ(part[0](0, 0, 0, 0), (float)(2 + 800));
  // Coordinates in the result count from the low corner of the box, so x = 2 there is column 4 of
  // the source.
  EXPECT_EQ(part[1](2, 2, 1, 1), (float)list[1](4, 2, 1, 1));
  // A box starting past an image's width leaves that image empty and reads the next one.
  part._load_ravo(nullptr, path.c_str(), 0, all, 4, 1, 1, 1, 4, 2, 1, 1);
  ASSERT_EQ(part.count, 3u);
  EXPECT_EQ(part[0](0, 0, 0, 0), (float)list[0](4, 1, 1, 1));
  EXPECT_EQ(part[1](0), (float)list[1](4, 1, 1, 1));
  EXPECT_TRUE(part[2].has_no_pixels());
  // Errors: beyond the image count, a high corner outside an image holding the low corner, and
  // compressed images, which a box cannot be cut from.
  EXPECT_NE(error_text<RavoArgumentException>([&] { part._load_ravo(nullptr, path.c_str(), 5, all, 0, 0, 0, 0, all, all, all, all); })
                .find("contains only 3 images."),
            std::string::npos);
  // Columns 0 to 6 fit the first image, 8 wide, but not image 1, which is 5 wide. An explicit high
  // corner is not cut down to the image as the "last index" value is.
  EXPECT_NE(error_text<RavoArgumentException>([&] { part._load_ravo(nullptr, path.c_str(), 0, 2, 0, 0, 0, 0, 6, 0, 0, 0); })
                .find("because image [1] in file"),
            std::string::npos);
  list._save_ravo(nullptr, path.c_str(), true);
  EXPECT_NE(error_text<RavoIOException>([&] { part._load_ravo(nullptr, path.c_str(), 0, 0, 0, 0, 0, 0, 1, 1, 1, 1); })
                .find("is compressed and cannot be read partially"),
            std::string::npos);
  // The range reader is stricter about headers: a comment line and a missing byte order word are
  // both accepted when a whole list is read, yet this header is refused.
  write_file(path, "# c\n1 float\n");
  EXPECT_NE(error_text<RavoIOException>([&] { part._load_ravo(nullptr, path.c_str(), 0, 0, 0, 0, 0, 0, 1, 1, 1, 1); })
                .find("Ravo header not found"),
            std::string::npos);
}
