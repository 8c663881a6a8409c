// Every writer reports a file cut short by the file-size limit (as on a full disk) as an error.
#include "raster_test_util.h"
#include "tests/support/limits.h"

#include "ravo/core/exception.h"

#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace {

using test_support::FileSizeLimit;

// Each writer runs twice on the same path: under the limit it must raise, and without it must
// succeed, which ties the error to the limit and not to the image or format.
TEST(FileSizeLimit, EveryWriterRaisesWhenItsFileIsCutShort) {
  // Noise does not compress: every format needs far more than the limit for this image.
  Ravo<float> img(256, 256, 2, 3);
  // A fixed seed gives the same noise on every run.
  std::uint32_t state = 12345;
  for (float &v : img) {
    // Unsigned arithmetic wraps modulo 2^32, which this generator relies on.
    state = state * 1664525U + 1013904223U;
    // Takes the top eight bits, giving 0 to 255; the low bits of such a generator repeat after
    // short periods.
    v = (float)(state >> 24);
  }
  // Even at one byte per sample, 256 x 256 x 3 is 196608 bytes, twelve times the limit set below.
  const Ravo<float> slice = img.get_slices(0, 0);
  RavoList<float> list;
  list.insert(slice);
  list.insert(slice);
  // The lambdas hold references to the images and the list, so those must outlive this table.
  const struct Writer {
    const char *name;
    std::function<void(const std::string &)> write;
  } writers[] = {
      {"x.pnm", [&](const std::string &f) { slice.save_pnm(f.c_str()); }},
      {"x.pnk", [&](const std::string &f) { img.save_pnk(f.c_str()); }},
      {"x.pfm", [&](const std::string &f) { slice.save_pfm(f.c_str()); }},
      {"x.png", [&](const std::string &f) { slice.save_png(f.c_str()); }},
      {"x.jpg", [&](const std::string &f) { slice.save_jpeg(f.c_str()); }},
      {"x.rgb", [&](const std::string &f) { slice.save_rgb(f.c_str()); }},
      {"x.rgba", [&](const std::string &f) { slice.save_rgba(f.c_str()); }},
      {"x.bmp", [&](const std::string &f) { slice.save_bmp(f.c_str()); }},
      {"x.tif", [&](const std::string &f) { img.save_tiff(f.c_str()); }},
      {"x_lzw.tif", [&](const std::string &f) { img.save_tiff(f.c_str(), 1); }},
      {"list.tif", [&](const std::string &f) { list.save_tiff(f.c_str()); }},
      {"x.yuv", [&](const std::string &f) { img.save_yuv(f.c_str()); }},
      {"list.yuv", [&](const std::string &f) { list.save_yuv(f.c_str()); }},
      {"x.raw", [&](const std::string &f) { img.save_raw(f.c_str()); }},
      {"x.asc", [&](const std::string &f) { img.save_ascii(f.c_str()); }},
      {"x.dlm", [&](const std::string &f) { slice.save_dlm(f.c_str()); }},
      {"x.cpp", [&](const std::string &f) { slice.save_cpp(f.c_str()); }},
      {"x.ravo", [&](const std::string &f) { img.save_ravo(f.c_str()); }},
      {"x.ravoz", [&](const std::string &f) { img.save_ravo(f.c_str(), true); }},
  };
  for (const Writer &w : writers) {
    const std::string file = raster_test::path(w.name);
    bool raised = false;
    {
      // Scoped to this block, so the limit is gone before the result is reported and the write
      // repeated.
      const FileSizeLimit limit(16384);
      try {
        // Only RavoIOException counts as a report; another exception type escapes and fails the
        // test.
        w.write(file);
      } catch (const RavoIOException &) {
        raised = true;
      }
    }
    EXPECT_TRUE(raised) << w.name << ": a file cut short at 16 KiB was reported as written";
    // Without the limit the same writer succeeds.
    EXPECT_NO_THROW(w.write(file)) << w.name;
  }
}

} // namespace

namespace {

TEST(FileSizeLimit, ATiffCutShortInItsDirectoryIsAnError) {
  // The values fit under the limit, the directory written after them does not.
  const Ravo<float> img(64, 64, 1, 1, 1.5f);
  // The 8-byte TIFF header plus 64 * 64 * 4 = 16384 bytes of samples puts the end of the values at
  // 16392.
  const std::uint64_t data_end = 8 + img.size() * sizeof(float);
  const std::string file = raster_test::path("directory.tif");
  // Tries 4, 36, 68 and 100 bytes past the values, so the cut falls at different points of the
  // directory. At 12 bytes an entry, even 100 bytes hold fewer than nine.
  for (rlim_t extra = 4; extra <= 100; extra += 32) {
    bool raised = false;
    {
      const FileSizeLimit limit(data_end + extra);
      try {
        img.save_tiff(file.c_str());
      } catch (const RavoIOException &) {
        raised = true;
      }
    }
    EXPECT_TRUE(raised) << "limit of " << data_end + extra << " bytes";
  }
  EXPECT_NO_THROW(img.save_tiff(file.c_str()));
  // Reading the width back shows that the unlimited write left a usable directory over the earlier
  // cut files.
  EXPECT_EQ(Ravo<float>().load_tiff(file.c_str()).width, 64U);
}

} // namespace
