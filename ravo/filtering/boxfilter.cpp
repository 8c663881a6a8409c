// Box filter: separable moving average of real width, optionally followed by a difference.
#include "ravo/core/ravo.h"
#include "ravo/filtering/line_filters.h"
#include "ravo/filtering/line_passes.h"
#include "ravo/filtering/smoothing_detail.h"

#include <cmath>
#include <memory>

using ravo::filtering::for_each_line_block;

namespace {

// True when a window of real width `size` (> 1) reaches past both ends of a line of N samples
// from every sample: its running sum then has a closed form and needs no window storage.
bool covers_line(float size, int N) { return (double)(size - 1) >= 2.0 * N; }

// Floats of window storage that box_line needs for a line of N samples.
std::size_t window_floats(float size, int N) {
  if (!(size > 1) || covers_line(size, N)) return 1;
  return 2 * (std::size_t)((long long)(size - 1) / 2) + 1;
}

// A window wider than the line: every sample before the line reads as the first boundary value
// b0 and every one after it as b1, so the sum at n is the sum at 0 plus n (b1 - b0). An
// unbounded width gives the limit, (b0 + b1) / 2.
void box_line_covering(float *p, float size, int N, unsigned stride, bool neumann) {
  const auto at = [p, stride](int n) -> float & { return p[(std::size_t)n * stride]; };
  const double b0 = neumann ? at(0) : 0., b1 = neumann ? at(N - 1) : 0.;
  if (!(size < INFINITY)) {
    for (int n = 0; n < N; ++n) at(n) = (float)((b0 + b1) / 2);
    return;
  }
  const double w2 = std::floor((double)(size - 1) / 2), f = (size - (2 * w2 + 1)) / 2, sd = size;
  double sum = w2 * b0 + (w2 - N + 1) * b1;
  for (int n = 0; n < N; ++n) sum += at(n);
  for (int n = 0; n < N; ++n) at(n) = (float)((sum + n * (b1 - b0) + f * (b0 + b1)) / sd);
}

// Filters one line (sample n at p[n*stride]) with a window of window_floats() floats held by
// the caller.
void box_line(float *p, float size, int N, unsigned stride, int order, bool neumann, float *window) {
  if (N <= 0) return;
  const auto at = [p, stride](int n) -> float & { return p[(std::size_t)n * stride]; };
  if (size > 1 && covers_line(size, N)) {
    box_line_covering(p, size, N, stride, neumann);
  } else if (size > 1) {
    const int w2 = (int)((long long)(size - 1) / 2);
    const int k = 2 * w2 + 1;
    const float f = (size - k) / 2;
    // Input at position i, with the boundary rule outside the line; reads ahead of the write
    // position still see the input, reads behind come from the window.
    const auto x = [&](int i) -> float {
      if (i < 0) return neumann ? at(0) : 0.f;
      if (i >= N) return neumann ? at(N - 1) : 0.f;
      return at(i);
    };
    float sum = 0;
    for (int j = 0; j < k; ++j) {
      window[j] = x(j - w2);
      sum += window[j];
    }
    float prev = x(-w2 - 1), next = x(w2 + 1);
    int oldest = 0;
    const double fd = f, sd = size;
    for (int n = 0; n < N - 1; ++n) {
      at(n) = (float)(((double)sum + fd * ((double)prev + (double)next)) / sd);
      prev = window[oldest];
      sum = sum - prev + next;
      window[oldest] = next;
      if (++oldest == k) oldest = 0;
      next = x(n + w2 + 2);
    }
    at(N - 1) = (float)(((double)sum + fd * ((double)prev + (double)next)) / sd);
  }
  if (order == 1 || order == 2) {
    float before = neumann ? at(0) : 0.f;
    for (int n = 0; n < N; ++n) {
      const float current = at(n);
      const float after = n + 1 < N ? at(n + 1) : (neumann ? current : 0.f);
      at(n) = order == 1 ? 0.5f * (after - before) : before + after - 2 * current;
      before = current;
    }
  }
}

struct BoxKernel {
  float size;
  int N, order;
  bool neumann;
  std::unique_ptr<float[]> window;
  BoxKernel(float s, int length, int filter_order, bool boundary)
      : size(s), N(length), order(filter_order), neumann(boundary) {}
  BoxKernel(const BoxKernel &o) : size(o.size), N(o.N), order(o.order), neumann(o.neumann) {}
  template <unsigned L> void run(float *p, unsigned stride) {
    if (!window) window.reset(new float[window_floats(size, N)]);
    for (unsigned l = 0; l < L; ++l) box_line(p + l, size, N, stride, order, neumann, window.get());
  }
};

// Filters one axis when its width passes the tests: 0 skips; negative is a percentage of the
// axis; a pure average of width at most 1 changes nothing.
void box_axis(Ravo<float> &img, char axis, float size, int order, bool neumann) {
  const unsigned length = ravo::filtering::axis_length(img, axis);
  if (length <= 1 || size == 0) return;
  if (size < 0) size = -size * length / 100;
  if (!order && size <= 1) return;
  for_each_line_block(img, axis, BoxKernel(size, (int)length, order, neumann));
}

} // namespace

void ravo::filtering::box_line_filter(float *p, float size, int N, unsigned stride, int order,
                                      bool boundary_conditions) {
  const std::unique_ptr<float[]> window(new float[window_floats(size, N)]);
  box_line(p, size, N, stride, order, boundary_conditions, window.get());
}

template <typename T>
Ravo<T> &Ravo<T>::boxfilter(float size_x, float size_y, float size_z, float size_c, int order,
                            bool boundary_conditions) {
  static_assert(std::is_same_v<T, float>, "the box filter works on float images");
  if (has_no_pixels()) return *this;
  box_axis(*this, 'x', size_x, order, boundary_conditions);
  box_axis(*this, 'y', size_y, order, boundary_conditions);
  box_axis(*this, 'z', size_z, order, boundary_conditions);
  box_axis(*this, 'c', size_c, order, boundary_conditions);
  return *this;
}

template <typename T> Ravo<T> &Ravo<T>::boxfilter(float size, int order, bool boundary_conditions) {
  static_assert(std::is_same_v<T, float>, "the box filter works on float images");
  size = ravo::filtering::percent_of_longest(size, *this);
  if (has_no_pixels()) return *this;
  box_axis(*this, 'x', size, order, boundary_conditions);
  box_axis(*this, 'y', size, order, boundary_conditions);
  box_axis(*this, 'z', size, order, boundary_conditions);
  return *this;
}

template <typename T>
Ravo<T> Ravo<T>::get_boxfilter(float size_x, float size_y, float size_z, float size_c, int order,
                               bool boundary_conditions) const {
  Ravo<T> copy(*this, false);
  copy.boxfilter(size_x, size_y, size_z, size_c, order, boundary_conditions);
  return copy;
}

template <typename T> Ravo<T> Ravo<T>::get_boxfilter(float size, int order, bool boundary_conditions) const {
  Ravo<T> copy(*this, false);
  copy.boxfilter(size, order, boundary_conditions);
  return copy;
}

template Ravo<float> &Ravo<float>::boxfilter(float, float, float, float, int, bool);
template Ravo<float> &Ravo<float>::boxfilter(float, int, bool);
template Ravo<float> Ravo<float>::get_boxfilter(float, float, float, float, int, bool) const;
template Ravo<float> Ravo<float>::get_boxfilter(float, int, bool) const;
