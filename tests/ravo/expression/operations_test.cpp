// Operations: arithmetic, integer views, comparisons, lazy operators, functions and random values.
#include "common.h"

#include "ravo/core/random.h"

#include <vector>

namespace {

struct formula_case {
  const char *formula;
  double expected;
};

// Formulas run at the origin, so x is 0 unless the formula assigns it.
void expect_values(const std::vector<formula_case> &cases) {
  for (const formula_case &c : cases) EXPECT_TRUE(same_value(c.expected, eval_at(c.formula))) << c.formula;
}

} // namespace

TEST(ExpressionOperations, Arithmetic) {
  expect_values({
      {"-7%3", 2}, {"7%-3", -2}, {"5%0", nan_value}, {"2^0.5", std::sqrt(2.0)}, {"nan^0", 1}, {"(-8)^(1/3)", nan_value},
      {"3^3", 27}, {"1.5^4", 5.0625}, {"2^10", 1024}, {"1/0", inf_value}, {"-1/0", -inf_value}, {"0/0", nan_value},
      {"round(3.7)", 4}, {"round(3.7,0.5)", 3.5}, {"round(3.2,1,1)", 4}, {"round(3.7,1,-1)", 3}, {"round(2.5)", 3},
      {"round(-2.5)", -2}, {"round(7,5,1)", 10}, {"round(7,0)", 7}, {"sign(nan)", 1}, {"sign(-3)", -1}, {"sign(0)", 0},
      {"abs(-2)", 2}, {"sinc(0)", 1}, {"sinc(pi/2)", 1 / (3.141592653589793 / 2)}, {"atan2(1,1)", std::atan2(1.0, 1.0)},
      {"log2(8)", std::log(8.0) / 0.6931471805599453}, {"log10(1000)", 3}, {"sqrt(16)", 4}, {"exp(0)", 1},
      {"log(e)", 1}, {"sinh(0)", 0}, {"cosh(0)", 1}, {"tanh(0)", 0}, {"cos(0)", 1}, {"tan(0)", 0}, {"asin(1)", std::asin(1.0)},
      {"acos(1)", 0}, {"atan(1)", std::atan(1.0)}, {"sin(0)", 0},
  });
  EXPECT_TRUE(std::signbit(eval_at("-0")) || eval_at("-0") == 0); // a literal
  // -0 equals 0 in a comparison, so only the sign bit can show that the negation took place.
  EXPECT_TRUE(std::signbit(eval_at("-x")));                        // 0 negated
}

// Operands are converted to integers first. The results of | and ~ are read as unsigned 32-bit
// values, so ~0 is 4294967295, while >> keeps the sign. A shift count wraps at 32: 1<<33 is 1<<1 =
// 2. int gives the lowest 32-bit integer for NaN and for values out of range.
TEST(ExpressionOperations, IntegerViews) {
  expect_values({
      {"3|4", 7}, {"-1|0", 4294967295.0}, {"~0", 4294967295.0}, {"6&3", 2}, {"1<<33", 2}, {"-8>>1", -4},
      {"int(1e10)", -2147483648.0}, {"int(nan)", -2147483648.0}, {"int(-3.7)", -3}, {"nan|0", 0}, {"1e30|1", 1},
      {"rol(1)", 2}, {"rol(1,1)", 2}, {"ror(1,1)", -2147483648.0}, {"rol(-2147483648,1)", -1}, {"rol(5,0)", 5},
      {"ror(2)", 1},
  });
}

// NaN counts as true, so !nan is 0. isval looks at the text of its argument: only a plain number
// passes, not x or 50%. narg counts arguments without compiling them, so the unknown names a, b
// and c are accepted, and (b,c) counts as one.
TEST(ExpressionOperations, ComparisonsAndPredicates) {
  expect_values({
      {"nan==nan", 0}, {"nan!=nan", 1}, {"nan<1", 0}, {"!nan", 0}, {"isinf(1.75e308)", 1}, {"isinf(1e308)", 0},
      {"isinf(-inf)", 1}, {"isinf(nan)", 0}, {"isint(-3)", 1}, {"isint(2.5)", 0}, {"isint(inf)", 0},
      {"isbool(2)", 0}, {"isbool(1)", 1}, {"isnan(nan)", 1}, {"isnan(1)", 0}, {"isin(3,1,2,3)", 1}, {"isin(4,1,2,3)", 0},
      {"isval(3.5)", 1}, {"isval(x)", 0}, {"isval(50%)", 0}, {"narg()", 0}, {"narg(a,b,c)", 3}, {"narg(x)", 1},
      {"narg(a,(b,c))", 2},
  });
}

// A left operand of 0 settles a product, so 0*nan is 0. In nan*0 the left side is not 0, both
// sides are evaluated and the result is NaN.
TEST(ExpressionOperations, LazyOperatorsSkipTheirBlocks) {
  expect_values({
      {"0*(1/0)", 0}, {"0*nan", 0}, {"nan*0", nan_value}, {"1||(1/0)", 1}, {"0&&(1/0)", 0}, {"2*3*4", 24},
      {"0||0", 0}, {"0||3", 1}, {"nan&&1", 1}, {"if(1,2,3)", 2}, {"if(0,2,3)", 3}, {"if(nan,2,3)", 2},
      {"if(0,1,if(1,5,6))*2", 10}, {"x=3;if(x<5,1,2)", 1}, {"x=7;if(x<5,1,2)", 2},
  });
  // A random draw inside a skipped block does not advance the generator.
  ravo::srand(7);
  const double first = eval_at("u");
  ravo::srand(7);
  // Both earlier draws lie in skipped blocks, so the last u must receive the first number after
  // seeding.
  EXPECT_EQ(eval_at("0*u+if(0,u,1)*0+u"), first);
}

// min and max depend on the position of NaN: it is dropped as the first value and kept as the last
// of two. kth rounds its rank, counts from 1, or from the end when negative, and clamps it: rank
// 2.5 of 1, 3, 5 becomes 3 and gives 5. In arg, position 0 is the index argument itself, so
// arg(-3,7,8) counts back to it and returns -3.
TEST(ExpressionOperations, VariadicFunctions) {
  expect_values({
      {"min(3,1,2)", 1}, {"max(3,1,2)", 3}, {"min(nan,1)", 1}, {"min(1,nan)", nan_value}, {"max(nan,1)", 1},
      {"max(1,nan)", nan_value}, {"med(5,1,3,2)", 2.5}, {"med(5,1,3)", 3}, {"med(4)", 4}, {"kth(2,7,3,5)", 5},
      {"kth(0,5,1,3)", 1}, {"kth(-1,5,1,3)", 5}, {"kth(9,5,1,3)", 5}, {"kth(2.5,5,1,3)", 5}, {"kth(-9,5,1,3)", 1},
      {"arg(2,10,20,30)", 20}, {"arg(0,7,8)", 0}, {"arg(-1,7,8)", 8}, {"arg(-3,7,8)", -3}, {"arg(3,7,8)", 0},
  });
  ravo::SilenceGuard quiet;
  // A kth without values passes the compiler and fails on evaluation, whereas an empty min is
  // refused when compiled.
  EXPECT_THROW(eval_at("kth(1)"), RavoInstanceException);
  EXPECT_NE(compile_error("min()").find("Missing item"), std::string::npos);
  EXPECT_NE(compile_error("min(1,)").find("Missing item"), std::string::npos);
}

TEST(ExpressionOperations, RandomValuesFollowTheLibraryGenerator) {
  ravo::srand(1234);
  // The draws are initialised from left to right, so r1 is the first number after seeding. The two
  // formulas below must run in this same order, without seeding again between them.
  const double r1 = ravo::rand() / 32767.0, r2 = ravo::rand() / 32767.0;
  ravo::srand(1234);
  EXPECT_DOUBLE_EQ(eval_at("u(2,3)"), 2 + r1);
  EXPECT_DOUBLE_EQ(eval_at("?(5)"), 5 * r2);
  ravo::srand(99);
  const double gauss = ravo::gaussian_random();
  ravo::srand(99);
  EXPECT_DOUBLE_EQ(eval_at("g"), gauss);
  for (const char *formula : {"u()", "?()", "?", "u"}) {
    const double v = eval_at(formula);
    EXPECT_TRUE(v >= 0 && v <= 1) << formula;
  }
}
