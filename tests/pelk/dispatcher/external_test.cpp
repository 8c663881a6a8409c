// Formats read and written through external programs (convert, gm, gzip, gunzip, dcraw, medcon,
// ffmpeg), the order of the fallbacks when a tool is missing, and names that must reach neither a
// shell nor a tool's option parser.
#include "pelk_run.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A folder of links to the named tools only, to serve as a PATH that lacks the others.
std::string tools_folder(const std::string &dir, const std::vector<std::string> &tools) {
  const std::string bin = dir + "/bin";
  fs::create_directories(bin);
  for (const std::string &tool : tools) fs::create_symlink("/usr/bin/" + tool, bin + "/" + tool);
  return bin;
}

bool have(const char *tool) { return fs::exists(std::string("/usr/bin/") + tool); }

// Files that a conversion may leave behind: private folders and replacement files.
std::vector<std::string> leftovers(const std::string &dir) {
  std::vector<std::string> found;
  for (const auto &entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("pelk_", 0) == 0 || name.rfind(".pelk_", 0) == 0) found.push_back(name);
  }
  return found;
}

} // namespace

TEST(ExternalFormats, ConvertersReadAndWriteAndFallBackInOrder) {
  REQUIRE_PELK();
  if (!have("convert") || !have("gm")) GTEST_SKIP() << "ImageMagick or GraphicsMagick is missing";
  const std::string dir = make_temp_folder();
  const std::string values = "(x*7+y*3+c*40)%256";
  PelkResult r = run_pelk({"-input", "40,30,1,3," + values, "-output", "a.tga", "-output", "b.xpm", "-input", "a.tga",
                           "-sub[0]", "[1]", "-abs[0]", "-echo", "<@{0,M}|@{1,w}x@{1,h}x@{1,s}>"},
                          dir);
  EXPECT_TRUE(r.has("Output image [0] as tga file 'a.tga' (1 image 40x30x1x3).")) << r.err;
  EXPECT_TRUE(r.has("<0|40x30x3>")) << r.err;
  EXPECT_TRUE(fs::file_size(dir + "/b.xpm") > 0);
  // Without convert, gm does the work; without either, the fallback errors.
  const std::string only_gm = tools_folder(dir + "/g", {"gm"});
  r = run_pelk({"-input", "40,30,1,3," + values, "-output", "g.tga", "-input", "g.tga", "-sub[0]", "[1]", "-abs[0]",
                "-echo", "<@{0,M}>"},
               dir, only_gm);
  EXPECT_TRUE(r.has("<0>")) << r.err;
  const std::string none = tools_folder(dir + "/n", {});
  r = run_pelk({"-input", "4,4", "-output", "n.tga"}, dir, none);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("save_other(): Failed to save file 'n.tga'. Format is not natively supported, and no external "
                    "commands succeeded."))
      << r.err;
  EXPECT_FALSE(fs::exists(dir + "/n.tga"));
  r = run_pelk({"-input", "a.tga"}, dir, none);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("Failed to recognize format of file 'a.tga'.")) << r.err;
  // A failed conversion leaves an existing target as it was.
  std::ofstream(dir + "/keep.tga") << "precious";
  r = run_pelk({"-input", "4,4", "-output", "keep.tga"}, dir, none);
  EXPECT_EQ(read_bytes(dir + "/keep.tga"), "precious");
  EXPECT_TRUE(leftovers(dir).empty()) << leftovers(dir)[0];
  fs::remove_all(dir);
}

TEST(ExternalFormats, HostileNamesReachNoShellNorOption) {
  REQUIRE_PELK();
  if (!have("convert")) GTEST_SKIP() << "ImageMagick is missing";
  const std::string dir = make_temp_folder();
  // (Format prefixes and list files are the interpreter's own syntax on the command line; the
  // tools never see them as such, since every relative name reaches them as "./name".)
  const std::vector<std::string> names = {"semi;touch pwned1;.tga", "sub$(touch pwned2).tga", "back`touch pwned3`.tga",
                                          "|touch pwned4.tga", "-help.tga"};
  for (const std::string &name : names) {
    PelkResult r = run_pelk({"-input", "8,8,1,3,x*30", "-output", name, "-input", name, "-echo", "<@{1,w}>"}, dir);
    EXPECT_TRUE(r.has("<8>")) << name << "\n" << r.err;
    EXPECT_TRUE(fs::exists(dir + "/" + name)) << name;
  }
  for (const char *planted : {"pwned1", "pwned2", "pwned3", "pwned4.tga"})
    EXPECT_FALSE(fs::exists(dir + "/" + planted)) << planted;
  fs::remove_all(dir);
}

TEST(ExternalFormats, GzipOfAnyInnerFormat) {
  REQUIRE_PELK();
  const std::string dir = make_temp_folder();
  PelkResult r = run_pelk({"-input", "5,4,1,3,x+y*5+c", "-output", "s.png.gz", "-output", "plain.gz", "-output",
                           "UP.PNG.GZ", "-output", "twice.png.gz.gz", "-input", "0", "-output[1]", "empty.png.gz"},
                          dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // -output saves a list: under an inner format of one image per file, even one image is numbered.
  for (const char *name : {"s_000000.png.gz", "plain_000000.gz", "UP_000000.PNG.GZ", "twice.png_000000.gz.gz"}) {
    EXPECT_EQ(echo_after({"-input", "5,4,1,3,x+y*5+c", "-input", name, "-sub[0]", "[1]", "-abs[0]"},
                         "@{0,M}/@{1,w}x@{1,h}x@{1,s}", dir),
              "0/5x4x3")
        << name;
  }
  EXPECT_EQ(fs::file_size(dir + "/empty_000000.png.gz"), 0u);
  // A list under an inner format of one image per file: numbered files, none under the name.
  r = run_pelk({"-input", "3,3", "-input", "4,4", "-input", "5,5", "-output", "f.png.gz", "-output", "stack.tif.gz"},
               dir);
  for (const char *name : {"f_000000.png.gz", "f_000001.png.gz", "f_000002.png.gz", "stack.tif.gz"})
    EXPECT_TRUE(fs::exists(dir + "/" + name)) << name;
  EXPECT_FALSE(fs::exists(dir + "/f.png.gz"));
  EXPECT_EQ(echo_after({"-input", "stack.tif.gz"}, "@#/@{2,w}", dir), "3/5");
  // Without gzip the write fails and the earlier file stays whole.
  std::ofstream(dir + "/old_000000.png.gz") << "earlier";
  r = run_pelk({"-input", "3,3", "-output", "old.png.gz"}, dir, tools_folder(dir + "/n", {}));
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("save_gzip_external(): Failed to save file 'old_000000.png.gz' with external command 'gzip'."))
      << r.err;
  EXPECT_EQ(read_bytes(dir + "/old_000000.png.gz"), "earlier");
  // A file that is not gzip data is refused by gunzip.
  std::ofstream(dir + "/bad.png.gz") << "not compressed";
  r = run_pelk({"-input", "bad.png.gz"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(leftovers(dir).empty());
  fs::remove_all(dir);
}

TEST(ExternalFormats, DcrawGetsItsArgumentsAsWordsAndMedconConvertsDicom) {
  REQUIRE_PELK();
  const std::string dir = make_temp_folder();
  // A stand-in dcraw records its arguments and writes a tiny picture, as the real one would.
  const std::string bin = dir + "/bin";
  fs::create_directories(bin);
  {
    std::ofstream tool(bin + "/dcraw");
    tool << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"" << dir
         << "/dcraw_args\"\nprintf 'P6\\n2 1\\n255\\n\\001\\002\\003\\004\\005\\006'\n";
  }
  fs::permissions(bin + "/dcraw", fs::perms::owner_all);
  std::ofstream(dir + "/IMG $x.CR2") << "raw";
  PelkResult r = run_pelk({"-input", "IMG $x.CR2", "-echo", "<@{0,w}x@{0,h}x@{0,s},@{0,(1,0,0,2)}>"}, dir,
                          bin + ":/usr/bin");
  EXPECT_TRUE(r.has("<2x1x3,6>")) << r.err;
  EXPECT_EQ(read_bytes(dir + "/dcraw_args"), "[-w][-4][-c][./IMG $x.CR2]");
  if (have("dcraw")) {
    // The real decoder refuses a file that is no raw photograph.
    r = run_pelk({"-input", "IMG $x.CR2"}, dir);
    EXPECT_EQ(r.status, 255);
  }
  if (have("medcon")) {
    r = run_pelk({"-input", "16,12,3,1,x+y*16+z*7", "-output", "scan.dcm", "-input", "scan.dcm", "-echo",
                  "<@{1,w}x@{1,h}x@{1,d},@{1,(5,3,2)}>"},
                 dir);
    EXPECT_TRUE(r.has("<16x12x3,67>")) << r.err;
    r = run_pelk({"-input", "4,4", "-output", "x.dcm"}, dir, tools_folder(dir + "/n", {}));
    EXPECT_TRUE(r.has("save_medcon_external(): Failed to save file 'x.dcm' with external command 'medcon'.")) << r.err;
  }
  EXPECT_TRUE(leftovers(dir).empty());
  fs::remove_all(dir);
}

TEST(ExternalFormats, AnimatedGifAndVideoThroughTools) {
  REQUIRE_PELK();
  if (!have("convert") || !have("ffmpeg")) GTEST_SKIP() << "convert or ffmpeg is missing";
  const std::string dir = make_temp_folder();
  PelkResult r = run_pelk({"-input", "32,24,1,3,x*8", "-input", "32,24,1,1,y*10", "-input", "32,24,1,4,c*60",
                           "-output", "anim.gif,10,2", "-output", "clip.avi,10,zz9"},
                          dir);
  EXPECT_TRUE(r.has("Output images [0,1,2] as animated gif file 'anim.gif', with 10 fps")) << r.err;
  EXPECT_TRUE(r.has("Cannot encode file 'clip.avi' natively. Trying fallback function.")) << r.err;
  EXPECT_EQ(echo_after({"-input", "anim.gif"}, "@#/@{0,w}x@{0,h}", dir), "3/32x24");
  EXPECT_EQ(echo_after({"-input", "anim.gif", "-append", "z"}, "@{0,d}", dir), "3");
  EXPECT_GT(fs::file_size(dir + "/clip.avi"), 0u);
  // (A codec that the built-in writer cannot use sends the list to ffmpeg.)
  r = run_pelk({"-input", "32,24", "-input", "32,25", "-output", "bad.avi,10,zz9"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("save_ffmpeg_external(): Invalid instance dimensions for file 'bad.avi'.")) << r.err;
  EXPECT_TRUE(leftovers(dir).empty());
  fs::remove_all(dir);
}
