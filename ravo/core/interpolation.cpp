// Interpolated reads of float images: multilinear and Catmull-Rom cubic, clamped or with an out value.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

namespace {

// Index and fraction of a coordinate clamped into an axis of length n (Neumann).
struct Clamped {
  int i;
  float d;
};
inline Clamped clamp_axis(float f, std::uint32_t n) {
  const float last = (float)(std::uint32_t)(n - 1);
  if (f < 0) return {0, 0.f};
  if (f > last) {
    const int i = ravo::truncate_to_int32(last);
    return {i, last - (float)i};
  }
  const int i = ravo::truncate_to_int32(f);
  return {i, f - (float)i};
}
inline int next_index(const Clamped &a) { return a.d > 0 ? a.i + 1 : a.i; }
inline int previous_index(const Clamped &a) { return a.i > 0 ? a.i - 1 : 0; }
inline int after_next_index(const Clamped &a, std::uint32_t n) {
  return a.i + 2 < (long long)n ? a.i + 2 : (int)(n - 1);
}

// Index and fraction of a free coordinate (Dirichlet): the index below it, also for negatives.
inline Clamped free_axis(float f) {
  int i = ravo::truncate_to_int32(f);
  if (!(f >= 0) && i != INT32_MIN) --i;
  return {i, f - (float)i};
}
inline bool inside(int i, std::uint32_t n) { return i >= 0 && (long long)i < (long long)n; }

inline float cubic(float p0, float p1, float p2, float p3, float t) {
  const float t2 = t * t, t3 = t * t2;
  return p1 + 0.5f * ((p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 + (3 * p1 - p0 - 3 * p2 + p3) * t3);
}

// Mixed difference D[S] over the corners v[bx | by<<1 | bz<<2 | bc<<3] (bit set: next index),
// summed from the corner with every axis of S at its next index, each step back flipping the
// sign; the last axis of S varies fastest.
inline float mixed_difference(const float *v, unsigned mask) {
  unsigned axes[4], m = 0;
  for (unsigned a = 0; a < 4; ++a)
    if (mask & (1U << a)) axes[m++] = a;
  float sum = 0;
  for (unsigned k = 0; k < (1U << m); ++k) {
    unsigned corner = mask, flips = 0;
    for (unsigned j = 0; j < m; ++j)
      if (k & (1U << (m - 1 - j))) {
        corner &= ~(1U << axes[j]);
        ++flips;
      }
    if (!k) sum = v[corner];
    else if (flips & 1) sum -= v[corner];
    else sum += v[corner];
  }
  return sum;
}

constexpr unsigned X = 1, Y = 2, Z = 4, C = 8;

inline float trilinear(const float *v, float dx, float dy, float dz) {
  const float Dx = mixed_difference(v, X), Dy = mixed_difference(v, Y), Dz = mixed_difference(v, Z),
              Dxy = mixed_difference(v, X | Y), Dxz = mixed_difference(v, X | Z), Dyz = mixed_difference(v, Y | Z),
              Dxyz = mixed_difference(v, X | Y | Z);
  return v[0] + dx * (Dx + dy * (Dxy + dz * Dxyz) + dz * Dxz) + dy * (Dy + dz * Dyz) + dz * Dz;
}

inline float quadrilinear(const float *v, float dx, float dy, float dz, float dc) {
  const auto D = [v](unsigned mask) { return mixed_difference(v, mask); };
  return v[0] +
         dx * (D(X) + dy * (D(X | Y) + dz * (D(X | Y | Z) + dc * D(X | Y | Z | C)) + dc * D(X | Y | C)) +
               dz * (D(X | Z) + dc * D(X | Z | C)) + dc * D(X | C)) +
         dy * (D(Y) + dz * (D(Y | Z) + dc * D(Y | Z | C)) + dc * D(Y | C)) + dz * (D(Z) + dc * D(Z | C)) + dc * D(C);
}

} // namespace

template <typename T>
float Ravo<T>::linear_atXY(float fx, float fy, int z, int c) const
  RAVO_FLOAT_ONLY
{
  if (has_no_pixels())
    ravo::detail::throw_empty_instance("linear_atXY", width, height, depth, spectrum, buffer, is_shared, "float");
  return linear_atXY_unchecked(fx, fy, z, c);
}

template <typename T>
float Ravo<T>::linear_atXY_unchecked(float fx, float fy, int z, int c) const
  RAVO_FLOAT_ONLY
{
  const Clamped x = clamp_axis(fx, width), y = clamp_axis(fy, height);
  const int nx = next_index(x), ny = next_index(y);
  const std::uint32_t zz = (std::uint32_t)z, cc = (std::uint32_t)c;
  const float Icc = (*this)(x.i, y.i, zz, cc), Inc = (*this)(nx, y.i, zz, cc), Icn = (*this)(x.i, ny, zz, cc),
              Inn = (*this)(nx, ny, zz, cc);
  const float dx = x.d, dy = y.d;
  return ((Inn + Icc - Icn - Inc) * dy + (Inc - Icc)) * dx + Icc + dy * (Icn - Icc);
}

template <typename T>
float Ravo<T>::linear_atXYZ(float fx, float fy, float fz, int c) const
  RAVO_FLOAT_ONLY
{
  if (has_no_pixels())
    ravo::detail::throw_empty_instance("linear_atXYZ", width, height, depth, spectrum, buffer, is_shared, "float");
  return linear_atXYZ_unchecked(fx, fy, fz, c);
}

template <typename T>
float Ravo<T>::linear_atXYZ_unchecked(float fx, float fy, float fz, int c) const
  RAVO_FLOAT_ONLY
{
  const Clamped x = clamp_axis(fx, width), y = clamp_axis(fy, height), z = clamp_axis(fz, depth);
  const int xs[2] = {x.i, next_index(x)}, ys[2] = {y.i, next_index(y)}, zs[2] = {z.i, next_index(z)};
  float v[8];
  for (unsigned k = 0; k < 8; ++k) v[k] = (*this)(xs[k & 1], ys[(k >> 1) & 1], zs[(k >> 2) & 1], (std::uint32_t)c);
  return trilinear(v, x.d, y.d, z.d);
}

template <typename T>
float Ravo<T>::linear_atXYZC(float fx, float fy, float fz, float fc) const
  RAVO_FLOAT_ONLY
{
  if (has_no_pixels())
    ravo::detail::throw_empty_instance("linear_atXYZC", width, height, depth, spectrum, buffer, is_shared, "float");
  const Clamped x = clamp_axis(fx, width), y = clamp_axis(fy, height), z = clamp_axis(fz, depth),
                c = clamp_axis(fc, spectrum);
  const int xs[2] = {x.i, next_index(x)}, ys[2] = {y.i, next_index(y)}, zs[2] = {z.i, next_index(z)},
            cs[2] = {c.i, next_index(c)};
  float v[16];
  for (unsigned k = 0; k < 16; ++k) v[k] = (*this)(xs[k & 1], ys[(k >> 1) & 1], zs[(k >> 2) & 1], cs[(k >> 3) & 1]);
  return quadrilinear(v, x.d, y.d, z.d, c.d);
}

template <typename T>
float Ravo<T>::linear_atXYZC(float fx, float fy, float fz, float fc, const float &out_value) const
  RAVO_FLOAT_ONLY
{
  const Clamped x = free_axis(fx), y = free_axis(fy), z = free_axis(fz), c = free_axis(fc);
  float v[16];
  for (unsigned k = 0; k < 16; ++k) {
    const int xi = x.i + (int)(k & 1), yi = y.i + (int)((k >> 1) & 1), zi = z.i + (int)((k >> 2) & 1),
              ci = c.i + (int)((k >> 3) & 1);
    v[k] = inside(xi, width) && inside(yi, height) && inside(zi, depth) && inside(ci, spectrum) ? (*this)(xi, yi, zi, ci)
                                                                                              : out_value;
  }
  return quadrilinear(v, x.d, y.d, z.d, c.d);
}

template <typename T>
float Ravo<T>::bicubic_atXY_unchecked(float fx, float fy, int z, int c) const
  RAVO_FLOAT_ONLY
{
  const Clamped x = clamp_axis(fx, width), y = clamp_axis(fy, height);
  const int xs[4] = {previous_index(x), x.i, next_index(x), after_next_index(x, width)};
  const int ys[4] = {previous_index(y), y.i, next_index(y), after_next_index(y, height)};
  float rows[4];
  for (int r = 0; r < 4; ++r) {
    const std::uint32_t yy = (std::uint32_t)ys[r], zz = (std::uint32_t)z, cc = (std::uint32_t)c;
    rows[r] = cubic((*this)(xs[0], yy, zz, cc), (*this)(xs[1], yy, zz, cc), (*this)(xs[2], yy, zz, cc),
                    (*this)(xs[3], yy, zz, cc), x.d);
  }
  return cubic(rows[0], rows[1], rows[2], rows[3], y.d);
}

template <typename T>
float Ravo<T>::bicubic_atXY(float fx, float fy, int z, int c, const float &out_value) const
  RAVO_FLOAT_ONLY
{
  const Clamped x = free_axis(fx), y = free_axis(fy);
  float rows[4];
  for (int r = 0; r < 4; ++r) {
    const int yi = y.i - 1 + r;
    float p[4];
    for (int k = 0; k < 4; ++k) {
      const int xi = x.i - 1 + k;
      p[k] = inside(xi, width) && inside(yi, height) ? (*this)(xi, yi, (std::uint32_t)z, (std::uint32_t)c) : out_value;
    }
    rows[r] = cubic(p[0], p[1], p[2], p[3], x.d);
  }
  return cubic(rows[0], rows[1], rows[2], rows[3], y.d);
}

template <typename T>
float Ravo<T>::tricubic_atXYZ_unchecked(float fx, float fy, float fz, int c) const
  RAVO_FLOAT_ONLY
{
  const Clamped x = clamp_axis(fx, width), y = clamp_axis(fy, height), z = clamp_axis(fz, depth);
  const int xs[4] = {previous_index(x), x.i, next_index(x), after_next_index(x, width)};
  const int ys[4] = {previous_index(y), y.i, next_index(y), after_next_index(y, height)};
  const int zs[4] = {previous_index(z), z.i, next_index(z), after_next_index(z, depth)};
  float planes[4];
  for (int s = 0; s < 4; ++s) {
    float rows[4];
    for (int r = 0; r < 4; ++r) {
      const std::uint32_t yy = (std::uint32_t)ys[r], zz = (std::uint32_t)zs[s], cc = (std::uint32_t)c;
      rows[r] = cubic((*this)(xs[0], yy, zz, cc), (*this)(xs[1], yy, zz, cc), (*this)(xs[2], yy, zz, cc),
                      (*this)(xs[3], yy, zz, cc), x.d);
    }
    planes[s] = cubic(rows[0], rows[1], rows[2], rows[3], y.d);
  }
  return cubic(planes[0], planes[1], planes[2], planes[3], z.d);
}

template <typename T>
float Ravo<T>::tricubic_atXYZ(float fx, float fy, float fz, int c, const float &out_value) const
  RAVO_FLOAT_ONLY
{
  const Clamped x = free_axis(fx), y = free_axis(fy), z = free_axis(fz);
  float planes[4];
  for (int s = 0; s < 4; ++s) {
    const int zi = z.i - 1 + s;
    float rows[4];
    for (int r = 0; r < 4; ++r) {
      const int yi = y.i - 1 + r;
      float p[4];
      for (int k = 0; k < 4; ++k) {
        const int xi = x.i - 1 + k;
        p[k] = inside(xi, width) && inside(yi, height) && inside(zi, depth) ? (*this)(xi, yi, zi, (std::uint32_t)c)
                                                                            : out_value;
      }
      rows[r] = cubic(p[0], p[1], p[2], p[3], x.d);
    }
    planes[s] = cubic(rows[0], rows[1], rows[2], rows[3], y.d);
  }
  return cubic(planes[0], planes[1], planes[2], planes[3], z.d);
}

template float Ravo<float>::linear_atXY(float, float, int, int) const;
template float Ravo<float>::linear_atXY_unchecked(float, float, int, int) const;
template float Ravo<float>::linear_atXYZ(float, float, float, int) const;
template float Ravo<float>::linear_atXYZ_unchecked(float, float, float, int) const;
template float Ravo<float>::linear_atXYZC(float, float, float, float) const;
template float Ravo<float>::linear_atXYZC(float, float, float, float, const float &) const;
template float Ravo<float>::bicubic_atXY_unchecked(float, float, int, int) const;
template float Ravo<float>::bicubic_atXY(float, float, int, int, const float &) const;
template float Ravo<float>::tricubic_atXYZ_unchecked(float, float, float, int) const;
template float Ravo<float>::tricubic_atXYZ(float, float, float, int, const float &) const;
