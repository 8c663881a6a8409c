// Circles and ellipses: midpoint discs and outlines, rotated ellipses row by row.
#include "ravo/draw2d/detail.h"

#include <algorithm>
#include <cmath>

using namespace ravo::draw2d;

namespace {

// A blended span of row y, drawn only when the row lies inside the image.
template <typename T, typename tc>
inline void row_span(Ravo<T> &img, long long a, long long b, long long y, const tc *color, float opacity,
                     const Blend &blend, std::uint64_t whd) {
  // The row is tested while y still has 64 bits, so the cast to int below only meets rows of the
  // image.
  if (y < 0 || y >= (long long)img.height) return;
  img._draw_span(clamp_int(a), clamp_int(b), (int)y, color, opacity, blend.p, blend.q, whd);
}

// A point whose coordinates may lie beyond the 32-bit range (then it is outside the image).
template <typename T, typename tc>
inline void point(Ravo<T> &img, long long x, long long y, const tc *color, float opacity) {
  if (x < 0 || y < 0 || x >= (long long)img.width || y >= (long long)img.height) return;
  img.draw_point((int)x, (int)y, 0, color, opacity);
}

// The tests shared by discs and outlines: whether anything of the circle can be inside.
template <typename T> bool circle_reaches(const Ravo<T> &img, long long x0, long long y0, long long r) {
  // A negative radius fails the first test and draws nothing. The sums are taken in 64 bits, where
  // x0 - r cannot overflow. For a width of 10, a circle with x0 = 12 and r = 2 starts at column 10
  // and is rejected.
  return r >= 0 && x0 - r < (long long)img.width && y0 + r >= 0 && y0 - r < (long long)img.height;
}

} // namespace

// Fills the disc with horizontal spans by the integer midpoint method: x climbs from 0 while y,
// the matching half-width, falls from R until they meet. A step of x serves rows Y - x - 1 and Y +
// x + 1 with half-width y; a fall of y serves rows Y - y and Y + y with half-width x. For R = 2,
// the centre row and its two neighbours are 5 pixels wide and the outer two rows are 3.
template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::draw_circle(int x0, int y0, int radius, const tc *color, float opacity) {
  if (has_no_pixels()) return *this;
  if (!color) throw_null_color(*this, "draw_circle");
  const long long X = x0, Y = y0, R = radius;
  if (!circle_reaches(*this, X, Y, R)) return *this;
  const Blend blend(opacity);
  const std::uint64_t whd = (std::uint64_t)width * height * depth;
  // The centre row stands apart because the loop draws rows in pairs; paired with itself it would
  // be blended twice.
  row_span(*this, X - R, X + R, Y, color, opacity, blend, whd);
  if (!R) return *this;
  // Every row is drawn once, so a translucent disc is blended uniformly.
  long long x = 0, y = R, f = 1 - R, g = -2 * R, u = Y - 1, d = Y + 1;
  do {
    // f equals (x + 1)^2 + y^2 - y - R^2, kept current by additions alone. When it reaches 0, y is
    // about to fall, so x is at its largest for this y and the two rows get their final width.
    if (f >= 0) {
      row_span(*this, X - x, X + x, Y - y, color, opacity, blend, whd);
      row_span(*this, X - x, X + x, Y + y, color, opacity, blend, whd);
      g += 2;
      f += g;
      --y;
    }
    // If y has just fallen onto x, rows u and d are the pair drawn above. With R = 2 the second
    // pass has x = 1, draws Y - 2 and Y + 2, and lowers y to 1; u is Y - 2 again.
    if (x != y) {
      row_span(*this, X - y, X + y, u, color, opacity, blend, whd);
      row_span(*this, X - y, X + y, d, color, opacity, blend, whd);
    }
    f += 2 * x + 3;
    ++x;
    --u;
    ++d;
  } while (x < y);
  return *this;
}

// Draws a one-pixel outline: the four extreme points first, then eight mirrored points for each x.
// The value of the unsigned argument is not read; it only selects this overload.
template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::draw_circle(int x0, int y0, int radius, const tc *color, float opacity, unsigned) {
  if (has_no_pixels()) return *this;
  if (!color) throw_null_color(*this, "draw_circle");
  const long long X = x0, Y = y0, R = radius;
  if (!circle_reaches(*this, X, Y, R)) return *this;
  // At radius 0 the four extreme points coincide and would blend the same pixel four times.
  if (!R) return draw_point(x0, y0, 0, color, opacity);
  point(*this, X - R, Y, color, opacity);
  point(*this, X + R, Y, color, opacity);
  point(*this, X, Y - R, color, opacity);
  point(*this, X, Y + R, color, opacity);
  if (R == 1) return *this;
  long long y = R, f = 1 - R, g = -2 * R;
  for (long long x = 1;; ++x) {
    if (f >= 0) {
      g += 2;
      --y;
      f += g;
    }
    f += 2 * x + 1;
    // At x == y + 1 the mirrored points were plotted on the previous pass. For R = 2, x = 1 plots
    // offsets (2,1) and (1,2); x = 2 lowers y to 1 and would plot them again.
    if (x != y + 1) {
      point(*this, X - y, Y - x, color, opacity);
      point(*this, X - y, Y + x, color, opacity);
      point(*this, X + y, Y - x, color, opacity);
      point(*this, X + y, Y + x, color, opacity);
      // On the diagonal the second group of four equals the first, so the loop ends before
      // blending it twice.
      if (x == y) break;
      point(*this, X - x, Y - y, color, opacity);
      point(*this, X + x, Y + y, color, opacity);
      point(*this, X + x, Y - y, color, opacity);
      point(*this, X - x, Y + y, color, opacity);
    }
    if (x >= y) break;
  }
  return *this;
}

template <typename T>
template <typename tc>
Ravo<T> Ravo<T>::get_draw_circle(int x0, int y0, int radius, const tc *color, float opacity) const {
  Ravo<T> copy(*this, false);
  copy.draw_circle(x0, y0, radius, color, opacity);
  return copy;
}

template <typename T>
template <typename tc>
Ravo<T> Ravo<T>::get_draw_circle(int x0, int y0, int radius, const tc *color, float opacity,
                                 unsigned pattern) const {
  Ravo<T> copy(*this, false);
  copy.draw_circle(x0, y0, radius, color, opacity, pattern);
  return copy;
}

// Solves the rotated ellipse for its left and right edge on each row. Pattern 0 fills between the
// edges; a nonzero pattern draws the outline, and its bits have no further effect. The angle is in
// degrees.
template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::draw_ellipse(int x0, int y0, float r1, float r2, float angle, const tc *color, float opacity,
                               unsigned pattern) {
  if (has_no_pixels()) return *this;
  if (!color) throw_null_color(*this, "draw_ellipse");
  // Written as negated comparisons so that a NaN radius also ends in the single point.
  if (!(r1 > 0) || !(r2 > 0)) return draw_point(x0, y0, 0, color, opacity);
  const float t = (float)(angle * 3.141592653589793 / 180), ct = std::cos(t), st = std::sin(t);
  // The curve is a*x^2 + 2*b*x*y + c*y^2 = m^2 around the centre. Scaling by the larger radius m
  // keeps the smaller of l1 and l2 at 1.
  const float m = std::max(std::fabs(r1), std::fabs(r2));
  const double q1 = (double)m / std::fabs(r1), q2 = (double)m / std::fabs(r2);
  const float l1 = (float)(q1 * q1), l2 = (float)(q2 * q2);
  const float a = l1 * ct * ct + l2 * st * st, c = l1 * st * st + l2 * ct * ct, b = ct * st * (l1 - l2);
  // J is the half-height, where both edges meet. With r1 = 4, r2 = 2 and angle 0: m = 4, a = 1, b
  // = 0, c = 4, so J = sqrt(16 / 4) = 2.
  const float J = std::sqrt(a * m * m / (c * a - b * b));
  // Also leaves when rounding has made J a NaN, before it is turned into a row count.
  if (!(J >= 0)) return *this;
  const long long K = trunc_wide(J), Y0 = y0;
  const long long first = std::max(Y0 - K - 1, 0LL), last = std::min(Y0 + K + 1, (long long)height - 1);
  if (first > last) return *this;
  const long long L = Y0 + K + 1;
  const Blend blend(opacity);
  const std::uint64_t whd = (std::uint64_t)width * height * depth;
  const float mm = m * m, xc = (float)x0;
  // The extent U..V of row y, from the row's edge nearer to the centre row.
  const auto extent = [&](long long y, long long &U, long long &V) {
    const float Q = y < Y0 ? (float)(y - Y0) + 0.5f : (float)(y - Y0) - 0.5f;
    const float R = b * b * Q * Q - (c * Q * Q - mm) * a;
    // Past the tip of the curve R is negative; S is then 0 rather than the root of a negative
    // number.
    const float S = R > 0 ? std::sqrt(R) / a : 0.f;
    U = trunc_wide(((xc - 0.5f) - (Q * b) / a) - S);
    V = trunc_wide(((xc + 0.5f) - (Q * b) / a) + S);
  };
  if (!pattern) {
    for (long long y = first; y <= last; ++y) {
      long long U, V;
      extent(y, U, V);
      row_span(*this, U, V, y, color, opacity, blend, whd);
    }
    return *this;
  }
  long long pU = 0, pV = 0;
  for (long long y = first; y <= last; ++y) {
    long long U, V;
    extent(y, U, V);
    if (y == first) {
      // Here the top of the ellipse lies above the image, so the first row has only its two edge
      // pixels; otherwise a full span closes the top.
      if (Y0 - K < 0) {
        point(*this, U, y, color, opacity);
        point(*this, V, y, color, opacity);
      } else row_span(*this, U, V, y, color, opacity, blend, whd);
    } else {
      // Fills the gap to the edge of the row above, so flat parts of the outline stay joined. If
      // that edge was 8 and this one is 5, pixels 5 to 7 are drawn.
      if (U < pU) row_span(*this, U, pU - 1, y, color, opacity, blend, whd);
      else if (U > pU) row_span(*this, pU + 1, U, y, color, opacity, blend, whd);
      else row_span(*this, U, U, y, color, opacity, blend, whd);
      if (V < pV) row_span(*this, V, pV - 1, y, color, opacity, blend, whd);
      else if (V > pV) row_span(*this, pV + 1, V, y, color, opacity, blend, whd);
      else row_span(*this, V, V, y, color, opacity, blend, whd);
      // The bottom is closed only if the ellipse's own last row is inside the image; a row clipped
      // by the border stays open.
      if (y == L) row_span(*this, U + 1, V - 1, y, color, opacity, blend, whd);
    }
    pU = U;
    pV = V;
  }
  return *this;
}

template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::draw_ellipse(int x0, int y0, float r1, float r2, float angle, const tc *color, float opacity) {
  // The explicit 0U picks the overload with a pattern, which fills; without it this would call
  // itself.
  return draw_ellipse(x0, y0, r1, r2, angle, color, opacity, 0U);
}

template <typename T>
template <typename tc>
Ravo<T> Ravo<T>::get_draw_ellipse(int x0, int y0, float r1, float r2, float angle, const tc *color,
                                  float opacity) const {
  Ravo<T> copy(*this, false);
  copy.draw_ellipse(x0, y0, r1, r2, angle, color, opacity, 0U);
  return copy;
}

// The template bodies are in this source file, so other sources link only to the instantiations
// listed here.
#define RAVO_CIRCLE_MEMBERS_(tc)                                                                   \
  template Ravo<float> &Ravo<float>::draw_circle(int, int, int, const tc *, float);                \
  template Ravo<float> &Ravo<float>::draw_circle(int, int, int, const tc *, float, unsigned);      \
  template Ravo<float> Ravo<float>::get_draw_circle(int, int, int, const tc *, float) const;       \
  template Ravo<float> Ravo<float>::get_draw_circle(int, int, int, const tc *, float, unsigned) const;
RAVO_CIRCLE_MEMBERS_(float)
RAVO_CIRCLE_MEMBERS_(unsigned char)
template Ravo<float> &Ravo<float>::draw_ellipse(int, int, float, float, float, const float *, float);
template Ravo<float> &Ravo<float>::draw_ellipse(int, int, float, float, float, const float *, float, unsigned);
template Ravo<float> Ravo<float>::get_draw_ellipse(int, int, float, float, float, const float *, float) const;
