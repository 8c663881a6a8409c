// The scientific volume formats through pelk: -output and -input messages, the values that come
// back, and the errors of bad files.
#include "pelk_run.h"

#include <filesystem>
#include <fstream>

TEST(ScienceFormats, WrittenAndReadBackThroughTheCommands) {
  REQUIRE_PELK();
  const std::string dir = make_temp_folder();
  const std::string values = "x+y*4+z*12+c*24-7";
  PelkResult r = run_pelk({"-input", "4,3,2,2," + values, "-output", "a.hdr", "-output", "b.nii", "-output",
                           "c.inr", "-output", "d.qrn,short", "-output", "e.QRN"},
                          dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("Output image [0] as hdr file 'a.hdr' (1 image 4x3x2x2).")) << r.err;
  EXPECT_TRUE(r.has("Output image [0] as inr file 'c.inr' (1 image 4x3x2x2).")) << r.err;
  EXPECT_TRUE(r.has("Output image [0] as qrn file 'd.qrn', with pixel type 'short' (1 image 4x3x2x2).")) << r.err;
  EXPECT_EQ(std::filesystem::file_size(dir + "/a.img"), 4u * 48);
  EXPECT_EQ(std::filesystem::file_size(dir + "/b.nii"), 348u + 4 * 48);
  for (const char *name : {"a.hdr", "b.nii", "c.inr", "d.qrn", "e.QRN"}) {
    r = run_pelk({"-input", "4,3,2,2," + values, "-input", name, "-sub[0]", "[1]", "-abs[0]", "-echo",
                  "<@{0,M}|@{1,w}x@{1,h}x@{1,d}x@{1,s}>"},
                 dir);
    EXPECT_TRUE(r.has("<0|4x3x2x2>")) << name << "\n" << r.err;
    EXPECT_TRUE(r.has(std::string("Input file '") + name + "' at position 1 (1 image 4x3x2x2).")) << r.err;
  }
  // A PAR/REC pair holding two volumes gives two images.
  {
    std::ofstream par(dir + "/p.par");
    par << "# comment\n\n1 0 0 0 0 0 0 8 0 2 1 0 1 1\n2 0 0 0 0 0 0 8 0 2 1 0 1 1\n1 0 0 0 0 0 0 8 0 2 1 0 1 1\n";
    std::ofstream rec(dir + "/p.rec", std::ios::binary);
    rec << "\x01\x02\x03\x04\x05\x06";
  }
  EXPECT_EQ(echo_after({"-input", "p.rec"}, "@#/@{0,w}x@{0,h}x@{0,d}x@{0,s},@{0,(1,0,1,0)},@{1,(1,0,0,0)}", dir),
            "2/2x1x2x1,4,6");
  std::filesystem::remove_all(dir);
}

TEST(ScienceFormats, BadFilesAreReported) {
  REQUIRE_PELK();
  const std::string dir = make_temp_folder();
  {
    std::ofstream(dir + "/bad.inr") << "#INRIMAGE-4#{\nXDIM=2\nTYPE=fixed\nPIXSIZE=8 bits\n##}\nab";
    std::ofstream(dir + "/short.qrn", std::ios::binary) << std::string("QUERNAL04\0\0\0\x07\0\0\0", 16)
                                                        << std::string(20, '\0') << std::string("\1\0\0\0", 4);
  }
  PelkResult r = run_pelk({"-input", "bad.inr"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("Failed to recognize format of file 'bad.inr'.")) << r.err;
  r = run_pelk({"-input", "short.qrn"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("Failed to recognize format of file 'short.qrn'.")) << r.err;
  r = run_pelk({"-input", "70000,1", "-output", "wide.hdr"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("sizes above 65535")) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/wide.hdr"));
  std::filesystem::remove_all(dir);
}
