// Native and text files whose headers claim far more values than the file holds: refused before
// anything is allocated, while an honest file cut short still loads with zeros.
#include "io_test_util.h"
#include "tests/support/files.h"
#include "tests/support/limits.h"

#include <algorithm>
#include <unistd.h>

using iotest::error_text;
using iotest::TempDir;
using iotest::write_file;
using test_support::pipe_of;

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

namespace {

struct StreamCase {
  const char *name, *content, *message;
};
const StreamCase stream_cases[] = {
    {"values of a 30000x30000 image", "1 float little_endian\n30000 30000 1 1\nabcdefgh",
     "ends inside the data of image 0"},
    {"4 GB of compressed data", "1 float little_endian\n100 100 1 1 #4000000000\nabcdefgh",
     "Failed to decompress data of image 0"},
};

} // namespace

// From a pipe the values (or compressed bytes) of an image are taken as they come before the
// image is allocated: a size line that claims more than came is an error, at no cost.
TEST(ForgedHeadersDeathTest, ListsFromStreamsOfUnknownLength) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const StreamCase &c : stream_cases)
    EXPECT_EXIT(
        {
          const test_support::AddressSpaceLimit limit(256u << 20);
          std::FILE *const f = pipe_of(c.content);
          const std::string error = error_text<RavoException>([&] { RavoList<float>()._load_ravo(f, nullptr); });
          std::_Exit(f && error.find(c.message) != std::string::npos ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
}

TEST(ForgedHeaders, HonestListsFromStreamsReadAsFiles) {
  TempDir dir;
  RavoList<float> list(2);
  list[0].assign(60, 40, 1, 3); // small enough for a pipe's buffer
  for (std::uint64_t k = 0; k < list[0].size(); ++k) list[0][k] = (float)(k % 97);
  list[1].assign(5, 1, 1, 1, 2.5f);
  for (const bool compressed : {false, true}) {
    const std::string path = dir.file(compressed ? "l.ravoz" : "l.ravo");
    list._save_ravo(nullptr, path.c_str(), compressed);
    const std::string bytes = iotest::read_file(path);
    ASSERT_LT(bytes.size(), 60000u);
    std::FILE *const f = pipe_of(bytes);
    ASSERT_NE(f, nullptr);
    RavoList<float> back;
    back._load_ravo(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(back.count, 2u) << compressed;
    EXPECT_TRUE(std::equal(back[0].begin(), back[0].end(), list[0].begin())) << compressed;
    EXPECT_EQ(back[1](4), 2.5f);
  }
}
