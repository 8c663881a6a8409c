// Small builders and checks shared by the matrix tests.
#pragma once
#include "ravo/core/ravo.h"

#include "message_of.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

// A matrix of `rows` rows given row by row.
template <typename T = float> Ravo<T> mat(std::uint32_t rows, std::uint32_t cols, std::initializer_list<double> values) {
  Ravo<T> m(cols, rows, 1, 1);
  std::uint32_t i = 0;
  for (const double v : values) m[i++] = (T)v;
  return m;
}

template <typename T> void expect_near(const Ravo<T> &m, std::initializer_list<double> expected, double tolerance) {
  ASSERT_EQ(m.size(), expected.size());
  std::uint32_t i = 0;
  for (const double v : expected) {
    EXPECT_NEAR((double)m[i], v, tolerance) << "at offset " << i;
    ++i;
  }
}

inline bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
