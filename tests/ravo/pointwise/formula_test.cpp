// The formula forms of the operators, their fallbacks, and the fills from texts and images.
#include "helpers.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Exercises the operators, fill() and assignment when the operand is a text. A valid formula is
// evaluated at every position; otherwise a comma list is repeated over the image, and max(),
// operator_eq() and assignment also take a file name. Operators given an unusable text must throw
// and leave the image as it was, while fill() may already have written some values. The images are
// small enough to trace each result by hand from x.
TEST(Formula, EvaluatedAtEveryPosition) {
  Ravo<float> zeros(3, 1, 1, 1, 0.f);
  zeros += "x";
  expect_values(zeros, {0, 1, 2});
  Ravo<float> backwards(3, 1, 1, 1, 0.f);
  backwards += "<x";
  expect_values(backwards, {0, 1, 2});

  // Reading the image: against a copy without prefix, the running values with '>'.
  Ravo<float> ones(4, 1, 1, 1, 1.f), running(ones);
  // At x = 0 the neighbour lies outside the image and reads as 0, so the first value stays 1. The
  // others add an original 1 and become 2.
  ones += "i(x-1,y,z,c)";
  expect_values(ones, {1, 2, 2, 2});
  // Positions are visited in order here and each reads the neighbour already updated: 1, then 1+1,
  // 1+2 and 1+3.
  running += ">i(x-1,y,z,c)";
  expect_values(running, {1, 2, 3, 4});
  // A blank between i and its bracket still reads a copy.
  Ravo<float> spaced(4, 1, 1, 1, 1.f);
  spaced += "i (x-1,y,z,c)";
  expect_values(spaced, {1, 2, 2, 2});

  Ravo<float> bits = values({7, 7, 7, 7});
  bits &= "x";
  expect_values(bits, {0, 1, 2, 3});
  Ravo<float> gt = values({0, 0, 5, 1});
  gt.operator_gt("x");
  expect_values(gt, {0, 0, 1, 0});
  Ravo<float> near = values({0.1f});
  // The double 0.1 differs from the float 0.1f, so this only holds if the formula's result is
  // converted to float before comparing.
  near.operator_eq("0.1");
  expect_values(near, {1});
  Ravo<float> mx = values({5, 0, 0, 9});
  mx.max("x");
  expect_values(mx, {5, 1, 2, 9});
  Ravo<float> p = values({2, 2, 2});
  p.pow("x");
  expect_values(p, {1, 2, 4});
  Ravo<float> m = values({0.35f});
  m %= "0.1";
  EXPECT_NEAR(m[0], 0.05f, 1e-6f);
}

TEST(Formula, ParallelAndSerialAgree) {
  // Wide images with several rows and a long text run on the team.
  for (std::uint32_t w : {511u, 512u, 700u}) {
    Ravo<float> img(w, 3, 1, 2, 1.f), serial(img);
    img *= "x+y*2+c";
    // The '>' prefix asks for in-order evaluation. The formula reads no pixels, so the order must
    // not change any value.
    serial *= ">x+y*2+c";
    EXPECT_EQ(as_vector(img), as_vector(serial)) << w;
    // The last pixel has x = w - 1, y = 2 (adding 4) and c = 1 (adding 1).
    EXPECT_EQ(img(w - 1, 2, 0, 1), (float)(w - 1 + 4 + 1));
  }
}

TEST(Formula, Fallbacks) {
  ravo::SilenceGuard silence;
  Ravo<float> five(5, 1, 1, 1, 0.f);
  five += "1,2";
  expect_values(five, {1, 2, 1, 2, 1});
  Ravo<float> four(2, 2, 1, 1, 3.f);
  four *= "1,2";
  expect_values(four, {3, 6, 3, 6});
  Ravo<float> cmp = values({1, 2, 3, 1, 2});
  // The list repeats as 1, 2, 1, 2, 1, so only the first two positions match.
  cmp.operator_eq("1,2");
  expect_values(cmp, {1, 1, 0, 0, 0});
  Ravo<float> lo = values({5, 5, 5});
  lo.min("0,1");
  expect_values(lo, {0, 1, 0});

  // Neither a formula nor a list: the fill's error, the image unchanged.
  Ravo<float> keep = values({1, 2});
  EXPECT_THROW(keep += "1,a", RavoArgumentException);
  EXPECT_THROW(keep += "<1,2", RavoArgumentException);
  EXPECT_THROW(keep += "", RavoArgumentException);
  expect_values(keep, {1, 2});
  EXPECT_THROW(keep.max("/nonexistent/operand.file"), RavoException);
  expect_values(keep, {1, 2});

  // Empty instances are returned as they are, even for a text that is nothing.
  Ravo<float> empty;
  // An empty image returns before its operand is judged, so these broken texts do not throw.
  EXPECT_NO_THROW(empty += "1,a");
  EXPECT_NO_THROW(empty.operator_lt("((("));
  EXPECT_NO_THROW(empty.max("((("));
  EXPECT_TRUE(empty.has_no_pixels());
  // The mode is restored afterwards.
  EXPECT_EQ(ravo::verbosity_mode(false), 0u);
}

TEST(Formula, OperandFromAFile) {
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pointwise-XXXXXX";
  // mkdtemp() overwrites the X characters in place and needs a writable, zero-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  ASSERT_NE(mkdtemp(name.data()), nullptr);
  const std::string file = std::string(name.data()) + "/operand.asc";
  std::FILE *f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // The first line holds the four dimensions, the second the three values.
  std::fputs("3 1 1 1\n4 0 9\n", f);
  std::fclose(f);
  ravo::SilenceGuard silence;
  Ravo<float> img = values({1, 5, 2, 7});
  // The three values repeat over four pixels, so the last comparison is 7 against 4.
  img.max(file.c_str());
  expect_values(img, {4, 5, 9, 7});
  Ravo<float> eq = values({4, 1, 9});
  eq.operator_eq(file.c_str());
  expect_values(eq, {1, 0, 1});
  Ravo<float> assigned(2, 2, 1, 1, 0.f);
  // Assignment from a file takes over its dimensions, unlike the operators above.
  assigned = file.c_str();
  EXPECT_EQ(assigned.width, 3u);
  expect_values(assigned, {4, 0, 9});
  // rmdir() only removes an empty directory, so the file goes first.
  std::remove(file.c_str());
  rmdir(name.data());
}

TEST(Fill, TextsImagesAndCharacters) {
  Ravo<float> eight(8, 1, 1, 1, 0.f), kept(8, 1, 1, 1, 9.f);
  eight.fill("1,2,3", true);
  expect_values(eight, {1, 2, 3, 1, 2, 3, 1, 2});
  kept.fill("1,2,3", false);
  expect_values(kept, {1, 2, 3, 9, 9, 9, 9, 9});
  for (const char *text : {"1;2,3", " 1 , 2 , 3"}) {
    Ravo<float> img(3, 1, 1, 1, 0.f);
    img.fill(text, true, false);
    expect_values(img, {1, 2, 3});
  }
  Ravo<float> spaced(3, 1, 1, 1, 0.f);
  // Blanks alone do not separate values: only the leading 1 is used, and it repeats.
  spaced.fill("1 2 3", true, false);
  expect_values(spaced, {1, 1, 1});
  Ravo<float> inf_list(2, 1, 1, 1, 0.f);
  inf_list.fill("1e3,-inf", true, false);
  expect_values(inf_list, {1000, -std::numeric_limits<float>::infinity()});
  Ravo<float> three(3, 1, 1, 1, 0.f);
  // Reading stops once the three pixels are filled, so surplus values, a stray x and a trailing
  // comma all go unnoticed.
  three.fill("1,2,3,4,5", true, false).fill("1,2,3,x", true, false).fill("1,2,3,", true, false);
  expect_values(three, {1, 2, 3});

  ravo::SilenceGuard silence;
  // Four pixels force the reader past the third value, where the trailing comma that passed above
  // is now an error.
  for (const char *bad : {"1,2,3,", "1,,2", "1,a", "0x10"}) {
    Ravo<float> img(4, 1, 1, 1, 0.f);
    const std::string text = message_of<RavoArgumentException>([&] { img.fill(bad, true, false); });
    EXPECT_NE(text.find(std::string("fill(): Invalid sequence of filling values '") + bad + "'."), std::string::npos)
        << bad;
  }
  Ravo<float> partial(4, 1, 1, 1, 0.f);
  EXPECT_THROW(partial.fill("1,2,3,", true, false), RavoArgumentException);
  // Values read before the error are already written and stay.
  expect_values(partial, {1, 2, 3, 0});
  // With formulas allowed, a sequence is a formula.
  Ravo<float> seq(3, 1, 1, 1, 0.f), list(seq);
  seq.fill("1;2;3", true, true);
  list.fill("1;2;3", true, false);
  expect_values(seq, {3, 3, 3});
  expect_values(list, {1, 2, 3});

  Ravo<float> from(8, 1, 1, 1, 5.f), cut(from);
  from.fill(values({0, 1, 2}), true);
  expect_values(from, {0, 1, 2, 0, 1, 2, 0, 1});
  cut.fill(values({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), true);
  expect_values(cut, {0, 1, 2, 3, 4, 5, 6, 7});
  Ravo<float> self = values({1, 2});
  self.fill(self, true);
  expect_values(self, {1, 2});

  Ravo<char> chars(5, 1, 1, 1, 'z'), one(1, 1, 1, 1, 'z');
  // The characters alternate along the image; a single pixel takes just the first.
  chars.fill('a', 'b');
  one.fill('a', 'b');
  EXPECT_EQ(std::string(chars.begin(), chars.end()), "ababa");
  EXPECT_EQ(one[0], 'a');
}

TEST(Fill, AssignmentFromText) {
  Ravo<float> img(4, 1, 1, 1, 0.f);
  img = "1,2";
  expect_values(img, {1, 2, 1, 2});
  img = "x*2";
  expect_values(img, {0, 2, 4, 6});
  Ravo<float> empty;
  // An empty image assigned an unreadable file name stays empty without an exception, while the
  // filled one below throws.
  empty = "/nonexistent.asc";
  EXPECT_TRUE(empty.has_no_pixels());
  ravo::SilenceGuard silence;
  EXPECT_THROW(img = "certainly no file", RavoException);
}
