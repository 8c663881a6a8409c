// Load and save dispatch: the extension tables, numbered names, the standard output, the
// first-bytes fallback, formats not built here, and the verbosity mode kept across errors.
#include "io_test_util.h"

#include <cstdio>

using iotest::error_text;
using iotest::read_file;
using iotest::TempDir;
using iotest::write_file;

namespace {

// A 2x2 image with rows 1 2 and 3 4. The texts expected in the save tests follow from these
// values, so changing them breaks those strings.
Ravo<float> four_values() {
  const float v[4] = {1, 2, 3, 4};
  return Ravo<float>(v, 2, 2, 1, 1);
}

// access() returns 0 on success, hence the negation; F_OK asks whether the path exists, not
// whether it can be read.
bool exists(const std::string &path) { return !access(path.c_str(), F_OK); }

} // namespace

TEST(SaveDispatch, ExtensionTable) {
  TempDir dir;
  const Ravo<float> img = four_values();
  struct Case {
    const char *name;
    // A std::string because the bytes expected for x.raw include zeros; that entry passes its
    // length of 4, since a plain literal would end at its first zero.
    std::string start; // the first bytes of the file written
  } cases[] = {
      {"m.asc", "2 2 1 1\n1 2 \n"},         {"m.dlm", "1,2\n3,4\n"},          {"M.TXT", "1,2\n3,4\n"},
      {"a.c", "/* Define image 'unnamed'"}, {"a.HPP", "/* Define image"},     {"x.raw", std::string("\0\0\x80\x3f", 4)},
      {"x.ravo", "1 float little_endian\n2 2 1 1\n"},                         {"noext", "1 float little_endian\n2 2 1 1\n"},
      {"x.RAVOZ", "1 float little_endian\n2 2 1 1 #"},
  };
  // The mixed-case names check that extensions match whatever their case, and "noext" must give
  // the same start as .ravo.
  for (const Case &c : cases) {
    const std::string path = dir.file(c.name);
    img.save(path.c_str());
    // Compares only as many bytes as the case lists, so the rest of the file is left open.
    EXPECT_EQ(read_file(path).substr(0, c.start.size()), c.start) << c.name;
  }
  // Numbered names; the extension decides the format before numbering.
  img.save(dir.file("out").c_str(), 3);
  // Without a digit count the number is padded to six digits. rfind() with position 0 can match
  // only at the start, so it serves as a "starts with" test.
  EXPECT_EQ(read_file(dir.file("out_000003")).rfind("1 float", 0), 0u);
  // The number goes before the extension, padded to the four digits asked for: 12 gives
  // out_0012.asc.
  img.save(dir.file("out.asc").c_str(), 12, 4);
  EXPECT_EQ(read_file(dir.file("out_0012.asc")).rfind("2 2 1 1\n", 0), 0u);
  EXPECT_NE(error_text<RavoArgumentException>([&] { img.save(nullptr); }).find("save(): Specified filename is (null)."),
            std::string::npos);
}

TEST(SaveDispatch, FormatsWithoutWriterFailCleanly) {
  TempDir dir;
  const Ravo<float> img = four_values();
  // No writer of its own, and no converter that can write there: one error, and no file.
  const std::string name = dir.file("no_folder/x.nosuchformat");
  EXPECT_NE(error_text<RavoIOException>([&] { img.save(name.c_str()); })
                .find("save_other(): Failed to save file '" + name +
                      "'. Format is not natively supported, and no external commands succeeded."),
            std::string::npos);
  // The failed save must not leave an empty or partial file behind.
  EXPECT_FALSE(exists(name));
  // EXR has no library: an empty image gives an empty file without any converter.
  Ravo<float>().save(dir.file("e.exr").c_str());
  EXPECT_TRUE(exists(dir.file("e.exr")));
}

TEST(SaveDispatch, StandardOutput) {
  const Ravo<float> img = four_values();
  testing::internal::CaptureStdout();
  // A name of "-" writes to the standard output and the extension after it still picks the format.
  // The number 5 has no file name to go into and leaves no trace in the text.
  img.save("-.asc", 5);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "2 2 1 1\n1 2 \n3 4 \n");
  RavoList<float> two;
  two.insert(img);
  two.insert(Ravo<float>(1, 1, 1, 1, 7.0f));
  testing::internal::CaptureStdout();
  two.save("-.dlm");
  // Each image is followed by a 0xff byte. The literal is split before the 7 because a hex escape
  // takes in as many hex digits as follow, and \xff7 would not fit a char.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "1,2\n3,4\n\xff" "7\n\xff");
  testing::internal::CaptureStdout();
  img.save("-", 3);
  // Without an extension the output has the same header as a .ravo file; the values after it are
  // not compared.
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("1 float little_endian\n2 2 1 1\n", 0), 0u);
}

TEST(ListSaveDispatch, WholeListsAndImageByImage) {
  TempDir dir;
  RavoList<float> list;
  list.insert(four_values());
  list.insert(Ravo<float>(1, 1, 1, 1, 9.0f));
  list.save(dir.file("l.ravo").c_str());
  // The leading 2 is the number of images, and the sizes of the first one follow.
  EXPECT_EQ(read_file(dir.file("l.ravo")).rfind("2 float little_endian\n2 2 1 1\n", 0), 0u);
  list.save(dir.file("l.Ravoz").c_str());
  // The # after the sizes tells a .ravoz file from a .ravo one, whose size line ends there.
  EXPECT_NE(read_file(dir.file("l.Ravoz")).find("2 2 1 1 #"), std::string::npos);
  // An .asc file holds one image here, so the list becomes several files. The list's number comes
  // first with the three digits asked for, then the image index with six: a_002_000000.asc.
  list.save(dir.file("a.asc").c_str(), 2, 3);
  EXPECT_EQ(read_file(dir.file("a_002_000000.asc")), "2 2 1 1\n1 2 \n3 4 \n");
  EXPECT_EQ(read_file(dir.file("a_002_000001.asc")), "1 1 1 1\n9 \n");
  RavoList<float>(1).save(dir.file("one.dlm").c_str()); // one empty image: an empty file
  EXPECT_TRUE(exists(dir.file("one.dlm")));
  RavoList<float>().save(dir.file("none.asc").c_str());
  // Saving image by image creates nothing when the list has no images, whereas the whole-list
  // format below still writes a header with count 0.
  EXPECT_FALSE(exists(dir.file("none.asc")));
  RavoList<float>().save(dir.file("none.ravo").c_str());
  EXPECT_EQ(read_file(dir.file("none.ravo")), "0 float little_endian\n");
  RavoList<int> ints;
  ints.insert(Ravo<int>(1, 1, 1, 1, 3));
  ints.save(dir.file("i.ravo").c_str(), 4);
  // The whole list goes into one file, so the name gets the list's number and no image index. The
  // header names the value type, int.
  EXPECT_EQ(read_file(dir.file("i_000004.ravo")).rfind("1 int little_endian\n", 0), 0u);
  EXPECT_NE(error_text<RavoArgumentException>([&] { ints.save(nullptr); })
                .find("RavoList<int>::save(): Specified filename is (null)."),
            std::string::npos);
  // Video extensions go to the video writer, whole lists as one file.
  RavoList<int> frames(2);
  frames[0].assign(32, 24, 1, 3, 7);
  frames[1].assign(32, 24, 1, 3, 9);
  frames.save(dir.file("v.mkv").c_str());
  EXPECT_TRUE(exists(dir.file("v.mkv")));
}

TEST(ListSaveDispatch, MultiImageFormats) {
  // The last entry has a dot in its folder name as well, so the extension must be taken from the
  // file name's end.
  for (const char *name : {"clip.MKV", "a.ravoz", "b.tiff", "x.tif", "s.yuv", "dir.d/x.mpeg"})
    EXPECT_TRUE(RavoList<char>::is_multi_image_format(name)) << name;
  // .ravo is answered with false although such a file can hold a list, and "mkv2" shows that the
  // extension has to match in full.
  for (const char *name : {"a.ravo", "a", "a.gz", "a.png", "a.mkv2"})
    EXPECT_FALSE(RavoList<float>::is_multi_image_format(name)) << name;
  EXPECT_FALSE(RavoList<float>::is_multi_image_format(nullptr));
}

TEST(LoadDispatch, ExtensionsAndFallbacks) {
  TempDir dir;
  const Ravo<float> img = four_values();
  Ravo<float> back;
  img.save(dir.file("m.asc").c_str());
  back.load(dir.file("m.asc").c_str());
  EXPECT_EQ(back(1, 1), 4.0f);
  img.save(dir.file("m.TXT").c_str());
  back.load(dir.file("m.TXT").c_str());
  EXPECT_EQ(back.width, 2u);
  // A list file of three images is joined along z; a name without a dot is a list file.
  RavoList<short> three;
  // Slice k is filled with the value k, so reading 2 at depth 2 shows that the images were joined
  // in list order.
  for (short k = 0; k < 3; ++k) three.insert(Ravo<short>(10, 10, 1, 1, k));
  three.save(dir.file("stack").c_str());
  back.load(dir.file("stack").c_str());
  EXPECT_EQ(back.depth, 3u);
  EXPECT_EQ(back(5, 5, 2), 2.0f);
  three.save(dir.file("stack.ravoz").c_str());
  back.load(dir.file("stack.ravoz").c_str());
  EXPECT_EQ(back(0, 0, 1), 1.0f);
  // A list file under an unknown extension is still read (by the last-resort reader).
  std::rename(dir.file("stack").c_str(), dir.file("stack.bin").c_str());
  back.load(dir.file("stack.bin").c_str());
  EXPECT_EQ(back.depth, 3u);
  // A PNG file under another extension is recognised by its first bytes.
  Ravo<float> grey(3, 2, 1, 1, 200.0f);
  grey.save(dir.file("p.png").c_str());
  std::rename(dir.file("p.png").c_str(), dir.file("p.dat").c_str());
  back.load(dir.file("p.dat").c_str());
  EXPECT_EQ(back.width, 3u);
  // PNG keeps 8-bit values without loss, so 200 can be compared exactly.
  EXPECT_EQ(back(2, 1), 200.0f);
  RavoList<float> list;
  list.load(dir.file("p.dat").c_str());
  ASSERT_EQ(list.count, 1u);
  EXPECT_EQ(list[0](0, 0), 200.0f);
  list.load(dir.file("stack.ravoz").c_str());
  // The list held one image from the load above; a count of 3 shows that loading replaces the
  // contents and does not append.
  EXPECT_EQ(list.count, 3u);
}

TEST(LoadDispatch, ErrorsKeepTheVerbosityMode) {
  TempDir dir;
  std::FILE *messages = std::tmpfile();
  // Messages go to a temporary file while the mode is 2, and the stream must stay open until the
  // library is given another one.
  ravo::message_stream(messages);
  ravo::verbosity_mode(2u);
  Ravo<float> img;
  RavoList<float> list;
  const std::string missing = dir.file("missing.png");
  // The message is expected to name load() and the requested file, not an inner reader that the
  // extension led to.
  EXPECT_NE(error_text<RavoIOException>([&] { img.load(missing.c_str()); })
                .find("Ravo<float>::load(): Failed to open file '" + missing + "'."),
            std::string::npos);
  EXPECT_NE(error_text<RavoIOException>([&] { list.load(dir.file("x.ravo").c_str()); })
                .find("RavoList<float>::load(): Failed to open file"),
            std::string::npos);
  // These bytes match no known format and .bin gives no hint, so loading has to end in the general
  // error.
  write_file(dir.file("noise.bin"), "\x13\x07 random bytes that are no image");
  EXPECT_NE(error_text<RavoIOException>([&] { img.load(dir.file("noise.bin").c_str()); })
                .find("load(): Failed to recognize format of file"),
            std::string::npos);
  // The header gives a width of 0. The list's own load() has to report the failure, which the type
  // name in the message shows.
  write_file(dir.file("zero.asc"), "0 2\n1 2\n");
  EXPECT_NE(error_text<RavoIOException>([&] { list.load(dir.file("zero.asc").c_str()); })
                .find("RavoList<float>::load(): Failed to recognize format of file"),
            std::string::npos);
  write_file(dir.file("x.hdr"), "not analyze");
  EXPECT_NE(error_text<RavoIOException>([&] { img.load(dir.file("x.hdr").c_str()); })
                .find("Failed to recognize format"),
            std::string::npos);
  // The upper-case scheme must still be taken as a network address; otherwise the error would be
  // about a local file that cannot be opened.
  EXPECT_NE(error_text<RavoIOException>([&] { img.load("HTTPS://127.0.0.1:1/a.png"); })
                .find("ravo::load_network()"),
            std::string::npos);
  EXPECT_NE(error_text<RavoArgumentException>([&] { img.load(nullptr); }).find("load(): Specified filename is (null)."),
            std::string::npos);
  // Expects the mode of 2 set at the start. The loads above ended in exceptions, so a path that
  // changed the mode and threw before restoring it would show here.
  EXPECT_EQ(ravo::verbosity_mode(false), 2u);
  ravo::verbosity_mode(0u);
  // The stream goes back to stderr before fclose(), otherwise later messages would be written to a
  // closed file.
  ravo::message_stream(stderr);
  std::fclose(messages);
}
