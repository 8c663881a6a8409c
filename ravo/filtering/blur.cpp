// Recursive Gaussian filters (Deriche, Young-van Vliet) along one axis, and the blur built on them.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/filtering/line_filters.h"
#include "ravo/filtering/line_passes.h"

#include <cmath>
#include <memory>

using ravo::filtering::axis_length;
using ravo::filtering::fold_axis;
using ravo::filtering::for_each_line_block;

namespace {

// Weights for one sigma and order. a0 and a1 feed the causal pass, a2 and a3 the anticausal one,
// and b1 and b2 are the feedback of both. coefp and coefn are the outputs the passes settle at on
// a constant input of 1, used to start them at a line's ends.
struct DericheCoefficients {
  float a0, a1, a2, a3, b1, b2, coefp, coefn;
};

// Returns false for an order the filter does not have.
bool deriche_coefficients(float sigma, unsigned order, DericheCoefficients &k) {
  // Below 0.1 alpha stays at 16.95, which is 1.695 / 0.1, so a derivative with sigma 0 does not
  // divide by zero.
  const float alpha = sigma < 0.1f ? 16.95f : 1.695f / sigma;
  const float e = std::exp(-alpha), e2 = std::exp(-2 * alpha);
  k.b1 = -2 * e;
  k.b2 = e2;
  switch (order) {
  case 0: {
    // g makes the four weights add up to (1 - e)^2, which equals 1 + b1 + b2, so coefp + coefn is
    // 1 and flat areas keep their value. With sigma 1.695, alpha is 1, g about 0.25, coefp about
    // 0.625 and coefn about 0.375.
    const float g = (1 - e) * (1 - e) / (1 + 2 * alpha * e - e2);
    k.a0 = g;
    k.a1 = g * (alpha - 1) * e;
    k.a2 = g * (alpha + 1) * e;
    k.a3 = -g * e2;
  } break;
  case 1: {
    const float g = -(1 - e) * (1 - e) * (1 - e) / (2 * (e + 1) * e);
    k.a0 = 0;
    k.a1 = g * e;
    // a1 and a2 cancel, so a constant line differentiates to zero.
    k.a2 = -k.a1;
    k.a3 = 0;
  } break;
  case 2: {
    const float ee = e * e, eee = ee * e;
    const float kn = -2 * (-1 + 3 * e - 3 * ee + eee) / (1 + 3 * e + 3 * ee + eee);
    // This g makes 2 * g * alpha * e equal 1 - e2, so the four weights below sum to zero and a
    // constant line gives no second derivative.
    const float g = (1 - e2) / (2 * alpha * e);
    k.a0 = kn;
    k.a1 = -kn * (1 + g * alpha) * e;
    k.a2 = kn * (1 - g * alpha) * e;
    k.a3 = -kn * e2;
  } break;
  default: return false;
  }
  // The denominator equals (1 - e)^2. It is the fixed point of the recursion: with every x equal
  // to v, y stays at coefp * v.
  k.coefp = (k.a0 + k.a1) / (1 + k.b1 + k.b2);
  k.coefn = (k.a2 + k.a3) / (1 + k.b1 + k.b2);
  return true;
}

// Filters L adjacent lines (line l starts at p + l) with Deriche's causal and anticausal passes.
struct DericheKernel {
  DericheCoefficients k;
  int N;
  bool neumann;
  std::unique_ptr<float[]> causal; // N * line_block values, one scratch buffer per thread

  DericheKernel(const DericheCoefficients &coefficients, int length, bool boundary)
      : k(coefficients), N(length), neumann(boundary) {}
  // Leaves causal null on purpose: each copy allocates its own buffer on its first run, so copies
  // working on different threads never write to the same scratch memory.
  DericheKernel(const DericheKernel &other) : k(other.k), N(other.N), neumann(other.neumann) {}

  // The causal result goes to Y instead of the image because the anticausal pass still needs the
  // input samples. Only the second loop writes to the lines, adding both halves together.
  template <unsigned L> void run(float *p, unsigned stride) {
    // Sized for line_block lines, so one allocation serves every later run with L up to
    // line_block, although the rows of Y are packed L values apart.
    if (!causal) causal.reset(new float[(std::size_t)N * ravo::filtering::line_block]);
    float *const Y = causal.get();
    float xp[L], yp[L], yb[L];
    for (unsigned l = 0; l < L; ++l) {
      // With neumann the line behaves as if its first sample had been repeated forever before it;
      // otherwise as if zeros had preceded it. Starting both past outputs at the settled value
      // avoids a transient at the border.
      xp[l] = neumann ? p[l] : 0.f;
      yp[l] = yb[l] = k.coefp * xp[l];
    }
    for (int n = 0; n < N; ++n) {
      const float *const line = p + (std::size_t)n * stride;
      float *const out = Y + (std::size_t)n * L;
      for (unsigned l = 0; l < L; ++l) {
        const float x = line[l];
        const float y = k.a0 * x + k.a1 * xp[l] - k.b1 * yp[l] - k.b2 * yb[l];
        out[l] = y;
        xp[l] = x;
        yb[l] = yp[l];
        yp[l] = y;
      }
    }
    float xn[L], xa[L], yn[L], ya[L];
    for (unsigned l = 0; l < L; ++l) {
      xn[l] = xa[l] = neumann ? p[(std::size_t)(N - 1) * stride + l] : 0.f;
      yn[l] = ya[l] = k.coefn * xn[l];
    }
    for (int n = N - 1; n >= 0; --n) {
      float *const line = p + (std::size_t)n * stride;
      const float *const in = Y + (std::size_t)n * L;
      for (unsigned l = 0; l < L; ++l) {
        // The input has to be read before line[l] is overwritten, since it becomes xn for the next
        // sample to the left.
        const float x = line[l];
        // Uses xn and xa, the inputs at n + 1 and n + 2, and not x itself: the centre sample is
        // already counted through a0 in the causal pass.
        const float y = k.a2 * xn[l] + k.a3 * xa[l] - k.b1 * yn[l] - k.b2 * ya[l];
        line[l] = in[l] + y;
        xa[l] = xn[l];
        xn[l] = x;
        ya[l] = yn[l];
        yn[l] = y;
      }
    }
  }
};

// Fills {B, c1, c2, c3}: three feedback weights and B = 1 - c1 - c2 - c3. Each recursion pass
// multiplies a constant by 1 / B, and vanvliet_lines relies on this relation to scale and start
// its passes.
void vanvliet_coefficients(float sigma, unsigned order, double coefficients[4]) {
  // The constants match what the formula below yields at sigma 0.1, where q is about -0.198 and D
  // about 2.715, so a derivative with a smaller sigma runs as if it were 0.1.
  if (sigma < 0.1f && order) {
    coefficients[0] = 1.3768777858778019;
    coefficients[1] = -0.3335902656854452;
    coefficients[2] = -0.0404110389712551;
    coefficients[3] = -0.0028764812211014745;
    return;
  }
  const double s = sigma;
  const double q = s < 3.556 ? 0.0561 * s * s + 0.5784 * s - 0.2568 : 0.9804 * (s - 3.556) + 2.5091;
  const double D = (q * q + 2.21566 * q + 3.2037296485000004) * (q + 1.1668);
  coefficients[0] = 3.7381117538698008 / D;
  coefficients[1] = q * (3 * q * q + 6.76492 * q + 5.788961736500001) / D;
  coefficients[2] = -q * q * (3 * q + 3.38246) / D;
  coefficients[3] = q * q * q / D;
}

// Triggs-Sdika end-condition matrix of the third-order recursion.
struct EndMatrix {
  double m[3][3];
  // Turns the last three causal outputs into the three values the anticausal pass starts from, as
  // if the line went on without end. It depends on the coefficients alone, so one matrix serves
  // all lines of a filter call.
  explicit EndMatrix(const double *c) {
    const double c1 = c[1], c2 = c[2], c3 = c[3];
    const double t = 1.0 / ((1 + c1 - c2 + c3) * (1 - c1 - c2 - c3) * (1 + c2 + (c1 - c3) * c3));
    m[0][0] = t * (1 - c3 * c1 - c3 * c3 - c2);
    m[0][1] = t * (c3 + c1) * (c2 + c3 * c1);
    m[0][2] = t * c3 * (c1 + c3 * c2);
    m[1][0] = t * (c1 + c3 * c2);
    m[1][1] = -t * (c2 - 1) * (c2 + c3 * c1);
    m[1][2] = -t * c3 * (c3 * c1 + c3 * c3 + c2 - 1);
    m[2][0] = t * (c3 * c1 + c2 + c1 * c1 - c2 * c2);
    m[2][1] = t * (c1 * c2 + c3 * c2 * c2 - c1 * c3 * c3 - c3 * c3 * c3 - c3 * c2 + c3);
    m[2][2] = m[0][2];
  }
};

// Young-van Vliet recursion on L adjacent lines in lockstep (line l starts at p + l).
template <unsigned L>
void vanvliet_lines(float *p, const double *c, const EndMatrix &M, int N, unsigned stride, unsigned order,
                    bool neumann) {
  // An order above 3 leaves the samples unchanged without an error, and an empty line must stop
  // here because at(N - 1) is read below.
  if (order > 3 || N <= 0) return;
  const double B = c[0], c1 = c[1], c2 = c[2], c3 = c[3];
  // The gain of both passes, B for each, is applied once in the anticausal pass. The causal
  // results stored in between are therefore unscaled.
  const double s = B * B;
  const auto at = [p, stride](int n) { return p + (std::size_t)n * stride; };
  // The recursion state is kept in double; only the stored samples are rounded to float, so
  // rounding does not feed back within a pass.
  double y1[L], y2[L], y3[L];
  if (!order) {
    double uplus[L], vplus[L];
    for (unsigned l = 0; l < L; ++l) {
      const double iplus = neumann ? (double)at(N - 1)[l] : 0.0;
      // uplus is where the causal pass would settle if the last sample were repeated forever, and
      // vplus is the same for the anticausal pass before scaling. On a constant line of 5 the
      // differences r0 to r2 vanish and z1 is s * 5 / (B * B), which is 5 again.
      uplus[l] = iplus / (1 - c1 - c2 - c3);
      vplus[l] = uplus[l] / (1 - c1 - c2 - c3);
      y1[l] = y2[l] = y3[l] = neumann ? p[l] / B : 0.0;
    }
    for (int n = 0; n < N; ++n) {
      float *const line = at(n);
      for (unsigned l = 0; l < L; ++l) {
        const double y = line[l] + c1 * y1[l] + c2 * y2[l] + c3 * y3[l];
        line[l] = (float)y;
        y3[l] = y2[l];
        y2[l] = y1[l];
        y1[l] = y;
      }
    }
    double z1[L], z2[L], z3[L];
    float *const last = at(N - 1);
    for (unsigned l = 0; l < L; ++l) {
      const double r0 = y1[l] - uplus[l], r1 = y2[l] - uplus[l], r2 = y3[l] - uplus[l];
      // z1 is the finished output at N - 1, while z2 and z3 stand for the outputs at N and N + 1,
      // past the end. That is why the loop below begins at N - 2.
      z1[l] = s * (M.m[0][0] * r0 + M.m[0][1] * r1 + M.m[0][2] * r2 + vplus[l]);
      z2[l] = s * (M.m[1][0] * r0 + M.m[1][1] * r1 + M.m[1][2] * r2 + vplus[l]);
      z3[l] = s * (M.m[2][0] * r0 + M.m[2][1] * r1 + M.m[2][2] * r2 + vplus[l]);
      last[l] = (float)z1[l];
    }
    for (int n = N - 2; n >= 0; --n) {
      float *const line = at(n);
      for (unsigned l = 0; l < L; ++l) {
        const double z = s * line[l] + c1 * z1[l] + c2 * z2[l] + c3 * z3[l];
        line[l] = (float)z;
        z3[l] = z2[l];
        z2[l] = z1[l];
        z1[l] = z;
      }
    }
    return;
  }

  // The lines are filtered in place, so the neighbouring inputs are carried in these variables: by
  // the time sample n is computed, at(n - 1) already holds a result.
  double front[L], centre[L], back[L];
  for (unsigned l = 0; l < L; ++l) {
    front[l] = centre[l] = back[l] = neumann ? (double)p[l] : 0.0;
    y1[l] = y2[l] = y3[l] = 0;
  }
  // Ends one sample early because each step reads at(n + 1).
  for (int n = 0; n < N - 1; ++n) {
    float *const line = at(n);
    const float *const next = at(n + 1);
    for (unsigned l = 0; l < L; ++l) {
      front[l] = next[l];
      // The difference is divided between the passes: order 1 takes a central difference here and
      // only smooths on the way back, order 2 takes a one-sided difference in each pass, and order
      // 3 a second difference here and a central one later. On the ramp 0, 1, 2, order 1 gives 0.5
      // * (2 - 0) = 1 at the middle sample.
      const double u = order == 1   ? 0.5 * (front[l] - back[l])
                       : order == 2 ? centre[l] - back[l]
                                    : front[l] + back[l] - 2 * centre[l];
      const double y = u + c1 * y1[l] + c2 * y2[l] + c3 * y3[l];
      line[l] = (float)y;
      y3[l] = y2[l];
      y2[l] = y1[l];
      y1[l] = y;
      back[l] = centre[l];
      centre[l] = front[l];
    }
  }
  double z1[L], z2[L], z3[L];
  float *const last = at(N - 1);
  for (unsigned l = 0; l < L; ++l) {
    const double r0 = y1[l], r1 = y2[l], r2 = y3[l];
    z1[l] = s * (M.m[0][0] * r0 + M.m[0][1] * r1 + M.m[0][2] * r2);
    z2[l] = s * (M.m[1][0] * r0 + M.m[1][1] * r1 + M.m[1][2] * r2);
    z3[l] = s * (M.m[2][0] * r0 + M.m[2][1] * r1 + M.m[2][2] * r2);
    last[l] = (float)z1[l];
  }
  // Stops at 1 because each step reads at(n - 1), which must still hold the causal result at that
  // point.
  for (int n = N - 2; n >= 1; --n) {
    float *const line = at(n);
    const float *const previous = at(n - 1);
    for (unsigned l = 0; l < L; ++l) {
      front[l] = previous[l];
      const double u = order == 1   ? s * line[l]
                       : order == 2 ? s * (back[l] - centre[l])
                                    : 0.5 * s * (back[l] - front[l]);
      const double z = u + c1 * z1[l] + c2 * z2[l] + c3 * z3[l];
      line[l] = (float)z;
      z3[l] = z2[l];
      z2[l] = z1[l];
      z1[l] = z;
      back[l] = centre[l];
      centre[l] = front[l];
    }
  }
  // Sample 0 has no left neighbour for the loop above, so every derivative order returns 0 there.
  for (unsigned l = 0; l < L; ++l) p[l] = 0;
}

// Needs no scratch buffer: the recursion works in place with its state on the stack, so copies of
// the kernel share nothing they write to.
struct VanVlietKernel {
  double c[4];
  EndMatrix M;
  int N;
  unsigned order;
  bool neumann;
  VanVlietKernel(const double *coefficients, int length, unsigned filter_order, bool boundary)
      : c{coefficients[0], coefficients[1], coefficients[2], coefficients[3]}, M(coefficients), N(length),
        order(filter_order), neumann(boundary) {}
  template <unsigned L> void run(float *p, unsigned stride) { vanvliet_lines<L>(p, c, M, N, stride, order, neumann); }
};

// A negative sigma is a percentage of the filtered axis.
float axis_sigma(float sigma, const Ravo<float> &img, char axis) {
  // For example, -5 on an axis of 200 samples becomes a sigma of 10.
  return sigma >= 0 ? sigma : -sigma * axis_length(img, axis) / 100;
}

} // namespace

template <typename T> Ravo<T> &Ravo<T>::deriche(float sigma, unsigned order, char axis, bool boundary_conditions) {
  static_assert(std::is_same_v<T, float>, "the recursive filters work on float images");
  const char folded = fold_axis(axis);
  sigma = axis_sigma(sigma, *this, folded);
  if (has_no_pixels()) return *this;
  // Such a narrow smoothing is treated as the identity, while derivatives go on with the limited
  // alpha.
  if (sigma < 0.1f && !order) return *this;
  DericheCoefficients k;
  // The order is checked before a pixel changes, but after the early returns: an empty image
  // accepts an invalid order without throwing.
  if (!deriche_coefficients(sigma, order, k))
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "deriche(): Invalid specified filter order %u (should be { "
                                                  "0=smoothing | 1=1st-derivative | 2=2nd-derivative }).",
                                RAVO_IMAGE_ARGS(*this), order);
  for_each_line_block(*this, folded, DericheKernel(k, (int)axis_length(*this, folded), boundary_conditions));
  return *this;
}

template <typename T>
Ravo<T> Ravo<T>::get_deriche(float sigma, unsigned order, char axis, bool boundary_conditions) const {
  // Filtering the copy through the in-place method keeps the percentage rule, the early returns
  // and the exception identical.
  Ravo<T> copy(*this, false);
  copy.deriche(sigma, order, axis, boundary_conditions);
  return copy;
}

template <typename T> Ravo<T> &Ravo<T>::vanvliet(float sigma, unsigned order, char axis, bool boundary_conditions) {
  static_assert(std::is_same_v<T, float>, "the recursive filters work on float images");
  const char folded = fold_axis(axis);
  sigma = axis_sigma(sigma, *this, folded);
  if (has_no_pixels()) return *this;
  if (sigma < 0.1f && !order) return *this;
  double coefficients[4];
  // Unlike deriche(), no order is rejected: 3 is supported, and anything higher leaves the image
  // as it was because vanvliet_lines returns at once.
  vanvliet_coefficients(sigma, order, coefficients);
  for_each_line_block(*this, folded,
                      VanVlietKernel(coefficients, (int)axis_length(*this, folded), order, boundary_conditions));
  return *this;
}

template <typename T>
Ravo<T> Ravo<T>::get_vanvliet(float sigma, unsigned order, char axis, bool boundary_conditions) const {
  Ravo<T> copy(*this, false);
  copy.vanvliet(sigma, order, axis, boundary_conditions);
  return copy;
}

// Takes the coefficients directly, so the caller must supply four values in the order B, c1, c2,
// c3 with B = 1 - c1 - c2 - c3. The end matrix is rebuilt on each call.
void ravo::filtering::recursive_line_filter(float *p, const double *coefficients, int N, unsigned stride,
                                            unsigned order, bool boundary_conditions) {
  vanvliet_lines<1>(p, coefficients, EndMatrix(coefficients), N, stride, order, boundary_conditions);
}

template <typename T> Ravo<T> &Ravo<T>::blur(float sigma, bool boundary_conditions, bool is_gaussian) {
  // The percentage is resolved here against the longest spatial side, so that all axes get the
  // same sigma. On a 200 x 100 image -5 means 10 for both; passed on as it is, it would become 10
  // along x and 5 along y.
  if (!(sigma >= 0)) {
    const unsigned longest = width > height ? (width > depth ? width : depth) : (height > depth ? height : depth);
    sigma = -sigma * longest / 100;
  }
  if (has_no_pixels()) return *this;
  const char axes[3] = {'x', 'y', 'z'};
  const unsigned sizes[3] = {width, height, depth};
  // Axes of one sample are skipped. With zero boundaries, filtering them would mix the sample with
  // zeros and darken the image.
  for (int a = 0; a < 3; ++a)
    if (sizes[a] > 1) {
      if (is_gaussian) vanvliet(sigma, 0, axes[a], boundary_conditions);
      else deriche(sigma, 0, axes[a], boundary_conditions);
    }
  return *this;
}

template <typename T> Ravo<T> Ravo<T>::get_blur(float sigma, bool boundary_conditions, bool is_gaussian) const {
  Ravo<T> copy(*this, false);
  copy.blur(sigma, boundary_conditions, is_gaussian);
  return copy;
}

template <typename T>
Ravo<T> &Ravo<T>::blur(float sigma_x, float sigma_y, float sigma_z, float sigma_c, bool boundary_conditions,
                       bool is_gaussian) {
  if (has_no_pixels()) return *this;
  const char axes[4] = {'x', 'y', 'z', 'c'};
  const unsigned sizes[4] = {width, height, depth, spectrum};
  const float sigmas[4] = {sigma_x, sigma_y, sigma_z, sigma_c};
  // Negative sigmas are passed on unresolved, so here each one is a percentage of its own axis,
  // channels included.
  for (int a = 0; a < 4; ++a)
    if (sizes[a] > 1) {
      if (is_gaussian) vanvliet(sigmas[a], 0, axes[a], boundary_conditions);
      else deriche(sigmas[a], 0, axes[a], boundary_conditions);
    }
  return *this;
}

template <typename T>
Ravo<T> Ravo<T>::get_blur(float sigma_x, float sigma_y, float sigma_z, float sigma_c, bool boundary_conditions,
                          bool is_gaussian) const {
  Ravo<T> copy(*this, false);
  copy.blur(sigma_x, sigma_y, sigma_z, sigma_c, boundary_conditions, is_gaussian);
  return copy;
}

template <typename T>
Ravo<T> &Ravo<T>::blur(float sigma_x, float sigma_y, float sigma_z, bool boundary_conditions) {
  // This overload has no choice of filter and always uses deriche(). A bool as fourth argument
  // selects it, as in the 3D grid blur of blur_bilateral(), which then filters the 'c' axis
  // separately.
  if (has_no_pixels()) return *this;
  if (width > 1) deriche(sigma_x, 0, 'x', boundary_conditions);
  if (height > 1) deriche(sigma_y, 0, 'y', boundary_conditions);
  if (depth > 1) deriche(sigma_z, 0, 'z', boundary_conditions);
  return *this;
}

template <typename T>
Ravo<T> Ravo<T>::get_blur(float sigma_x, float sigma_y, float sigma_z, bool boundary_conditions) const {
  Ravo<T> copy(*this, false);
  copy.blur(sigma_x, sigma_y, sigma_z, boundary_conditions);
  return copy;
}

// The template bodies exist only in this source file, so other files can link just the float
// versions instantiated here. A new overload needs its own line.
template Ravo<float> &Ravo<float>::deriche(float, unsigned, char, bool);
template Ravo<float> Ravo<float>::get_deriche(float, unsigned, char, bool) const;
template Ravo<float> &Ravo<float>::vanvliet(float, unsigned, char, bool);
template Ravo<float> Ravo<float>::get_vanvliet(float, unsigned, char, bool) const;
template Ravo<float> &Ravo<float>::blur(float, bool, bool);
template Ravo<float> Ravo<float>::get_blur(float, bool, bool) const;
template Ravo<float> &Ravo<float>::blur(float, float, float, float, bool, bool);
template Ravo<float> Ravo<float>::get_blur(float, float, float, float, bool, bool) const;
template Ravo<float> &Ravo<float>::blur(float, float, float, bool);
template Ravo<float> Ravo<float>::get_blur(float, float, float, bool) const;
