// Integer views of formula values.  NaN and out-of-range values have fixed results, written out
// because a plain conversion of them is undefined.
#pragma once
#include <cstdint>

namespace ravo::expression_detail {

// Truncated toward zero; NaN and values outside the signed 32-bit range give -2147483648.
inline std::int32_t int32(double v) {
  return v > -2147483649.0 && v < 2147483648.0 ? (std::int32_t)v : INT32_MIN;
}

// Low 32 bits of the value truncated to a signed 64-bit integer; NaN and values outside the
// signed 64-bit range give 0.
inline std::uint32_t low32(double v) {
  return v >= -9223372036854775808.0 && v < 9223372036854775808.0 ? (std::uint32_t)(std::uint64_t)(std::int64_t)v
                                                                   : 0U;
}

} // namespace ravo::expression_detail
