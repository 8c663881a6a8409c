/*
 * Pins down what happens to values when an image is built, assigned, moved or inserted from one of
 * another pixel type. Two sets of rules stand side by side: pixel conversions to small integers
 * truncate and keep the low bits, while the saturating and rounding functions clamp to the target
 * range and turn NaN into 0. Memory can be shared only between equal pixel types; a shared request
 * across types throws. The last test covers the mapping from type words to types.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
// The conversion under test happens where result is built from source. The values are copied out
// because result's buffer does not outlive the call.
template <typename T, typename S> std::vector<T> converted(const std::vector<S> &values) {
  const Ravo<S> source(values.data(), (std::uint32_t)values.size(), 1, 1, 1);
  const Ravo<T> result(source);
  return std::vector<T>(result.buffer, result.buffer + result.size());
}
} // namespace

TEST(Conversion, FloatToSmallIntegersKeepsLowBits) {
  const float nan = std::nanf("");
  EXPECT_EQ((converted<unsigned char, float>({-1.5f, 0.7f, 255.9f, 256.f, 300.2f, 1e10f, nan})),
            (std::vector<unsigned char>{255, 0, 255, 0, 44, 0, 0}));
  EXPECT_EQ((converted<char, float>({-128.9f, 127.9f, 128.f, -129.f})), (std::vector<char>{-128, 127, -128, 127}));
  EXPECT_EQ((converted<short, float>({40000.f})), (std::vector<short>{-25536}));
  EXPECT_EQ((converted<unsigned short, float>({-1.f})), (std::vector<unsigned short>{65535}));
}

TEST(Conversion, FloatTo32BitIntegers) {
  // Signed 32-bit targets do not wrap: 3e9 and NaN both give INT32_MIN. Unsigned targets keep 3e9,
  // which fits, and turn -1 into 4294967295.
  EXPECT_EQ((converted<int, float>({3e9f, -2.7f, std::nanf("")})), (std::vector<int>{INT32_MIN, -2, INT32_MIN}));
  EXPECT_EQ((converted<ravo::long32, float>({3e9f})), (std::vector<ravo::long32>{(ravo::long32)INT32_MIN}));
  EXPECT_EQ((converted<unsigned int, float>({-1.f, 3e9f})), (std::vector<unsigned int>{4294967295U, 3000000000U}));
  EXPECT_EQ((converted<unsigned int, double>({-1.5, 3e9})), (std::vector<unsigned int>{4294967295U, 3000000000U}));
}

TEST(Conversion, IntegersAndFloats) {
  // 16777217 is 2^24+1, the first integer a float cannot hold, so it rounds to 2^24.
  EXPECT_EQ((converted<float, int>({16777217})), (std::vector<float>{16777216.f}));
  // 4660 is 0x1234, and its low byte 0x34 is 52.
  EXPECT_EQ((converted<char, unsigned short>({4660})), (std::vector<char>{52}));
  EXPECT_EQ((converted<char, int>({300, -1})), (std::vector<char>{44, -1}));
  EXPECT_EQ((converted<unsigned char, char>({-1})), (std::vector<unsigned char>{255}));
  EXPECT_EQ((converted<char, unsigned char>({200})), (std::vector<char>{-56}));
  EXPECT_EQ((converted<float, char>({-1})), (std::vector<float>{-1.f}));
  EXPECT_TRUE(std::isinf((converted<float, double>({1e300}))[0]));
}

TEST(Conversion, EmptySourcesAndSharedRequests) {
  VerbosityMode quiet(0);
  const Ravo<float> empty;
  EXPECT_TRUE(Ravo<char>(empty).has_no_pixels());
  Ravo<int> target(2, 2, 1, 1, 5);
  target.assign(empty);
  EXPECT_TRUE(target.has_no_pixels());
  try {
    // Sharing across types is refused even when there are no values to share.
    const Ravo<char> shared(empty, true);
    FAIL();
  } catch (const RavoArgumentException &e) {
    EXPECT_EQ(without_pointers(e.what()),
              "[instance(0,0,0,0,PTR,non-shared)] Ravo<char>::Ravo(): Invalid construction request of a shared "
              "instance from a Ravo<float> image (0,0,0,0,PTR) (pixel types are different).");
  }
  const Ravo<float> source(2, 1, 1, 1, 1.f);
  Ravo<int> kept(3, 1, 1, 1, 4);
  try {
    kept.assign(source, true);
    FAIL();
  } catch (const RavoArgumentException &e) {
    EXPECT_EQ(without_pointers(e.what()),
              "[instance(3,1,1,1,PTR,non-shared)] Ravo<int>::assign(): Invalid assignment request of shared instance "
              "from (float*) buffer(pixel types are different).");
  }
  // The refusal must come before the target is resized, so it still has its three values.
  EXPECT_EQ(kept.size(), 3u);
  const char chars[2] = {'a', 'b'};
  // char and unsigned char have the same size but count as different types: sharing is refused,
  // copying is not.
  EXPECT_THROW((Ravo<unsigned char>(chars, 2, 1, 1, 1, true)), RavoArgumentException);
  EXPECT_EQ((Ravo<unsigned char>(chars, 2, 1, 1, 1, false))[1], 'b');
}

TEST(Conversion, AssignIntoView) {
  VerbosityMode quiet(0);
  Ravo<int> owner(3, 1, 1, 1, 0);
  Ravo<int> view(owner, true);
  // The sizes agree, so the values are converted into the view's memory (2.5 becomes 2) and reach
  // the owner. Four values do not fit, and a view cannot be resized, so the next assignment
  // throws.
  view.assign(Ravo<float>(3, 1, 1, 1, 2.5f));
  EXPECT_EQ(owner[2], 2);
  EXPECT_THROW(view.assign(Ravo<float>(4, 1, 1, 1, 1.f)), RavoArgumentException);
}

TEST(Conversion, TransferIntoFloatList) {
  RavoList<float> list(2);
  Ravo<unsigned char> img(2, 1, 1, 1, (unsigned char)200);
  // A position past the end means the end: 99 becomes index 2 in a list of two.
  img.transfer_to(list, 99);
  ASSERT_EQ(list.count, 3u);
  EXPECT_EQ(list[2][1], 200.f);
  EXPECT_TRUE(img.has_no_pixels());

  Ravo<short> owner(2, 1, 1, 1, (short)-4);
  Ravo<short> view(owner, true);
  view.transfer_to(list, 0);
  EXPECT_EQ(list[0][0], -4.f);
  EXPECT_FALSE(view.is_shared);
  EXPECT_EQ(owner[1], -4); // the shared source's memory is left alone
}

TEST(Conversion, InsertCharImageIntoFloatList) {
  VerbosityMode quiet(0);
  RavoList<float> list;
  const Ravo<char> text = Ravo<char>::from_text("hi");
  list.insert(text);
  EXPECT_EQ(list[0][1], (float)'i');
  try {
    list.insert(text, 0, true);
    FAIL();
  } catch (const RavoArgumentException &e) {
    EXPECT_NE(std::string(e.what()).find("RavoList<float>::insert(): Invalid insertion request of specified shared "
                                         "image Ravo<char>(2,1,1,1,"),
              std::string::npos);
  }
  // Unlike transfer_to(), insert() refuses a position past the end instead of appending. After
  // both refusals the list still holds one image.
  EXPECT_THROW(list.insert(text, 5), RavoArgumentException);
  EXPECT_EQ(list.count, 1u);
}

TEST(Conversion, FromTextAndMakeColumn) {
  const Ravo<char> with = Ravo<char>::from_text("abc", true), without = Ravo<char>::from_text("abc");
  ASSERT_EQ(with.width, 4u);
  EXPECT_EQ(with[3], 0);
  EXPECT_EQ(without.width, 3u);
  // The flag adds the closing zero as a pixel, so an empty text gives width 1 with it and no
  // pixels without it. A null text gives no pixels even with the flag.
  EXPECT_EQ(Ravo<char>::from_text("", true).width, 1u);
  EXPECT_TRUE(Ravo<unsigned char>::from_text("").has_no_pixels());
  EXPECT_TRUE(Ravo<char>::from_text(nullptr, true).has_no_pixels());
  const Ravo<unsigned int> column = Ravo<unsigned int>::make_column(0, 1, 2, 3, 4, 5, 6, 7, 8, 9);
  EXPECT_EQ(column.width, 1u);
  EXPECT_EQ(column.height, 10u);
  EXPECT_EQ(column[9], 9u);
}

TEST(Convert, SaturatingConversionsDefineEveryValue) {
  const float inf = INFINITY, nan = NAN;
  // Each row gives the value, then the truncated and the rounded result as int32, then both as
  // uint32. Rounding agrees with floor(x+0.5): 2.5 gives 3, -2.5 gives -2 and -0.7 gives -1.
  // 2147483647.6 rounds to 2147483648, which only the unsigned type can hold.
  struct Case {
    double value;
    std::int32_t to_int32, round_int32;
    std::uint32_t to_uint32, round_uint32;
  } cases[] = {
      {0, 0, 0, 0, 0},
      {2.5, 2, 3, 2, 3},
      {-2.5, -2, -2, 0, 0},  // halves round upward
      {-0.7, 0, -1, 0, 0},
      {1e30, INT32_MAX, INT32_MAX, UINT32_MAX, UINT32_MAX},
      {-1e30, INT32_MIN, INT32_MIN, 0, 0},
      {inf, INT32_MAX, INT32_MAX, UINT32_MAX, UINT32_MAX},
      {-inf, INT32_MIN, INT32_MIN, 0, 0},
      {nan, 0, 0, 0, 0},
      {2147483647.6, INT32_MAX, INT32_MAX, 2147483647U, 2147483648U},
      {4294967294.6, INT32_MAX, INT32_MAX, 4294967294U, 4294967295U},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ravo::saturate_to_int32(c.value), c.to_int32) << c.value;
    EXPECT_EQ(ravo::round_to_int32(c.value), c.round_int32) << c.value;
    EXPECT_EQ(ravo::saturate_to_uint32(c.value), c.to_uint32) << c.value;
    EXPECT_EQ(ravo::round_to_uint32(c.value), c.round_uint32) << c.value;
  }
  // Single precision: the largest float below 2^31 still converts exactly.
  EXPECT_EQ(ravo::saturate_to_int32(2147483520.f), 2147483520);
  // INT32_MAX itself becomes 2^31 as a float, one past the range, so a clamp in single precision
  // has to stop at 2^31 already.
  EXPECT_EQ(ravo::saturate_to_int32((float)inf), INT32_MAX);
  EXPECT_EQ(ravo::saturate_to_uint32((float)nan), 0U);
}

TEST(PixelTypes, OneVisitorForTheTypeWords) {
  const auto name_of = [](const char *word) {
    std::string name = "(none)";
    // The matching type arrives as the template argument, with no call argument. For an unknown
    // word the lambda is not run, so "(none)" remains.
    ravo::visit_pixel_type(word, [&]<typename T>() { name = ravo::type_name<T>(); });
    return name;
  };
  EXPECT_EQ(name_of("uchar"), "unsigned char");
  EXPECT_EQ(name_of("unsigned char"), "unsigned char");
  EXPECT_EQ(name_of("ushort"), "unsigned short");
  EXPECT_EQ(name_of("ulong"), "unsigned long");
  EXPECT_EQ(name_of("long"), "long");
  EXPECT_EQ(name_of("double"), "double");
  // Words must match whole and in case, so a capital letter or an added digit finds no type.
  EXPECT_EQ(name_of("Float"), "(none)");
  EXPECT_EQ(name_of("uchar2"), "(none)");
  EXPECT_EQ(name_of(""), "(none)");
  EXPECT_EQ(name_of(nullptr), "(none)");
}
