// Axes: labelled coordinate axes with arrows and ticks for the value ranges of an image.
#include "ravo/draw2d/detail.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace ravo::draw2d;

namespace {

// A tick label ("%g", at most 31 characters) and the size of the canvas it needs.
struct Label {
  char text[32];
  long long width = 0, height = 0;
  // The size is measured by drawing the text into an empty image, which draw_text enlarges to fit.
  Label(float value, const float *color, float opacity, unsigned font_height) {
    std::snprintf(text, sizeof(text), "%g", (double)value);
    Ravo<float> canvas;
    canvas.draw_text(0, 0, "%s", color, opacity, font_height, text);
    width = canvas.width;
    height = canvas.height;
  }
  bool shown(bool allow_zero) const { return allow_zero || std::strcmp(text, "0"); }
};

// n tick values from a to b (n from a subdivision: s > 0 asks for s values, s < 0 for one every
// -s pixels of an axis of length N), brought to the precision p.
Ravo<float> tick_values(float a, float b, int s, unsigned N, float p) {
  // The signed 64-bit conversion keeps the division by a negative s correct: N = 640 and s = -60
  // give 1 + 10 = 11 values. A zero s gives none.
  const long long n = s > 0 ? s : s < 0 ? 1 - (long long)N / s : 0;
  if (n <= 0) return Ravo<float>();
  Ravo<float> values(1, (unsigned)n, 1, 1);
  // A single value takes the start of the range, as the step below would divide by n - 1 = 0.
  if (n == 1) values[0] = a;
  else
    for (long long i = 0; i < n; ++i) values[i] = (float)(a + i * ((double)b - a) / (double)(n - 1));
  if (p > 0) values.round(p, 0);
  return values;
}

float automatic_precision(float a, float b, float p) {
  const float r = std::fabs(b - a);
  // Written as a negated test so that a NaN range also gives 1, as an empty one does.
  if (!(r > 0)) return 1;
  if (p != 0) return p;
  // Keeps about two digits below the leading one: a range of 250 has a logarithm of 2.4, truncated
  // to 2, giving a precision of 1; a range of 0.5 truncates to 0 and gives 0.01.
  return (float)std::pow(10.0, (double)trunc_wide(std::log10((double)r)) - 2);
}

// The first position of the walk over 0..length-1 where the interpolated values change sign (or
// reach 0), or -1.  With one value or one position the single value is read at position 0.
long long sign_change(const Ravo<float> &v, unsigned length, unsigned first) {
  const unsigned n = v.height;
  if (!n) return -1;
  float previous = v[0];
  for (unsigned i = first; i < length; ++i) {
    // Maps pixel i onto the value list: with 5 values over 101 pixels, i = 50 falls on value 2.
    float p = (n == 1 || length == 1) ? 0.f : (float)i * (float)(n - 1) / (float)(length - 1);
    // Rounding could carry the position past the last value, so it is held there.
    if (p > (float)(n - 1)) p = (float)(n - 1);
    if (!(p >= 0)) p = 0;
    const unsigned k = (unsigned)p;
    // A whole position reads one value only; at the last value, reading the next one would run
    // past the end.
    const float value = (float)k == p ? v[k] : v[k] + (v[k + 1] - v[k]) * (p - (float)k);
    // A crossing between two pixels is placed on the earlier one, while an exact zero is placed on
    // its own pixel.
    if (previous * value <= 0) return value == 0 ? (long long)i : (long long)i - 1;
    previous = value;
  }
  return -1;
}

} // namespace

// Draws the axis along row y with the values spread evenly over the full width. With no value or
// just one it is a plain line, and a single value is marked at the middle.
template <typename T>
Ravo<T> &Ravo<T>::draw_x_axis(const Ravo<float> &values, int y, const float *color, float opacity, unsigned pattern,
                              unsigned font_height, bool allow_zero) {
  if (has_no_pixels()) return *this;
  const long long W = width, H = height, Y = y;
  // Labels go below the axis if they fit, else above: y = 100 with font height 13 and image height
  // 110 needs row 116, so the text starts at row 85. The unsigned cast turns a negative sum into a
  // huge one, which also selects the upper place.
  const long long ty = (std::uint32_t)((long long)y + font_height + 3) < (std::uint64_t)H ? Y + 3 : Y - font_height - 2;
  const unsigned n = values.has_no_pixels() ? 0 : values.height * values.width;
  // Shifts a label inward so that the first and last ones are not cut off by the image border.
  const auto place = [&](long long xt, const Label &label) {
    if (xt <= 2) return 3LL;
    if (xt + label.width >= W - 2) return W - label.width - 3;
    return xt;
  };
  if (n <= 1) {
    draw_line(0, y, (int)W - 1, y, color, opacity, pattern, true);
    if (n == 1) {
      const Label label(values[0], color, opacity, font_height);
      const long long xt = place((W - label.width) / 2, label);
      draw_point((int)(W / 2), clamp_int(Y - 1), color, opacity);
      draw_point((int)(W / 2), clamp_int(Y + 1), color, opacity);
      if (label.shown(allow_zero)) draw_text(clamp_int(xt), clamp_int(ty), "%s", color, opacity, font_height, label.text);
    }
    return *this;
  }
  // The arrow points toward the larger end value, so decreasing values put its head on the left.
  if (values[n - 1] > values[0]) draw_arrow_line(0, y, (int)W - 1, y, color, opacity, 30, 5, pattern);
  else draw_arrow_line((int)W - 1, y, 0, y, color, opacity, 30, 5, pattern);
  for (unsigned i = 0; i < n; ++i) {
    const Label label(values[i], color, opacity, font_height);
    // The first tick falls on column 0 and the last on W - 1: 5 values over 640 pixels land on 0,
    // 159, 319, 479 and 639.
    const long long xi = (long long)((std::uint64_t)i * (std::uint64_t)(W - 1) / (n - 1));
    const long long xt = place(xi - label.width / 2, label);
    draw_point((int)xi, clamp_int(Y - 1), color, opacity);
    draw_point((int)xi, clamp_int(Y + 1), color, opacity);
    if (label.shown(allow_zero)) draw_text(clamp_int(xt), clamp_int(ty), "%s", color, opacity, font_height, label.text);
  }
  return *this;
}

// The vertical counterpart of draw_x_axis: values run from the top row to the bottom one, and the
// arrowhead is at the bottom when they increase.
template <typename T>
Ravo<T> &Ravo<T>::draw_y_axis(int x, const Ravo<float> &values, const float *color, float opacity, unsigned pattern,
                              unsigned font_height, bool allow_zero) {
  if (has_no_pixels()) return *this;
  const long long H = height, X = x;
  const unsigned n = values.has_no_pixels() ? 0 : values.height * values.width;
  // Labels sit left of the axis when there is room, else right: a label 20 wide goes to column 18
  // for x = 40, but to column 13 for x = 10.
  const auto column = [&](const Label &label) { return X - label.width - 2 >= 0 ? X - label.width - 2 : X + 3; };
  const auto place = [&](long long yt, const Label &label) {
    if (yt < 0) return 0LL;
    if (yt + label.height >= H) return H - label.height - 1;
    return yt;
  };
  if (n <= 1) {
    draw_line(x, 0, x, (int)H - 1, color, opacity, pattern, true);
    if (n == 1) {
      const Label label(values[0], color, opacity, font_height);
      const long long yt = place((H - label.height) / 2, label);
      draw_point(clamp_int(X - 1), (int)(H / 2), color, opacity);
      draw_point(clamp_int(X + 1), (int)(H / 2), color, opacity);
      if (label.shown(allow_zero))
        draw_text(clamp_int(column(label)), clamp_int(yt), "%s", color, opacity, font_height, label.text);
    }
    return *this;
  }
  if (values[n - 1] > values[0]) draw_arrow_line(x, 0, x, (int)H - 1, color, opacity, 30, 5, pattern);
  else draw_arrow_line(x, (int)H - 1, x, 0, color, opacity, 30, 5, pattern);
  for (unsigned i = 0; i < n; ++i) {
    const Label label(values[i], color, opacity, font_height);
    const long long yi = (long long)((std::uint64_t)i * (std::uint64_t)(H - 1) / (n - 1));
    const long long yt = place(yi - label.height / 2, label);
    draw_point(clamp_int(X - 1), (int)yi, color, opacity);
    draw_point(clamp_int(X + 1), (int)yi, color, opacity);
    if (label.shown(allow_zero))
      draw_text(clamp_int(column(label)), clamp_int(yt), "%s", color, opacity, font_height, label.text);
  }
  return *this;
}

// Builds tick values for both ranges and places each axis where the other range passes through
// zero. An axis whose zero crossing is outside the image is not drawn.
template <typename T>
Ravo<T> &Ravo<T>::draw_xy_axes(float x0, float x1, float y0, float y1, const float *color, float opacity,
                               int subdivx, int subdivy, float precisionx, float precisiony, unsigned patternx,
                               unsigned patterny, unsigned font_height) {
  if (has_no_pixels()) return *this;
  // When both ranges contain or touch zero, the "0" labels are left out, since they would crowd
  // the crossing of the axes.
  const bool allow_zero = x0 * x1 > 0 || y0 * y1 > 0;
  const float px = automatic_precision(x0, x1, precisionx), py = automatic_precision(y0, y1, precisiony);
  if (x0 == x1 && y0 == y1) return *this;
  // An empty y range leaves only the x axis, with y0 itself taken as the pixel row; the next case
  // does the same for x.
  if (y0 == y1)
    return draw_x_axis(tick_values(x0, x1, subdivx, width, px), clamp_int(trunc_wide(y0)), color, opacity, patternx,
                       font_height, true);
  if (x0 == x1)
    return draw_y_axis(clamp_int(trunc_wide(x0)), tick_values(y0, y1, subdivy, height, py), color, opacity, patterny,
                       font_height, true);
  const Ravo<float> ys = tick_values(y0, y1, subdivy, height, py), xs = tick_values(x0, x1, subdivx, width, px);
  if (xs.height) {
    // A single tick value must be tested at position 0; with several, position 0 is already the
    // starting value and the walk begins at 1.
    const long long column = sign_change(xs, width, xs.height == 1 ? 0 : 1);
    if (column >= 0) draw_y_axis((int)column, ys, color, opacity, patterny, font_height, allow_zero);
  }
  // Finding the row takes at least two values and two rows, because the walk starts at row 1.
  if (ys.height >= 2 && height >= 2) {
    const long long row = sign_change(ys, height, 1);
    if (row >= 0) draw_x_axis(xs, (int)row, color, opacity, patternx, font_height, allow_zero);
  }
  return *this;
}

template Ravo<float> &Ravo<float>::draw_x_axis(const Ravo<float> &, int, const float *, float, unsigned, unsigned, bool);
template Ravo<float> &Ravo<float>::draw_y_axis(int, const Ravo<float> &, const float *, float, unsigned, unsigned, bool);
template Ravo<float> &Ravo<float>::draw_xy_axes(float, float, float, float, const float *, float, int, int, float,
                                                float, unsigned, unsigned, unsigned);
