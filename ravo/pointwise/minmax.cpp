// Pointwise maximum and minimum with a value or an image, and the arc tangent of two images.
#include "ravo/core/ravo.h"
#include "ravo/pointwise/forms.h"
#include "ravo/pointwise/formula.h"

#include <cmath>

// The value form tests the instance's value first, the image form the operand's: they differ
// for NaN and for +0 against -0.
template <typename T> Ravo<T> &Ravo<T>::max(float value) RAVO_FLOAT_ONLY {
  // A NaN pixel fails the comparison and becomes value, while a NaN argument replaces every pixel.
  // On a tie the pixel itself is kept.
  ravo::pointwise::apply_values(*this, 65536, [value](float v) { return v >= value ? v : value; });
  return *this;
}
template <typename T> Ravo<T> &Ravo<T>::max(const Ravo &img) RAVO_FLOAT_ONLY {
  // Here a NaN on either side keeps the instance's value, and a tie takes the operand's.
  ravo::pointwise::apply_image(*this, img, [](float v, float w) { return w >= v ? w : v; });
  return *this;
}
template <typename T> Ravo<T> &Ravo<T>::min(float value) RAVO_FLOAT_ONLY {
  // Mirrors max(float): NaN pixels turn into value.
  ravo::pointwise::apply_values(*this, 65536, [value](float v) { return v <= value ? v : value; });
  return *this;
}
template <typename T> Ravo<T> &Ravo<T>::min(const Ravo &img) RAVO_FLOAT_ONLY {
  // Mirrors the image form of max, so NaN in the operand leaves the pixel as it was.
  ravo::pointwise::apply_image(*this, img, [](float v, float w) { return w <= v ? w : v; });
  return *this;
}
template <typename T> Ravo<T> &Ravo<T>::atan2(const Ravo &img) RAVO_FLOAT_ONLY {
  // The instance supplies y and the operand x, so 1 with -1 gives 3/4 pi, about 2.356, and the
  // signs of both choose the quadrant.
  ravo::pointwise::apply_image(*this, img, [](float v, float w) { return (float)std::atan2((double)v, (double)w); });
  return *this;
}

using ravo::pointwise::Fallback;
using ravo::pointwise::formula_operator;

template <typename T> Ravo<T> &Ravo<T>::max(const char *expression) RAVO_FLOAT_ONLY {
  // formula_operator receives two ways to finish: a function for one value and one formula result,
  // and a callback for a whole operand image. The callback's call resolves to the image overload,
  // so NaN and ties then follow that form's rule instead.
  return formula_operator(*this, expression, "max", Fallback::fill_or_file,
                          [](float v, double r) {
                            // The result is narrowed before the comparison, so 0.1f against a
                            // formula result of 0.1 counts as a tie, as it would in max(float).
                            const float w = (float)r;
                            return v >= w ? v : w;
                          },
                          [this](const Ravo<float> &operand) { max(operand); });
}
template <typename T> Ravo<T> &Ravo<T>::min(const char *expression) RAVO_FLOAT_ONLY {
  return formula_operator(*this, expression, "min", Fallback::fill_or_file,
                          [](float v, double r) {
                            // Narrowed first for the same reason as in max.
                            const float w = (float)r;
                            return v <= w ? v : w;
                          },
                          [this](const Ravo<float> &operand) { min(operand); });
}

// The templates are defined in a source file, so other sources can link only to the overloads
// instantiated here. A new overload needs its own line.
template Ravo<float> &Ravo<float>::max(float);
template Ravo<float> &Ravo<float>::max(const Ravo &);
template Ravo<float> &Ravo<float>::min(float);
template Ravo<float> &Ravo<float>::min(const Ravo &);
template Ravo<float> &Ravo<float>::atan2(const Ravo &);
template Ravo<float> &Ravo<float>::max(const char *);
template Ravo<float> &Ravo<float>::min(const char *);
