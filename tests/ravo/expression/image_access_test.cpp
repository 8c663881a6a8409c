// Image reads of formulas: the current value, offsets, coordinates with interpolation and
// boundary modes, and the statistics of the reference.
#include "common.h"

namespace {

// 4x3x1x1 with the values 0 to 11 in buffer order.
Ravo<float> ramp() {
  // The value at (x, y) is x + 4*y, so each result below tells which pixel was read.
  Ravo<float> img(4, 3, 1, 1);
  for (int k = 0; k < 12; ++k) img[k] = (float)k;
  return img;
}

} // namespace

// i takes absolute positions and j positions relative to the current point; parentheses hold
// coordinates and brackets a buffer offset. At (2, 1), j(1) reads (3, 1) = 7 and j[-1] reads
// offset 6 - 1 = 5. Whatever falls outside reads 0.
TEST(ExpressionImageAccess, ValuesAndOffsets) {
  const Ravo<float> img = ramp();
  EXPECT_EQ(img.eval("i(2,1)", 0, 2), 6);
  EXPECT_EQ(img.eval("j(1)", 2, 1), 7);
  EXPECT_EQ(img.eval("i[5]"), 5);
  EXPECT_EQ(img.eval("j[-1]", 2, 1), 5);
  EXPECT_EQ(img.eval("i[12]"), 0);
  EXPECT_EQ(img.eval("i[-1]"), 0);
  EXPECT_EQ(img.eval("i", 3, 2), 11);
  EXPECT_EQ(img.eval("i()+i[]+j()+j[]", 1, 1), 20);
  EXPECT_EQ(img.eval("i", 4, 0), 0);
  EXPECT_EQ(img.eval("i", -1, 0), 0);
  EXPECT_EQ(img.eval("i", 1, 0, 0, 1), 0);
  EXPECT_EQ(img.eval("i(x,y,0,0,0,0)", 2.9, 1.9), 6); // truncated coordinates
}

TEST(ExpressionImageAccess, InterpolationAndBoundaries) {
  Ravo<float> row(4, 1, 1, 1);
  for (int k = 0; k < 4; ++k) row[k] = 10.f * (k + 1);
  EXPECT_FLOAT_EQ(row.eval("i(1.5,0,0,0,1)"), 25);
  EXPECT_EQ(row.eval("i(-1,0,0,0,0,2)"), 40);
  EXPECT_EQ(row.eval("i(5,0,0,0,0,1)"), 40);
  EXPECT_EQ(row.eval("i(5,0,0,0,0,0)"), 0);
  EXPECT_FLOAT_EQ(row.eval("i(4.5,0,0,0,1,2)"), 15);
  EXPECT_FLOAT_EQ(row.eval("i(9,0,0,0,1,1)"), 40);
  EXPECT_EQ(row.eval("i(-9,0,0,0,0,2)"), 40);
  EXPECT_FLOAT_EQ(row.eval("j(0.5,0,0,0,1)", 1), 25);
  EXPECT_EQ(row.eval("j(-2,0,0,0,0,1)", 1), 10);
}

// Clamping and repeating need at least one pixel, so on an empty reference they raise an error.
// Other reads give 0, also with a mode number such as 7.
TEST(ExpressionImageAccess, EmptyReference) {
  ravo::SilenceGuard quiet;
  for (const char *formula : {"i", "i(0)", "i[0]", "j[3]", "j(1)", "i(0,0,0,0,1)", "i(0,0,0,0,0,0)", "i(2,0,0,0,1,7)"})
    EXPECT_EQ(eval_at(formula), 0) << formula;
  for (const char *formula : {"i(0,0,0,0,1,1)", "i(0,0,0,0,1,2)", "i(0,0,0,0,0,1)", "i(3,0,0,0,0,2)", "j(0,0,0,0,0,2)"})
    EXPECT_THROW(eval_at(formula), RavoInstanceException) << formula;
}

TEST(ExpressionImageAccess, StatisticsOfTheReference) {
  Ravo<float> img(4, 1, 1, 1);
  // The mean is 13/4 = 3.25. The squared deviations add up to 12.75 and are divided by n - 1 = 3,
  // giving 4.25. The median is (2 + 5)/2 = 3.5. The maximum occurs twice and xM gives the first
  // position, 1.
  const float values[4] = {2, 5, 1, 5};
  for (int k = 0; k < 4; ++k) img[k] = values[k];
  EXPECT_EQ(img.eval("im"), 1);
  EXPECT_EQ(img.eval("iM"), 5);
  EXPECT_EQ(img.eval("ia"), 3.25);
  EXPECT_EQ(img.eval("iv"), 4.25);
  EXPECT_EQ(img.eval("xm"), 2);
  EXPECT_EQ(img.eval("xM"), 1);
  EXPECT_EQ(img.eval("ym+zm+cm+yM+zM+cM"), 0);
  EXPECT_EQ(img.eval("ic"), 3.5);
  EXPECT_EQ(img.eval("iM=0;iM"), 0);
  EXPECT_EQ(eval_at("im+iM+ia+iv+ic"), 0);
  EXPECT_EQ(eval_at("w+h+d+s"), 0);
  // The statistics are those of the reference when compiled.
  _ravo_math_parser parser(img, "iM");
  // The maximum is now 100, but the parser keeps the 5 found when it was built.
  img[0] = 100;
  EXPECT_EQ(parser.evaluate(0, 0, 0, 0), 5);
}
