// Raw files, C source arrays, and the ASCII and delimiter-separated text formats.
#include "io_test_util.h"

#include <cmath>
#include <cstring>

using namespace std::string_literals;
using iotest::error_text;
using iotest::read_file;
using iotest::TempDir;
using iotest::write_file;

// A size of 0 makes the reader take the shape from the file length, as one column of values. With
// sizes given, that shape is kept and values missing from the file become 0.
TEST(Raw, ReadsWithOrWithoutSizes) {
  TempDir dir;
  const std::string path = dir.file("r.raw");
  write_file(path, "0123456789");
  const Ravo<unsigned char> column = Ravo<unsigned char>::get_load_raw(path.c_str(), 0, 1, 1, 1);
  EXPECT_EQ(column.width, 1u);
  EXPECT_EQ(column.height, 10u);
  EXPECT_EQ(column(9), '9');
  // Ten bytes hold five shorts.
  EXPECT_EQ(Ravo<short>::get_load_raw(path.c_str(), 0, 0, 0, 0).height, 5u);
  write_file(path, "012345678");
  // Nine bytes hold four whole shorts, and the odd last byte is dropped.
  EXPECT_EQ(Ravo<short>::get_load_raw(path.c_str(), 0, 0, 0, 0).height, 4u);
  write_file(path, "");
  EXPECT_TRUE(Ravo<float>::get_load_raw(path.c_str(), 0, 0, 0, 0).has_no_pixels());

  const float f[4] = {1, 2, 3, 4};
  write_file(path, std::string((const char *)f, 16));
  // 3 x 2 asks for six floats and the file has four, so the fourth lands at (0, 1) and the last
  // two places stay 0.
  const Ravo<float> short_file = Ravo<float>::get_load_raw(path.c_str(), 3, 2, 1, 1);
  EXPECT_EQ(short_file(0, 1), 4.0f);
  EXPECT_EQ(short_file(1, 1), 0.0f); // not in the file: 0
  EXPECT_EQ(short_file(2, 1), 0.0f);
  // The offset is in bytes, so 4 skips one float. The height still comes from the whole file, 16 /
  // 4 = 4, which leaves the last value without data.
  const Ravo<float> offset = Ravo<float>::get_load_raw(path.c_str(), 0, 0, 0, 0, false, false, 4);
  EXPECT_EQ(offset.height, 4u);
  EXPECT_EQ(offset(0), 2.0f);
  EXPECT_EQ(offset(3), 0.0f);

  write_file(path, "\x01\x02");
  // Bytes 01 02 read little-endian as 0x0201 = 513. The second flag reverses each value's bytes
  // and gives 0x0102 = 258, and it changes nothing for one-byte types.
  EXPECT_EQ(Ravo<unsigned short>::get_load_raw(path.c_str(), 1, 1, 1, 1)(0), 513);
  EXPECT_EQ(Ravo<unsigned short>::get_load_raw(path.c_str(), 1, 1, 1, 1, false, true)(0), 258);
  EXPECT_EQ(Ravo<unsigned char>::get_load_raw(path.c_str(), 2, 1, 1, 1, false, true)(0), 1);

  // Multiplexed: r0 g0 b0 r1 g1 b1 become the channels.
  const float rgb[6] = {10, 20, 30, 11, 21, 31};
  write_file(path, std::string((const char *)rgb, 24));
  const Ravo<float> planes = Ravo<float>::get_load_raw(path.c_str(), 2, 1, 1, 3, true);
  // 11 is the fourth float in the file, the first channel of the second pixel.
  EXPECT_EQ(planes(1, 0, 0, 0), 11.0f);
  EXPECT_EQ(planes(0, 0, 0, 2), 30.0f);
  const Ravo<float> cut = Ravo<float>::get_load_raw(path.c_str(), 3, 1, 1, 3, true);
  EXPECT_EQ(cut(2, 0, 0, 1), 0.0f); // the third pixel is past the end

  EXPECT_NE(error_text<RavoArgumentException>([&] { Ravo<char>::get_load_raw(dir.file("").c_str(), 0, 0, 0, 0); })
                .find("is a directory."),
            std::string::npos);
  EXPECT_NE(error_text<RavoArgumentException>([&] { Ravo<char>().load_raw(nullptr, nullptr, 0, 0, 0, 0); })
                .find("load_raw(): Specified filename is (null)."),
            std::string::npos);
  EXPECT_NE(error_text<RavoIOException>([&] { Ravo<char>::get_load_raw("", 0, 0, 0, 0); }).find("Failed to open"),
            std::string::npos);
  // From an open file, sizes 0: the whole file from its start, whatever the position.
  write_file(path, "abcdef");
  std::FILE *file = std::fopen(path.c_str(), "rb");
  // Moves the position off the start, so that reading on from it would lose the 'a' and give five
  // values.
  std::fgetc(file);
  const Ravo<unsigned char> whole = Ravo<unsigned char>::get_load_raw(file, 0, 0, 0, 0);
  std::fclose(file);
  EXPECT_EQ(whole.height, 6u);
  EXPECT_EQ(whole(0), 'a');
}

// The plain form is the buffer as it lies in memory, one channel after the other. The multiplexed
// form puts the channel values of a pixel side by side.
TEST(Raw, WritesPlainAndMultiplexed) {
  TempDir dir;
  const std::string path = dir.file("w.raw");
  Ravo<float> img(3, 2, 1, 2);
  for (std::uint64_t i = 0; i < img.size(); ++i) img.buffer[i] = (float)i;
  img._save_raw(nullptr, path.c_str());
  std::string bytes = read_file(path);
  ASSERT_EQ(bytes.size(), 48u);
  EXPECT_EQ(std::memcmp(bytes.data(), img.buffer, 48), 0);
  img.save_raw(path.c_str(), true);
  bytes = read_file(path);
  const float *values = (const float *)bytes.data();
  EXPECT_EQ(values[0], 0.0f);
  // A channel holds 3 x 2 = 6 values, so the second channel starts at 6 and the file begins 0, 6,
  // 1, 7.
  EXPECT_EQ(values[1], 6.0f);
  EXPECT_EQ(values[2], 1.0f);
  EXPECT_EQ(values[11], 11.0f);
  EXPECT_EQ(Ravo<float>::get_load_raw(path.c_str(), 3, 2, 1, 2, true)(2, 1, 0, 1), 11.0f);
  // An empty image still has to replace the old content, leaving a file of no bytes.
  write_file(path, "old");
  Ravo<double>()._save_raw(nullptr, path.c_str());
  EXPECT_EQ(read_file(path), "");
}

TEST(CppSource, LayoutNamesAndValueFormats) {
  TempDir dir;
  const std::string path = dir.file("pic.h");
  const float f[2] = {1.0f, 2.5f};
  std::FILE *file = std::fopen(path.c_str(), "w");
  // The stream receives the text, while the name passed beside it serves to build the array name.
  Ravo<float>(f, 2, 1, 1, 1)._save_cpp(file, "pic.h");
  std::fclose(file);
  EXPECT_EQ(read_file(path),
            "/* Define image 'pic' of size 2x1x1x1 and type 'float' */\nfloat data_pic[] = { \n  1, 2.5 };\n");
  // The array name is what follows the last backslash, up to the first character that cannot stand
  // in it: "my-image.h" gives "my" and "dir/img.h" gives "dir". A leading digit is fine after the
  // "data_" prefix, and if nothing is left the name is "unnamed".
  struct Case {
    const char *name, *array;
  } names[] = {{"C:\\work\\my-image.h", "my"}, {"data.h", "data"}, {"dir/img.h", "dir"}, {"3d.h", "3d"},
               {"-x.h", "unnamed"}};
  for (const Case &c : names) {
    file = std::fopen(path.c_str(), "w");
    Ravo<unsigned char>(1, 1, 1, 1, 200)._save_cpp(file, c.name);
    std::fclose(file);
    EXPECT_NE(read_file(path).find(std::string("unsigned char data_") + c.array + "[] = { \n  200 };\n"),
              std::string::npos)
        << c.name;
  }
  // Lines break after 16 values, so 17 is the smallest size with a second line.
  Ravo<int> seventeen(17, 1, 1, 1, -5);
  seventeen.save_cpp(path.c_str());
  const std::string text = read_file(path);
  EXPECT_NE(text.find(", -5,\n  -5 };\n"), std::string::npos);
  // Looks for a second break after the first. The break after the opening brace has no comma
  // before it and is not counted.
  EXPECT_EQ(text.find(",\n  ", text.find(",\n  ") + 1), std::string::npos);
  Ravo<ravo::long32>().save_cpp(path.c_str());
  // Only a backslash separates folders: a path beginning with '/' names the array "unnamed".
  EXPECT_EQ(read_file(path), "/* Define image 'unnamed' of size 0x0x0x0 and type 'long' */\nlong data_unnamed[] = { };\n  ");
  // The nearest float to 0.1 is written with 16 significant digits, which shows its real value and
  // is more than enough to read the same float back.
  const float tenth[1] = {0.1f};
  Ravo<float>(tenth, 1, 1, 1, 1).save_cpp(path.c_str());
  EXPECT_NE(read_file(path).find("0.1000000014901161 };"), std::string::npos);
}

// ASCII files start with the four sizes and put a space after each value, including the last of a
// row. Delimited files have no size line and put commas just between values.
TEST(TextFormats, AsciiAndDlmWriters) {
  TempDir dir;
  const float v[4] = {1, 2, 3, 4};
  const Ravo<float> img(v, 2, 2, 1, 1);
  img.save_ascii(dir.file("m.asc").c_str());
  EXPECT_EQ(read_file(dir.file("m.asc")), "2 2 1 1\n1 2 \n3 4 \n");
  img.save_dlm(dir.file("m.dlm").c_str());
  EXPECT_EQ(read_file(dir.file("m.dlm")), "1,2\n3,4\n");
  const float tenth[1] = {0.1f};
  Ravo<float>(tenth, 1, 1, 1, 1).save_ascii(dir.file("v.asc").c_str());
  EXPECT_EQ(read_file(dir.file("v.asc")), "1 1 1 1\n0.1000000014901161 \n");
  Ravo<float>().save_ascii(dir.file("e.asc").c_str());
  EXPECT_EQ(read_file(dir.file("e.asc")), "0 0 0 0\n");
  // With no size line to write, an empty image gives an empty file here, unlike the "0 0 0 0" of
  // the ASCII form.
  write_file(dir.file("e.dlm"), "old");
  Ravo<float>().save_dlm(dir.file("e.dlm").c_str());
  EXPECT_EQ(read_file(dir.file("e.dlm")), "");
  // Delimited text has just rows and columns, so slices and channels follow one another as more
  // rows: 1 x 2 x 3 = 6 rows of two values.
  Ravo<short> volume(2, 1, 2, 3, 7);
  volume.save_dlm(dir.file("d.dlm").c_str());
  EXPECT_EQ(read_file(dir.file("d.dlm")), "7,7\n7,7\n7,7\n7,7\n7,7\n7,7\n");
}

TEST(TextFormats, AsciiReader) {
  TempDir dir;
  const std::string path = dir.file("a.asc");
  // The sizes may be joined by other characters such as 'x', and sizes left out count as 1. Values
  // beyond the four that fit are ignored.
  write_file(path, "2x2\n1 2\n3 4 5 6");
  Ravo<float> img;
  img.load_ascii(path.c_str());
  EXPECT_EQ(img.width, 2u);
  EXPECT_EQ(img.height, 2u);
  EXPECT_EQ(img(1, 1), 4.0f);
  // Semicolons, commas and stray letters between numbers are skipped, yet "inf" and "nan" are read
  // as values, so skipping must not eat into them.
  write_file(path, "5\n1e2;-inf;nan;+3.5,x 7");
  img.load_ascii(path.c_str());
  EXPECT_EQ(img.width, 5u);
  EXPECT_EQ(img(0), 100.0f);
  EXPECT_TRUE(std::isinf(img(1)) && img(1) < 0);
  EXPECT_TRUE(std::isnan(img(2)));
  EXPECT_EQ(img(3), 3.5f);
  EXPECT_EQ(img(4), 7.0f);
  write_file(path, "2 2\n1 2 3");
  img.load_ascii(path.c_str());
  EXPECT_EQ(img(0, 1), 3.0f);
  EXPECT_EQ(img(1, 1), 0.0f); // not in the file: 0
  write_file(path, "0 2\n1 2");
  EXPECT_NE(error_text<RavoIOException>([&] { img.load_ascii(path.c_str()); })
                .find("load_ascii(): Invalid ascii header in file '" + path + "', image dimensions are set to (0,2,1,1)."),
            std::string::npos);
  // 65536 x 65536 x 2 is 2^33 values. A product kept in 32 bits would wrap to 0, so the size has
  // to be checked without overflow.
  write_file(path, "65536 65536 2 1\n");
  EXPECT_NE(error_text<RavoIOException>([&] { img.load_ascii(path.c_str()); }).find("Invalid ascii header"),
            std::string::npos);
}

// The size comes from the text itself: the longest row sets the width, shorter rows are filled
// with 0, blank lines add no row, and the last line feed may be missing.
TEST(TextFormats, DlmReader) {
  TempDir dir;
  const std::string path = dir.file("a.dlm");
  Ravo<float> img;
  struct Case {
    const char *text;
    std::uint32_t w, h;
  } cases[] = {{"1,2,3\n4,5,6\n", 3, 2}, {"1;2\n3\n", 2, 2},   {"1,2\n\n\n3,4\n", 2, 2},
               {"1,2\n3,4", 2, 2},         {"1\n2", 1, 2},      {"1,2", 2, 1}};
  for (const Case &c : cases) {
    write_file(path, c.text);
    img.load_dlm(path.c_str());
    EXPECT_EQ(img.width, c.w) << c.text;
    EXPECT_EQ(img.height, c.h) << c.text;
  }
  write_file(path, "1;2\n3\n");
  img.load_dlm(path.c_str());
  EXPECT_EQ(img(0, 1), 3.0f);
  EXPECT_EQ(img(1, 1), 0.0f);
  // 300 columns by 400 rows are large enough to make a reader that starts with a small image grow
  // it both ways.
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += std::to_string(i) + (i < 299 ? "," : "\n");
  std::string tall;
  for (int row = 0; row < 400; ++row) tall += wide;
  write_file(path, tall);
  img.load_dlm(path.c_str());
  EXPECT_EQ(img.width, 300u);
  EXPECT_EQ(img.height, 400u);
  // The last column holds 299 in each row, so this corner shows that the final row came through
  // the growth in its place.
  EXPECT_EQ(img(299, 399), 299.0f);
  // Text without a number is an error and not an empty image.
  write_file(path, "no numbers");
  EXPECT_NE(error_text<RavoIOException>([&] { img.load_dlm(path.c_str()); }).find("load_dlm(): Invalid DLM file"),
            std::string::npos);
}
