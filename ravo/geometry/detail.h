// Small helpers shared by the geometry files: axis letters, value bounds, pixel stores and pastes.
#pragma once
#include "ravo/core/parallel.h"
#include "ravo/core/ravo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace ravo::geometry {

// The library folds 'A' to 'Z' to lower case and nothing else.
inline char fold_axis(char axis) { return axis >= 'A' && axis <= 'Z' ? (char)(axis - 'A' + 'a') : axis; }

// The arithmetic type of interpolating loops: double images compute in double, all others in
// single precision.
template <typename T> using work_t = std::conditional_t<std::is_same_v<T, double>, double, float>;

// Bounds applied to cubic and Lanczos values: the float range of the library for float images,
// the type's range (as representable floats) for integer images.
template <typename T> inline work_t<T> lower_bound_value() {
  if constexpr (std::is_same_v<T, float>) return -3.4e38f;
  else if constexpr (std::is_same_v<T, double>) return -1.7e308;
  else if constexpr (std::is_same_v<T, bool>) return 0.f;
  else return (float)std::numeric_limits<T>::min();
}
template <typename T> inline work_t<T> upper_bound_value() {
  if constexpr (std::is_same_v<T, float>) return 3.4e38f;
  else if constexpr (std::is_same_v<T, double>) return 1.7e308;
  else if constexpr (std::is_same_v<T, bool>) return 1.f;
  else if constexpr (sizeof(T) < 4) return (float)std::numeric_limits<T>::max();
  else {
    // The largest float below 2^31 (or 2^32): the type's maximum rounds up past the range.
    return std::nextafter((float)std::numeric_limits<T>::max(), 0.f);
  }
}

// Stores a computed value into a pixel: floating types keep it, integer types truncate toward
// zero after clamping into the type's range (NaN becomes 0), so that no conversion is undefined.
template <typename T> inline T to_pixel(work_t<T> v) {
  if constexpr (std::is_floating_point_v<T>) return (T)v;
  else if constexpr (std::is_same_v<T, bool>) return v != 0;
  else {
    if (!(v == v)) return (T)0;
    const work_t<T> lo = lower_bound_value<T>(), hi = upper_bound_value<T>();
    return (T)(v < lo ? lo : v > hi ? hi : v);
  }
}

// Works through items laid out in one buffer, where item r writes its `out` values (out > 0)
// at r * out and reads values from source(r) on, source(r) >= r * out and increasing with r
// (rows cut or shrunk inside their own buffer).  wave(a, b) is called for consecutive ranges
// that cover every item once, in order: from the first unfinished item a, all items whose
// destination ends at or before source(a) write nothing that an unfinished item still reads, so
// the items of a wave can run at once, on several threads.  A wave of one item may write over
// its own source: it must read each value before it writes over it.
template <typename Source, typename Wave>
void in_place_waves(std::uint64_t items, std::uint64_t out, Source &&source, Wave &&wave) {
  for (std::uint64_t a = 0; a < items;) {
    std::uint64_t b = std::min<std::uint64_t>(items, source(a) / out);
    if (b <= a) b = a + 1;
    wave(a, b);
    a = b;
  }
}

// Truncates toward zero into an int; values beyond the int range saturate and NaN gives 0.
inline int to_int(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return (int)v;
}

// Pastes src into dst at an offset with the core's blit (opacity 1, clipped).  Bool images are
// pasted through unsigned char views of the same bytes, which the blit serves.
template <typename T> inline void paste(Ravo<T> &dst, int x0, int y0, int z0, int c0, const Ravo<T> &src) {
  if constexpr (std::is_same_v<T, bool>) {
    if (dst.has_no_pixels() || src.has_no_pixels()) return;
    Ravo<unsigned char> target((const unsigned char *)(const void *)dst.buffer, dst.width, dst.height, dst.depth,
                               dst.spectrum, true);
    const Ravo<unsigned char> sprite((const unsigned char *)(const void *)src.buffer, src.width, src.height, src.depth,
                                     src.spectrum, true);
    target.draw_image(x0, y0, z0, c0, sprite, 1.f);
  } else
    dst.draw_image(x0, y0, z0, c0, src, 1.f);
}

// Size of one axis of an image, by folded letter ('x', 'y', 'z', anything else 'c').
template <typename T> inline std::uint32_t axis_size(const Ravo<T> &img, char axis) {
  return axis == 'x' ? img.width : axis == 'y' ? img.height : axis == 'z' ? img.depth : img.spectrum;
}

} // namespace ravo::geometry
