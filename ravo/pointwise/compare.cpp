// Comparisons of every value with a value or an image: 1 where the relation holds, else 0.
#include "ravo/core/ravo.h"
#include "ravo/pointwise/forms.h"
#include "ravo/pointwise/formula.h"

// Replaces each value in place by 1 or 0 according to how it compares with an operand. The macro
// makes two overloads per relation: the number form goes through apply_values, which uses the
// thread team from 131072 values on, and the image form goes through apply_image, serially in
// buffer order. The text forms below try the operand as a formula first, and hand any image built
// from the text to the image overload. The previous values are lost, so a caller who still needs
// them must copy first.
#define RAVO_COMPARISON_(NAME, OP)                                                                 \
  template <typename T> Ravo<T> &Ravo<T>::NAME(float value) RAVO_FLOAT_ONLY {                      \
    ravo::pointwise::apply_values(*this, 131072, [value](float v) { return (v OP value) ? 1.f : 0.f; }); \
    return *this;                                                                                  \
  }                                                                                                \
  template <typename T> Ravo<T> &Ravo<T>::NAME(const Ravo &img) RAVO_FLOAT_ONLY {                  \
    ravo::pointwise::apply_image(*this, img, [](float v, float w) { return (v OP w) ? 1.f : 0.f; }); \
    return *this;                                                                                  \
  }                                                                                                \
  template Ravo<float> &Ravo<float>::NAME(float);                                                  \
  template Ravo<float> &Ravo<float>::NAME(const Ravo &);

// A shorter operand image repeats: values 4, 5, 6 against 4, 6 give 1, 0, 0, the last 6 meeting
// the 4 again. NaN equals nothing, itself included, so it yields 0 in every relation here except
// !=, which yields 1.
RAVO_COMPARISON_(operator_eq, ==)
RAVO_COMPARISON_(operator_neq, !=)
RAVO_COMPARISON_(operator_lt, <)
RAVO_COMPARISON_(operator_le, <=)
RAVO_COMPARISON_(operator_gt, >)
RAVO_COMPARISON_(operator_ge, >=)

using ravo::pointwise::Fallback;
using ravo::pointwise::formula_operator;

template <typename T> Ravo<T> &Ravo<T>::operator_eq(const char *expression) RAVO_FLOAT_ONLY {
  // The double result is narrowed to float before comparing, otherwise a pixel holding 0.1f would
  // never equal the formula 0.1, whose double value differs slightly.
  return formula_operator(*this, expression, "operator_eq", Fallback::assignment,
                          [](float v, double r) { return (v == (float)r) ? 1.f : 0.f; },
                          [this](const Ravo<float> &operand) { operator_eq(operand); });
}
template <typename T> Ravo<T> &Ravo<T>::operator_neq(const char *expression) RAVO_FLOAT_ONLY {
  // An image without pixels returns before the text is checked; otherwise a null or empty text
  // throws.
  return formula_operator(*this, expression, "operator_neq", Fallback::assignment,
                          [](float v, double r) { return (v != (float)r) ? 1.f : 0.f; },
                          [this](const Ravo<float> &operand) { operator_neq(operand); });
}
template <typename T> Ravo<T> &Ravo<T>::operator_lt(const char *expression) RAVO_FLOAT_ONLY {
  // A leading '<' in the text is not the relation: it selects a backward walk in which the formula
  // reads the 0s and 1s already stored.
  return formula_operator(*this, expression, "operator_lt", Fallback::assignment,
                          [](float v, double r) { return (v < (float)r) ? 1.f : 0.f; },
                          [this](const Ravo<float> &operand) { operator_lt(operand); });
}
template <typename T> Ravo<T> &Ravo<T>::operator_le(const char *expression) RAVO_FLOAT_ONLY {
  return formula_operator(*this, expression, "operator_le", Fallback::assignment,
                          [](float v, double r) { return (v <= (float)r) ? 1.f : 0.f; },
                          [this](const Ravo<float> &operand) { operator_le(operand); });
}
template <typename T> Ravo<T> &Ravo<T>::operator_gt(const char *expression) RAVO_FLOAT_ONLY {
  // Without the narrowing, 0.1f > 0.1 would hold, since 0.1f lies slightly above the double.
  return formula_operator(*this, expression, "operator_gt", Fallback::assignment,
                          [](float v, double r) { return (v > (float)r) ? 1.f : 0.f; },
                          [this](const Ravo<float> &operand) { operator_gt(operand); });
}
template <typename T> Ravo<T> &Ravo<T>::operator_ge(const char *expression) RAVO_FLOAT_ONLY {
  return formula_operator(*this, expression, "operator_ge", Fallback::assignment,
                          [](float v, double r) { return (v >= (float)r) ? 1.f : 0.f; },
                          [this](const Ravo<float> &operand) { operator_ge(operand); });
}

// The template bodies are in a .cpp, so other translation units can link only to the float
// versions instantiated here.
template Ravo<float> &Ravo<float>::operator_eq(const char *);
template Ravo<float> &Ravo<float>::operator_neq(const char *);
template Ravo<float> &Ravo<float>::operator_lt(const char *);
template Ravo<float> &Ravo<float>::operator_le(const char *);
template Ravo<float> &Ravo<float>::operator_gt(const char *);
template Ravo<float> &Ravo<float>::operator_ge(const char *);
