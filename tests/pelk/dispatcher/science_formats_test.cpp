// The scientific volume formats through pelk: -output and -input messages, the values that come
// back, and the errors of bad files.
#include "pelk_run.h"

#include <filesystem>
#include <fstream>

TEST(ScienceFormats, WrittenAndReadBackThroughTheCommands) {
  REQUIRE_PELK();
  const std::string dir = make_temp_folder();
  // Gives the 4*3*2*2 = 48 samples distinct values from -7 to 40, so a swapped axis or a lost sign
  // shows up in the comparison below. They are small integers, so the 'short' output loses nothing
  // either.
  const std::string values = "x+y*4+z*12+c*24-7";
  PelkResult r = run_pelk({"-input", "4,3,2,2," + values, "-output", "a.hdr", "-output", "b.nii", "-output",
                           "c.inr", "-output", "d.qrn,short", "-output", "e.QRN"},
                          dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("Output image [0] as hdr file 'a.hdr' (1 image 4x3x2x2).")) << r.err;
  EXPECT_TRUE(r.has("Output image [0] as inr file 'c.inr' (1 image 4x3x2x2).")) << r.err;
  EXPECT_TRUE(r.has("Output image [0] as qrn file 'd.qrn', with pixel type 'short' (1 image 4x3x2x2).")) << r.err;
  // The 48 samples take 4 bytes each. The hdr format keeps its header apart, so a.img holds pixels
  // alone, while b.nii has 348 bytes in front of the same data.
  EXPECT_EQ(std::filesystem::file_size(dir + "/a.img"), 4u * 48);
  EXPECT_EQ(std::filesystem::file_size(dir + "/b.nii"), 348u + 4 * 48);
  for (const char *name : {"a.hdr", "b.nii", "c.inr", "d.qrn", "e.QRN"}) {
    // Builds the source image again, subtracts the one read back and takes absolute values: a
    // maximum of 0 proves that no sample differs.
    r = run_pelk({"-input", "4,3,2,2," + values, "-input", name, "-sub[0]", "[1]", "-abs[0]", "-echo",
                  "<@{0,M}|@{1,w}x@{1,h}x@{1,d}x@{1,s}>"},
                 dir);
    EXPECT_TRUE(r.has("<0|4x3x2x2>")) << name << "\n" << r.err;
    EXPECT_TRUE(r.has(std::string("Input file '") + name + "' at position 1 (1 image 4x3x2x2).")) << r.err;
  }
  // A PAR/REC pair holding two volumes gives two images.
  {
    // The enclosing block closes both streams, so their content is on disk before pelk opens the
    // files. The rows are numbered 1, 2, 1, and the return to 1 begins the second volume.
    std::ofstream par(dir + "/p.par");
    par << "# comment\n\n1 0 0 0 0 0 0 8 0 2 1 0 1 1\n2 0 0 0 0 0 0 8 0 2 1 0 1 1\n1 0 0 0 0 0 0 8 0 2 1 0 1 1\n";
    std::ofstream rec(dir + "/p.rec", std::ios::binary);
    // Two bytes per slice: 1,2 and 3,4 form the first volume, 5,6 the second. Pixel (1,0,1,0) of
    // image 0 is therefore 4 and pixel (1,0,0,0) of image 1 is 6.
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
    // The explicit lengths keep the embedded zero bytes, at which a plain C string would end. The
    // file is 16+20+4 = 40 bytes long.
    std::ofstream(dir + "/short.qrn", std::ios::binary) << std::string("QUERNAL04\0\0\0\x07\0\0\0", 16)
                                                        << std::string(20, '\0') << std::string("\1\0\0\0", 4);
  }
  PelkResult r = run_pelk({"-input", "bad.inr"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("Failed to recognize format of file 'bad.inr'.")) << r.err;
  r = run_pelk({"-input", "short.qrn"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("Failed to recognize format of file 'short.qrn'.")) << r.err;
  // The width 70000 exceeds the 65535 limit, and the refusal must leave no wide.hdr behind.
  r = run_pelk({"-input", "70000,1", "-output", "wide.hdr"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("sizes above 65535")) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/wide.hdr"));
  std::filesystem::remove_all(dir);
}

TEST(ScienceFormats, OffMeshesThroughTheCommands) {
  REQUIRE_PELK();
  const std::string dir = make_temp_folder();
  {
    std::ofstream off(dir + "/cube.off");
    // The first face carries three more numbers after its four vertex indices, which the reader
    // has to accept.
    off << "OFF\n# a square and a pentagon\n5 2 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0.5 2 0\n4 0 1 2 3 1 0 0\n"
           "5 0 1 2 4 3\n";
  }
  PelkResult r = run_pelk({"-input", "cube.off", "-output", "copy.off", "-input", "copy.off", "-echo",
                           "<@#/@{0,h}/@{1,h}>"},
                          dir);
  EXPECT_TRUE(r.has("Input 3d object 'cube.off' at position 0")) << r.err;
  EXPECT_TRUE(r.has("Output 3d object [0] as off file 'copy.off'.")) << r.err;
  EXPECT_TRUE(r.has("<2/")) << r.err;
  // Calling rfind with position 0 tests for a prefix. The 5 vertices survive, but the 2 faces read
  // have become 3 in the copy.
  EXPECT_EQ(read_bytes(dir + "/copy.off").rfind("OFF\n5 3 9\n", 0), 0u) << read_bytes(dir + "/copy.off");
  r = run_pelk({"-input", "cube.off,2"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("format does not take any input options (options '2' specified).")) << r.err;
  r = run_pelk({"-input", "4,4", "-output", "flat.off"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("Command '-output': 3d object file 'flat.off', invalid 3d object [0] in selected image")) << r.err;
  std::filesystem::remove_all(dir);
}
