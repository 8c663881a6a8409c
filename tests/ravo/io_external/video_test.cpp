// Video files through OpenCV, on clips that ffmpeg makes for the test: frame ranges and steps,
// readers kept open between calls, frames compared with ffmpeg's own decoding, writers kept
// open, the codes of the codec, and the errors of bad files and cameras.
#include "ravo/io_raster/raster_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using raster_test::error_of;
using raster_test::path;

namespace {

bool have_ffmpeg() { return !std::system("command -v ffmpeg > /dev/null 2>&1 && command -v ffprobe > /dev/null 2>&1"); }

// A clip of `frames` frames of ffmpeg's test pattern, 64x48 at 10 frames per second.
std::string clip(const std::string &name, unsigned frames, const std::string &codec = "") {
  const std::string file = path(name);
  if (!fs::exists(file))
    std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10 -frames:v " +
                 std::to_string(frames) + (codec.empty() ? "" : " -c:v " + codec) + " '" + file + "'")
                    .c_str());
  return file;
}

std::string output_of(const std::string &command) {
  std::string out;
  if (std::FILE *p = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

} // namespace

TEST(VideoReading, FramesRangesAndContents) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  for (const auto &[name, codec] : {std::pair<std::string, std::string>{"t.avi", ""}, {"t.mp4", "libx264"},
                                    {"t.mkv", ""}}) {
    const std::string file = clip(name, 12, codec);
    RavoList<float> frames;
    frames.load_video(file.c_str());
    ASSERT_EQ(frames.count, 12u) << name;
    EXPECT_EQ(frames[0].width, 64u);
    EXPECT_EQ(frames[0].height, 48u);
    EXPECT_EQ(frames[0].spectrum, 3u);
    // Frame 3 as ffmpeg decodes it to RGB: red, green and blue in channels 0, 1 and 2.
    const std::string ppm =
        output_of("ffmpeg -loglevel error -i '" + file + "' -vf 'select=eq(n\\,3)' -frames:v 1 -f image2pipe -vcodec "
                  "ppm -pix_fmt rgb24 -");
    ASSERT_GT(ppm.size(), 64u * 48 * 3);
    const unsigned char *rgb = (const unsigned char *)ppm.data() + ppm.size() - 64 * 48 * 3;
    unsigned worst = 0;
    for (unsigned k = 0; k < 64 * 48; ++k)
      for (unsigned c = 0; c < 3; ++c)
        worst = std::max(worst, (unsigned)std::abs((int)frames[3].buffer[k + c * 64 * 48] - (int)rgb[3 * k + c]));
    EXPECT_LE(worst, 3u) << name; // the same decoder; only the colour conversion may round apart
  }
  const std::string file = clip("t.avi", 12);
  RavoList<float> part;
  part.load_video(file.c_str(), 2, 9, 3);
  EXPECT_EQ(part.count, 3u); // frames 2, 5, 8
  // Contiguous pieces from one open reader, the second named by the null name.
  RavoList<float> first, second, whole;
  whole.load_video(file.c_str());
  first.load_video(file.c_str(), 0, 4, 1);
  second.load_video(nullptr, 5, 7, 1);
  ASSERT_EQ(second.count, 3u);
  EXPECT_EQ(0, std::memcmp(second[0].buffer, whole[5].buffer, second[0].size() * sizeof(float)));
  // A range starting before the position reopens the file from its start.
  second.load_video(file.c_str(), 1, 1, 1);
  EXPECT_EQ(0, std::memcmp(second[0].buffer, whole[1].buffer, second[0].size() * sizeof(float)));
  // Step 0 releases; afterwards the null name has no reader.
  part.load_video(file.c_str(), 0, 0, 0);
  EXPECT_EQ(part.count, 3u); // untouched
  EXPECT_NE(error_of([&] { part.load_video(nullptr, 0, 1, 1); }).find("No already open video reader found."),
            std::string::npos);
  // Reading to the last frame releases the reader as well.
  part.load_video(file.c_str(), 10, ~0U, 1);
  EXPECT_EQ(part.count, 2u);
  EXPECT_NE(error_of([&] { part.load_video(nullptr, 12, 13, 1); }).find("No already open video reader found."),
            std::string::npos);
  EXPECT_NE(error_of([&] { part.load_video(file.c_str(), 40, 41, 1); }).find("unable to locate frame 40."),
            std::string::npos);
  EXPECT_EQ(part.count, 0u);
  part.load_video(file.c_str(), 0, 0, 0); // release the reader the failed skip left open
  Ravo<float> volume;
  volume.load_video(file.c_str());
  EXPECT_EQ(volume.depth, 12u);
  EXPECT_EQ(volume.spectrum, 3u);
}

TEST(VideoReading, SlotsAndBadFiles) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string file = clip("s.avi", 5);
  // 32 readers kept open; the 33rd file finds no slot until one is released.
  for (unsigned k = 0; k < 33; ++k) fs::copy_file(file, path("s" + std::to_string(k) + ".avi"), fs::copy_options::skip_existing);
  RavoList<float> frames;
  for (unsigned k = 0; k < 32; ++k) frames.load_video(path("s" + std::to_string(k) + ".avi").c_str(), 0, 0, 1);
  EXPECT_NE(error_of([&] { frames.load_video(path("s32.avi").c_str(), 0, 0, 1); })
                .find("no video reader slots available"),
            std::string::npos);
  frames.load_video(path("s7.avi").c_str(), 0, 0, 0);
  frames.load_video(path("s32.avi").c_str(), 0, 0, 1);
  for (unsigned k = 0; k <= 32; ++k) frames.load_video(path("s" + std::to_string(k) + ".avi").c_str(), 0, 0, 0);
  // Not a video, not there, a folder: errors, no crash.
  std::ofstream(path("junk.avi")) << "not a video at all";
  EXPECT_NE(error_of([&] { frames.load_video(path("junk.avi").c_str()); }).find("unable to detect format"),
            std::string::npos);
  EXPECT_NE(error_of([&] { frames.load_video(path("missing.avi").c_str()); }).find("Failed to open file"),
            std::string::npos);
  fs::create_directories(path("folder.avi"));
  EXPECT_NE(error_of([&] { frames.load_video(path("folder.avi").c_str()); }), "");
  // Cameras: an index past 255 is refused first; no camera here gives the clear error.
  EXPECT_NE(error_of([] { Ravo<float>::get_load_camera(256, 0, true); }).find("no more than 256 cameras"),
            std::string::npos);
  EXPECT_TRUE(Ravo<float>::get_load_camera(3, 0, true).has_no_pixels());
  if (!fs::exists("/dev/video0")) {
    EXPECT_NE(error_of([] { Ravo<float>::get_load_camera(0); }).find("Failed to initialize camera #0."),
              std::string::npos);
  }
}

TEST(VideoWriting, FramesCodecsAndKeptWriters) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  RavoList<float> frames;
  for (unsigned k = 0; k < 10; ++k) {
    Ravo<float> img(64, 48, 1, 3);
    for (std::uint64_t i = 0; i < img.size(); ++i) img.buffer[i] = (float)((i + k * 7) % 256);
    img.transfer_to(frames);
  }
  const std::string file = path("w.avi");
  frames.save_video(file.c_str(), 10, nullptr, false);
  const auto probe = [](const std::string &name) {
    return output_of("ffprobe -v error -count_frames -show_entries stream=nb_read_frames,width,height -of csv=p=0 '" +
                     name + "'");
  };
  EXPECT_EQ(probe(file), "64,48,10\n");
  // One video over three calls: open, append by the null name, close with an empty list.
  const std::string kept = path("kept.avi");
  frames.save_video(kept.c_str(), 10, "xvid", true);
  frames.save_video(nullptr, 10, nullptr, true);
  RavoList<float>().save_video(nullptr, 10, nullptr, false);
  EXPECT_EQ(probe(kept), "64,48,20\n");
  EXPECT_NE(error_of([&] { frames.save_video(nullptr, 10, nullptr, false); }).find("No already open video writer"),
            std::string::npos);
  // A frame of another size is fitted; empty and volumetric frames are warned about.
  RavoList<float> mixed(frames);
  mixed[1].assign(128, 96, 1, 3, 9.f);
  mixed[2].assign();
  mixed[3].assign(64, 48, 4, 3, 1.f);
  mixed.save_video(path("mixed.avi").c_str(), 10, nullptr, false);
  EXPECT_EQ(probe(path("mixed.avi")), "64,48,9\n");
  // The codes of a codec that cannot be used are named in the error, and the slot is free again.
  EXPECT_NE(error_of([&] { frames.save_video(path("bad.avi").c_str(), 10, "zz9", false); })
                .find("unable to initialize video writer with codec 'ZZ9"),
            std::string::npos);
  EXPECT_NE(error_of([&] { RavoList<float>().save_video(path("none.avi").c_str(), 10, nullptr, false); })
                .find("Instance list is empty."),
            std::string::npos);
  RavoList<float> empty_first(2);
  EXPECT_NE(error_of([&] { empty_first.save_video(path("e.avi").c_str(), 10, nullptr, false); })
                .find("Frame [0] is an empty image."),
            std::string::npos);
  // An image's slices become the frames.
  Ravo<unsigned char> volume(64, 48, 6, 3, 100);
  volume.save_video(path("volume.avi").c_str(), 10, nullptr, false);
  EXPECT_EQ(probe(path("volume.avi")), "64,48,6\n");
}
