// Band pipelines: the codec sees every band in order, the conversion every band once, and the
// JPEG, PNG and TIFF files and images are those of one thread, for complete and truncated files.
#include "raster_test_util.h"
#include "tests/support/limits.h"

#include "ravo/core/messages.h"
#include "ravo/io_raster/bands.h"

#include <omp.h>

#include <atomic>
#include <cstring>
#include <vector>

using namespace raster_test;

namespace {

// Runs `body` once with one OpenMP thread and once with the usual team.
template <typename Body> void on_one_and_many_threads(Body &&body) {
  // The setting outlives this call, so it is saved here and put back at the end; later tests would
  // otherwise run with the changed count.
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  // The flag tells the body which run it is in, and several callers use it as an array index: 0
  // for one thread, 1 for the team.
  body(false);
  // At least four threads are requested even where the default is lower, so that bands can overlap
  // there too: a default of 2 becomes 4, while 16 stays 16.
  omp_set_num_threads(std::max(threads, 4));
  body(true);
  omp_set_num_threads(threads);
}

// A picture of 3.6 million values: the readers and writers split it into bands.
Ravo<float> large_picture(unsigned spectrum) {
  Ravo<float> img(1500, 800, 1, spectrum);
  // The multiplication scatters the values, and the remainder keeps them whole and within 0 to 255
  // (value 1 is 243), so a lossless 8-bit file can return them exactly.
  for (std::uint64_t i = 0; i < img.size(); ++i) img[i] = (float)((i * 2654435761ULL >> 7) % 256);
  return img;
}

} // namespace

TEST(BandPipeline, EveryBandOnceInOrderThroughItsSlot) {
  using ravo::raster::SerialStage;
  for (const SerialStage serial : {SerialStage::first, SerialStage::second}) {
    // With one slot no two bands can be in flight together; with two or five they can overlap, and
    // the 500 bands reuse each slot many times.
    for (const std::uint32_t slots : {1u, 2u, 5u}) {
      on_one_and_many_threads([&](bool) {
        constexpr std::uint32_t bands = 500;
        // Both vectors are written without a lock. The order list relies on the serial stage
        // taking one band at a time, and in_slot on a slot belonging to one band until its second
        // stage ends. The start value ~0u matches no band, as bands end at 499.
        std::vector<std::uint32_t> serial_order, in_slot(slots, ~0u);
        // The stage that is not serial may run on several threads at once, so the counters and the
        // flag are atomic and are checked after the pipeline returns.
        std::vector<std::atomic<int>> firsts(bands), seconds(bands);
        std::atomic<bool> mixed{false};
        const auto serial_stage = [&](std::uint32_t b, std::uint32_t) { serial_order.push_back(b); };
        const bool done = ravo::raster::band_pipeline(
            true, bands, slots, serial,
            [&](std::uint32_t b, std::uint32_t slot) {
              if (serial == SerialStage::first) serial_stage(b, slot);
              in_slot[slot] = b;
              ++firsts[b];
              return true;
            },
            [&](std::uint32_t b, std::uint32_t slot) {
              if (serial == SerialStage::second) serial_stage(b, slot);
              if (in_slot[slot] != b || firsts[b] != 1) mixed = true; // the slot still holds this band
              ++seconds[b];
              return true;
            });
        EXPECT_TRUE(done);
        EXPECT_FALSE(mixed);
        ASSERT_EQ(serial_order.size(), bands);
        for (std::uint32_t b = 0; b < bands; ++b) {
          EXPECT_EQ(serial_order[b], b);
          EXPECT_EQ(firsts[b], 1);
          EXPECT_EQ(seconds[b], 1);
        }
      });
    }
  }
}

// Band 20 fails in its first stage, and the pipeline must report this by returning false,
// whichever stage is the serial one.
TEST(BandPipeline, AStageThatFailsStopsIt) {
  using ravo::raster::SerialStage;
  for (const SerialStage serial : {SerialStage::first, SerialStage::second}) {
    on_one_and_many_threads([&](bool) {
      std::atomic<std::uint32_t> seconds{0};
      const bool done = ravo::raster::band_pipeline(
          true, 1000, 4, serial, [](std::uint32_t b, std::uint32_t) { return b != 20; },
          [&](std::uint32_t, std::uint32_t) { return ++seconds, true; });
      EXPECT_FALSE(done);
      // The bound is loose because bands already under way when band 20 fails may still reach
      // their second stage, and how many do depends on timing.
      EXPECT_LT(seconds.load(), 1000u);
    });
  }
  // Inside a parallel region of its own, the pipeline still runs every band.
  std::atomic<int> total{0};
#pragma omp parallel num_threads(2)
  // Both threads of the region run a whole pipeline of 50 bands, so the shared atomic counter must
  // reach 2 * 50 = 100.
  ravo::raster::band_pipeline(
      true, 50, 3, SerialStage::first, [](std::uint32_t, std::uint32_t) { return true; },
      [&](std::uint32_t, std::uint32_t) { return ++total, true; });
  EXPECT_EQ(total.load(), 100);
}

// The two runs are compared with each other, in file bytes and in decoded values. Only the PNG is
// also compared with the source picture, since JPEG loses detail.
TEST(BandPipeline, JpegAndPngAsOnOneThread) {
  ravo::SilenceGuard quiet;
  for (const unsigned spectrum : {1u, 3u, 4u}) {
    const Ravo<float> img = large_picture(spectrum);
    std::vector<unsigned char> files[2][2];
    Ravo<float> back[2][2];
    on_one_and_many_threads([&](bool many) {
      const std::string jpeg = path("band.jpg"), png = path("band.png");
      img.save_jpeg(jpeg.c_str(), 90);
      img.save_png(png.c_str());
      // The bytes are taken now because the second run writes to the same two names.
      files[many][0] = read_bytes(jpeg);
      files[many][1] = read_bytes(png);
      back[many][0].load_jpeg(jpeg.c_str());
      back[many][1].load_png(png.c_str());
    });
    for (int format = 0; format < 2; ++format) {
      EXPECT_EQ(files[0][format], files[1][format]) << spectrum << " " << format;
      // The sizes must agree first, since memcmp reads that many floats from both images.
      ASSERT_EQ(back[0][format].size(), back[1][format].size());
      EXPECT_EQ(0, std::memcmp(back[0][format].buffer, back[1][format].buffer, back[0][format].size() * sizeof(float)));
    }
    // PNG is lossless.
    ASSERT_EQ(back[1][1].size(), img.size());
    EXPECT_EQ(0, std::memcmp(back[1][1].buffer, img.buffer, img.size() * sizeof(float)));
  }
}

TEST(BandPipeline, TruncatedFilesAsOnOneThread) {
  ravo::SilenceGuard quiet;
  const Ravo<float> img = large_picture(3);
  img.save_jpeg(path("whole.jpg").c_str(), 90);
  img.save_png(path("whole.png").c_str());
  std::vector<unsigned char> jpeg = read_bytes(path("whole.jpg")), png = read_bytes(path("whole.png"));
  // Half a file keeps its header but ends inside the compressed data, so decoding starts and then
  // runs out of input.
  jpeg.resize(jpeg.size() / 2);
  png.resize(png.size() / 2);
  write_bytes(path("half.jpg"), jpeg);
  write_bytes(path("half.png"), png);
  Ravo<float> back[2];
  on_one_and_many_threads([&](bool many) {
    // The image starts with another size and value, so the size check below shows that the cut
    // JPEG really replaced it.
    back[many].assign(3, 3, 1, 1, 7.f);
    back[many].load_jpeg(path("half.jpg").c_str());
    Ravo<float> png_back(2, 2, 1, 1, 5.f);
    EXPECT_THROW(png_back.load_png(path("half.png").c_str()), RavoIOException);
    // The cut PNG throws instead, and the target must keep the width it had before the call.
    EXPECT_EQ(png_back.width, 2u);
  });
  ASSERT_EQ(back[0].size(), img.size());
  EXPECT_EQ(0, std::memcmp(back[0].buffer, back[1].buffer, back[0].size() * sizeof(float)));
}

TEST(BandPipeline, TiffStripsAsOnOneThread) {
  ravo::SilenceGuard quiet;
  Ravo<float> img = large_picture(3);
  img[7] = -3.5f; // converted to each file type
  img[9] = 1e6f;
  // The unary plus turns each lambda into a plain function pointer. The lambdas then share one
  // type, which the braced list needs for its element type to be deduced.
  const auto writers = {
      +[](const Ravo<float> &i, const char *f) { i.save_tiff(f); },
      +[](const Ravo<float> &i, const char *f) { i.save_tiff_as<unsigned char>(f); },
      +[](const Ravo<float> &i, const char *f) { i.save_tiff_as<short>(f, 1); },
      +[](const Ravo<float> &i, const char *f) { i.get_channels(0, 0).save_tiff_as<double>(f, 1); },
      +[](const Ravo<float> &i, const char *f) { i.save_tiff_as<unsigned char>(f, 2); }};
  int n = 0;
  for (const auto write : writers) {
    std::vector<unsigned char> files[2];
    on_one_and_many_threads([&](bool many) {
      const std::string file = path("band.tif");
      write(img, file.c_str());
      files[many] = read_bytes(file);
      // A strip refused by the file-size limit is an error on every thread count.
      const test_support::FileSizeLimit limit(files[many].size() / 2);
      // The limit is half of the complete file, so this write must fail partway. It goes to a
      // second name after the complete file has been read back, which leaves the bytes to compare
      // untouched.
      EXPECT_THROW(write(img, path("cut.tif").c_str()), RavoIOException) << n;
    });
    EXPECT_EQ(files[0], files[1]) << n++;
  }
}
