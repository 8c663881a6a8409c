/*
 * Checks how -input turns sizes, value lists, copies and files into images, and how -output picks
 * file names, formats and options. Many tests are round trips: one run writes a file, and a second
 * run or a byte comparison shows what was stored. Files live in a temporary folder per test, and
 * setup runs use ASSERT so that a missing file stops the test at its cause.
 */
#include "pelk_run.h"

#include <filesystem>
#include <fstream>
#include <iterator>

TEST(InputCommand, ImagesFromSizesValuesAndCopies) {
  REQUIRE_PELK();
  // A percentage refers to the last image: 50% of 101 is 50.5 and gives 51, and with no image yet
  // the size becomes 1. "[0],[1]" takes the width from image 0 and the height from image 1, hence
  // 4x7. In "(1,2;3)" the short row is filled with 0. Three copies put before image 0 push the old
  // 2x2 image to index 3, so the list holds 5.
  const struct {
    std::vector<std::string> args;
    const char *probe, *expected;
  } cases[] = {
      {{"-input", "0"}, "@#/@{0,n}/@{0,w}", "1/[empty]/0"},
      {{"-input", "100,100,1,3"}, "@{0,w}x@{0,h}x@{0,d}x@{0,s}/@{0,n}", "100x100x1x3/[unnamed]"},
      {{"-input", "3,2,1,1,'x*y'"}, "@{0,n}/{@{0,(2,1)}}", "[image of 'x*y']/2"},
      {{"-input", "50%,50%"}, "@{0,w}x@{0,h}", "1x1"},
      {{"-input", "101,101", "-input", "50%,50%"}, "@{1,w}x@{1,h}", "51x51"},
      {{"-input", "4,5", "-input", "6,7", "-input", "[0],[1]"}, "@{2,w}x@{2,h}", "4x7"},
      {{"-input", "(1,2,3;4,5,6)"}, "@{0,w}x@{0,h}/{@{0,(2,1)}}", "3x2/6"},
      {{"-input", "(1,2;3)"}, "@{0,w}x@{0,h}/{@{0,(1,1)}}", "2x2/0"},
      {{"-input", "(1^2)"}, "@{0,w}x@{0,h}x@{0,d}x@{0,s}", "1x1x1x2"},
      {{"-input", "2,2", "-input", "3,3", "-input[0]", "[1]x3"}, "@#/@{0,w}/@{2,n}/@{3,w}", "5/3/[unnamed~]/2"},
  };
  for (const auto &c : cases) EXPECT_EQ(echo_after(c.args, c.probe), c.expected) << c.args.back();
}

TEST(InputCommand, StatusLinesAndErrors) {
  REQUIRE_PELK();
  // The second -input reports position 1, the end of the list, and numbers its copies from there.
  PelkResult r = run_pelk({"-input", "100,100,1,3", "-input", "[0]x2"});
  EXPECT_TRUE(r.has("Input black image at position 0 (1 image 100x100x1x3).")) << r.err;
  EXPECT_TRUE(r.has("Input 2 copies of image [0] at position 1 (2 images [0] = 100x100x1x3, [1] = 100x100x1x3).")) << r.err;
  r = run_pelk({"-input", "()"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("Command '-input': Invalid argument '()'.")) << r.err;
  r = run_pelk({"-input", "[0]x0", "-input", "1"});
  EXPECT_EQ(r.status, 255);
  // An item without a leading dash runs as an input file, with the same status line as -input.
  r = run_pelk({"nothing.png"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("Input file 'nothing.png' at position 0")) << r.err;
  // "0,1" is no size: it is the file "0" with options, which the generic reader refuses.
  r = run_pelk({"-input", "0,1"});
  EXPECT_EQ(r.status, 255);
}

TEST(InputCommand, FilesEmptyPositionsAndLabels) {
  REQUIRE_PELK();
  const std::string dir = make_temp_folder();
  std::ofstream(dir + "/empty.png").close();
  // A file of zero bytes gives an empty image that keeps the file's name; it is not an error of
  // the PNG reader.
  EXPECT_EQ(echo_after({"-input", "empty.png"}, "@#/@{0,w}/@{0,n}", dir), "1/0/empty.png");
  ASSERT_EQ(run_pelk({"-input", "2,3", "-input", "4,5", "-output", "two.ravo"}, dir).status, 0);
  // Insertion before images 0 and 2 of a three-image list: the list grows by four.
  EXPECT_EQ(echo_after({"-input", "7,7", "-input", "8,8", "-input", "9,9", "-input[0,2]", "two.ravo"},
                       "@#/@{0,w}/@{1,w}/@{2,w}/@{4,w}/@{5,w}", dir),
            "7/2/4/7/2/4");
  // The label names the first image; the second keeps the file name with the copy mark set before
  // the extension.
  EXPECT_EQ(echo_after({"-input[mylabel]", "two.ravo"}, "@#/@{0,n}/@{1,n}", dir), "2/mylabel/two~.ravo");
  std::filesystem::remove_all(dir);
}

TEST(OutputCommand, NumberedNamesPrefixesAndPkzNames) {
  REQUIRE_PELK();
  const std::string dir = make_temp_folder();
  // The two copies bring the list to 3 images. One PNG name for several images becomes a numbered
  // series, with six digits before the extension.
  PelkResult r = run_pelk({"-input", "4,4,1,3,x", "-input[1]", "[0]x2", "-output", "out.png"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char *name : {"out_000000.png", "out_000001.png", "out_000002.png"})
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + name)) << name;
  // The prefix decides the format, whatever the extension says.
  r = run_pelk({"-input", "640,480,1,3", "-output", "png:image.dat"}, dir);
  EXPECT_TRUE(r.has("Output image [0] as png file 'image.dat' (1 image 640x480x1x3).")) << r.err;
  EXPECT_EQ(read_bytes(dir + "/image.dat").substr(1, 3), "PNG");
  // A name without extension stores the names too, and reading it back restores them.
  ASSERT_EQ(run_pelk({"-input", "(1,2,3)", "-input", "2,2,1,1,'x'", "-output", "state"}, dir).status, 0);
  EXPECT_EQ(echo_after({"-input", "state"}, "@#/@{0,n}/@{1,n}/{@{0,(2,0)}}", dir), "2/(1,2,3)/[image of 'x']/3");
  // An empty name is kept: the file stays readable with one name per image.
  ASSERT_EQ(run_pelk({"-input", "2,2", "-input", "3,3", "-name[0]", "", "-output", "e.pkz"}, dir).status, 0);
  // The name is the empty text between the two slashes.
  EXPECT_EQ(echo_after({"-input", "e.pkz"}, "@#/@{0,n}/@{1,w}", dir), "2//3");
  ASSERT_EQ(run_pelk({"-input", "2,2", "-output", "s.pkz,uchar"}, dir).status, 0);
  EXPECT_EQ(echo_after({"-input", "s.pkz"}, "@{0,n}", dir), "[unnamed]");
  std::filesystem::remove_all(dir);
}

TEST(OutputCommand, BranchOptionsAndErrors) {
  REQUIRE_PELK();
  const std::string dir = make_temp_folder();
  // A quality of 150 is cut to 100, and the upper-case extension is still recognised.
  PelkResult r = run_pelk({"-input", "8,8,1,3", "-output", "OUT.JPG,150"}, dir);
  EXPECT_TRUE(r.has("Output image [0] as jpg file 'OUT.JPG', with quality 100% (1 image 8x8x1x3).")) << r.err;
  r = run_pelk({"-input", "8,8", "-output", "out.png,uchar"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("File 'out.png', format 'png' does not take any output options (options 'uchar' specified).")) << r.err;
  // The first option of a tif is the pixel type, so "lzw" in that place is refused as a type.
  r = run_pelk({"-input", "8,8", "-output", "out.tif,lzw"}, dir);
  EXPECT_TRUE(r.has("File 'out.tif', invalid specified pixel type 'lzw'.")) << r.err;
  r = run_pelk({"-input", "8,8", "-output[]", "out.jpg"}, dir);
  EXPECT_TRUE(r.has("File 'out.jpg', instance list (0,(nil)) is empty.")) << r.err;
  // Unlike jpg above, this format accepts an empty list.
  r = run_pelk({"-output[]", "none.ravo"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  // The message uses the index in the list, so the empty image is reported as [1].
  r = run_pelk({"-input", "8,8", "-input", "0", "-output[0,1]", "e.png"}, dir);
  EXPECT_TRUE(r.has("Command '-output': Image [1] is empty.")) << r.err;
  r = run_pelk({"-input", "3,3,1,1,x", "-output", "v.raw,uchar"}, dir);
  // The length 9 is needed because the data begins with a zero byte, where a plain C string would
  // end.
  EXPECT_EQ(read_bytes(dir + "/v.raw"), std::string("\0\1\2\0\1\2\0\1\2", 9));
  // With the multi-page option 1, both images go into m.tif itself instead of a numbered series.
  r = run_pelk({"-input", "2,2,3,1", "-input", "2,2", "-output", "m.tif,uchar,lzw,1"}, dir);
  EXPECT_TRUE(r.has("with pixel type 'uchar', LZW compression and multi-page mode.")) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir + "/m.tif"));
  std::filesystem::remove_all(dir);
}

TEST(InputCommand, StandardInputThroughAFormatPrefix) {
  REQUIRE_PELK();
  const std::string dir = make_temp_folder();
  // The largest value is 4+10*3+50*2 = 134, so every format can hold it in a byte. The PNG is read
  // back as image 1 and saved again, which makes the reference go through the same load and save
  // as the runs below.
  ASSERT_EQ(run_pelk({"-input", "5,4,1,3,'x+10*y+50*c'", "-output", "in.png", "-output", "in.ppm", "-output",
                      "in.bmp", "-output", "in.tif,uchar", "-input", "in.png", "-output[1]", "expected.png"},
                     dir)
                .status,
            0);
  const std::string expected = read_bytes(dir + "/expected.png");
  // If the reference were empty, the comparisons below could pass on empty output.
  ASSERT_FALSE(expected.empty());
  for (const char *format : {"png", "ppm", "pnm", "bmp", "tif"}) {
    // There is no in.pnm; the "pnm" prefix is tested on the ppm file.
    const std::string file = std::string("in.") + (std::string(format) == "pnm" ? "ppm" : format);
    test_support::PelkOptions options;
    options.folder = options.home = dir;
    options.plain_environment = true;
    options.standard_input = dir + "/" + file;
    // The name "-" has no extension, so the prefix is what tells the format.
    EXPECT_EQ(test_support::run_pelk({"-input", std::string(format) + ":-", "-output", "out.png"}, options).status, 0)
        << format;
    EXPECT_EQ(read_bytes(dir + "/out.png"), expected) << format;
    // Without this, a run that wrote nothing could pass on the previous format's output.
    std::filesystem::remove(dir + "/out.png");
  }
  std::filesystem::remove_all(dir);
}

TEST(InputCommand, RawFilesOfEveryPixelTypeWord) {
  REQUIRE_PELK();
  const test_support::TempFolder folder("pelk_raw");
  const std::string dir = folder.path();
  { std::ofstream(dir + "/v.raw", std::ios::binary) << std::string("\x01\x00\x00\xc0\x00\x00\xf0\x3f", 8); }
  // The type word is compared without regard to case; "long" words read 32-bit values.
  const struct {
    // The same 8 bytes are read as each type, low byte first. The first four make 3221225473 as an
    // unsigned integer, but the expected text says 3221225472, the nearest value a 32-bit float
    // can hold. "double" takes the 8 bytes as one value, so position 1 lies outside the image and
    // reads 0.
    const char *options, *expected;
    // Rows with four one-byte values override this probe to look at the last one, whose sign
    // separates "uchar" from "CHAR".
    const char *probe = "@{0,(0)}/@{0,(1)}";
  } cases[] = {
      {"uchar,4", "1/192", "@{0,(0)}/@{0,(3)}"},
      {"CHAR,4", "1/-64", "@{0,(0)}/@{0,(3)}"},
      {"ushort,2", "1/49152"},
      {"Short,2", "1/-16384"},
      {"uint,2", "3221225472/1072693248"},
      {"int,2", "-1073741824/1072693248"},
      {"ulong,2", "3221225472/1072693248"},
      {"LONG,2", "-1073741824/1072693248"},
      {"float,2", "-2.000000238418579/1.875"},
      {"double", "1.000000715255737/0"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(echo_after({"-input", std::string("v.raw,") + c.options}, c.probe, dir), c.expected)
        << c.options;
  const PelkResult r = run_pelk({"-input", "v.raw,bool,2"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("Command '-input': raw file 'v.raw', invalid specified pixel type 'bool'.")) << r.err;
}
