// ravo::copy_file: the target is either untouched or the whole copy, and failures are raised.
#include "ravo/core/exception.h"
#include "ravo/core/file.h"

#include "tests/support/limits.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_support::FileSizeLimit;

// mkdtemp() replaces the X's in place, so it needs the string's own writable buffer, and the
// string then holds the folder's name. Failure gives an empty string, and an unset or empty TMPDIR
// means /tmp. Nothing removes the folder by itself: each test ends with remove_all().
std::string make_folder() {
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/ravo_copy_XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : std::string();
}
std::string read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
// Hidden names count too, so a staged file left behind shows up whatever it is called.
std::size_t entries(const std::string &folder) {
  std::size_t n = 0;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) n += !entry.path().empty();
  return n;
}

TEST(CopyFile, ACutShortCopyRaisesAndLeavesTheTargetAsItWas) {
  const std::string dir = make_folder();
  const std::string source = dir + "/source", target = dir + "/target";
  { std::ofstream(source, std::ios::binary) << std::string(200000, 'x'); }
  { std::ofstream(target) << "previous"; }
  {
    // The limit is below the 200000 bytes of the source, so writing fails part way. It ends with
    // this block, and the same copy then succeeds.
    const FileSizeLimit limit(65536);
    EXPECT_THROW(ravo::copy_file(source.c_str(), target.c_str()), RavoIOException);
  }
  EXPECT_EQ(read_all(target), "previous");
  EXPECT_EQ(entries(dir), 2U); // no staged file left beside the target
  ravo::copy_file(source.c_str(), target.c_str());
  EXPECT_EQ(read_all(target), std::string(200000, 'x'));
  EXPECT_EQ(entries(dir), 2U);
  std::filesystem::remove_all(dir);
}

TEST(CopyFile, MissingSourcesFoldersAndFullDevicesRaise) {
  const std::string dir = make_folder();
  const std::string source = dir + "/source";
  { std::ofstream(source) << "bytes"; }
  EXPECT_THROW(ravo::copy_file((dir + "/none").c_str(), (dir + "/t").c_str()), RavoIOException);
  EXPECT_THROW(ravo::copy_file(dir.c_str(), (dir + "/t").c_str()), RavoIOException);
  EXPECT_THROW(ravo::copy_file(source.c_str(), (dir + "/no/t").c_str()), RavoIOException);
  // This device can be opened, but writes to it fail for want of space, so the failure must be
  // noticed after the open.
  EXPECT_THROW(ravo::copy_file(source.c_str(), "/dev/full"), RavoIOException);
  EXPECT_EQ(entries(dir), 1U);
  // A new target gets the mode of a newly created file.
  ravo::copy_file(source.c_str(), (dir + "/new").c_str());
  struct stat info;
  ASSERT_EQ(::stat((dir + "/new").c_str(), &info), 0);
  // The mask can only be read by setting it, so it is changed and put back at once.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666U & ~mask);
  std::filesystem::remove_all(dir);
}

TEST(CopyFile, AReplacedFileKeepsItsModeAndALinkStillLeadsToIt) {
  const std::string dir = make_folder();
  const std::string source = dir + "/source", target = dir + "/target", link = dir + "/link";
  { std::ofstream(source) << "new bytes"; }
  { std::ofstream(target) << "old"; }
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(::symlink("target", link.c_str()), 0);
  // The copy must replace the file behind the link. A new file put at the link's own path would
  // turn the link into a regular file and leave the target with its old bytes.
  ravo::copy_file(source.c_str(), link.c_str());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_all(target), "new bytes");
  struct stat info;
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640U);
  // Source, target and link, with no staged file beside them.
  EXPECT_EQ(entries(dir), 3U);
  std::filesystem::remove_all(dir);
}

} // namespace
