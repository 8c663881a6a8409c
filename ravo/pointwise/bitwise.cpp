// Bitwise and, or, exclusive or and shifts of the 32-bit integer parts of the values.
#include "ravo/core/ravo.h"
#include "ravo/pointwise/forms.h"
#include "ravo/pointwise/formula.h"

namespace {

using ravo::pointwise::apply_image;
using ravo::pointwise::apply_values;

// Integer part modulo 2^32 (and, or, xor) and as a signed 32-bit integer (shifts).
inline std::uint32_t U(double a) { return ravo::truncate_to_uint32(a); }
// The signed form matters for right shifts, where the top bit is copied down.
inline std::int32_t S(double a) { return ravo::truncate_to_int32(a); }
// Shifts of the two's-complement pattern; counts are taken modulo 32 as the processor does.
inline float shift_left(std::int32_t v, std::int32_t count) {
  // Shifting the unsigned pattern lets bits fall off the top without signed overflow. The mask
  // turns a count of 33 into 1 and -1 into 31, so shift_left(1, 33) is 2 and shift_left(1, 31) is
  // -2147483648.
  return (float)(std::int32_t)((std::uint32_t)v << ((std::uint32_t)count & 31));
}
// The shift keeps the sign: -8 by 1 gives -4, and -1 stays -1 for any count.
inline float shift_right(std::int32_t v, std::int32_t count) { return (float)(v >> ((std::uint32_t)count & 31)); }

} // namespace

template <typename T> Ravo<T> &Ravo<T>::operator&=(float value) RAVO_FLOAT_ONLY {
  const std::uint32_t a = U(value);
  apply_values(*this, 32768, [a](float v) { return (float)(U(v) & a); });
  return *this;
}
// Both sides are converted per pixel, since the mask can differ at each one.
template <typename T> Ravo<T> &Ravo<T>::operator&=(const Ravo &img) RAVO_FLOAT_ONLY {
  apply_image(*this, img, [](float v, float w) { return (float)(U(v) & U(w)); });
  return *this;
}
// Even an operand of 0 changes pixels: 2.7 becomes 2, and -1 becomes 4294967295, which is stored
// as 4294967296 because a float has 24 significant bits.
template <typename T> Ravo<T> &Ravo<T>::operator|=(float value) RAVO_FLOAT_ONLY {
  const std::uint32_t a = U(value);
  apply_values(*this, 32768, [a](float v) { return (float)(U(v) | a); });
  return *this;
}
// Joins the bits of each pair; the result is read as unsigned, so a set top bit gives a large
// positive number and not a negative one.
template <typename T> Ravo<T> &Ravo<T>::operator|=(const Ravo &img) RAVO_FLOAT_ONLY {
  apply_image(*this, img, [](float v, float w) { return (float)(U(v) | U(w)); });
  return *this;
}
// Flips the bits set in the operand: 5 ^ 3 is 6. Applying the same operand twice returns the
// integer part, as long as the values fit a float exactly.
template <typename T> Ravo<T> &Ravo<T>::operator^=(float value) RAVO_FLOAT_ONLY {
  const std::uint32_t a = U(value);
  apply_values(*this, 32768, [a](float v) { return (float)(U(v) ^ a); });
  return *this;
}
// An image combined with an equal one gives zero everywhere, since equal values have equal
// patterns.
template <typename T> Ravo<T> &Ravo<T>::operator^=(const Ravo &img) RAVO_FLOAT_ONLY {
  apply_image(*this, img, [](float v, float w) { return (float)(U(v) ^ U(w)); });
  return *this;
}
// Uses the signed conversion, unlike the three operators above, so a result with the top bit set
// is negative. 3 << 2 gives 12.
template <typename T> Ravo<T> &Ravo<T>::operator<<=(float value) RAVO_FLOAT_ONLY {
  const std::int32_t a = S(value);
  apply_values(*this, 65536, [a](float v) { return shift_left(S(v), a); });
  return *this;
}
// Here img supplies a shift count per pixel, each reduced modulo 32 on its own.
template <typename T> Ravo<T> &Ravo<T>::operator<<=(const Ravo &img) RAVO_FLOAT_ONLY {
  apply_image(*this, img, [](float v, float w) { return shift_left(S(v), S(w)); });
  return *this;
}
// Rounds towards minus infinity, unlike an integer division: -5 >> 1 is -3, where -5 / 2 is -2.
template <typename T> Ravo<T> &Ravo<T>::operator>>=(float value) RAVO_FLOAT_ONLY {
  const std::int32_t a = S(value);
  apply_values(*this, 65536, [a](float v) { return shift_right(S(v), a); });
  return *this;
}
// The counts come from img; a count of 32 leaves the integer part as it is, because it reduces to
// 0.
template <typename T> Ravo<T> &Ravo<T>::operator>>=(const Ravo &img) RAVO_FLOAT_ONLY {
  apply_image(*this, img, [](float v, float w) { return shift_right(S(v), S(w)); });
  return *this;
}

using ravo::pointwise::Fallback;
using ravo::pointwise::formula_operator;

// The result r is converted inside the lambda because it may differ per pixel. It comes straight
// from double, so a mask of 16777217 keeps its lowest bit, which a float operand would lose.
template <typename T> Ravo<T> &Ravo<T>::operator&=(const char *expression) RAVO_FLOAT_ONLY {
  return formula_operator(*this, expression, "operator&=", Fallback::value_list, [](float v, double r) { return (float)(U(v) & U(r)); },
                          [this](const Ravo<float> &operand) { *this &= operand; });
}
// The fallback applies the image overload to this same image, so the operand's values have already
// been rounded to float there.
template <typename T> Ravo<T> &Ravo<T>::operator|=(const char *expression) RAVO_FLOAT_ONLY {
  return formula_operator(*this, expression, "operator|=", Fallback::value_list, [](float v, double r) { return (float)(U(v) | U(r)); },
                          [this](const Ravo<float> &operand) { *this |= operand; });
}
// Same two paths as &=, with both sides taken modulo 2^32 before they are combined.
template <typename T> Ravo<T> &Ravo<T>::operator^=(const char *expression) RAVO_FLOAT_ONLY {
  return formula_operator(*this, expression, "operator^=", Fallback::value_list, [](float v, double r) { return (float)(U(v) ^ U(r)); },
                          [this](const Ravo<float> &operand) { *this ^= operand; });
}
// Pixel and count both go through the signed conversion, so a fractional count is cut: 2.9 shifts
// by 2.
template <typename T> Ravo<T> &Ravo<T>::operator<<=(const char *expression) RAVO_FLOAT_ONLY {
  return formula_operator(*this, expression, "operator<<=", Fallback::value_list, [](float v, double r) { return shift_left(S(v), S(r)); },
                          [this](const Ravo<float> &operand) { *this <<= operand; });
}
// Keeps the sign of the pixel, as the other >>= forms do, because all of them go through
// shift_right.
template <typename T> Ravo<T> &Ravo<T>::operator>>=(const char *expression) RAVO_FLOAT_ONLY {
  return formula_operator(*this, expression, "operator>>=", Fallback::value_list, [](float v, double r) { return shift_right(S(v), S(r)); },
                          [this](const Ravo<float> &operand) { *this >>= operand; });
}

// Only float images get these operators; the definitions are not in a header, so another pixel
// type would need instantiations here.
template Ravo<float> &Ravo<float>::operator&=(float);
template Ravo<float> &Ravo<float>::operator&=(const Ravo &);
template Ravo<float> &Ravo<float>::operator|=(float);
template Ravo<float> &Ravo<float>::operator|=(const Ravo &);
template Ravo<float> &Ravo<float>::operator^=(float);
template Ravo<float> &Ravo<float>::operator^=(const Ravo &);
template Ravo<float> &Ravo<float>::operator<<=(float);
template Ravo<float> &Ravo<float>::operator<<=(const Ravo &);
template Ravo<float> &Ravo<float>::operator>>=(float);
template Ravo<float> &Ravo<float>::operator>>=(const Ravo &);
template Ravo<float> &Ravo<float>::operator&=(const char *);
template Ravo<float> &Ravo<float>::operator|=(const char *);
template Ravo<float> &Ravo<float>::operator^=(const char *);
template Ravo<float> &Ravo<float>::operator<<=(const char *);
template Ravo<float> &Ravo<float>::operator>>=(const char *);
