// Addition, subtraction, multiplication, division and floor modulo by a value or an image.
#include "ravo/core/parallel.h"
#include "ravo/core/ravo.h"
#include "ravo/pointwise/forms.h"
#include "ravo/pointwise/formula.h"

#include <cmath>

namespace {

using ravo::pointwise::apply_image;
using ravo::pointwise::apply_values;

// a - m * floor(a / m) in double: the result has the sign of m (NaN for m = 0).
inline float floor_mod(float a, float m) {
  // floor_mod(-7, 3) has quotient -2.33, floor -3 and result -7 + 9 = 2; floor_mod(7, -3) gives 7
  // - 9 = -2. The C remainder would give -1 and 1 instead.
  const double x = a, y = m;
  return (float)(x - y * std::floor(x / y));
}

} // namespace

// The operand is captured by value, so it stays fixed while the pixels change, even if the caller
// took it from this image.
template <typename T> Ravo<T> &Ravo<T>::operator+=(float value) RAVO_FLOAT_ONLY {
  apply_values(*this, 524288, [value](float v) { return v + value; });
  return *this;
}
// The lambda receives a value v of this image and its partner w from img; apply_image decides the
// pairing.
template <typename T> Ravo<T> &Ravo<T>::operator+=(const Ravo &img) RAVO_FLOAT_ONLY {
  apply_image(*this, img, [](float v, float w) { return v + w; });
  return *this;
}

// Float subtraction follows IEEE rules, so an overflow becomes an infinity. The int overload below
// wraps instead.
template <typename T> Ravo<T> &Ravo<T>::operator-=(float value) RAVO_FLOAT_ONLY {
  apply_values(*this, 524288, [value](float v) { return v - value; });
  return *this;
}
template <typename T> Ravo<T> &Ravo<T>::operator-=(const Ravo &img) RAVO_FLOAT_ONLY {
  apply_image(*this, img, [](float v, float w) { return v - w; });
  return *this;
}
template <typename T> Ravo<T> &Ravo<T>::operator-=(int value) requires std::is_same_v<T, int> {
  if (has_no_pixels()) return *this;
  // Wrapping subtraction, in unsigned arithmetic where overflow is defined.
  const std::uint32_t u = (std::uint32_t)value;
  int *const values = buffer;
  const std::int64_t n = (std::int64_t)size();
  ravo::parallel_for((std::uint64_t)n, 524288, [&](std::uint64_t k) {
    // Maps k = 0 to the last element and k = n - 1 to the first. Each index is written once, so
    // the order does not affect the result.
    const std::int64_t i = n - 1 - (std::int64_t)k;
    // The smallest int minus 1 becomes the largest int, and converting the operand first lets a
    // negative value work too: 5 - (-3) is 8.
    values[i] = (int)((std::uint32_t)values[i] - u);
  });
  return *this;
}

// Scales all values by one factor; sphere3d uses it to apply the radius to its unit vertices.
template <typename T> Ravo<T> &Ravo<T>::operator*=(float value) RAVO_FLOAT_ONLY {
  apply_values(*this, 262144, [value](float v) { return v * value; });
  return *this;
}
// Multiplies value by value. The string form of *= ends here when its operand turns out to be an
// image.
template <typename T> Ravo<T> &Ravo<T>::mul(const Ravo &img) RAVO_FLOAT_ONLY {
  apply_image(*this, img, [](float v, float w) { return v * w; });
  return *this;
}

// A zero divisor is not refused: 5 / 0 gives infinity and 0 / 0 gives NaN, as float arithmetic
// defines.
template <typename T> Ravo<T> &Ravo<T>::operator/=(float value) RAVO_FLOAT_ONLY {
  apply_values(*this, 32768, [value](float v) { return v / value; });
  return *this;
}
// The divisor is rounded to float first, so beyond 2^24 neighbouring integers can act alike:
// 16777217 divides as 16777216.
template <typename T> Ravo<T> &Ravo<T>::operator/=(int value) RAVO_FLOAT_ONLY { return *this /= (float)value; }
// Divides value by value, with zeros in img giving infinities or NaN as in the scalar form.
template <typename T> Ravo<T> &Ravo<T>::div(const Ravo<float> &img) RAVO_FLOAT_ONLY {
  apply_image(*this, img, [](float v, float w) { return v / w; });
  return *this;
}
// Converts each divisor to float before dividing, with the same rounding above 2^24 as the int
// overload.
template <typename T> Ravo<T> &Ravo<T>::div(const Ravo<unsigned int> &img) RAVO_FLOAT_ONLY {
  apply_image(*this, img, [](float v, unsigned int w) { return v / (float)w; });
  return *this;
}

// Uses floor_mod, so a positive value brings negative pixels into range as well: -30 modulo 360
// becomes 330.
template <typename T> Ravo<T> &Ravo<T>::operator%=(float value) RAVO_FLOAT_ONLY {
  apply_values(*this, 16384, [value](float v) { return floor_mod(v, value); });
  return *this;
}
// Takes the modulus from img for each value, so its sign, and with it the sign of the result, may
// change from pixel to pixel.
template <typename T> Ravo<T> &Ravo<T>::operator%=(const Ravo &img) RAVO_FLOAT_ONLY {
  apply_image(*this, img, [](float v, float w) { return floor_mod(v, w); });
  return *this;
}

using ravo::pointwise::Fallback;
using ravo::pointwise::formula_operator;

// formula_operator gets two ways to finish: the first lambda combines a pixel with one double
// result, the second hands an operand image to the image overload. The sum is formed in double and
// rounded to float once.
template <typename T> Ravo<T> &Ravo<T>::operator+=(const char *expression) RAVO_FLOAT_ONLY {
  return formula_operator(*this, expression, "operator+=", Fallback::value_list,
                          [](float v, double r) { return (float)((double)v + r); },
                          [this](const Ravo<float> &operand) { *this += operand; });
}
// Same scheme as the += form, with the pixel on the left: the expression's result is subtracted
// from it.
template <typename T> Ravo<T> &Ravo<T>::operator-=(const char *expression) RAVO_FLOAT_ONLY {
  return formula_operator(*this, expression, "operator-=", Fallback::value_list,
                          [](float v, double r) { return (float)((double)v - r); },
                          [this](const Ravo<float> &operand) { *this -= operand; });
}
// The fallbacks of *= and /= are pointwise: the image overloads are matrix operations.
template <typename T> Ravo<T> &Ravo<T>::operator*=(const char *expression) RAVO_FLOAT_ONLY {
  return formula_operator(*this, expression, "operator*=", Fallback::value_list,
                          [](float v, double r) { return (float)((double)v * r); },
                          [this](const Ravo<float> &operand) { mul(operand); });
}
// The quotient is taken in double, while the fallback through div divides in float, so the last
// digit may differ between the two paths.
template <typename T> Ravo<T> &Ravo<T>::operator/=(const char *expression) RAVO_FLOAT_ONLY {
  return formula_operator(*this, expression, "operator/=", Fallback::value_list,
                          [](float v, double r) { return (float)((double)v / r); },
                          [this](const Ravo<float> &operand) { div(operand); });
}
// The result is narrowed to float before floor_mod, so a formula yielding 0.1 uses the same
// modulus as the float overload given 0.1f.
template <typename T> Ravo<T> &Ravo<T>::operator%=(const char *expression) RAVO_FLOAT_ONLY {
  return formula_operator(*this, expression, "operator%=", Fallback::value_list,
                          [](float v, double r) { return floor_mod(v, (float)r); },
                          [this](const Ravo<float> &operand) { *this %= operand; });
}

// The member bodies live in this source file, so other files can link only to the combinations
// instantiated here. A new pixel type or overload needs its own line.
template Ravo<float> &Ravo<float>::operator+=(float);
template Ravo<float> &Ravo<float>::operator+=(const Ravo &);
template Ravo<float> &Ravo<float>::operator-=(float);
template Ravo<float> &Ravo<float>::operator-=(const Ravo &);
// The one int instantiation, for the wrapping subtraction.
template Ravo<int> &Ravo<int>::operator-=(int);
template Ravo<float> &Ravo<float>::operator*=(float);
template Ravo<float> &Ravo<float>::mul(const Ravo &);
template Ravo<float> &Ravo<float>::operator/=(float);
template Ravo<float> &Ravo<float>::operator/=(int);
template Ravo<float> &Ravo<float>::div(const Ravo<float> &);
template Ravo<float> &Ravo<float>::div(const Ravo<unsigned int> &);
template Ravo<float> &Ravo<float>::operator%=(float);
template Ravo<float> &Ravo<float>::operator%=(const Ravo &);
template Ravo<float> &Ravo<float>::operator+=(const char *);
template Ravo<float> &Ravo<float>::operator-=(const char *);
template Ravo<float> &Ravo<float>::operator*=(const char *);
template Ravo<float> &Ravo<float>::operator/=(const char *);
template Ravo<float> &Ravo<float>::operator%=(const char *);
