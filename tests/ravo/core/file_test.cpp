/*
 * Covers the file helpers: opening, closing, reading and writing of elements, file names, type
 * detection from the first bytes, and the bound on how much data a header may claim. Tests write
 * their files into a TempFolder of their own, or use pipes where the length cannot be known ahead.
 * Bad arguments raise RavoArgumentException and files that cannot be opened raise RavoIOException,
 * while a short read only warns and returns its count.
 */
#include "test_support.h"
#include "ravo/core/file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {
// A fresh folder for the files of one test, removed with its content.
class TempFolder {
public:
  TempFolder() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ravo_core_XXXXXX";
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string file(const char *name) const { return path_ + "/" + name; }
  const std::string &path() const { return path_; }

private:
  std::string path_;
};

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file when
// the function returns.
void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
} // namespace

TEST(FileAccess, StandardStreamNames) {
  EXPECT_EQ(ravo::fopen("-", "rb"), stdin);
  // "-", alone or followed by a dot and an extension, names a standard stream, and the mode picks
  // stdin or stdout. "-x" below is an ordinary file.
  EXPECT_EQ(ravo::fopen("-.ppm", "wb"), stdout);
  EXPECT_EQ(ravo::fopen("-", "r"), stdin);
  // stdout must stay open after this call, as the test program goes on printing to it.
  EXPECT_EQ(ravo::fclose(stdout), 0);
  EXPECT_NE(std::fprintf(stdout, "%s", ""), -1);
  TempFolder folder;
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
  std::FILE *const minus_x = ravo::fopen("-x", "wb");
  EXPECT_NE(minus_x, stdout);
  EXPECT_EQ(ravo::fclose(minus_x), 0);
  EXPECT_TRUE(std::ifstream("-x").good());
  // Leaves the folder before its destructor removes it, so that later tests do not run in a
  // deleted working directory.
  ASSERT_EQ(chdir("/"), 0);
}

TEST(FileAccess, Errors) {
  VerbosityMode quiet(0);
  EXPECT_THROW(ravo::fopen(nullptr, "rb"), RavoArgumentException);
  EXPECT_THROW(ravo::fopen("x", nullptr), RavoArgumentException);
  try {
    ravo::fopen("/nonexistent/file.png", "rb");
    FAIL();
  } catch (const RavoIOException &e) {
    EXPECT_STREQ(e.what(), "ravo::fopen(): Failed to open file '/nonexistent/file.png' with mode 'rb'.");
  }
  try {
    // The arguments are checked before anything is read, so the test does not wait on stdin. The
    // message follows the count: "2 floats" here, "1 double" below.
    ravo::fread((float *)nullptr, 2, stdin);
    FAIL();
  } catch (const RavoArgumentException &e) {
    EXPECT_NE(std::string(e.what()).find("Invalid reading request of 2 floats from file"), std::string::npos);
  }
  try {
    ravo::fwrite((const double *)nullptr, 1, stdout);
    FAIL();
  } catch (const RavoArgumentException &e) {
    EXPECT_NE(std::string(e.what()).find("Invalid writing request of 1 double from buffer"), std::string::npos);
  }
  EXPECT_THROW(ravo::fread((char *)nullptr, 0, stdin), RavoArgumentException);
}

TEST(FileAccess, ShortReadWarnsAndCloseOfNull) {
  CapturedMessages messages;
  VerbosityMode mode(1);
  TempFolder folder;
  const std::string path = folder.file("five.raw");
  const float five[5] = {1, 2, 3, 4, 5};
  std::FILE *out = ravo::fopen(path.c_str(), "wb");
  EXPECT_EQ(ravo::fwrite(five, 5, out), 5u);
  ravo::fclose(out);
  float ten[10] = {0};
  std::FILE *in = ravo::fopen(path.c_str(), "rb");
  EXPECT_EQ(ravo::fread(ten, 10, in), 5u);
  ravo::fclose(in);
  EXPECT_EQ(ten[4], 5.f);
  EXPECT_EQ(ravo::fclose(nullptr), 0);
  EXPECT_EQ(messages.text(), "\n[Ravo] *** Warning ***ravo::fread(): Only 5/10 elements could be read from file."
                             "\n[Ravo] *** Warning ***ravo::fclose(): Specified file is (null).");
}

TEST(FileAccess, LargeTransferInChunks) {
  TempFolder folder;
  const std::string path = folder.file("large.raw");
  const unsigned count = 20000000;
  std::vector<float> values(count);
  // Each value is its index, so a lost or repeated chunk shows as a shifted value. Floats hold
  // every integer only up to 2^24 = 16777216: index 16515071 is exact, while 19999999 is stored as
  // 20000000, which is why the last check casts in the same way.
  for (unsigned i = 0; i < count; ++i) values[i] = (float)i;
  std::FILE *out = ravo::fopen(path.c_str(), "wb");
  ASSERT_EQ(ravo::fwrite(values.data(), count, out), count);
  ravo::fclose(out);
  std::vector<float> back(count);
  std::FILE *in = ravo::fopen(path.c_str(), "rb");
  ASSERT_EQ(ravo::fread(back.data(), count, in), count);
  ravo::fclose(in);
  EXPECT_EQ(back[16515071], 16515071.f);
  EXPECT_EQ(back[count - 1], (float)(count - 1));
}

TEST(FileNames, SplitExtensionAndNumbering) {
  struct Case {
    const char *name, *extension, *body;
  };
  // The last dot splits the name. A backslash does not count as a folder separator here, and a
  // leading dot splits too, so ".profile" has an empty body.
  const Case cases[] = {{"archive.tar.gz", "gz", "archive.tar"}, {"noext", "", "noext"}, {"name.", "", "name"},
                        {"photos.old\\picture", "old\\picture", "photos"}, {".profile", "profile", ""}};
  for (const Case &c : cases) {
    char body[64];
    EXPECT_STREQ(ravo::split_extension(c.name, body), c.extension) << c.name;
    EXPECT_STREQ(body, c.body) << c.name;
  }
  // Starts non-empty to show that a null name clears the output.
  char body[8] = "x";
  EXPECT_EQ(ravo::split_extension(nullptr, body), nullptr);
  EXPECT_STREQ(body, "");

  char out[1024];
  EXPECT_STREQ(ravo::numbered_filename("out.png", 3, 6, out), "out_000003.png");
  EXPECT_STREQ(ravo::numbered_filename("frames", 12, 4, out), "frames_0012");
  EXPECT_STREQ(ravo::numbered_filename("a.b.c", 1, 2, out), "a.b_01.c");
  // The sign is not counted as a digit: -1 with six digits gives a minus and 000001.
  EXPECT_STREQ(ravo::numbered_filename("out.png", -1, 6, out), "out_-000001.png");
  EXPECT_EQ(ravo::numbered_filename(nullptr, 1, 2, out), nullptr);
  EXPECT_STREQ(out, "");
  const std::string long_name(5000, 'n');
  // The 5000 letters must be cut to fit the 1024 characters of out, closing zero included.
  EXPECT_LT(std::strlen(ravo::numbered_filename(long_name.c_str(), 1, 2, out)), sizeof(out));
}

TEST(FileNames, FolderTestAndEmptyFile) {
  VerbosityMode quiet(0);
  TempFolder folder;
  EXPECT_TRUE(ravo::is_folder(folder.path().c_str()));
  EXPECT_FALSE(ravo::is_folder(folder.file("missing").c_str()));
  const std::string path = folder.file("empty.png");
  write_file(path, "old content");
  EXPECT_FALSE(ravo::is_folder(path.c_str()));
  ravo::create_empty_file(path.c_str());
  // Opened at its end, the file's position is its size: 0 means that the old content is gone.
  EXPECT_EQ(std::ifstream(path, std::ios::ate).tellg(), 0);
  EXPECT_THROW(ravo::create_empty_file(nullptr, nullptr), RavoArgumentException);
  // A null name is accepted when a stream is given; with neither, the call above throws.
  ravo::create_empty_file(stdout, nullptr);
}

TEST(FileType, Signatures) {
  TempFolder folder;
  std::string dicom(132, '\0');
  dicom.replace(128, 4, "DICM");
  // 4+124 bytes put "DICM" at offset 128, so this content meets both signatures, and the OFF one
  // must win.
  std::string off_and_dicom = "OFF\n" + std::string(124, ' ') + "DICM";
  const std::pair<std::string, const char *> cases[] = {
      {off_and_dicom, "off"},
      {"#INRIMAGE-4#{", "inr"},
      {"QUERNAL..", "qrn"},
      {dicom, "dcm"},
      {"\xFF\xD8\xFF\xE0", "jpg"},
      {"BMx", "bmp"},
      {"GIF89a", "gif"},
      {"GIF88a", nullptr},
      {std::string("\x89PNG\r\n\x1a\n", 8), "png"},
      {"II*\0", "tif"},
      {"MM\0*", "tif"},
      {"P5\n4 4\n255\n" + std::string(86, 'x'), "pnm"},
      {"# comment\n\nP6\n1 1 255\n", "pnm"},
      {"PF\n1 1\n-1\n", "pfm"},
      {"Pf\n", "pfm"},
      {"P", nullptr},
      {"# one\n# two\n", nullptr},
      {"", nullptr},
  };
  int index = 0;
  for (const auto &[bytes, answer] : cases) {
    // The number is advanced here, so a failure message shows 1 for file f0.
    const std::string path = folder.file(("f" + std::to_string(index++)).c_str());
    write_file(path, bytes);
    const char *const type = ravo::file_type(nullptr, path.c_str());
    if (answer) EXPECT_STREQ(type, answer) << index;
    else EXPECT_EQ(type, nullptr) << index;
  }
}

TEST(FileType, GivenStreamAndErrors) {
  VerbosityMode quiet(0);
  TempFolder folder;
  const std::string path = folder.file("s");
  write_file(path, "BM" + std::string(3000, 'z'));
  std::FILE *const stream = std::fopen(path.c_str(), "rb");
  EXPECT_STREQ(ravo::file_type(stream, "ignored.png"), "bmp");
  // The given stream is read in place of the named file and stays open for the caller to close.
  // 2048 of its 3002 bytes were taken and the position is not restored, so a caller that wants the
  // start again has to seek.
  EXPECT_EQ(std::ftell(stream), 2048);
  std::fclose(stream);
  EXPECT_THROW(ravo::file_type(nullptr, nullptr), RavoArgumentException);
  EXPECT_THROW(ravo::file_type(nullptr, folder.file("missing").c_str()), RavoIOException);
}

// What a header may claim from the rest of a file: the bytes left times the ratio, plus 1 MiB.
TEST(FileClaims, BoundByTheBytesLeft) {
  constexpr std::uint64_t MiB = 1 << 20, unknown = ~0ULL;
  // The factors are multiplied and compared with available*ratio + 1 MiB. For 1000000 bytes at
  // ratio 1032 the limit is 1033048576, so a claim of 1000000*1034 = 1034000000 is refused.
  struct Case {
    std::uint64_t available;
    std::initializer_list<std::uint64_t> factors;
    std::uint64_t ratio;
    bool fits;
  };
  const Case cases[] = {
      {0, {MiB}, 16, true},                       // a small claim always passes
      {0, {MiB + 1}, 16, false},
      {100, {16 * 100 + MiB}, 16, true},          // the limit itself
      {100, {16 * 100 + MiB + 1}, 16, false},
      {100, {2, 3, 4}, 1032, true},
      {1000000, {1000000, 1034}, 1032, false},    // a compressed claim past the codec's expansion
      {1, {~0ULL, ~0ULL, ~0ULL}, 16, false},      // products saturate instead of wrapping
      {1, {~0ULL, 0}, 16, true},                  // nothing claimed
      {unknown, {~0ULL, ~0ULL}, 16, true},        // a stream of unknown length cannot be judged
      {~0ULL - 1, {~0ULL - 1}, 16, true},         // the bound saturates too
  };
  for (const Case &c : cases)
    EXPECT_EQ(ravo::claim_fits(c.available, c.factors, c.ratio), c.fits)
        << c.available << " bytes, ratio " << c.ratio << ", first factor " << *c.factors.begin();
}

TEST(FileClaims, MeasuredFromTheStreamPosition) {
  TempFolder folder;
  const std::string path = folder.file("claims.raw");
  write_file(path, std::string(1000, 'x'));
  std::FILE *f = ravo::fopen(path.c_str(), "rb");
  EXPECT_EQ(ravo::remaining_bytes(f), 1000u);
  std::fseek(f, 600, SEEK_SET);
  EXPECT_EQ(ravo::remaining_bytes(f), 400u);
  // The largest claim that passes with 400 bytes left is 6400+1048576 = 1054976; one more is
  // refused below.
  EXPECT_EQ(ravo::claim_limit(f, 16), 16u * 400 + (1u << 20));
  EXPECT_TRUE(ravo::claim_fits_file(f, {16 * 400 + (1 << 20)}));
  EXPECT_FALSE(ravo::claim_fits_file(f, {16 * 400 + (1 << 20) + 1}));
  std::fseek(f, 5000, SEEK_SET); // past the end: nothing left
  EXPECT_EQ(ravo::remaining_bytes(f), 0u);
  ravo::fclose(f);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::FILE *reading = fdopen(ends[0], "rb");
  // A pipe has no length to measure, so the answer is the value for unknown, and even the largest
  // claim passes.
  EXPECT_EQ(ravo::remaining_bytes(reading), ~0ULL);
  EXPECT_EQ(ravo::claim_limit(reading), ~0ULL);
  EXPECT_TRUE(ravo::claim_fits_file(reading, {~0ULL}));
  std::fclose(reading);
  // Closing the stream closed ends[0] with it; only the writing end is left.
  close(ends[1]);
}

// From a pipe, the claimed bytes are taken (no more) and read from memory; the pipe goes on after
// them.  A claim that the bytes which came cannot back is refused.
TEST(FileClaims, DataOfAStreamAreTakenAsTheyCome) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "abcdefghij", 10), 10);
  // With the writing end closed, the reader meets the end of the data after ten bytes. Left open,
  // the second block would wait for more.
  close(ends[1]);
  std::FILE *const f = fdopen(ends[0], "rb");
  {
    const ravo::ClaimedData data(f, {2, 2});
    EXPECT_TRUE(data.fits());
    char taken[8] = {};
    EXPECT_EQ(std::fread(taken, 1, sizeof taken, data.stream()), 4u);
    EXPECT_STREQ(taken, "abcd");
  }
  {
    // The limit is 6*16+1048576 = 1048672, four less than the 1048676 claimed. The six bytes can
    // still be read from the stream although the claim is refused.
    const ravo::ClaimedData rest(f, {(1 << 20) + 100}); // six bytes came: 16 times them plus 1 MiB is less
    EXPECT_FALSE(rest.fits());
    char taken[8] = {};
    EXPECT_EQ(std::fread(taken, 1, sizeof taken, rest.stream()), 6u);
    EXPECT_STREQ(taken, "efghij");
  }
  std::fclose(f);
}
