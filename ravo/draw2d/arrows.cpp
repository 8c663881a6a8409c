// Arrows and vector fields: a line with a filled triangular head, and a grid of arrows or segments.
#include "ravo/draw2d/detail.h"

#include <cmath>
#include <vector>

using namespace ravo::draw2d;

namespace {

// The arrow geometry shared by draw_arrow_line and draw_quiver: h is the head's half-opening in
// radians, length the head's side (already positive).
void draw_arrow_geometry(Ravo<float> &img, int x0, int y0, int x1, int y1, const float *color, float opacity,
                         float h, float length, float q, float a, unsigned pattern) {
  // The angle a points from the tip back to the tail, so a - h and a + h are the directions of the
  // two head sides that leave the tip.
  const float cl = (float)std::cos((double)(a - h)), sl = (float)std::sin((double)(a - h)),
              cr = (float)std::cos((double)(a + h)), sr = (float)std::sin((double)(a + h));
  if (img.has_no_pixels()) return;
  if (!color) throw_null_color(img, "draw_line");
  (void)q;
  // Truncates first and then halves as an integer. Summing the two side directions and halving
  // gives the middle of the head's base.
  const auto half = [&](float s) { return trunc_wide(s * (length + 1)) / 2; };
  // The shaft stops at the head's base instead of the tip. For (0,0) to (100,0) with a
  // half-opening of 30 degrees and length 10, the cosines sum to -1.732, times 11 is -19.05,
  // truncated to -19 and halved to -9: the shaft ends at x = 91, next to the base at x = 92.
  const int xe = clamp_int((long long)x1 + half(cl + cr)), ye = clamp_int((long long)y1 + half(sl + sr));
  img.draw_line(x0, y0, xe, ye, color, opacity, pattern, true);
  img._draw_flat_triangle(x1, y1, clamp_int((long long)x1 + trunc_wide(cl * length)),
                          clamp_int((long long)y1 + trunc_wide(sl * length)),
                          clamp_int((long long)x1 + trunc_wide(cr * length)),
                          clamp_int((long long)y1 + trunc_wide(sr * length)), color, opacity, 1.f);
}

// The shaft direction seen from the tip, and the squared length.
void shaft(int x0, int y0, int x1, int y1, float &q, float &a) {
  // The subtraction is done in 64 bits because the difference of two int coordinates can overflow
  // 32 bits.
  const float u = (float)((long long)x0 - x1), v = (float)((long long)y0 - y1);
  q = u * u + v * v;
  a = q > 0 ? (float)std::atan2((double)v, (double)u) : 0.f;
}

} // namespace

// Draws the arrow with its tip at (x1,y1). The angle is half the head's opening, in degrees. When
// both ends coincide there is no direction, and a single point is drawn.
template <typename T>
Ravo<T> &Ravo<T>::draw_arrow_line(int x0, int y0, int x1, int y1, const float *color, float opacity, float angle,
                                  float length, unsigned pattern) {
  float q, a;
  shaft(x0, y0, x1, y1, q, a);
  // A negative length is a percentage of the arrow's own length: -20 on a line from (0,0) to
  // (30,40), which is 50 long, gives a head side of 10.
  if (length < 0) length = -length * std::sqrt(q) / 100;
  if (q == 0) return draw_point(x0, y0, color, opacity);
  const float h = (float)(angle * 3.141592653589793 / 180);
  draw_arrow_geometry(*this, x0, y0, x1, y1, color, opacity, h, length, q, a, pattern);
  return *this;
}

// Walks a grid of samples over the image, reads the flow vector at the matching place of the first
// slice, and draws it as an arrow or a segment. The flow may have another size than the image.
template <typename T>
Ravo<T> &Ravo<T>::draw_quiver(const Ravo<float> &flow, const Ravo<float> &color, float opacity, unsigned sampling,
                              float factor, bool is_arrow, unsigned pattern) {
  if (has_no_pixels()) return *this;
  if (!flow.buffer || flow.spectrum != 2)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "draw_quiver(): Invalid dimensions of specified flow (%u,%u,%u,%u,%p).",
                                RAVO_IMAGE_ARGS(*this), flow.width, flow.height, flow.depth, flow.spectrum,
                                (void *)flow.buffer);
  if (!sampling)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "draw_quiver(): Invalid sampling value %g (should be >0)",
                                RAVO_IMAGE_ARGS(*this), (double)sampling);
  // A colour image of the flow's size with this image's channel count gives each vector its own
  // colour; otherwise its first values serve as one colour for the whole field.
  const bool color_field = color.width == flow.width && color.height == flow.height && color.depth == 1 &&
                           color.spectrum == spectrum;
  // Drawing would overwrite vectors still to be read, so the flow is copied first.
  if (shares_memory_with(flow))
    return draw_quiver(Ravo<float>(flow, false), color, opacity, sampling, factor, is_arrow, pattern);
  float vmax = 1;
  // With a factor of zero or less the field is scaled by its largest norm: factor -20 with a
  // largest norm of 5 draws that vector 20 pixels long. A field of zeros keeps vmax at 1 to avoid
  // a division by zero.
  if (factor <= 0) {
    const Ravo<float> norms = flow.get_norm(2);
    float lo = 0;
    const float hi = norms.max_min(lo);
    vmax = std::max(std::fabs(hi), std::fabs(lo));
    if (vmax == 0) vmax = 1;
    factor = -factor;
  }
  // Distance from a vector's first component to its second, which lies in the next channel.
  const std::uint64_t fwh = (std::uint64_t)flow.width * flow.height * flow.depth;
  const std::uint64_t cwh = (std::uint64_t)color.width * color.height;
  std::vector<float> sample_color(spectrum);
  const float head = (float)sampling / 5;
  // Samples start half a step in: width 100 and sampling 25 give x = 12, 37, 62 and 87.
  for (unsigned y = sampling / 2; y < height; y += sampling)
    for (unsigned x = sampling / 2; x < width; x += sampling) {
      // The product is taken in 64 bits so that it cannot wrap. With an image width of 100 and a
      // flow width of 50, x = 37 reads column 18.
      const unsigned X = (unsigned)((std::uint64_t)x * flow.width / width),
                     Y = (unsigned)((std::uint64_t)y * flow.height / height);
      const float *const f = flow.buffer + X + (std::uint64_t)flow.width * Y;
      const float fx = f[0] * factor / vmax, fy = f[fwh] * factor / vmax;
      const float *col = color.buffer;
      if (color_field) {
        for (unsigned c = 0; c < spectrum; ++c) sample_color[c] = color.buffer[X + (std::uint64_t)color.width * Y + cwh * c];
        col = sample_color.data();
      }
      if (is_arrow) {
        // An arrow starts at the sample, whereas a plain segment is centred on it.
        const int tx = clamp_int(trunc_wide((float)x + fx)), ty = clamp_int(trunc_wide((float)y + fy));
        float q, a;
        shaft((int)x, (int)y, tx, ty, q, a);
        if (q == 0) draw_point((int)x, (int)y, col, opacity);
        else draw_arrow_geometry(*this, (int)x, (int)y, tx, ty, col, opacity, 0.7853982f, head, q, a, pattern);
      } else {
        const double hx = (double)fx / 2, hy = (double)fy / 2;
        draw_line(clamp_int(trunc_wide(x - hx)), clamp_int(trunc_wide(y - hy)), clamp_int(trunc_wide(x + hx)),
                  clamp_int(trunc_wide(y + hy)), col, opacity, pattern, true);
      }
    }
  return *this;
}

template Ravo<float> &Ravo<float>::draw_arrow_line(int, int, int, int, const float *, float, float, float, unsigned);
template Ravo<float> &Ravo<float>::draw_quiver(const Ravo<float> &, const Ravo<float> &, float, unsigned, float, bool,
                                               unsigned);
