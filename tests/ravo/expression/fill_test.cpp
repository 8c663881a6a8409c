// Filling float images from formulas through the core's hook.
#include "common.h"

#include "ravo/core/text.h"

#include <string>

namespace {

bool fill_with(Ravo<float> &img, const char *formula, char order, std::string &error) {
  const ravo::formula_fill_function hook = ravo::formula_fill_hook();
  EXPECT_NE(hook, nullptr);
  return hook && hook(img, formula, order, error);
}

} // namespace

TEST(ExpressionFill, EveryValueInBufferOrder) {
  Ravo<float> img(3, 2, 1, 2, 0.f);
  std::string error;
  ASSERT_TRUE(fill_with(img, "x+10*y+100*c", 0, error));
  EXPECT_EQ(img(2, 1, 0, 1), 112.f);
  EXPECT_EQ(img(1, 0, 0, 0), 1.f);
  // Values are rounded to single precision.
  ASSERT_TRUE(fill_with(img, "1/3", 0, error));
  EXPECT_EQ(img[5], (float)(1.0 / 3));
}

TEST(ExpressionFill, OrdersReadFilledOrOriginalValues) {
  Ravo<float> img(5, 1, 1, 1, 1.f);
  std::string error;
  // Without a prefix the formula reads a copy of the values before the call.
  ASSERT_TRUE(fill_with(img, "i+j(-1,0,0,0,0,0)", 0, error));
  EXPECT_EQ(img[0], 1.f);
  EXPECT_EQ(img[4], 2.f);
  // Forwards: each value sees the one filled before it.
  ASSERT_TRUE(fill_with(img, "if(x,i(x-1)+1,0)", '>', error));
  EXPECT_EQ(img[4], 4.f);
  // Backwards: the last value is filled first.
  ASSERT_TRUE(fill_with(img, "if(x==w-1,0,i(x+1)+2)", '<', error));
  EXPECT_EQ(img[0], 8.f);
  EXPECT_EQ(img[4], 0.f);
}

TEST(ExpressionFill, ParallelRowsMatchOneThread) {
  Ravo<float> parallel(600, 7, 2, 2), serial(600, 7, 2, 2);
  std::string error;
  const char *formula = "x*y+sin(x/10)*cos(y/10)+z*c+u*0";
  ASSERT_TRUE(fill_with(parallel, formula, 0, error));
  ASSERT_TRUE(fill_with(serial, formula, '>', error));
  for (std::uint64_t k = 0; k < serial.size(); ++k) ASSERT_EQ(parallel[k], serial[k]) << k;
}

TEST(ExpressionFill, BadFormulaLeavesTheValuesAndReportsTheMessage) {
  Ravo<float> img(2, 2, 1, 1, 7.f);
  std::string error;
  ravo::SilenceGuard quiet;
  EXPECT_FALSE(fill_with(img, "1,2,3", 0, error));
  EXPECT_EQ(error, "[_ravo_math_parser] Ravo<float>::fill(): Invalid item '1,2,3' in specified expression '1,2,3'.\n");
  EXPECT_EQ(img[3], 7.f);
  // An evaluation error also hands the text back to the caller.
  Ravo<float> empty_read(700, 3, 1, 1, 0.f);
  EXPECT_FALSE(fill_with(empty_read, "kth(x)+y", 0, error));
  EXPECT_NE(error.find("kth_smallest"), std::string::npos);
}

TEST(ExpressionFill, ThroughTheImageFill) {
  Ravo<float> img(3, 1, 1, 1, 0.f);
  img.fill("1;2;3", true, true);
  EXPECT_EQ(img[0], 3.f);
  EXPECT_EQ(img[2], 3.f);
  img.fill("1;2;3", true, false);
  EXPECT_EQ(img[1], 2.f);
  img.fill("x*2+1", true, true);
  EXPECT_EQ(img[2], 5.f);
  ravo::SilenceGuard quiet;
  try {
    img.fill("foo", true, true);
    ADD_FAILURE() << "no error";
  } catch (const RavoArgumentException &e) {
    EXPECT_EQ(std::string(e.what()),
              "[_ravo_math_parser] Ravo<float>::fill(): Invalid item 'foo' in specified expression 'foo'.\n");
  }
}
