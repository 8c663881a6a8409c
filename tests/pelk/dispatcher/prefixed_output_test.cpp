// Prefixed outputs and inputs: the temporary files stay private and go away, and the copy to the
// final name is a write like any other.
#include "pelk_run.h"

#include <sys/stat.h>

namespace {
using Args = std::vector<std::string>;

// Names in `folder` other than the test runner's own stderr capture.
std::vector<std::string> files_in(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "stderr.txt") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}
using test_support::joined;
} // namespace

TEST(PrefixedOutput, FailedCopiesAreWriteErrorsAndLeaveNoTemporaryFile) {
  REQUIRE_PELK();
  const std::string dir = make_temp_folder();
  const struct Case {
    std::string target, message;
  } cases[] = {
      {"missing/out.dat", "Failed to open file 'missing/out.dat' with mode 'wb'."},
      {"/dev/full", "Failed to write file '/dev/full' (No space left on device)."},
  };
  for (const Case &c : cases) {
    const PelkResult r = run_pelk({"-input", "16,16,1,3,x", "-output", "png:" + c.target}, dir);
    EXPECT_EQ(r.status, 255) << c.target << r.err;
    EXPECT_TRUE(r.has("*** Error *** Command '-output': ")) << r.err;
    EXPECT_TRUE(r.has(c.message)) << r.err;
    // The temporary folder is the run's folder: nothing is left behind in it.
    EXPECT_EQ(joined(files_in(dir)), "") << c.target;
  }
  std::filesystem::remove_all(dir);
}

TEST(PrefixedOutput, AFullDiskLeavesTheExistingTargetWhole) {
  REQUIRE_PELK();
  const std::string dir = make_temp_folder();
  { std::ofstream(dir + "/kept.dat") << "previous content"; }
  // About 190 KiB of noise as PNG, under a 64 KiB file-size limit.
  const PelkResult r =
      run_pelk({"-input", "256,256,1,3", "-rand", "0,255", "-output", "png:kept.dat"}, dir, "/usr/bin:/bin", {}, 64);
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_TRUE(r.has("*** Error *** Command '-output': ")) << r.err;
  EXPECT_EQ(read_bytes(dir + "/kept.dat"), "previous content");
  EXPECT_EQ(joined(files_in(dir)), "kept.dat ");
  // Without the limit the same output replaces it whole, keeping its mode.
  ::chmod((dir + "/kept.dat").c_str(), 0640);
  ASSERT_EQ(run_pelk({"-input", "256,256,1,3", "-rand", "0,255", "-output", "png:kept.dat"}, dir).status, 0);
  EXPECT_EQ(read_bytes(dir + "/kept.dat").substr(1, 3), "PNG");
  struct stat info;
  ASSERT_EQ(::stat((dir + "/kept.dat").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640U);
  EXPECT_EQ(joined(files_in(dir)), "kept.dat ");
  std::filesystem::remove_all(dir);
}

TEST(PrefixedOutput, SeveralImagesReachTheirNumberedNamesThroughLinks) {
  REQUIRE_PELK();
  const std::string dir = make_temp_folder();
  // A link as target: the write goes where the link points, and the link stays.
  { std::ofstream(dir + "/real.dat") << "old"; }
  std::filesystem::create_symlink("real.dat", dir + "/link.dat");
  PelkResult r = run_pelk({"-input", "4,4,1,3,x", "-output", "png:link.dat"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.dat"));
  EXPECT_EQ(read_bytes(dir + "/real.dat").substr(1, 3), "PNG");
  r = run_pelk({"-input", "4,4,1,3,x", "-input", "2,2", "-input", "3,3", "-output", "png:many.dat"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(joined(files_in(dir)), "link.dat many_000000.dat many_000001.dat many_000002.dat real.dat ");
  for (const char *name : {"many_000000.dat", "many_000001.dat", "many_000002.dat"})
    EXPECT_EQ(read_bytes(dir + "/" + name).substr(1, 3), "PNG") << name;
  // Each one reads back as the image it was.
  EXPECT_EQ(echo_after({"-input", "png:many_000002.dat"}, "{w},{h},{s}", dir), "3,3,1");
  std::filesystem::remove_all(dir);
}

TEST(PrefixedInput, AFolderIsAReadError) {
  REQUIRE_PELK();
  const std::string dir = make_temp_folder();
  std::filesystem::create_directory(dir + "/sub");
  const PelkResult r = run_pelk({"-input", "png:sub"}, dir);
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_TRUE(r.has("Failed to read file 'sub' (Is a directory).")) << r.err;
  EXPECT_FALSE(r.has("Input file 'sub' at position 0 (1 image")) << r.err;
  EXPECT_EQ(joined(files_in(dir)), "sub ");
  std::filesystem::remove_all(dir);
}
