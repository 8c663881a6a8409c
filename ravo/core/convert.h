// The one rule by which a value of one pixel type becomes a value of another.
#pragma once
#include "ravo/core/types.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace ravo {

// Floating-point value truncated toward zero to a signed 32-bit integer; NaN and values outside
// [-2^31, 2^31) give -2^31 (a plain cast would be undefined there).
template <typename F> inline std::int32_t truncate_to_int32(F value) {
  if (!(value >= F(-2147483648.0) && value < F(2147483648.0))) return INT32_MIN;
  return (std::int32_t)value;
}

// Floating-point value truncated toward zero and taken modulo 2^32; NaN and values of magnitude
// 2^63 or more give 0.
template <typename F> inline std::uint32_t truncate_to_uint32(F value) {
  if (!(value > F(-9223372036854775808.0) && value < F(9223372036854775808.0))) return 0;
  return (std::uint32_t)(std::uint64_t)(std::int64_t)value;
}

// Saturating conversions, for the places where an argument or a value read from a file becomes
// an integer (a size, a count, an offset, a seed, a level): the value is truncated toward zero
// and clamped to the range of the result; NaN gives 0. (A plain cast of NaN or of a value out of
// range is undefined.)
template <typename F> inline std::int32_t saturate_to_int32(F value) {
  if (value != value) return 0;
  if (value <= F(-2147483648.0)) return INT32_MIN;
  if (value >= F(2147483647.0)) return INT32_MAX;
  return (std::int32_t)value;
}
template <typename F> inline std::uint32_t saturate_to_uint32(F value) {
  if (!(value > F(0))) return 0;  // NaN too
  if (value >= F(4294967295.0)) return UINT32_MAX;
  return (std::uint32_t)value;
}
// The nearest integer (halves upward, as ravo::round_value), then saturated as above.
template <typename F> inline std::int32_t round_to_int32(F value) {
  const double lower = std::floor((double)value);
  return saturate_to_int32((double)value - lower < 0.5 ? lower : lower + 1);
}
template <typename F> inline std::uint32_t round_to_uint32(F value) {
  const double lower = std::floor((double)value);
  return saturate_to_uint32((double)value - lower < 0.5 ? lower : lower + 1);
}

// Conversion of one value to pixel type T: floating targets take the nearest value; integer
// targets from floating sources truncate toward zero through 32 bits and keep the low bits (no
// clamping); integer targets from integer sources keep the low bits (two's complement).
template <typename T, typename S> inline T cast_value(S value) {
  if constexpr (std::is_same_v<T, S>) {
    return value;
  } else if constexpr (std::is_floating_point_v<T> || std::is_same_v<T, bool>) {
    return static_cast<T>(value);
  } else if constexpr (std::is_floating_point_v<S>) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) == 4) return static_cast<T>(truncate_to_uint32(value));
    else return static_cast<T>(truncate_to_int32(value));
  } else {
    return static_cast<T>(value);
  }
}

// Converts `count` values in buffer order (dst and src do not overlap).
template <typename T, typename S> void convert_values(T *dst, const S *src, std::uint64_t count);

} // namespace ravo
