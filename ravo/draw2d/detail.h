// Shared helpers of the drawing operations: the opacity blend, the colour test, the line pattern
// states and the 32-bit line walk that the plain, depth-buffered and textured lines share.
#pragma once
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace ravo::draw2d {

// The value that stands for "no maximum reached" and the largest float colour: the single-precision
// number with the bits 0x7F7FC99E (3.4e38), not the largest float.
inline constexpr float value_max = 3.4e38f;

// Opacity blend factors: a drawn value v becomes k when opacity >= 1, else v*q + k*p.
struct Blend {
  float p, q;
  bool opaque;
  explicit Blend(float opacity)
      : p(opacity < 0 ? -opacity : opacity), q(opacity >= 0 ? 1 - opacity : 1), opaque(opacity >= 1) {}
  float mix(float v, float k) const { return opaque ? k : v * q + k * p; }
};

// A float result stored in an image of type T: truncated toward zero for integer images.
template <typename T> inline T store(float value) {
  if constexpr (std::is_floating_point_v<T>) return (T)value;
  else return ravo::cast_value<T>(value);
}

// "...::<name>(): Specified color is (null)." for the image.
template <typename T> [[noreturn, gnu::cold]] void throw_null_color(const Ravo<T> &img, const char *name) {
  throw RavoArgumentException(RAVO_IMAGE_PREFIX "%s(): Specified color is (null).", RAVO_IMAGE_ARGS(img), name);
}

// The current pattern bit of one family of lines.  Each family (a tag type) keeps its own state,
// one per thread, so that -parallel jobs drawing dashed lines never share it; within a thread the
// dash position carries from one call to the next.
// `restart` puts it back at the first bit.
template <typename Family> inline std::uint32_t &pattern_state(bool restart) {
  thread_local std::uint32_t state = 0x80000000U;
  if (restart) state = 0x80000000U;
  return state;
}
inline void advance_pattern(std::uint32_t &state) { state = state == 1U ? 0x80000000U : state >> 1; }

// Families of line pattern states.
template <typename T, typename tc> struct Line2dFamily {};  // two-coordinate lines, per image and colour type
struct Line3dFamily {};                                     // three-coordinate lines
template <typename tc> struct ZbufferLineFamily {};
template <typename tc> struct TexturedLineFamily {};
template <typename tc> struct PerspectiveLineFamily {};
template <typename tc> struct ZbufferTexturedLineFamily {};

// Float truncation toward zero to a 32-bit integer, defined for every input.
inline int trunc_int(float v) { return ravo::truncate_to_int32(v); }
inline int trunc_int(double v) { return ravo::truncate_to_int32(v); }
// Float truncation toward zero into 64 bits (exact for every value of the 32-bit range; NaN gives
// 0 and magnitudes beyond 2^62 saturate), for geometry whose results are then clamped.
inline long long trunc_wide(float v) {
  if (!(v == v)) return 0;
  if (v >= 4.6e18f) return 4600000000000000000LL;
  if (v <= -4.6e18f) return -4600000000000000000LL;
  return (long long)v;
}
inline long long trunc_wide(double v) {
  if (!(v == v)) return 0;
  if (v >= 4.6e18) return 4600000000000000000LL;
  if (v <= -4.6e18) return -4600000000000000000LL;
  return (long long)v;
}
// A 64-bit integer result brought back to 32 bits, saturating.
inline int clamp_int(long long v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : (int)v; }

// End points of a two-coordinate line clipped to a W x H image, with values carried along
// (depths, texture coordinates): each clip moves a carried value by the rule that moves the
// other coordinate.  Returns false when the line lies wholly outside.
struct LineEnds {
  int x0, y0, x1, y1;
};
// Carried values: none, floats, or integers (the integer ones are moved as the coordinates are).
struct NoCarry {
  void clip(bool, float, float) {}
};
template <int N> struct FloatCarry {
  float c0[N], c1[N];
  // Moves the values of end `first` (0 or 1) toward the other end by the fraction num/den:
  // c_m := c_m - (c_o - c_m) * num / den.
  void clip(bool end_one, float num, float den) {
    float *m = end_one ? c1 : c0;
    const float *o = end_one ? c0 : c1;
    for (int i = 0; i < N; ++i) m[i] = m[i] - (o[i] - m[i]) * num / den;
  }
};
template <int N> struct IntCarry {
  int c0[N], c1[N];
  void clip(bool end_one, float num, float den) {
    int *m = end_one ? c1 : c0;
    const int *o = end_one ? c0 : c1;
    for (int i = 0; i < N; ++i)
      m[i] = clamp_int((long long)m[i] - trunc_wide(((float)o[i] - (float)m[i]) * num / den));
  }
};

// Clips one axis of a line: u is the clipped coordinate (limit U, one beyond the last index), v
// the other one, moved by the same fraction.  Returns false when the line lies wholly outside.
template <typename Carry> bool clip_line_axis(int &u0, int &v0, int &u1, int &v1, int U, Carry &carry) {
  // The low end is the one with the smaller u (end 0 on a tie).
  const bool low_is_one = u1 < u0;
  int &ul = low_is_one ? u1 : u0, &vl = low_is_one ? v1 : v0;
  int &uh = low_is_one ? u0 : u1, &vh = low_is_one ? v0 : v1;
  if (uh < 0 || ul >= U) return false;
  if (ul < 0) {
    const float num = (float)ul, den = (float)uh - (float)ul;
    carry.clip(low_is_one, num, den);
    vl = clamp_int((long long)vl - trunc_wide(((float)vh - (float)vl) * num / den));
    ul = 0;
  }
  if (uh >= U) {
    const float num = (float)uh - (float)U, den = (float)uh - (float)ul;
    carry.clip(!low_is_one, num, den);
    vh = clamp_int((long long)vh - trunc_wide(((float)vh - (float)vl) * num / den));
    uh = U - 1;
  }
  return true;
}

// Clips the line in x then in y, as one rule for every line kind: the far clips measure to W and
// H (one beyond the last column and row).
template <typename Carry> bool clip_line(LineEnds &e, int W, int H, Carry &carry) {
  if (!clip_line_axis(e.x0, e.y0, e.x1, e.y1, W, carry)) return false;
  if (!clip_line_axis(e.y0, e.x0, e.y1, e.x1, H, carry)) return false;
  // The moved ends lie between the original ones; keep them inside against any rounding.
  e.x0 = e.x0 < 0 ? 0 : e.x0 >= W ? W - 1 : e.x0;
  e.x1 = e.x1 < 0 ? 0 : e.x1 >= W ? W - 1 : e.x1;
  return true;
}

// The pixel walk of a clipped line from end 0 to end 1: major + 1 pixels; `visit(k, offset)` is
// called with the pixel index and the offset x + W*y of each pixel.
struct LineWalk {
  long long start;     // offset of end 0
  long long major_step, minor_step;
  int major, minor;
  LineWalk(const LineEnds &e, int W) {
    const int dx = e.x1 > e.x0 ? e.x1 - e.x0 : e.x0 - e.x1, dy = e.y1 > e.y0 ? e.y1 - e.y0 : e.y0 - e.y1;
    const bool x_major = dx >= dy;
    major = x_major ? dx : dy;
    minor = x_major ? dy : dx;
    major_step = x_major ? (e.x0 < e.x1 ? 1 : -1) : (e.y0 < e.y1 ? (long long)W : -(long long)W);
    minor_step = x_major ? (e.y0 < e.y1 ? (long long)W : -(long long)W) : (e.x0 < e.x1 ? 1 : -1);
    start = e.x0 + (long long)W * e.y0;
  }
  template <typename F> void run(F &&visit) const {
    long long off = start;
    int error = major / 2;
    for (int k = 0; k <= major; ++k) {
      visit(k, off);
      off += major_step;
      error -= minor;
      if (error < 0) {
        off += minor_step;
        error += major;
      }
    }
  }
};

// The built-in font of a height (variable or fixed widths) from the font cache; the handle keeps
// the font alive while it is drawn, whatever other threads add to the cache meanwhile.
std::shared_ptr<const RavoList<unsigned char>> font_handle(unsigned font_height, bool is_variable_width);

// Multiplies every value of channel c of img by factors[c] (when it is not 1): parallel over the
// values of a channel from 262144 values on.
void scale_channels(Ravo<float> &img, const float *factors, unsigned channels, bool skip_ones);

} // namespace ravo::draw2d
