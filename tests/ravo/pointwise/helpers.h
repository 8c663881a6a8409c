// Small builders and checks shared by the pointwise tests.
#pragma once
#include "ravo/core/ravo.h"

#include "tests/ravo/matrix/message_of.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

// Builds small images from value lists and compares images with such lists, in storage order. With
// several channels, a list gives one whole channel after another, and its length must be a
// multiple of spectrum or the writes would run past the image.
inline Ravo<float> values(std::initializer_list<float> list, std::uint32_t spectrum = 1) {
  Ravo<float> img((std::uint32_t)list.size() / spectrum, 1, 1, spectrum);
  std::uint32_t i = 0;
  for (const float v : list) img[i++] = v;
  return img;
}

inline std::vector<float> as_vector(const Ravo<float> &img) { return std::vector<float>(img.begin(), img.end()); }

// Equal values, NaN matching NaN and the sign of zero compared too.
inline void expect_values(const Ravo<float> &img, std::initializer_list<float> expected, float tolerance = 0) {
  ASSERT_EQ(img.size(), expected.size());
  std::uint32_t i = 0;
  for (const float e : expected) {
    const float v = img[i];
    if (std::isnan(e)) EXPECT_TRUE(std::isnan(v)) << "offset " << i << ": " << v;
    else if (tolerance == 0) {
      EXPECT_EQ(v, e) << "offset " << i;
      // 0 == -0 holds, so the sign needs its own check, made only for exact comparisons.
      if (e == 0) {
        EXPECT_EQ(std::signbit(v), std::signbit(e)) << "sign of zero at offset " << i;
      }
    } else
      EXPECT_NEAR(v, e, tolerance) << "offset " << i;
    ++i;
  }
}
