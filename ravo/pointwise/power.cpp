// Powers of every value (with direct loops for the common exponents) and bit rotations.
#include "ravo/core/ravo.h"
#include "ravo/pointwise/forms.h"
#include "ravo/pointwise/formula.h"

#include <cmath>

namespace {

using ravo::pointwise::apply_image;
using ravo::pointwise::apply_values;

// The value truncated to a signed 32-bit integer, rotated; the right shift is arithmetic, so a
// negative value gets the sign bit where a rotation would carry bits round.
inline float rotate_left(float value, std::uint32_t n) {
  const std::int32_t i = ravo::truncate_to_int32(value);
  // A count of zero still drops the fraction, so 3.7 becomes 3.
  if (!n) return (float)i;
  // The outer modulo keeps k2 below 32, since shifting a 32-bit value by 32 is undefined. For n =
  // 32 both shifts are 0 and the value comes back unchanged.
  const std::uint32_t k = n % 32, k2 = (32u - n % 32) % 32;
  // Shifting left as unsigned avoids signed overflow. Rotating 5 by 1 gives 10, but -2 by 1 gives
  // -1, because the arithmetic shift by 31 sets every bit; a true rotation would give -3.
  return (float)(std::int32_t)(((std::uint32_t)i << k) | (std::uint32_t)(i >> k2));
}
inline float rotate_right(float value, std::uint32_t n) {
  const std::int32_t i = ravo::truncate_to_int32(value);
  if (!n) return (float)i;
  const std::uint32_t k = n % 32, k2 = (32u - n % 32) % 32;
  // The bits that fall off on the right return at the top: 6 by 1 gives 3, while 1 by 1 sets just
  // the sign bit and gives -2147483648.
  return (float)(std::int32_t)((std::uint32_t)(i >> k) | ((std::uint32_t)i << k2));
}

} // namespace

template <typename T> Ravo<T> &Ravo<T>::pow(double p) RAVO_FLOAT_ONLY {
  if (has_no_pixels()) return *this;
  // The integer exponents multiply in float, whereas the last branch works in double, so a
  // shortcut can overflow where std::pow would not: v = 1e10 with p = -4 becomes 1 / infinity,
  // which is 0. Exponents match only when exactly equal; anything else reaches the last branch.
  if (p == -4) apply_values(*this, 32768, [](float v) { return 1 / (v * v * v * v); });
  else if (p == -3) apply_values(*this, 32768, [](float v) { return 1 / (v * v * v); });
  else if (p == -2) apply_values(*this, 32768, [](float v) { return 1 / (v * v); });
  else if (p == -1) apply_values(*this, 32768, [](float v) { return 1 / v; });
  else if (p == -0.5) apply_values(*this, 8192, [](float v) { return (float)(1 / std::sqrt((double)v)); });
  else if (p == 0) fill(1.f);
  else if (p == 0.5) sqrt();
  else if (p == 1) return *this;
  else if (p == 2) sqr();
  else if (p == 3) apply_values(*this, 262144, [](float v) { return v * v * v; });
  else if (p == 4) apply_values(*this, 131072, [](float v) { return v * v * v * v; });
  else apply_values(*this, 1024, [p](float v) { return (float)std::pow((double)v, p); });
  return *this;
}
template <typename T> Ravo<T> &Ravo<T>::pow(const Ravo &img) RAVO_FLOAT_ONLY {
  // The exponent changes from pixel to pixel, so none of the shortcuts of pow(double) apply and
  // every value takes the double route.
  apply_image(*this, img, [](float v, float w) { return (float)std::pow((double)v, (double)w); });
  return *this;
}

template <typename T> Ravo<T> &Ravo<T>::rol(std::uint32_t n) RAVO_FLOAT_ONLY {
  apply_values(*this, 32768, [n](float v) { return rotate_left(v, n); });
  return *this;
}
template <typename T> Ravo<T> &Ravo<T>::rol(const Ravo &img) RAVO_FLOAT_ONLY {
  // Each pixel's count comes from the operand with its fraction dropped, and only its remainder by
  // 32 matters: 33.5 rotates by 1.
  apply_image(*this, img, [](float v, float w) { return rotate_left(v, ravo::truncate_to_uint32(w)); });
  return *this;
}
template <typename T> Ravo<T> &Ravo<T>::ror(std::uint32_t n) RAVO_FLOAT_ONLY {
  // Like rol, this leaves whole numbers behind even for a count of 0.
  apply_values(*this, 32768, [n](float v) { return rotate_right(v, n); });
  return *this;
}
template <typename T> Ravo<T> &Ravo<T>::ror(const Ravo &img) RAVO_FLOAT_ONLY {
  apply_image(*this, img, [](float v, float w) { return rotate_right(v, ravo::truncate_to_uint32(w)); });
  return *this;
}

using ravo::pointwise::Fallback;
using ravo::pointwise::formula_operator;

template <typename T> Ravo<T> &Ravo<T>::pow(const char *expression) RAVO_FLOAT_ONLY {
  // The formula's result stays in double as the exponent, while an operand image supplies it in
  // float, so 0.1 can give slightly different powers on the two routes.
  return formula_operator(*this, expression, "pow", Fallback::fill_or_file,
                          [](float v, double r) { return (float)std::pow((double)v, r); },
                          [this](const Ravo<float> &operand) { pow(operand); });
}
template <typename T> Ravo<T> &Ravo<T>::rol(const char *expression) RAVO_FLOAT_ONLY {
  // The count is cut from double to unsigned here; the operand route goes through float first and
  // then uses the image form.
  return formula_operator(*this, expression, "rol", Fallback::fill_or_file,
                          [](float v, double r) { return rotate_left(v, ravo::truncate_to_uint32(r)); },
                          [this](const Ravo<float> &operand) { rol(operand); });
}
template <typename T> Ravo<T> &Ravo<T>::ror(const char *expression) RAVO_FLOAT_ONLY {
  return formula_operator(*this, expression, "ror", Fallback::fill_or_file,
                          [](float v, double r) { return rotate_right(v, ravo::truncate_to_uint32(r)); },
                          [this](const Ravo<float> &operand) { ror(operand); });
}

template Ravo<float> &Ravo<float>::pow(double);
template Ravo<float> &Ravo<float>::pow(const Ravo &);
template Ravo<float> &Ravo<float>::rol(std::uint32_t);
template Ravo<float> &Ravo<float>::rol(const Ravo &);
template Ravo<float> &Ravo<float>::ror(std::uint32_t);
template Ravo<float> &Ravo<float>::ror(const Ravo &);
template Ravo<float> &Ravo<float>::pow(const char *);
template Ravo<float> &Ravo<float>::rol(const char *);
template Ravo<float> &Ravo<float>::ror(const char *);
