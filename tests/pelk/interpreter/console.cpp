// Console output of the interpreter: message prefixes, pending newlines, shortening, error
// texts with file and line, and the image descriptions of the console views.
#include "pelk/interpreter/pelk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Captures the message stream for the lifetime of the object.
struct Capture {
  // The old stream is read by the member initializer, before the constructor's body redirects the
  // output, and the destructor puts it back. Captures can therefore be nested, as long as the
  // inner one ends first.
  std::FILE *file = std::tmpfile();
  std::FILE *saved = ravo::message_stream();
  Capture() { ravo::message_stream(file); }
  ~Capture() {
    ravo::message_stream(saved);
    std::fclose(file);
  }
  // Returns what was written since the capture began. Flushing comes first, so that buffered
  // output is in the file before it is read back, and reading runs to the end of the file, so
  // later messages are added behind it.
  std::string text() {
    std::fflush(file);
    std::string out;
    std::rewind(file);
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) out.append(chunk, n);
    return out;
  }
};

// Gives each test a fresh interpreter with images and names as parallel lists. SetUp fixes the
// state that shows up in the expected texts: verbosity 0 lets messages through, the single scope
// "." prints as "./", and no newline is pending.
struct Console : ::testing::Test {
  pelk p;
  RavoList<float> images;
  RavoList<char> names;
  void SetUp() override {
    p.verbosity_level = 0;
    p.scope_stack.assign();
    p.scope_stack.insert(Ravo<char>(".", 2, 1, 1, 1));
    p.pending_newlines = 0;
  }
  void add(const Ravo<float> &image, const char *name) {
    images.insert(image);
    // The stored size includes the terminating zero, because names are read as C strings.
    names.insert(Ravo<char>(name, (std::uint32_t)std::strlen(name) + 1, 1, 1, 1));
  }
  // Builds a selection as a column, one index per row.
  static Ravo<unsigned int> indices(std::initializer_list<unsigned> values) {
    Ravo<unsigned int> s(1, (std::uint32_t)values.size(), 1, 1);
    unsigned k = 0;
    for (unsigned v : values) s[k++] = v;
    return s;
  }
  // Replaces both lists, so the described image is [0] whatever was added before.
  std::string describe(const Ravo<float> &image, const char *name = "a") {
    images.assign();
    names.assign();
    add(image, name);
    Capture capture;
    p.print_image_list(images, names, indices({0}), false);
    return capture.text();
  }
};

Ravo<float> values(std::uint32_t w, std::uint32_t h, std::uint32_t d, std::uint32_t s,
                   std::initializer_list<float> v = {}) {
  // Starts from zeros and fills in buffer order, so a short list leaves the remaining pixels at 0;
  // it must not be longer than the image.
  Ravo<float> image(w, h, d, s, 0.f);
  std::uint64_t k = 0;
  for (float x : v) image[k++] = x;
  return image;
}

} // namespace

// A message ends without its newline; the next one writes it first, unless it starts with "\r" and
// so overwrites the line. The 3 in the prefix is the number of images. An empty selection drops
// the prefix, while a null one keeps it.
TEST_F(Console, MessagePrefixAndPendingNewlines) {
  for (int i = 0; i < 3; ++i) images.insert(Ravo<float>());
  Capture capture;
  p.print_message(images, "Hello");
  p.print_message(images, "%s", "World");
  p.print_message(images, "\rOver");
  EXPECT_EQ(p.pending_newlines, 1U);
  const Ravo<unsigned int> none;
  p.print_message(images, &none, "Bare");
  p.print_warning(images, &none, "Careful");
  p.print_warning(images, nullptr, "Careful");
  // Inside the interpreter's texts, codes 23 to 26 stand for $ { } and the comma, and 28 and 29
  // for the double quote and @. Messages print the plain characters, and 27, the terminal's
  // escape, passes through unchanged.
  char escaped[] = {'x', 23, 24, 25, 26, 27, 28, 29, 0};
  p.print_message(images, "%s", escaped);
  EXPECT_EQ(capture.text(), "[pelk]-3./ Hello\n[pelk]-3./ World[pelk]-3./ \rOver\nBare\n*** Warning *** Careful\n"
                            "[pelk]-3./ *** Warning *** Careful\n[pelk]-3./ x${},\x1b\"@");
}

TEST_F(Console, LongTextsAreShortened) {
  Capture capture;
  // The longest text shown whole has 1022 characters. The longer one keeps 1017 and gains the 5 of
  // the ellipsis, which is 1022 again.
  p.print_warning(images, nullptr, "%s", std::string(1022, 'a').c_str());
  p.print_warning(images, nullptr, "%s", std::string(1500, 'b').c_str());
  const std::string text = capture.text();
  EXPECT_NE(text.find(std::string(1022, 'a') + "\n"), std::string::npos);
  EXPECT_NE(text.find(std::string(1017, 'b') + "(...)"), std::string::npos);
  EXPECT_EQ(text.find(std::string(1018, 'b')), std::string::npos);
}

TEST_F(Console, ScopeText) {
  p.scope_stack.insert(Ravo<char>("a", 2, 1, 1, 1));
  p.scope_stack.insert(Ravo<char>("*repeat#12", 11, 1, 1, 1));
  // The flag decides whether the number behind "#" is shown.
  EXPECT_STREQ(p.describe_scope(nullptr, false).buffer, "./a/*repeat/");
  EXPECT_STREQ(p.describe_scope(nullptr, true).buffer, "./a/*repeat#12/");
  p.scope_stack.assign();
  // Nine levels are still written out. The tenth shortens the path to its first four and last
  // four, with "." counted as a level.
  for (const char *e : {".", "a", "b", "c", "d", "e", "f", "g", "h"}) p.scope_stack.insert(Ravo<char>(e, 2, 1, 1, 1));
  EXPECT_STREQ(p.describe_scope(nullptr, false).buffer, "./a/b/c/d/e/f/g/h/");
  p.scope_stack.insert(Ravo<char>("i", 2, 1, 1, 1));
  EXPECT_STREQ(p.describe_scope(nullptr, false).buffer, "./a/b/c/(...)/f/g/h/i/");
}

// Verbosity controls the printing alone: at -1 the console stays empty, but the status text is set
// and the exception still reaches the caller with the command's name.
TEST_F(Console, ErrorsSetTheStatusAndThrowEvenWhenSilent) {
  p.verbosity_level = -1;
  Capture capture;
  try {
    p.raise_error(images, nullptr, "blur", "Bad %d", 1);
    FAIL();
  } catch (pelk_exception &e) {
    EXPECT_STREQ(e.command_name(), "blur");
    EXPECT_STREQ(e.what(), "*** Error in ./ *** Bad 1");
  }
  EXPECT_STREQ(p.status_text.buffer, "*** Error in ./ *** Bad 1");
  EXPECT_EQ(capture.text(), "");
}

TEST_F(Console, ErrorsNameTheFileAndLine) {
  p.command_files.insert(Ravo<char>("f.pelk", 7, 1, 1, 1));
  // Index into command_files, so the file inserted above must be at position 0.
  p.debug_file = 0;
  p.debug_line = 7;
  p.has_debug_info = true;
  Capture capture;
  try {
    p.raise_error(images, nullptr, nullptr, "text");
  } catch (pelk_exception &e) {
    EXPECT_STREQ(e.what(), "*** Error in ./ (file 'f.pelk', line #7) *** text");
  }
  // Without exact information the line is reported as the place of the call. The exception text
  // says so, while the console line leaves the location out.
  p.has_debug_info = false;
  try {
    p.raise_error(images, nullptr, nullptr, "text");
  } catch (pelk_exception &e) {
    EXPECT_STREQ(e.what(), "*** Error in ./ (file 'f.pelk', call from line #7) *** text");
  }
  // With an empty selection the console gets the bare text, but the exception keeps its full
  // heading.
  const Ravo<unsigned int> none;
  try {
    p.raise_error(images, &none, nullptr, "Hello");
  } catch (pelk_exception &e) {
    EXPECT_STREQ(e.what(), "*** Error in ./ (file 'f.pelk', call from line #7) *** Hello");
  }
  EXPECT_EQ(capture.text(), "[pelk]-0./ *** Error (file 'f.pelk', line #7) *** text\n[pelk]-0./ *** Error *** text\nHello");
}

TEST_F(Console, DebugLinesShowEscapes) {
  p.debug_mode = true;
  Capture capture;
  // Debug lines put a backslash before the characters that codes 23 and 26 stand for, so they
  // differ from ones typed as such; ordinary messages print them bare.
  char text[] = {'a', 23, 26, 27, 0};
  p.print_debug(images, "%s", text);
  EXPECT_EQ(capture.text(), "<pelk>-0./ a\\$\\,\x1b");
}

TEST_F(Console, ImageDescription) {
  // Four floats take 16 bytes. The deviation divides by n - 1: the squared differences from 2.5
  // add up to 5, and the root of 5/3 is 1.29099.
  EXPECT_EQ(describe(values(2, 2, 1, 1, {1, 2, 3, 4})),
            "[0] = 'a':\n  size = (2,2,1,1) [16 b of floats].\n  data = (1,2;3,4).\n"
            "  min = 1, max = 4, mean = 2.5, std = 1.29099, coords_min = (0,0,0,0), coords_max = (1,1,0,0).\n");
  EXPECT_EQ(p.pending_newlines, 0U);
  // A single pixel has no n - 1 to divide by, so its deviation must be 0. The long fraction is the
  // float nearest to 0.1.
  const std::string point = describe(values(1, 1, 1, 1, {0.1f}));
  EXPECT_NE(point.find("data = (0.1000000014901161)."), std::string::npos) << point;
  EXPECT_NE(point.find("std = 0,"), std::string::npos);
  // When the extreme values occur twice, the first position is reported.
  const std::string firsts = describe(values(4, 1, 1, 1, {5, 1, 1, 5}));
  EXPECT_NE(firsts.find("coords_min = (1,0,0,0), coords_max = (0,0,0,0)"), std::string::npos) << firsts;
  // The separators show the axis: comma for x, semicolon for y, backslash for z and "^" for the
  // channel.
  Ravo<float> separators(3, 2, 2, 2);
  for (unsigned i = 0; i < 24; ++i) separators[i] = (float)i;
  EXPECT_NE(describe(separators).find("data = (0,1,2;3,4,5\\6,7,8;9,10,11^12,13,14;15,16,17\\18,19,20;21,22,23)."),
            std::string::npos);
  // Of 25 values the first 12 and last 12 are printed, so the ellipsis hides just the 12.
  Ravo<float> many(25, 1, 1, 1);
  for (unsigned i = 0; i < 25; ++i) many[i] = (float)i;
  EXPECT_NE(describe(many).find("data = (0,1,2,3,4,5,6,7,8,9,10,11,(...),13,14,15,16,17,18,19,20,21,22,23,24)."),
            std::string::npos);
  // The unit changes at 8 of the larger one: 2047 floats are 8188 bytes and stay in b, while 2048
  // floats are 8192 bytes and become 8 Kio.
  EXPECT_NE(describe(Ravo<float>(2047, 1, 1, 1, 0.f)).find("[8188 b of floats]"), std::string::npos);
  EXPECT_NE(describe(Ravo<float>(2048, 1, 1, 1, 0.f)).find("[8 Kio of floats]"), std::string::npos);
  EXPECT_NE(describe(Ravo<float>(2097152, 1, 1, 1, 0.f)).find("[8 Mio of floats]"), std::string::npos);
  EXPECT_EQ(describe(Ravo<float>()), "[0] = 'a':\n  size = (0,0,0,0) [0 b of floats].\n  data = () [float].\n");
  const std::string long_name(100, 'n');
  const std::string titled = describe(values(1, 1, 1, 1, {1}), long_name.c_str());
  const std::string title = std::string("[0] = '") + long_name + "'";
  // The title is cut to 80 characters, 38 + 5 + 37, and the colon follows as the 81st.
  EXPECT_EQ(titled.substr(0, 81), title.substr(0, 38) + "(...)" + title.substr(title.size() - 37) + ":");
}

TEST_F(Console, ViewHeaders) {
  add(values(1, 1, 1, 1, {1}), "dir/x.png");
  add(values(1, 1, 1, 1, {2}), "y.png");
  Capture capture;
  p.print_image_list(images, names, Ravo<unsigned int>(), true);
  p.print_image_list(images, names, indices({0, 1}), true);
  const unsigned point[3] = {1, 2, 3};
  p.show_images(images, names, indices({0}), point);
  // Headers name images without their folder, while the description below keeps the full
  // "dir/x.png". The text is copied here, before the second capture takes over the stream.
  const std::string text = capture.text();
  EXPECT_EQ(text.rfind("[pelk]-2./ Print image [].\n[pelk]-2./ Print images [0,1] = 'x.png, y.png'.\n", 0), 0U)
      << text;
  EXPECT_NE(text.find("[pelk]-2./ Display image [0], from point (1,2,3) (console output only, no display support).\n"
                      "[0] = 'dir/x.png':"),
            std::string::npos)
      << text;
  p.verbosity_level = -1;
  Capture silent;
  p.show_images(images, names, indices({0}), point);
  EXPECT_EQ(silent.text(), "");
}

TEST_F(Console, EraseImagesInRuns) {
  for (unsigned i = 0; i < 8; ++i) {
    const std::string name = std::to_string(i);
    add(values(1, 1, 1, 1, {(float)i}), name.c_str());
  }
  // The last two arguments are the first and last positions within the selection, both included.
  // Images 1, 2 and 5 to 7 go in two runs, leaving 0, 3 and 4, and the names must shrink in step.
  p.erase_images(images, names, indices({1, 2, 5, 6, 7}), 0, 4);
  ASSERT_EQ(images.count, 3U);
  EXPECT_EQ(images[0][0], 0.f);
  EXPECT_EQ(images[1][0], 3.f);
  EXPECT_STREQ(names[2].buffer, "4");
  p.erase_images(images, names, indices({0, 1, 2}), 0, 2);
  EXPECT_EQ(images.count, 0U);
  EXPECT_EQ(names.count, 0U);
}

TEST_F(Console, ObjectViewValidates) {
  Ravo<float> object(1, 8, 1, 1);
  // Six letters mark the image as a 3d object, and two zeros follow them in the single column of 8
  // values.
  const float header[8] = {'R', 'a', 'v', 'o', '3', 'd', 0, 0};
  for (unsigned i = 0; i < 8; ++i) object[i] = header[i];
  add(object, "obj");
  add(values(2, 2, 1, 1), "plain");
  Capture capture;
  p.show_objects3d(images, names, indices({0}));
  EXPECT_NE(capture.text().find("Display 3d object [0] (skipped, no display support)."), std::string::npos);
  try {
    // One valid object does not save the command: the error names the bad image [1], the whole
    // selection and the reason.
    p.show_objects3d(images, names, indices({0, 1}));
    FAIL();
  } catch (pelk_exception &e) {
    EXPECT_NE(std::strstr(e.what(), "Command '-display3d': Invalid 3d object [1] in selected images [0,1] "
                                    "(Ravo3d has invalid dimensions (2,2,1,1))."),
              nullptr)
        << e.what();
  }
}
