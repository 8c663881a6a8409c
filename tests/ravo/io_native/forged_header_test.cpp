// Native and text files whose headers claim far more values than the file holds: refused before
// anything is allocated, while an honest file cut short still loads with zeros.
#include "io_test_util.h"
#include "tests/support/limits.h"

using iotest::error_text;
using iotest::TempDir;
using iotest::write_file;

namespace {

struct ForgedCase {
  const char *name, *file, *content;
  void (*read)(const char *);
  const char *message;
};

const ForgedCase forged_cases[] = {
    {"ascii header of 30000x30000 values", "forged.asc", "30000 30000 1 1\n1 2\n",
     [](const char *f) { Ravo<float>().load_ascii(f); }, "load_ascii(): Invalid ascii header"},
    {"ascii volume of 2000^3 values", "volume.asc", "2000 2000 2000 1\n5\n",
     [](const char *f) { Ravo<float>().load_ascii(f); }, "load_ascii(): Invalid ascii header"},
    {"list file, box of a 30000x30000 image", "forged.ravo", "1 float little_endian\n30000 30000 1 1\nabcdefgh",
     [](const char *f) { RavoList<float>()._load_ravo(nullptr, f, 0, 0, 0, 0, 0, 0, ~0U, ~0U, ~0U, ~0U); },
     "load_ravo(): File '"},
    {"list file of a 30000x30000 image", "whole.ravo", "1 float little_endian\n30000 30000 1 1\nabcdefgh",
     [](const char *f) { RavoList<float>()._load_ravo(nullptr, f); }, "ends inside the data of image 0"},
};

} // namespace

TEST(ForgedHeaders, RefusedWithTheFormatsHeaderError) {
  TempDir dir;
  for (const ForgedCase &c : forged_cases) {
    const std::string path = dir.file(c.file);
    write_file(path, c.content);
    const std::string error = error_text<RavoException>([&] { c.read(path.c_str()); });
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

// The refusal comes before the image is allocated: with little address space left, the reads
// still end in the header error.
TEST(ForgedHeadersDeathTest, RefusedWithinABoundedAddressSpace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  for (const ForgedCase &c : forged_cases) {
    const std::string path = dir.file(c.file);
    write_file(path, c.content);
    EXPECT_EXIT(
        {
          const test_support::AddressSpaceLimit limit(256u << 20);
          const std::string error = error_text<RavoException>([&] { c.read(path.c_str()); });
          std::_Exit(error.find(c.message) != std::string::npos ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

TEST(ForgedHeaders, HonestAsciiFileCutShortLoadsWithZeros) {
  TempDir dir;
  const std::string path = dir.file("short.asc");
  write_file(path, "500 500 1 1\n4 5 6\n"); // 250,000 values claimed, within a short file's slack
  Ravo<float> img;
  img.load_ascii(path.c_str());
  EXPECT_EQ(img.width, 500u);
  EXPECT_EQ(img(2, 0), 6.f);
  EXPECT_EQ(img(499, 499), 0.f);
}
