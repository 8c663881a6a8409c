// Helpers of the formula evaluator tests.
#pragma once
#include "ravo/expression/math_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

// Value of the formula at (x, y, z, c) on an empty reference.
inline double eval_at(const char *formula, double x = 0, double y = 0, double z = 0, double c = 0) {
  static const Ravo<float> empty;
  return empty.eval(formula, x, y, z, c);
}

// Message of the library error that compiling the formula raises ("" when none).
inline std::string compile_error(const char *formula, const Ravo<float> &reference = Ravo<float>(),
                                 const char *calling_name = nullptr) {
  ravo::SilenceGuard quiet;
  try {
    _ravo_math_parser parser(reference, formula, calling_name);
  } catch (const RavoArgumentException &e) {
    return e.what();
  }
  return "";
}

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_value = std::numeric_limits<double>::infinity();

// Equal values, NaN equal to NaN, -0 distinct from +0 only when asked.
inline ::testing::AssertionResult same_value(double expected, double actual) {
  if (std::isnan(expected) ? std::isnan(actual) : expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << expected << ", got " << actual;
}
