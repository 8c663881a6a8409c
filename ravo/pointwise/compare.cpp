// Comparisons of every value with a value or an image: 1 where the relation holds, else 0.
#include "ravo/core/ravo.h"
#include "ravo/pointwise/forms.h"

#define RAVO_FLOAT_ONLY_ requires std::is_same_v<T, float>
#define RAVO_COMPARISON_(NAME, OP)                                                                 \
  template <typename T> Ravo<T> &Ravo<T>::NAME(float value) RAVO_FLOAT_ONLY_ {                     \
    ravo::pointwise::apply_values(*this, 131072, [value](float v) { return (v OP value) ? 1.f : 0.f; }); \
    return *this;                                                                                  \
  }                                                                                                \
  template <typename T> Ravo<T> &Ravo<T>::NAME(const Ravo &img) RAVO_FLOAT_ONLY_ {                 \
    ravo::pointwise::apply_image(*this, img, [](float v, float w) { return (v OP w) ? 1.f : 0.f; }); \
    return *this;                                                                                  \
  }

RAVO_COMPARISON_(operator_eq, ==)
RAVO_COMPARISON_(operator_neq, !=)
RAVO_COMPARISON_(operator_lt, <)
RAVO_COMPARISON_(operator_le, <=)
RAVO_COMPARISON_(operator_gt, >)
RAVO_COMPARISON_(operator_ge, >=)

RAVO_INSTANTIATE_ALL()
