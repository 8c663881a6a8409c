// Evaluation: copies, placeholders, evaluation over points and the parallel per-thread rule.
#include "common.h"

#include <omp.h>

#include <thread>

namespace {

// Reference for the parsers whose formulas read only coordinates and variables.
const Ravo<float> empty_image;

// Lays the points out flat as x, y, z, c in a single row of values. Point 40, for example, is (3,
// 1, 1, 0). The extra values stay 0 and form an incomplete quadruple at the end when there are
// fewer than four.
Ravo<double> points(std::uint32_t count, std::uint32_t extra = 0) {
  Ravo<double> xyzc(4 * count + extra, 1, 1, 1, 0.0);
  for (std::uint32_t p = 0; p < count; ++p) {
    xyzc[4 * p] = p % 37;
    xyzc[4 * p + 1] = p / 37;
    xyzc[4 * p + 2] = p % 3;
    xyzc[4 * p + 3] = p % 2;
  }
  return xyzc;
}

} // namespace

// A parser built without a formula evaluates to 0. A null text behaves the same, and with a list
// of points it still returns one row per point.
TEST(ExpressionEvaluation, PlaceholderAndNullTexts) {
  _ravo_math_parser placeholder;
  EXPECT_EQ(placeholder.evaluate(1, 2, 3, 4), 0);
  const Ravo<float> img(2, 2, 1, 1, 1.f);
  EXPECT_EQ(img.eval(nullptr, 1, 1), 0);
  EXPECT_EQ(img.eval(nullptr, points(3)).height, 3u);
  EXPECT_EQ(img.eval("x+10*y+100*z+1000*c", 1, 2, 3, 4), 4321);
}

TEST(ExpressionEvaluation, PointsAreReadAsQuadruples) {
  // Nine values: two full quadruples and one left over, which must not produce a third row. The
  // second point is (1, 0, 1, 1), hence 1 + 100 + 1000.
  const Ravo<double> result = ravo::eval_points("x+10*y+100*z+1000*c", points(2, 1));
  ASSERT_EQ(result.width, 1u);
  ASSERT_EQ(result.height, 2u);
  EXPECT_EQ(result[0], 0);
  EXPECT_EQ(result[1], 1 + 100 + 1000);
  EXPECT_TRUE(ravo::eval_points("x", points(0, 3)).has_no_pixels());
  ravo::SilenceGuard quiet;
  // The formula is compiled even when there is no complete point to evaluate, so its errors are
  // not lost.
  EXPECT_THROW(ravo::eval_points("1+", points(0, 3)), RavoArgumentException);
  const Ravo<double> sizes = ravo::eval_points("w+h+d+s+im", points(3));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(sizes[k], 0);
}

TEST(ExpressionEvaluation, ParallelPointsMatchOneThread) {
  Ravo<float> img(37, 30, 3, 2);
  for (std::uint64_t k = 0; k < img.size(); ++k) img[k] = (float)((k * 7919) % 1000) / 10;
  // t is assigned before it is read at every point, so no result depends on which points a thread
  // handled earlier. That is what allows an exact comparison with one parser going through the
  // points in order. Many points have y beyond the 30 rows, so reads outside the image are covered
  // too.
  const char *formula = "t=x*y+cos(x/10); if(i>50, t+j(1,0,0,0,1,1), med(x,y,i,t)) + i(x/2,y/3,z,c,1,2)";
  const Ravo<double> xyzc = points(5000);
  const Ravo<double> parallel = img.eval(formula, xyzc);
  ASSERT_EQ(parallel.height, 5000u);
  _ravo_math_parser serial(img, formula);
  for (std::uint32_t p = 0; p < 5000; ++p)
    ASSERT_EQ(parallel[p], serial.evaluate(xyzc[4 * p], xyzc[4 * p + 1], xyzc[4 * p + 2], xyzc[4 * p + 3])) << p;
}

// An exception may not leave an OpenMP region, so it has to be caught in its thread and raised
// again after the loop. The caller must still see the original type.
TEST(ExpressionEvaluation, ErrorsInsideTheParallelLoopReachTheCaller) {
  ravo::SilenceGuard quiet;
  // Clamped reads on the empty reference raise inside every thread.
  EXPECT_THROW(ravo::eval_points("i(x,y,0,0,0,1)", points(2000)), RavoInstanceException);
  // kth with a rank but no values compiles; it fails only when evaluated.
  EXPECT_THROW(ravo::eval_points("kth(x)+0", points(2000)), RavoInstanceException);
}

TEST(ExpressionEvaluation, ParallelForGivesEachThreadItsOwnParser) {
  _ravo_math_parser parser(empty_image, "a=x*2;b=a+y;b*b");
  // A prime count, so several threads cannot get chunks of equal size.
  const std::uint64_t n = 100003;
  std::vector<double> values(n);
  // Starts at -1, so an index skipped after a visited one breaks the ascending order checked at
  // the end.
  std::vector<int> owner(n, -1);
  // Evaluating writes a and b into the parser's memory, so the body must use the parser it is
  // handed, not the outer one. The results need no lock because the chunks do not overlap.
  parser.parallel_for(n, true, [&](_ravo_math_parser &p, std::uint64_t begin, std::uint64_t end) {
    for (std::uint64_t k = begin; k < end; ++k) {
      values[k] = p.evaluate((double)k, 1, 0, 0);
      owner[k] = omp_get_thread_num();
    }
  });
  // With y = 1, b is 2k + 1 and the formula returns its square.
  for (std::uint64_t k = 0; k < n; k += 997) EXPECT_EQ(values[k], (2.0 * k + 1) * (2.0 * k + 1));
  // Contiguous chunks in thread order.
  for (std::uint64_t k = 1; k < n; ++k) ASSERT_LE(owner[k - 1], owner[k]);
}

// Both parsers write v on every evaluation. If the copy shared memory with its source, the other
// thread would disturb the sum.
TEST(ExpressionEvaluation, CopyEvaluatesLikeTheSourceWhileItRuns) {
  _ravo_math_parser source(empty_image, "v=x*3+y;if(v>10,v^2,sqrt(v))");
  _ravo_math_parser copy(source);
  std::thread other([&] {
    for (int k = 0; k < 20000; ++k) source.evaluate(k, 1, 0, 0);
  });
  double sum = 0;
  // v is 5*3 + 1 = 16, above 10, so each call gives 256. Sums of that size are exact in a double.
  for (int k = 0; k < 20000; ++k) sum += copy.evaluate(5, 1, 0, 0);
  // The source may be evaluated here again only once the other thread has finished with it.
  other.join();
  EXPECT_EQ(sum, 20000 * 256.0);
  EXPECT_EQ(source.evaluate(1, 1, 0, 0), 2);
}

TEST(ExpressionEvaluation, BranchVariablesStartAtZero) {
  // Only the taken branch writes a, so the three calls depend on their order: nothing written yet,
  // then 4 + 1 = 5, then the 5 that remains.
  _ravo_math_parser parser(empty_image, "if(x,a=x+1,0);a");
  EXPECT_EQ(parser.evaluate(0, 0, 0, 0), 0);
  EXPECT_EQ(parser.evaluate(4, 0, 0, 0), 5);
  EXPECT_EQ(parser.evaluate(0, 0, 0, 0), 5); // keeps the last value written
}

// Rows hoist what depends on y, z and c alone; every value must be the one of point-by-point
// evaluation in the same order, including variables left over from earlier points.
TEST(ExpressionEvaluation, RowsGiveThePointValues) {
  Ravo<float> img(9, 4, 2, 2);
  for (std::uint64_t k = 0; k < img.size(); ++k) img[k] = (float)((k * 37) % 11);
  const char *formulas[] = {
      "x*y+sin(x/10)*cos(y/10)",
      "y*2+z",
      "if(x>3,cos(y)+y*z,sin(y)*2)",
      "if(x%2,a=y*3,0);a+x",
      "(x<4)*(y+1)*(c+2)||z",
      "0*(b=y+1);b",
      "if(y>1,t=y*y,t=x);t",
      "(x-4)*(y^2)*cos(c)+ia+im*iM",
      "max(y,c,x)+min(y,z)+arg(1,y,x)+isin(y,0,1)",
      "med(y,c,2)+kth(1,y,x)",
      "i+j(1,0,0,0,1,1)+i(y,x)",
      "x&&(y||cos(z))",
      "if(c,if(x>y,y/3,z),y)",
      "r=y+1;r*x",
  };
  // y/10 and its cosine are computed once per row.
  EXPECT_EQ(_ravo_math_parser(img, formulas[0]).row_setup_code.size(), 2u);
  for (const char *formula : formulas) {
    // Two parsers, because variables survive from point to point. Each must meet the points in the
    // same order with its own memory, or a formula such as "if(x%2,a=y*3,0);a+x" would differ for
    // that reason alone.
    _ravo_math_parser by_row(img, formula), by_point(img, formula);
    std::vector<float> row(img.width);
    for (std::uint32_t c = 0; c < img.spectrum; ++c)
      for (std::uint32_t z = 0; z < img.depth; ++z)
        for (std::uint32_t y = 0; y < img.height; ++y) {
          by_row.evaluate_row(img.width, y, z, c, row.data());
          for (std::uint32_t x = 0; x < img.width; ++x)
            ASSERT_TRUE(same_value((float)by_point.evaluate(x, y, z, c), row[x]))
                << formula << " at " << x << "," << y << "," << z << "," << c;
        }
  }
}
