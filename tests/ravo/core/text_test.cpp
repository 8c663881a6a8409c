/*
 * Pins down the exact results of the small text and number helpers and of the image methods that
 * produce text. Several helpers edit a buffer in place, so the cases hand them writable arrays or
 * strings and then look at the same memory. Null pointers, empty images and zero counts appear
 * beside the ordinary input, because callers may rely on those results.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

TEST(TextUtilities, CompareNocase) {
  EXPECT_EQ(ravo::compare_nocase("PNG", "png"), 0);
  // The result is the difference of the first unequal characters: the terminator 0 minus 'd'
  // (100).
  EXPECT_EQ(ravo::compare_nocase("abc", "abcd"), -100);
  EXPECT_EQ(ravo::compare_nocase(nullptr, "x"), -1);
  EXPECT_EQ(ravo::compare_nocase(nullptr, nullptr), 0);
  EXPECT_EQ(ravo::compare_nocase("bigfoot", "big", 3), 0);
  EXPECT_EQ(ravo::compare_nocase("x", "y", 0), 0);
  // Character 233 counts as the signed value -23, and -23 - 97 = -120.
  const char high[2] = {(char)233, 0};
  EXPECT_EQ(ravo::compare_nocase(high, "a"), -120);
}

TEST(TextUtilities, UnescapeText) {
  // Octal escapes take more than three digits and keep the low byte: \1234 is 668, and 668 - 512 =
  // 156 = 0x9c. An escape without a meaning, such as \q or \xg, loses only its backslash.
  const std::pair<std::string, std::string> cases[] = {
      {"a\\tb", "a\tb"},       {"\\101", "A"},        {"\\x41", "A"},       {"\\1234", "\x9c"},
      {"\\x89", "\x89"},       {"\\q", "q"},          {"end\\", "end"},     {"\\n\\\\\\'\\\"\\?", "\n\\'\"?"},
      {"a\\0b", "a"},          {"\\xg", "xg"},        {"\\v\\f\\b\\a\\r", "\v\f\b\a\r"}};
  for (const auto &[input, expected] : cases) {
    std::string text = input;
    ravo::unescape_text(text.data());
    // Reading through c_str() stops at the first zero byte, which is why \0 cuts "a\0b" down to
    // "a".
    EXPECT_EQ(std::string(text.c_str()), expected) << input;
  }
}

TEST(TextUtilities, ExpressionReadsSelf) {
  EXPECT_TRUE(ravo::expression_reads_self("i(x,y)+1"));
  EXPECT_TRUE(ravo::expression_reads_self("j[0]"));
  // The same kind of access as above, but a leading '<' makes the answer false.
  EXPECT_FALSE(ravo::expression_reads_self("<i(x-1)"));
  EXPECT_FALSE(ravo::expression_reads_self("x+y"));
  EXPECT_FALSE(ravo::expression_reads_self(nullptr));
}

TEST(TextUtilities, EllipsizeText) {
  char ten[] = "0123456789";
  // The limit counts the mark: three characters plus the five of "(...)" make 8.
  EXPECT_STREQ(ravo::ellipsize_text(ten, 8), "012(...)");
  char ten2[] = "0123456789";
  EXPECT_STREQ(ravo::ellipsize_text(ten2, 3), "(...)");
  // Limits under 5 act as 5, the length of the mark, so five characters still fit.
  char five[] = "01234";
  EXPECT_STREQ(ravo::ellipsize_text(five, 3), "01234");
}

TEST(TextUtilities, TrimDelimiters) {
  struct Case {
    const char *input;
    bool symmetric, iterative;
    const char *output;
    bool changed;
  };
  // Symmetric trimming needs a delimiter at both ends, so a lone one stays; iterative trimming
  // repeats until no more can go. "'''" thus keeps its middle quote when symmetric but ends empty
  // when not.
  const Case cases[] = {
      {"'abc'", true, false, "abc", true}, {"'abc", true, false, "'abc", false}, {"''", true, false, "", true},
      {"'", true, false, "'", false},      {"''a''", true, true, "a", true},     {"'''", true, true, "'", true},
      {"'abc", false, false, "abc", true}, {"''", false, false, "'", true},      {"''abc''", false, true, "abc", true},
      {"'''", false, true, "", true},      {"abc", false, false, "abc", false},
  };
  for (const Case &c : cases) {
    std::string text = c.input;
    EXPECT_EQ(ravo::trim_delimiters(text.data(), '\'', c.symmetric, c.iterative), c.changed) << c.input;
    EXPECT_STREQ(text.c_str(), c.output) << c.input;
  }
  EXPECT_FALSE(ravo::trim_delimiters(nullptr, '\''));
}

TEST(NumberUtilities, RoundValue) {
  EXPECT_EQ(ravo::round_value(2.5), 3);
  // Halves go up, not away from zero: -2.5 becomes -2, and -0.5 becomes a zero that keeps its
  // minus sign.
  EXPECT_EQ(ravo::round_value(-2.5), -2);
  EXPECT_TRUE(std::signbit(ravo::round_value(-0.5)));
  EXPECT_EQ(ravo::round_value(0.49999), 0);
  EXPECT_EQ(ravo::round_value(1.5), 2);
  // The second argument picks the direction: -1 rounds down, 1 up, 0 to the nearest.
  EXPECT_EQ(ravo::round_value(2.7f, -1), 2.f);
  EXPECT_EQ(ravo::round_value(2.1f, 1), 3.f);
  EXPECT_EQ(ravo::round_value(2.5f, 0), 3.f);
}

TEST(NumberUtilities, ReverseByteOrder) {
  unsigned short u = 0x1234;
  ravo::reverse_byte_order(&u, 1);
  EXPECT_EQ(u, 0x3412);
  double d[2] = {1.0, 1.0};
  ravo::reverse_byte_order(d, 2);
  unsigned char bytes[8];
  std::memcpy(bytes, &d[1], 8);
  // 1.0 is 0x3FF0000000000000; on a little-endian machine the reversal puts 0x3F first.
  EXPECT_EQ(bytes[0], 0x3F);
  EXPECT_EQ(bytes[1], 0xF0);
  EXPECT_EQ(bytes[7], 0x00);
  ravo::reverse_byte_order(d, 0);
}

TEST(ImageUtilities, ExchangeAndValuesText) {
  Ravo<int> a(2, 2, 1, 1, 1), b(3, 1, 1, 1, 2);
  ravo::exchange(a, b);
  EXPECT_EQ(a.width, 3u);
  EXPECT_EQ(a[0], 2);
  EXPECT_EQ(b.width, 2u);
  EXPECT_EQ(b.height, 2u);
  EXPECT_EQ(b[3], 1);

  const Ravo<unsigned int> values(3, 1, 1, 1, 7, 80, 900);
  const Ravo<char> text = values.get_values_text(',');
  // Eight characters and the terminating zero.
  EXPECT_EQ(text.width, 9u);
  EXPECT_STREQ(text.buffer, "7,80,900");
  const Ravo<unsigned int> limited(3, 1, 1, 1, 1, 22, 333);
  // The limit of 5 cuts the text in the middle of the list, after the second comma.
  EXPECT_STREQ(limited.get_values_text(',', 5).buffer, "1,22,");
  const Ravo<char> none = Ravo<unsigned int>().get_values_text(',');
  EXPECT_EQ(none.width, 1u);
  EXPECT_EQ(none[0], 0);
}

TEST(ImageUtilities, ShellEscaped) {
  Ravo<char> text = Ravo<char>::from_text("a\"b!c$`\\", true);
  text.get_shell_escaped();
  // '!' cannot be escaped inside double quotes, so the quotes are closed, \! is written, and they
  // are opened again.
  EXPECT_STREQ(text.buffer, "a\\\"b\"\\!\"c\\$\\`\\\\");
  EXPECT_EQ(text.height, 1u);
  Ravo<char> plain = Ravo<char>::from_text("plain");
  plain.get_shell_escaped();
  // This text carries no terminator, so its length has to come from the width.
  EXPECT_EQ(std::string(plain.buffer, plain.width), "plain");
  Ravo<char> empty;
  EXPECT_TRUE(empty.get_shell_escaped().has_no_pixels());
}
