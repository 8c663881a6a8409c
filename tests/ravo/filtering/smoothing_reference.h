// Plain one-thread references of the edge-preserving smoothers, written straight from their
// definitions with the checked accessors and the core readers: the tests compare the library's
// fast forms with them, and the benchmark measures the fast forms against them.
#pragma once
#include "ravo/core/ravo.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace smoothing_reference {

// Rounds to the nearest integer with halves going up: 2.5 becomes 3 and -2.5 becomes -2.
inline float rnd(float t) {
  const float f = std::floor(t);
  return t - f < 0.5f ? f : std::ceil(t);
}
// Repeats the edge for indices outside 0 to n - 1. n must be at least 1, since n = 0 would return
// -1.
inline int clampi(int i, int n) { return i < 0 ? 0 : i >= n ? n - 1 : i; }

// Bilateral grid filter with the two-sigma parameters (spatial sigma already in pixels or a
// negative percentage).
inline Ravo<float> bilateral(const Ravo<float> &img, const Ravo<float> &guide, float sigma_s, float sigma_r,
                             float sampling_s, float sampling_r) {
  Ravo<float> I(img, false);
  // A negative sigma is a percentage of the longest side: -5 with a side of 200 means 10 pixels.
  if (sigma_s < 0) {
    const unsigned l = std::max(I.width, std::max(I.height, I.depth));
    sigma_s = -sigma_s * l / 100;
  }
  float m = 0;
  const float M = guide.max_min(m);
  // A constant guide or a zero sigma_r returns the copy of the input unchanged.
  if (m == M || sigma_r == 0) return I;
  const float range = M - m;
  if (sigma_r < 0) sigma_r = -sigma_r * range / 100;
  // ss and sr are the cell sizes. By default a spatial cell spans at least one pixel, and the
  // range / 256 floor limits the guide's range to 256 cells before padding.
  const float ss = sampling_s > 0 ? sampling_s : std::max(sigma_s, 1.f);
  const float sr = sampling_r > 0 ? sampling_r : std::max(sigma_r, range / 256);
  // The sigmas expressed in cells: with default sampling and sigma_s of at least 1, gs is 1.
  const float gs = sigma_s / ss, gr = sigma_r / sr;
  // Padding of two sigmas plus one cell on each side leaves room for the blur to spread; gs = 1
  // gives ps = 3.
  const int ps = (int)(2 * gs) + 1, pr = (int)(2 * gr) + 1;
  // For width 100, ss = 10 and ps = 3 this is 9.9 + 1 + 6, cut to 16 cells. The last pixel lands
  // in cell 10 + 3 = 13, inside the grid.
  const int bx = (int)((I.width - 1) / ss + 1 + 2 * ps), by = (int)((I.height - 1) / ss + 1 + 2 * ps),
            bz = (int)((I.depth - 1) / ss + 1 + 2 * ps), br = (int)(range / sr + 1 + 2 * pr);
  const bool is_3d = I.depth > 1;
  for (unsigned c = 0; c < I.spectrum; ++c) {
    // A guide with fewer channels than the image is reused cyclically.
    const unsigned gc = c % guide.spectrum;
    Ravo<float> grid, V, W;
    // A volume needs all four axes for position and range, so sums and counts live in two images,
    // V and W. In 2D the range takes the z axis and channels 0 and 1 hold sums and counts.
    if (is_3d) {
      V.assign(bx, by, bz, br, 0);
      W.assign(bx, by, bz, br, 0);
    } else grid.assign(bx, by, br, 2, 0);
    for (unsigned z = 0; z < I.depth; ++z)
      for (unsigned y = 0; y < I.height; ++y)
        for (unsigned x = 0; x < I.width; ++x) {
          // Each pixel goes to its nearest cell, adding its value to the sum and 1 to the count.
          const int X = (int)rnd(x / ss) + ps, Y = (int)rnd(y / ss) + ps, Z = (int)rnd(z / ss) + ps,
                    R = (int)rnd((guide(x, y, z, gc) - m) / sr) + pr;
          if (is_3d) {
            V(X, Y, Z, R) += I(x, y, z, c);
            W(X, Y, Z, R) += 1;
          } else {
            grid(X, Y, R, 0) += I(x, y, z, c);
            grid(X, Y, R, 1) += 1;
          }
        }
    if (is_3d) {
      // Sums and counts must get the same blur, or their quotient would no longer be a weighted
      // mean. The range axis is c here and z in the 2D grid.
      for (Ravo<float> *g : {&V, &W}) {
        g->deriche(gs, 0, 'x', true).deriche(gs, 0, 'y', true).deriche(gs, 0, 'z', true);
        g->deriche(gr, 0, 'c', false);
      }
    } else grid.deriche(gs, 0, 'x', true).deriche(gs, 0, 'y', true).deriche(gr, 0, 'z', false);
    for (unsigned z = 0; z < I.depth; ++z)
      for (unsigned y = 0; y < I.height; ++y)
        for (unsigned x = 0; x < I.width; ++x) {
          const float X = x / ss + ps, Y = y / ss + ps, Z = z / ss + ps, R = (guide(x, y, z, gc) - m) / sr + pr;
          I(x, y, z, c) = is_3d ? V.linear_atXYZC(X, Y, Z, R) / W.linear_atXYZC(X, Y, Z, R)
                                : grid.linear_atXYZ(X, Y, R, 0) / grid.linear_atXYZ(X, Y, R, 1);
        }
  }
  return I;
}

// Box sums by running sums along z, y, then x (each axis of size above 1).
inline void box_sum(Ravo<float> &img, int side) {
  // The window at i runs from i - p2 + 1 to i + p1: side 5 covers i - 2 to i + 2, side 4 covers i
  // - 1 to i + 2. It is clipped at the ends, so border sums hold fewer samples.
  const int p1 = side / 2, p2 = side - p1;
  const unsigned sizes[3] = {img.depth, img.height, img.width};
  for (int axis = 0; axis < 3; ++axis) {
    const int n = (int)sizes[axis];
    if (n == 1) continue;
    for (unsigned c = 0; c < img.spectrum; ++c)
      for (unsigned a = 0; a < (axis == 0 ? img.height : img.depth); ++a)
        for (unsigned b = 0; b < (axis == 2 ? img.height : img.width); ++b) {
          // Maps the position i on the current line to a pixel. The roles of a and b change with
          // the axis and must match the bounds of the two loops above.
          const auto at = [&](int i) -> float & {
            return axis == 0 ? img(b, a, i, c) : axis == 1 ? img(b, i, a, c) : img(i, b, a, c);
          };
          std::vector<float> C(n);
          float s = 0;
          // The prefix sums are completed before the line is overwritten, because the window also
          // needs samples ahead of i.
          for (int i = 0; i < n; ++i) C[i] = s += at(i);
          for (int i = 0; i < n; ++i) at(i) = C[std::min(i + p1, n - 1)] - (i - p2 >= 0 ? C[i - p2] : 0.f);
        }
  }
}

// The guided filter written with the library's pointwise operations.
inline Ravo<float> guided(const Ravo<float> &p, const Ravo<float> &I, float radius, float eps) {
  if (radius == 0) return Ravo<float>(p, false);
  if (radius < 0) radius = -radius * std::max(p.width, std::max(p.height, p.depth)) / 100;
  const int side = 2 * (int)radius + 1;
  // Summing an image of ones counts the pixels in each clipped box. With radius 1 in a 5 x 5 image
  // a corner gets 4 and the interior 9.
  Ravo<float> N(p.width, p.height, p.depth, 1, 1.f);
  box_sum(N, side);
  // B is the box mean; dividing by N makes border pixels average only the samples inside the
  // image.
  const auto B = [&](Ravo<float> X) {
    box_sum(X, side);
    return X.div(N);
  };
  const Ravo<float> mean_I = B(I), mean_p = B(p);
  Ravo<float> pI(p, false);
  Ravo<float> cov = B(pI.mul(I));
  cov -= Ravo<float>(mean_p, false).mul(mean_I);
  Ravo<float> I2(I, false);
  Ravo<float> var = B(I2.sqr());
  var -= Ravo<float>(mean_I, false).sqr();
  var += eps;
  Ravo<float> a = cov.div(var);
  Ravo<float> b(mean_p, false);
  // The offset of the local line a * I + b needs the slope of its own box, so it is computed
  // before a is averaged.
  b -= Ravo<float>(a, false).mul(mean_I);
  a = B(a);
  b = B(b);
  return a.mul(I) += b;
}

// Patch-based denoising as defined: clamped patches, float sums for the fixed patch sizes and
// double sums (of float squares) for the others.
inline Ravo<float> denoise(const Ravo<float> &I, float sigma_s, float sigma_p, unsigned p, unsigned L, float smoothness,
                           bool fast) {
  if (I.has_no_pixels() || !p || !L) return Ravo<float>(I, false);
  // Patches are compared on the smoothed G, but the values averaged into the result come from I.
  const Ravo<float> G = smoothness > 0 ? I.get_blur(smoothness, true, false) : Ravo<float>(I, false);
  if (sigma_s < 0) sigma_s = -sigma_s * std::max(I.width, std::max(I.height, I.depth)) / 100;
  const int W = I.width, H = I.height, D = I.depth, S = I.spectrum;
  const bool is_3d = D > 1;
  const bool fixed = is_3d ? p == 2 || p == 3 : p >= 2 && p <= 9;
  // Even sizes reach one further forward: p = 4 spans -1 to 2, p = 3 spans -1 to 1. The search
  // window L is split the same way.
  const int p1 = p / 2, p0 = p - p1 - 1, L1 = L / 2, L0 = L - L1 - 1;
  const float s2 = sigma_s * sigma_s, cut = 3 * sigma_p, norm = sigma_p * sigma_p * (float)(p * p * S);
  Ravo<float> R(W, H, D, S, 0);
  for (int z = 0; z < D; ++z)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        float sum = 0, largest = 0;
        for (int zq = std::max(0, z - L0); zq <= std::min(z + L1, D - 1); ++zq)
          for (int yq = std::max(0, y - L0); yq <= std::min(y + L1, H - 1); ++yq)
            for (int xq = std::max(0, x - L0); xq <= std::min(x + L1, W - 1); ++xq) {
              const bool centre = xq == x && yq == y && zq == z;
              // The centre would match itself with distance 0 and outweigh the others, so it is
              // left out here and added after the search.
              if (!fast && centre) continue;
              // The fast form drops candidates whose channel 0 differs too much before doing any
              // patch work. Negating the comparison also drops NaN.
              if (fast && !(std::fabs(G(x, y, z, 0) - G(xq, yq, zq, 0)) < cut)) continue;
              float fdist = 0;
              double ddist = 0;
              for (int c = 0; c < S; ++c)
                for (int dz = is_3d ? -p0 : 0; dz <= (is_3d ? p1 : 0); ++dz)
                  for (int dy = -p0; dy <= p1; ++dy)
                    for (int dx = -p0; dx <= p1; ++dx) {
                      const float d = G(clampi(x + dx, W), clampi(y + dy, H), clampi(z + dz, D), c) -
                                      G(clampi(xq + dx, W), clampi(yq + dy, H), clampi(zq + dz, D), c);
                      fdist += d * d;
                      ddist += (double)(d * d);
                    }
              const float fx = (float)xq - (float)x, fy = (float)yq - (float)y, fz = (float)zq - (float)z;
              const float spatial = is_3d ? fx * fx + fy * fy + fz * fz : fx * fx + fy * fy;
              // Patch distance and spatial distance add up to one exponent. The two branches round
              // differently, so the precision used affects the result.
              const float t = fixed ? fdist / norm + spatial / s2 : (float)(ddist / norm + (double)(spatial / s2));
              float w;
              // The fast form replaces the exponential by a step: weight 1 up to t = 3, then 0.
              if (fast) w = t > 3 ? 0.f : 1.f;
              else {
                w = (float)std::exp((double)-t);
                if (w > largest) largest = w;
              }
              sum += w;
              for (int c = 0; c < S; ++c) R(x, y, z, c) += w * I(xq, yq, zq, c);
            }
        if (!fast) {
          // The centre gets the largest weight found among its neighbours. With L = 1 there are
          // none, so sum stays 0 and the pixel is taken from I.
          sum += largest;
          for (int c = 0; c < S; ++c) R(x, y, z, c) += largest * I(x, y, z, c);
        }
        for (int c = 0; c < S; ++c) R(x, y, z, c) = sum > 0 ? R(x, y, z, c) / sum : I(x, y, z, c);
      }
  return R;
}

// Streamline smoothing of a 2D image (depth 1) along a 3-channel tensor field, as defined.
inline Ravo<float> streamlines_2d(const Ravo<float> &I, const Ravo<float> &G, float amplitude, float dl, float da,
                                  float precision, unsigned interpolation, bool fast) {
  const int w = I.width, h = I.height, s = I.spectrum;
  float m0 = 0;
  const float M0 = I.max_min(m0);
  // The tensor step's length times this factor gives the standard deviation of the smoothing along
  // a streamline.
  const float s2a = std::sqrt(2 * amplitude);
  Ravo<float> R(w, h, 1, s, 0), Wf(w, h, 1, 3);
  const int whole = (int)da;
  unsigned N = 0;
  // Centres the angles in the circle: da = 50 leaves 10 over, so they run 5, 55, up to 355. Below
  // 1 degree the start is 0, which avoids a modulo by zero. da must be positive for the loop to
  // end.
  for (float theta = whole ? (float)(360 % whole) / 2 : 0.f; theta < 360; theta += da) {
    const float rad = (float)(theta * M_PI / 180);
    const float vx = (float)std::cos((double)rad), vy = (float)std::sin((double)rad);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Applies the symmetric tensor, stored as xx, xy, yy, to the direction of this angle.
        const float ux = G(x, y, 0, 0) * vx + G(x, y, 0, 1) * vy, uy = G(x, y, 0, 1) * vx + G(x, y, 0, 2) * vy;
        // The small constant keeps n above zero, so dl / n stays finite where the tensor vanishes.
        // Channels 0 and 1 of Wf then hold a step of about dl, and channel 2 holds n.
        const float n = (float)std::sqrt((double)(ux * ux + uy * uy) + 1e-5);
        Wf(x, y, 0, 0) = (dl / n) * ux;
        Wf(x, y, 0, 1) = (dl / n) * uy;
        Wf(x, y, 0, 2) = n;
      }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::vector<float> acc(s, 0.f);
        float S = 0;
        const float sigma = Wf(x, y, 0, 2) * s2a, length = precision * sigma, den = 2 * sigma * sigma;
        if (length > 0) {
          // Each line is followed forward only; the opposite side is covered by the angle 180
          // degrees away when that angle is in the sequence.
          float qx = x, qy = y, l = 0;
          for (;;) {
            float sx, sy;
            // The first sample has l = 0 and so weight 1, which makes S positive after one step.
            const float weight = fast ? 1.f : (float)std::exp((double)(-l * l / den));
            if (interpolation == 0) {
              const int cx = (int)std::floor(qx + 0.5f), cy = (int)std::floor(qy + 0.5f);
              sx = Wf(cx, cy, 0, 0);
              sy = Wf(cx, cy, 0, 1);
              for (int c = 0; c < s; ++c) acc[c] += weight * I(cx, cy, 0, c);
            } else {
              sx = Wf.linear_atXY_unchecked(qx, qy, 0, 0);
              sy = Wf.linear_atXY_unchecked(qx, qy, 0, 1);
              // Midpoint rule: the step is read again half a step ahead, which follows curved
              // lines more closely.
              if (interpolation == 2) {
                const float mx = qx + sx / 2, my = qy + sy / 2;
                sx = Wf.linear_atXY_unchecked(mx, my, 0, 0);
                sy = Wf.linear_atXY_unchecked(mx, my, 0, 1);
              }
              for (int c = 0; c < s; ++c) acc[c] += weight * I.linear_atXY_unchecked(qx, qy, 0, c);
            }
            S += weight;
            l += dl;
            qx += sx;
            qy += sy;
            // Leaving the image ends the line before the next read, as the unchecked readers need
            // a position inside it. The negated test also stops on NaN.
            if (l >= length || !(qx >= 0 && qx <= w - 1 && qy >= 0 && qy <= h - 1)) break;
          }
        }
        // Adds this angle's weighted mean; the sum over angles is divided by N at the end. Without
        // a walk, as with amplitude 0, the pixel itself counts.
        for (int c = 0; c < s; ++c) R(x, y, 0, c) += S > 0 ? acc[c] / S : I(x, y, 0, c);
      }
    ++N;
  }
  for (float &v : R) {
    v = v / (float)N;
    v = v < m0 ? m0 : v > M0 ? M0 : v;
  }
  return R;
}

// Explicit tensor-driven diffusion, as defined: 3x3 (3x3x3) clamped differences, the velocity
// scaled so that its largest magnitude is dl, amplitude iterations; 2D tensors from slice 0.
inline Ravo<float> diffusion_iterations(const Ravo<float> &img, const Ravo<float> &G, float amplitude, float dl) {
  Ravo<float> I(img, false), V(I.width, I.height, I.depth, I.spectrum);
  // The tensor field decides, not the depth: a volume with 3-channel tensors is diffused within
  // its slices.
  const bool is_3d = G.spectrum == 6;
  // The amplitude is truncated: 2.9 gives two iterations, and anything below 1 returns the plain
  // copy.
  for (int it = 0; it < (int)amplitude; ++it) {
    float vmax = 0;
    for (int c = 0; c < (int)I.spectrum; ++c)
      for (int z = 0; z < (int)I.depth; ++z)
        for (int y = 0; y < (int)I.height; ++y)
          for (int x = 0; x < (int)I.width; ++x) {
            const auto at = [&](int i, int j, int k) { return I.atXYZC(x + i, y + j, z + k, c); };
            const float Ixx = at(1, 0, 0) + at(-1, 0, 0) - 2 * at(0, 0, 0),
                        Iyy = at(0, 1, 0) + at(0, -1, 0) - 2 * at(0, 0, 0),
                        Ixy = (at(1, 1, 0) + at(-1, -1, 0) - at(1, -1, 0) - at(-1, 1, 0)) / 4;
            float v;
            if (is_3d) {
              const float Izz = at(0, 0, 1) + at(0, 0, -1) - 2 * at(0, 0, 0),
                          Ixz = (at(1, 0, 1) + at(-1, 0, -1) - at(1, 0, -1) - at(-1, 0, 1)) / 4,
                          Iyz = (at(0, 1, 1) + at(0, -1, -1) - at(0, 1, -1) - at(0, -1, 1)) / 4;
              // This is the sum of all products of tensor and second-derivative entries; the
              // off-diagonal ones occur twice by symmetry.
              v = G(x, y, z, 0) * Ixx + 2 * G(x, y, z, 1) * Ixy + 2 * G(x, y, z, 2) * Ixz + G(x, y, z, 3) * Iyy +
                  2 * G(x, y, z, 4) * Iyz + G(x, y, z, 5) * Izz;
            } else v = G(x, y, 0, 0) * Ixx + 2 * G(x, y, 0, 1) * Ixy + G(x, y, 0, 2) * Iyy;
            V(x, y, z, c) = v;
            if (std::fabs(v) > vmax) vmax = std::fabs(v);
          }
    // A zero velocity everywhere means nothing would move, and skipping it avoids the division.
    // Otherwise vmax = 4 with dl = 2 halves V.
    if (vmax > 0) {
      V *= dl / vmax;
      I += V;
    }
  }
  return I;
}

// Structure tensors as defined, with clamped neighbours.
inline Ravo<float> structure_tensors(const Ravo<float> &I, unsigned scheme) {
  const int w = I.width, h = I.height, d = I.depth;
  const bool is_3d = d > 1;
  // Starts at zero because the channels add their products into one shared tensor per pixel.
  Ravo<float> T(w, h, d, is_3d ? 6 : 3, 0);
  for (unsigned c = 0; c < I.spectrum; ++c)
    for (int z = 0; z < d; ++z)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const auto at = [&](int i, int j, int k) { return I.atXYZC(i, j, k, c); };
          float f[3], b[3], m[3];
          const int delta[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
          for (int a = 0; a < 3; ++a) {
            const float next = at(x + delta[a][0], y + delta[a][1], z + delta[a][2]),
                        prev = at(x - delta[a][0], y - delta[a][1], z - delta[a][2]), here = at(x, y, z);
            f[a] = next - here;
            b[a] = here - prev;
            m[a] = (next - prev) * 0.5f;
          }
          // Schemes 0 and 1 both square the mean slope and differ only in rounding, while scheme 2
          // averages the squared one-sided slopes. At the peak of 0, 4, 0 we have f = -4 and b =
          // 4, so the first two give 0 and scheme 2 gives 16.
          const auto diag = [&](int a) {
            return scheme == 0   ? m[a] * m[a]
                   : scheme == 1 ? (f[a] * f[a] + 2 * f[a] * b[a] + b[a] * b[a]) * 0.25f
                                 : (f[a] * f[a] + b[a] * b[a]) * 0.5f;
          };
          // Schemes 1 and 2 share this average of the four one-sided products.
          const auto off = [&](int a, int e) {
            return scheme == 0 ? m[a] * m[e] : (f[a] * f[e] + f[a] * b[e] + b[a] * f[e] + b[a] * b[e]) * 0.25f;
          };
          // The component order, xx, xy, xz, yy, yz, zz or xx, xy, yy, is the one
          // diffusion_iterations reads.
          if (is_3d) {
            T(x, y, z, 0) += diag(0);
            T(x, y, z, 1) += off(0, 1);
            T(x, y, z, 2) += off(0, 2);
            T(x, y, z, 3) += diag(1);
            T(x, y, z, 4) += off(1, 2);
            T(x, y, z, 5) += diag(2);
          } else {
            T(x, y, z, 0) += diag(0);
            T(x, y, z, 1) += off(0, 1);
            T(x, y, z, 2) += diag(1);
          }
        }
  return T;
}

} // namespace smoothing_reference
