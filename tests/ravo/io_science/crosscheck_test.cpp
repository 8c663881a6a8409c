// Analyze and NIfTI files against independent readers and writers: nibabel (Python) and medcon.
#include "ravo/io_raster/raster_test_util.h"

#include <cstdlib>

using raster_test::path;
using raster_test::run;

namespace {
bool have_nibabel() {
  // Starting from -1 makes the probe answer no unless the command really reports success.
  int rc = -1;
  run("/usr/bin/python3 -c 'import nibabel'", &rc);
  return rc == 0;
}
} // namespace

TEST(ScienceCrossCheck, NibabelReadsPelkPairsAndPelkReadsNibabelNifti) {
  if (!have_nibabel()) GTEST_SKIP() << "nibabel is not installed";
  Ravo<short> img(5, 4, 3, 1);
  for (std::uint64_t i = 0; i < img.size(); ++i) img.buffer[i] = (short)(i * 7 - 100);
  img.save_analyze(path("pair.hdr").c_str());
  // order='F' flattens the array with x running fastest, which is the order of the image buffer,
  // so d[0] and d[-1] are the first and last buffer values.
  const std::string seen = run("/usr/bin/python3 -c \"import nibabel as n; i = n.load('" + path("pair.hdr") +
                               "'); d = i.get_fdata().ravel(order='F'); print(i.shape, i.get_data_dtype(), "
                               "int(d[0]), int(d[-1]))\"");
  // The fourth dimension appears because the writer declares four even when spectrum is 1. The
  // last of the 60 values is 59 * 7 - 100 = 313.
  EXPECT_EQ(seen, "(5, 4, 3, 1) int16 -100 313\n");

  // A NIfTI-1 file as nibabel writes it: magic, voxel offset 352, unscaled float values.
  run("/usr/bin/python3 -c \"import numpy as np, nibabel as n; a = np.arange(60, dtype=np.float32).reshape((5, 4, 3), "
      "order='F') * 0.5; n.save(n.Nifti1Image(a, np.eye(4)), '" + path("nib.nii") + "')\"");
  Ravo<float> back;
  back.load_analyze(path("nib.nii").c_str());
  ASSERT_EQ(back.width, 5u);
  ASSERT_EQ(back.height, 4u);
  ASSERT_EQ(back.depth, 3u);
  // Halves are exact in float32, so equality holds. The ASSERT stops at the first difference
  // instead of reporting up to 60.
  for (unsigned k = 0; k < 60; ++k) ASSERT_EQ(back.buffer[k], 0.5f * (float)k) << k;
}

TEST(ScienceCrossCheck, MedconReadsPelkPairs) {
  if (!raster_test::have_tool("medcon")) GTEST_SKIP() << "medcon is not installed";
  Ravo<unsigned char>(6, 5, 2, 1, 9).save_analyze(path("mc.hdr").c_str());
  int rc = -1;
  const std::string info = run("medcon -f " + path("mc.hdr"), &rc);
  EXPECT_EQ(rc, 0) << info;
  EXPECT_NE(info.find("FORMAT: Analyze"), std::string::npos) << info;
  // The spaces before the colon are part of medcon's output layout, so these searches depend on
  // how it formats the report.
  EXPECT_NE(info.find("dim[1]         : 6"), std::string::npos) << info;
  EXPECT_NE(info.find("dim[3]         : 2"), std::string::npos) << info;
}
