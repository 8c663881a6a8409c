// The dispatcher's toolkit and registry, and the image hand-over to nested runs, on an
// interpreter object driven directly.
#include "pelk/dispatcher/internal.h"
#include "pelk/dispatcher/toolkit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>
#include <string>

// These tests link the interpreter core, so they are built once the program itself is (the
// program links the same library).
#ifdef PELK_BINARY
TEST(Toolkit, LevenshteinDistance) {
  // A null pointer counts as an empty text, so the distance is the length of the other one.
  EXPECT_EQ(pelkd::levenshtein_distance("", "abc"), 3);
  EXPECT_EQ(pelkd::levenshtein_distance(nullptr, "abc"), 3);
  EXPECT_EQ(pelkd::levenshtein_distance("abc", nullptr), 3);
  EXPECT_EQ(pelkd::levenshtein_distance("blur", "blurr"), 1);
  // Two replacements (k to s, e to i) and the added g make 3, and swapping the arguments must not
  // change that.
  EXPECT_EQ(pelkd::levenshtein_distance("kitten", "sitting"), 3);
  EXPECT_EQ(pelkd::levenshtein_distance("sitting", "kitten"), 3);
  const std::string a(255, 'a'), b(255, 'b');
  EXPECT_EQ(pelkd::levenshtein_distance(a.c_str(), b.c_str()), 255);
}

TEST(Toolkit, ShortenWithEllipsis) {
  char out[128];
  const std::string text100 = std::string(50, 'x') + std::string(50, 'y');
  pelkd::shorten_with_ellipsis(text100.c_str(), out, 80, false);
  // Of the 80 characters allowed, 5 go to the ellipsis; the other 75 are split into 38 from the
  // front and 37 from the back.
  EXPECT_EQ(std::string(out), std::string(38, 'x') + "(...)" + std::string(37, 'y'));
  // With the last argument true the cut is at the end: the first 75 characters stay, which are 50
  // x and 25 y.
  pelkd::shorten_with_ellipsis(text100.c_str(), out, 80, true);
  EXPECT_EQ(std::string(out), std::string(50, 'x') + std::string(25, 'y') + "(...)");
  const std::string text80(80, 'z');
  pelkd::shorten_with_ellipsis(text80.c_str(), out, 80, false);
  EXPECT_EQ(std::string(out), text80);
  // A limit below the ellipsis' own 5 characters acts as 5. Six letters therefore shrink to the
  // bare ellipsis, while five still fit unchanged.
  pelkd::shorten_with_ellipsis("abcdef", out, 4, false);
  EXPECT_STREQ(out, "(...)");
  pelkd::shorten_with_ellipsis("abcde", out, 4, false);
  EXPECT_STREQ(out, "abcde");
}

TEST(Toolkit, LibraryNamesBecomeTheInterpreters) {
  // The text is rewritten in place, so it must be a writable array; both names have four letters,
  // so its length stays the same. Class names and the "ravo::" prefix change, but file paths must
  // survive, or an error would name a file that does not exist.
  char text[] = "[instance(1,1,1,1,0x1,non-shared)] Ravo<float>::blur(): bad; RavoList<char>::insert(); "
                "ravo::fopen(): Failed to open file '/home/ravo/Ravo.png'; RavoDisplay(): x; not a Ravo3d";
  pelkd::rename_library(text);
  EXPECT_STREQ(text, "[instance(1,1,1,1,0x1,non-shared)] pelk<float>::blur(): bad; pelkList<char>::insert(); "
                     "pelk::fopen(): Failed to open file '/home/ravo/Ravo.png'; pelkDisplay(): x; not a pelk3d");
}

TEST(Toolkit, ReadExactlyRejectsTrailingText) {
  double x = 0;
  EXPECT_TRUE(pelkd::read_number("2.5", x));
  EXPECT_EQ(x, 2.5);
  EXPECT_FALSE(pelkd::read_number("2.5x", x));
  EXPECT_FALSE(pelkd::read_number("", x));
  float a = 0, b = 0, c = 0;
  EXPECT_TRUE(pelkd::read_exactly("1,2,3", "%f,%f,%f", &a, &b, &c));
  // Reading the whole text is not enough: each field of the pattern must also be filled, and here
  // the third is missing.
  EXPECT_FALSE(pelkd::read_exactly("1,2", "%f,%f,%f", &a, &b, &c));
}

// first_match picks the first pattern that reads the whole text, each pattern filling only the
// outputs it names; the stored-field count skips "%%", "%*" and the '%' inside a scan set.
TEST(Toolkit, FirstMatchOfProgressivePatterns) {
  struct Case {
    const char *text;
    int index;
    float value;
    unsigned order, boundary;
  };
  // The 9s are start values that a matching pattern must leave alone when it does not name that
  // output. "3,1" fails the first pattern because ",1" is left over and matches the second, so
  // order becomes 1 and boundary stays 9.
  const Case cases[] = {
      {"3", 0, 3, 9, 9}, {"3,1", 1, 3, 1, 9}, {"3,1,0", 2, 3, 1, 0}, {"3,1,0,", -1, 3, 1, 0}, {"3x", -1, 3, 9, 9},
  };
  for (const Case &c : cases) {
    float value = -1;
    unsigned order = 9, boundary = 9;
    EXPECT_EQ(pelkd::first_match(c.text, {"%f", "%f,%u", "%f,%u,%u"}, &value, &order, &boundary), c.index) << c.text;
    // After a failed match the outputs may hold partly read values, so they are compared only for
    // a match.
    if (c.index >= 0) {
      EXPECT_EQ(value, c.value) << c.text;
      EXPECT_EQ(order, c.order) << c.text;
      EXPECT_EQ(boundary, c.boundary) << c.text;
    }
  }
  char selection[256] = {};
  unsigned mode = 0;
  EXPECT_EQ(pelkd::first_match("[-1],2", {PELKD_REFERENCE, PELKD_REFERENCE ",%u"}, selection, &mode), 1);
  EXPECT_STREQ(selection, "-1");
  EXPECT_EQ(mode, 2U);
  EXPECT_EQ(pelkd::detail::stored_fields(PELKD_REFERENCE ",%u"), 2U);
  // Two fields count here: the scan set, in which the leading "]" and the "%" are plain members,
  // and %lf. "%%" and "%*d" store nothing, and %n is left out because scanf does not include it in
  // its result.
  EXPECT_EQ(pelkd::detail::stored_fields("%%%*d%255[]a-z%]%lf%n"), 2U);
  EXPECT_EQ(pelkd::detail::stored_fields("%255[^,],%c"), 2U);
}

// A leading value with its optional "%" leaves the other fields of a form; coordinates are such a
// value alone.
TEST(Toolkit, LeadingValuesAndCoordinates) {
  struct Case {
    const char *text;
    bool read;
    double value;
    bool percent;
    const char *rest;
  };
  // "3%,1,0" gives 3 with the percent flag and leaves ",1,0", comma included, for the caller to
  // read on. A lone "%" has no number and is refused.
  const Case cases[] = {
      {"2.5", true, 2.5, false, ""}, {"50%", true, 50, true, ""}, {"3%,1,0", true, 3, true, ",1,0"},
      {"-1e2,x", true, -100, false, ",x"}, {"%", false, 0, false, ""}, {"x3", false, 0, false, ""},
  };
  for (const Case &c : cases) {
    double value = 0;
    bool percent = false;
    // The result points to the text after the value and its "%", or is null when no number could
    // be read.
    const char *const rest = pelkd::read_leading_value(c.text, value, percent);
    ASSERT_EQ(rest != nullptr, c.read) << c.text;
    if (!rest) continue;
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(percent, c.percent) << c.text;
    EXPECT_STREQ(rest, c.rest) << c.text;
    float coordinate = 0;
    // Starts as true, so that the test notices when the function leaves the flag untouched. A
    // refused text must clear it, even "3%,1,0", which does contain a percent sign.
    bool coordinate_percent = true;
    EXPECT_EQ(pelkd::read_coordinate(c.text, coordinate, coordinate_percent), !*c.rest) << c.text;
    if (*c.rest) {
      EXPECT_FALSE(coordinate_percent) << c.text;
    }
  }
}

TEST(Registry, EveryNameOnceWithItsDash) {
  EXPECT_EQ(pelkd::duplicate_builtin(), nullptr);
  std::size_t count = 0;
  const pelkd::Command *const *all = pelkd::all_builtins(count);
  // Stops here if the registry is nearly empty, since the loop below would then pass without
  // checking anything.
  ASSERT_GT(count, 30u);
  for (std::size_t k = 0; k < count; ++k) {
    EXPECT_EQ(all[k]->name[0], '-') << all[k]->name;
    EXPECT_NE(all[k]->run, nullptr) << all[k]->name;
    // Comparing pointers and not names proves that the lookup reaches this very entry.
    EXPECT_EQ(pelkd::find_builtin_named(all[k]->name), all[k]);
  }
  EXPECT_EQ(pelkd::find_builtin_named("-no-such-command"), nullptr);
}

// A run state over three images a, b, c with the selection [0,2].
struct RunFixture {
  // These members are what a Run is built on. The tests declare the fixture before the Run, so it
  // is destroyed after it.
  pelk interpreter;
  RavoList<char> items;
  unsigned position = 0;
  RavoList<float> images;
  RavoList<char> names;
  unsigned counts[256] = {};
  RunFixture() {
    const char *labels[] = {"a", "b", "c"};
    for (unsigned k = 0; k < 3; ++k) {
      // Image k is filled with the value k, so its first pixel tells which image ended up at a
      // position.
      images.insert(Ravo<float>(2, 1, 1, 1, (float)k));
      names.insert(Ravo<char>(labels[k], 2, 1, 1, 1));
    }
    interpreter.scope_stack.insert(Ravo<char>(".", 2, 1, 1, 1));
  }
};

TEST(Toolkit, ForEachSelectedInPlaceAndInTheGetForm) {
  RunFixture f;
  pelkd::Run r(f.interpreter, f.items, f.position, f.images, f.names, f.images, f.names, f.counts, nullptr);
  r.selection.assign(1, 2);
  r.selection[0] = 0;
  r.selection[1] = 2;
  std::vector<unsigned> visited;
  pelkd::for_each_selected(r, [&](Ravo<float> &img, unsigned index) {
    img.fill(9);
    visited.push_back(index);
  });
  EXPECT_EQ(visited, (std::vector<unsigned>{0, 2}));
  EXPECT_EQ(f.images.count, 3u);
  EXPECT_EQ(f.images[0][0], 9);
  EXPECT_EQ(f.images[1][0], 1);
  EXPECT_FALSE(f.interpreter.images_released);

  // In the get form the function works on copies, which are appended after the existing images: 3
  // + 2 = 5, with the copies at positions 3 and 4 named after their sources plus "~".
  r.is_get = true;
  pelkd::for_each_selected(r, [](Ravo<float> &img, unsigned) { img.fill(5); });
  ASSERT_EQ(f.images.count, 5u);
  ASSERT_EQ(f.names.count, 5u);
  EXPECT_EQ(f.images[0][0], 9);  // the sources are unchanged
  EXPECT_EQ(f.images[3][0], 5);
  EXPECT_STREQ(f.names[3].buffer, "a~");
  EXPECT_STREQ(f.names[4].buffer, "c~");

  Ravo<float> extra(1, 1, 1, 1, 7.f);
  // The pixels are handed over and not copied, which leaves extra empty; the images and names from
  // position 1 onwards move up by one together.
  pelkd::insert_image(r, extra, "new", 1);
  EXPECT_TRUE(extra.has_no_pixels());
  EXPECT_EQ(f.images[1][0], 7);
  EXPECT_STREQ(f.names[1].buffer, "new");
  EXPECT_STREQ(f.names[2].buffer, "b");
}

// Each kind of end-of-environment state is kept once, and a second kind does not displace the
// first (-parallel and another family in one environment).
namespace {
// Shared by both state types, it records the order in which they finish. Being global, it must be
// cleared before use.
std::vector<std::string> finished;
struct FirstState : pelkd::EnvironmentState {
  int uses = 0;
  void finish(pelkd::Run &) override { finished.push_back("first"); }
};
struct SecondState : pelkd::EnvironmentState {
  void finish(pelkd::Run &) override { finished.push_back("second"); }
};
} // namespace

TEST(Toolkit, EnvironmentStatesOfSeveralKinds) {
  RunFixture f;
  pelkd::Run r(f.interpreter, f.items, f.position, f.images, f.names, f.images, f.names, f.counts, nullptr);
  // The first request creates the state and later ones return the same object, so the counter
  // reaches 2 although a second kind was added in between. Finishing then follows the order of
  // creation.
  ++pelkd::environment_state<FirstState>(r).uses;
  pelkd::environment_state<SecondState>(r);
  ++pelkd::environment_state<FirstState>(r).uses;
  ASSERT_EQ(r.environment.size(), 2u);
  EXPECT_EQ(pelkd::environment_state<FirstState>(r).uses, 2);
  finished.clear();
  for (const auto &state : r.environment) state->finish(r);
  EXPECT_EQ(finished, (std::vector<std::string>{"first", "second"}));
}

#else
// Takes the place of the tests above when the program is not built, so the run reports a skip and
// its reason.
TEST(Toolkit, NeedsTheInterpreter) { GTEST_SKIP() << "the pelk program is not built"; }
#endif
