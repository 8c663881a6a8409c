/*
 * Checks how an image takes its values from a text: as a list of numbers, or through a replaceable
 * formula function. The cases hand the text to the constructor or to fill(), then read the pixels
 * back or compare the text of the exception. The formula function is shared state, so the test
 * that replaces it puts the old one back at its end.
 */
#include "test_support.h"

#include <gtest/gtest.h>

TEST(FillText, NumberListsAndRepetition) {
  const Ravo<float> repeated(5, 1, 1, 1, "1,2;3", true);
  EXPECT_EQ(std::vector<float>(repeated.begin(), repeated.end()), (std::vector<float>{1, 2, 3, 1, 2}));
  Ravo<float> kept(4, 1, 1, 1, 9.f);
  // Without repetition the pixels after the last number keep their old 9.
  kept.fill("1, 2", false);
  EXPECT_EQ(std::vector<float>(kept.begin(), kept.end()), (std::vector<float>{1, 2, 9, 9}));
  Ravo<float> extra(2, 1, 1, 1, 0.f);
  // Two pixels take 4 and 5; the bad word after them raises nothing.
  extra.fill("4,5,6,oops", true);
  EXPECT_EQ(extra[1], 5.f);
  Ravo<float> unchanged(2, 1, 1, 1, 3.f);
  unchanged.fill("", true).fill(nullptr, true);
  EXPECT_EQ(unchanged[0], 3.f);
  EXPECT_TRUE(Ravo<float>(0, 1, 1, 1, "not read", true).has_no_pixels());
}

TEST(FillText, InvalidSequencesRaiseAfterRestoringTheMode) {
  CapturedMessages messages;
  VerbosityMode mode(1);
  for (const char *text : {"1,2,", "1,,2", "a,b"}) {
    try {
      const Ravo<float> img(3, 1, 1, 1, text, true);
      FAIL() << text;
    } catch (const RavoArgumentException &e) {
      EXPECT_EQ(without_pointers(e.what()),
                std::string("[instance(3,1,1,1,PTR,non-shared)] Ravo<float>::fill(): Invalid sequence of filling "
                            "values '") + text + "'.");
    }
  }
  EXPECT_EQ(ravo::verbosity_mode(false), 1u);
  EXPECT_NE(messages.text().find("*** RavoArgumentException ***"), std::string::npos);
}

namespace {
// Stands for the expression evaluator: "x" fills each value with its index; anything else fails.
bool test_formula(Ravo<float> &image, const char *formula, char order, std::string &error) {
  if (std::string(formula) != "x") {
    error = std::string("no formula: ") + formula + (order ? std::string(" order ") + order : "");
    return false;
  }
  for (std::uint32_t i = 0; i < image.width; ++i) image[i] = (float)i;
  return true;
}
} // namespace

TEST(FillText, FormulaHook) {
  VerbosityMode quiet(0);
  const ravo::formula_fill_function previous = ravo::formula_fill_hook();
  ravo::set_formula_fill_hook(test_formula);
  const Ravo<float> formula(3, 1, 1, 1, "x", false);
  EXPECT_EQ(formula[2], 2.f);
  // The hook refuses "7", yet no error comes out: a plain number list does not depend on it.
  const Ravo<float> numbers(2, 1, 1, 1, "7", true);
  EXPECT_EQ(numbers[1], 7.f);
  try {
    const Ravo<float> bad(2, 1, 1, 1, "<y+", true);
    FAIL();
  } catch (const RavoArgumentException &e) {
    // The leading '<' is cut from the formula and handed over as the order character.
    EXPECT_STREQ(e.what(), "no formula: y+ order <");
  }
  Ravo<float> without(2, 1, 1, 1, 0.f);
  EXPECT_THROW(without.fill("x", true, false), RavoArgumentException); // no formula allowed: 'x' is no number
  ravo::set_formula_fill_hook(previous);
}
