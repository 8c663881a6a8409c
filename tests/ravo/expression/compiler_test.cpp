// Compiler: literals, names, precedence, assignment and the compile-time messages.
#include "common.h"

#include <vector>

namespace {

// The expected value goes through same_value, so nan_value can be listed as a result; a plain ==
// would fail on it.
struct formula_case {
  const char *formula;
  double expected;
};

// Each formula is compiled anew on an empty reference, with z and c left at 0. The check is an
// EXPECT, so one wrong entry prints its formula and the rest of the table still runs.
void expect_values(const std::vector<formula_case> &cases, double x = 0, double y = 0) {
  for (const formula_case &c : cases) EXPECT_TRUE(same_value(c.expected, eval_at(c.formula, x, y))) << c.formula;
}

} // namespace

// The operands are chosen so that a different grouping gives a different number. 2^3^2 is (2^3)^2
// = 64, not 512, and -2^2 negates after the power. 2*7%4 is 2*(7%4) = 6, since % binds tighter
// than *. 8<<1>>2 is 8<<(1>>2) = 8<<0 = 8, so >> binds tighter than <<. 1!=2==0 is 1!=(2==0) = 1,
// so == binds tighter than !=.
TEST(ExpressionCompiler, PrecedenceAndGrouping) {
  expect_values({
      {"1+2*3", 7}, {"(1+2)*3", 9}, {"2^3^2", 64}, {"-2^2", -4}, {"2^-1", 0.5}, {"7-2-1", 4}, {"8/4/2", 1},
      {"6/2*3", 9}, {"7%4*2", 6}, {"2*7%4", 6}, {"9/3*3", 9}, {"2*-3", -6}, {"2--3", 5}, {"1 + 2 * 3", 7}, {"+5", 5}, {"!0", 1}, {"!3", 0},
      {"~0", 4294967295.0}, {"1<2<<3", 1}, {"3==3!=0", 1}, {"1!=2==0", 1}, {"1<2", 1}, {"2>1", 1}, {"2<=2", 1},
      {"1>=2", 0}, {"1||0&&0", 1}, {"(1||0)&&0", 0}, {"5|2&3", 7}, {"8>>1<<2", 16}, {"8<<1>>2", 8},
  });
}

// A sequence has the value of its last item, and trailing semicolons add nothing. The percent sign
// belongs to the number before it, so 50%^2 is 0.5 squared. In e-1 the letter is the constant, not
// an exponent.
TEST(ExpressionCompiler, LiteralsAndReservedNames) {
  expect_values({
      {"3", 3}, {"1e-3+1", 1.001}, {"50%", 0.5}, {"50%^2", 0.25}, {"0x10", 16}, {"-inf", -inf_value},
      {"nan", nan_value}, {"e-1", 2.718281828459045 - 1}, {"pi", 3.141592653589793}, {"e", 2.718281828459045},
      {"1;2;3", 3}, {"5;", 5}, {"5;;", 5}, {"0.5e1", 5},
  });
  EXPECT_DOUBLE_EQ(eval_at("x*1e-3", 2000), 2);
  // An upper-case exponent inside a longer text splits at "-": 1E is no item.
  EXPECT_NE(compile_error("1E-3*x"), "");
  EXPECT_EQ(eval_at("x", 5), 5);
  // Four different sizes, each with its own decimal digit in the formula: 4*1000 + 3*100 + 2*10 +
  // 5 = 4325. Two swapped sizes would show as swapped digits.
  const Ravo<float> img(4, 3, 2, 5);
  EXPECT_EQ(img.eval("w*1000+h*100+d*10+s"), 4325);
  EXPECT_EQ(img.eval("50%*w"), 2);
}

TEST(ExpressionCompiler, WidthIsTakenAtConstruction) {
  Ravo<float> img(7, 1, 1, 1, 0.f);
  _ravo_math_parser parser(img, "w");
  // The image is 3 wide from here on, yet the parser must still answer with the 7 it saw when it
  // was built.
  img.assign(3, 3, 1, 1);
  EXPECT_EQ(parser.evaluate(0, 0, 0, 0), 7);
}

// Predefined names such as x, im, pi, u, i and g can be assigned, and later reads then get the new
// value. The entries with ==, <= and != guard the search for the assignment sign: none of these
// may be taken for an assignment.
TEST(ExpressionCompiler, AssignmentBindsAtCompileTime) {
  expect_values({
      {"a=2;b=a*3;b", 6}, {"x=5;x+x", 10}, {"im=7;im", 7}, {"a=1;a=a+1;a", 2}, {"x=2;x*x", 4},
      {"pi=3;pi", 3}, {"long_name1=4;long_name1*2", 8}, {"a=1;a==1", 1}, {"a1=2;a1<=1", 0}, {"v=3;v!=1", 1},
      {"u=9;u", 9}, {"i=4;i", 4}, {"g=2;g", 2},
  });
  // x is rebound at every point, whatever the point.
  EXPECT_EQ(eval_at("x=5;x+x", 100), 10);
  // A variable bound in a branch reads that branch's slot whatever the condition is.
  EXPECT_EQ(eval_at("if(c,a=1,a=2);a", 0, 0, 0, 1), 2);
}

// Variable number k holds k+3, so the sum of the first, the last and a middle one is 3 + 42 + 20 =
// 65. An entry lost or moved while the table grows would change it.
TEST(ExpressionCompiler, VariableTableGrowsPastItsFirstEntries) {
  std::string formula;
  for (int k = 0; k < 40; ++k) formula += "var" + std::to_string(k) + "=" + std::to_string(k + 3) + ";";
  formula += "var0+var39+var17";
  EXPECT_EQ(eval_at(formula.c_str()), 3 + 42 + 20);
}

// Every literal is different, so none can share a slot with an earlier one. The chain of 1500
// additions must stay within the nesting limit, which a chain of 5000 exceeds in
// HostileTextsGetAnErrorNotACrash.
TEST(ExpressionCompiler, ManyLiteralsGrowTheMemory) {
  std::string formula = "0";
  for (int k = 0; k < 1500; ++k) formula += "+" + std::to_string(k + 3) + ".5";
  double expected = 0;
  for (int k = 0; k < 1500; ++k) expected += k + 3.5;
  EXPECT_DOUBLE_EQ(eval_at(formula.c_str()), expected);
}

// Blanks are dropped before the checks, so a text of blanks counts as empty and "1 )" is quoted as
// '1)'. Without a calling name the message names ravo_math_parser; otherwise it names the caller,
// here fill.
TEST(ExpressionCompiler, EmptyAndUnbalancedTexts) {
  const std::string empty = "[_ravo_math_parser] Ravo<float>::ravo_math_parser(): Empty specified expression.";
  EXPECT_EQ(compile_error(""), empty);
  EXPECT_EQ(compile_error("   "), empty);
  EXPECT_EQ(compile_error(nullptr), empty);
  EXPECT_EQ(compile_error("(1+2"),
            "[_ravo_math_parser] Ravo<float>::ravo_math_parser(): Unbalanced parentheses/brackets in specified "
            "expression '(1+2'.");
  EXPECT_EQ(compile_error("1 )", Ravo<float>(), "fill"),
            "[_ravo_math_parser] Ravo<float>::fill(): Unbalanced parentheses/brackets in specified expression '1)'.");
  // (1+2] passes the bracket test and fails in the compiler.
  EXPECT_NE(compile_error("(1+2]").find("Invalid item"), std::string::npos);
}

// The whole message is compared, so the final newline matters: "Invalid item" ends with one, while
// "Missing item" and "Invalid variable name" do not.
TEST(ExpressionCompiler, ItemMessagesShowTheirContext) {
  const std::string prefix = "[_ravo_math_parser] Ravo<float>::eval(): ";
  EXPECT_EQ(compile_error("foo", Ravo<float>(), "eval"), prefix + "Invalid item 'foo' in specified expression 'foo'.\n");
  EXPECT_EQ(compile_error("q", Ravo<float>(), "eval"), prefix + "Invalid item 'q' in specified expression 'q'.\n");
  EXPECT_EQ(compile_error("1+", Ravo<float>(), "eval"), prefix + "Invalid item '1+' in specified expression '1+'.\n");
  EXPECT_EQ(compile_error("()", Ravo<float>(), "eval"), prefix + "Missing item in specified expression '()'.");
  EXPECT_EQ(compile_error("(1;)+foo", Ravo<float>(), "eval"),
            prefix + "Invalid item 'foo' in specified expression '(1;)+foo'.\n");
  // A long text is cut in front of the failing item: the eight characters "6+7+8+9+" stay and dots
  // replace what comes before them.
  EXPECT_EQ(compile_error("1+2+3+4+5+6+7+8+9+qq", Ravo<float>(), "eval"),
            prefix + "Invalid item 'qq' in specified expression '...6+7+8+9+qq'.\n");
  // Removed blanks shift the end: the failing item ends before the passed text does.
  EXPECT_EQ(compile_error("foo ", Ravo<float>(), "eval"),
            prefix + "Invalid item 'foo' in specified expression 'foo...'.\n");
  EXPECT_EQ(compile_error("2=3", Ravo<float>(), "eval"),
            prefix + "Invalid variable name '2' in specified expression '2=3'.");
  // All that stands left of the equals sign is taken as the name, sign included.
  EXPECT_EQ(compile_error("-a=1", Ravo<float>(), "eval"),
            prefix + "Invalid variable name '-a' in specified expression '-a=1'.");
  // sin takes a single argument, so the text between its parentheses is compiled as one item and
  // "1,2" fails as a whole.
  EXPECT_EQ(compile_error("sin(1,2)", Ravo<float>(), "eval"),
            prefix + "Invalid item '1,2' in specified expression 'sin(1,2)...'.\n");
  // if needs three arguments and atan2 two; the absent one is reported as a missing item, not as
  // an invalid one.
  EXPECT_EQ(compile_error("if(1,2)", Ravo<float>(), "eval"), prefix + "Missing item in specified expression 'if(1,2)'.");
  EXPECT_EQ(compile_error("atan2(1)", Ravo<float>(), "eval"),
            prefix + "Missing item in specified expression 'atan2(1)'.");
}

TEST(ExpressionCompiler, HostileTextsGetAnErrorNotACrash) {
  const std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
  EXPECT_NE(compile_error(deep.c_str()).find("nested too deeply"), std::string::npos);
  // No parentheses here: each + takes the whole chain before it as its left operand, so 5000
  // additions nest as deeply as 5000 brackets would.
  std::string chain = "1";
  for (int k = 0; k < 5000; ++k) chain += "+1";
  EXPECT_NE(compile_error(chain.c_str()).find("nested too deeply"), std::string::npos);
  std::string minus(5000, '-');
  minus += "1";
  EXPECT_NE(compile_error(minus.c_str()).find("nested too deeply"), std::string::npos);
  // Long but shallow texts compile.
  std::string wide = "max(0";
  // The 20000 arguments lie side by side at one level, so their number does not count as depth.
  // With x = 4 the maximum of 0 and the copies of x is 4.
  for (int k = 0; k < 20000; ++k) wide += ",x";
  wide += ")";
  EXPECT_EQ(eval_at(wide.c_str(), 4), 4);
}
