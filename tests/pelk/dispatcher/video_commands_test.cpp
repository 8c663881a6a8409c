// Video through the commands: frame ranges of -input, -output to video files with their options
// and the ffmpeg fallback, and -camera on a machine without a camera.
#include "pelk_run.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

TEST(VideoCommands, InputRangesOutputAndCamera) {
  REQUIRE_PELK();
  if (std::system("command -v ffmpeg > /dev/null 2>&1")) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string dir = make_temp_folder();
  ASSERT_EQ(0, std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10 -frames:v 12 '" + dir +
                            "/t.avi'")
                               .c_str()));
  PelkResult r = run_pelk({"-input", "t.avi,2,9,3", "-echo", "<@#>"}, dir);
  EXPECT_TRUE(r.has("Input frames 2...9 with step 3 of file 't.avi' at position 0")) << r.err;
  EXPECT_TRUE(r.has("<3>")) << r.err;
  EXPECT_EQ(echo_after({"-input", "t.avi", "-output", "copy.avi,10,xvid", "-input", "copy.avi"}, "@#", dir), "24");
  r = run_pelk({"-input", "t.avi", "-output", "copy.mp4,10"}, dir);
  EXPECT_TRUE(r.has("Output images [0,1,2,(...),9,10,11] as mp4 file 'copy.mp4', with 10 fps")) << r.err;
  EXPECT_GT(fs::file_size(dir + "/copy.mp4"), 0u);
  if (!fs::exists("/dev/video0")) {
    r = run_pelk({"-camera"}, dir);
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(r.has("load_camera(): Failed to initialize camera #0.")) << r.err;
  }
  fs::remove_all(dir);
}
