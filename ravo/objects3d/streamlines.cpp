// Streamlines: the path of a particle through a two- or three-channel vector field (or a field
// given by a formula), integrated with one of four schemes, optionally as an orientation field
// in which v and -v mean the same direction.
#include "ravo/core/ravo.h"
#include "ravo/expression/math_parser.h"

#include <cmath>
#include <memory>

namespace ravo {

// Samplers: value(x, y, z, c) for c = 0, 1, 2 at one position, in that order.
struct _field2d {
  // Held by reference, so the field must outlive the sampler.
  const Ravo<float> &field;
  float operator()(float x, float y, float z, int c) const {
    // Interpolates within the slice given by the truncated z. The third component is 0, so a path
    // through a two-channel field keeps its starting z.
    return c < 2 ? field.linear_atXY_unchecked(x, y, ravo::truncate_to_int32(z), c) : 0.0f;
  }
};

struct _field3d {
  // All three axes are interpolated here, and each of the three channels gives one component.
  const Ravo<float> &field;
  float operator()(float x, float y, float z, int c) const { return field.linear_atXYZ_unchecked(x, y, z, c); }
};

namespace {
// Cell origin along one axis: trunc(v), one less for a negative v; and the two clamped indices.
long long cell_origin(float v) {
  // Truncation goes towards zero, so negatives need one less: -0.3 gives cell -1 with fraction
  // 0.7. A whole value such as -2 gives -3 with fraction 1, which puts all the weight on the upper
  // corner, -2 again.
  const long long t = ravo::truncate_to_int32(v);
  return t - (v < 0 ? 1 : 0);
}
std::uint32_t clamped(long long v, std::uint32_t size) {
  // Positions beyond the border repeat the border sample. The size must be at least 1, as size - 1
  // would wrap for 0.
  return v < 0 ? 0 : v >= (long long)size ? size - 1 : (std::uint32_t)v;
}
} // namespace

// The neighbourhood of the last channel-0 position, its corners aligned with corner (0,0).
struct _oriented_field2d {
  const Ravo<float> &field;
  // Mutable because the const call operator refills it. It carries state from the channel-0 call
  // to the following ones, so one sampler cannot serve two threads at once.
  mutable Ravo<float> neighbourhood{2, 2, 1, 2};
  float operator()(float x, float y, float z, int c) const {
    const long long xi = cell_origin(x), yi = cell_origin(y);
    const float fx = x - (float)xi, fy = y - (float)yi;
    // Only channel 0 loads the cell; the other channels reuse it and must therefore be asked for
    // at the same position straight afterwards.
    if (c == 0) {
      const std::uint32_t px = clamped(xi, field.width), nx = clamped(xi + 1, field.width);
      const std::uint32_t py = clamped(yi, field.height), ny = clamped(yi + 1, field.height);
      const std::uint32_t slice = (std::uint32_t)ravo::truncate_to_int32(z);
      for (int k = 0; k < 2; ++k) {
        neighbourhood(0, 0, 0, k) = field(px, py, slice, k);
        neighbourhood(1, 0, 0, k) = field(nx, py, slice, k);
        neighbourhood(0, 1, 0, k) = field(px, ny, slice, k);
        neighbourhood(1, 1, 0, k) = field(nx, ny, slice, k);
      }
      // The three corners other than (0,0), which serves as the reference direction.
      const int corners[3][2] = {{1, 0}, {1, 1}, {0, 1}};
      for (const auto &corner : corners) {
        float dot = 0;
        for (int k = 0; k < 2; ++k) dot += neighbourhood(0, 0, 0, k) * neighbourhood(corner[0], corner[1], 0, k);
        // The whole vector is flipped, not single channels. Next to (1,0), a corner (-0.9,0.1) has
        // dot product -0.9 and becomes (0.9,-0.1); unflipped, the two would nearly cancel when
        // interpolated although they mean almost the same direction.
        if (dot < 0)
          for (int k = 0; k < 2; ++k) neighbourhood(corner[0], corner[1], 0, k) = -neighbourhood(corner[0], corner[1], 0, k);
      }
    }
    return c < 2 ? neighbourhood.linear_atXY_unchecked(fx, fy, 0, c) : 0.0f;
  }
};

struct _oriented_field3d {
  const Ravo<float> &field;
  // Same scheme and same call order as the two-channel sampler, with eight corners of three
  // channels.
  mutable Ravo<float> neighbourhood{2, 2, 2, 3};
  float operator()(float x, float y, float z, int c) const {
    const long long xi = cell_origin(x), yi = cell_origin(y), zi = cell_origin(z);
    const float fx = x - (float)xi, fy = y - (float)yi, fz = z - (float)zi;
    if (c == 0) {
      const std::uint32_t px[2] = {clamped(xi, field.width), clamped(xi + 1, field.width)};
      const std::uint32_t py[2] = {clamped(yi, field.height), clamped(yi + 1, field.height)};
      const std::uint32_t pz[2] = {clamped(zi, field.depth), clamped(zi + 1, field.depth)};
      for (int k = 0; k < 3; ++k)
        for (int c2 = 0; c2 < 2; ++c2)
          for (int b = 0; b < 2; ++b)
            for (int a = 0; a < 2; ++a) neighbourhood(a, b, c2, k) = field(px[a], py[b], pz[c2], k);
      // The seven corners besides (0,0,0), each compared with that one and not with each other.
      const int corners[7][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
      for (const auto &corner : corners) {
        float dot = 0;
        for (int k = 0; k < 3; ++k)
          dot += neighbourhood(0, 0, 0, k) * neighbourhood(corner[0], corner[1], corner[2], k);
        if (dot < 0)
          for (int k = 0; k < 3; ++k)
            neighbourhood(corner[0], corner[1], corner[2], k) = -neighbourhood(corner[0], corner[1], corner[2], k);
      }
    }
    // The fractions are positions inside the 2x2x2 cell, not in the field.
    return neighbourhood.linear_atXYZ_unchecked(fx, fy, fz, c);
  }
};

struct _expression_field {
  // The sampler owns its parser, so it can be moved but not copied; the integrator takes samplers
  // by const reference.
  std::unique_ptr<_ravo_math_parser> parser;
  // The channel number is passed to the formula as its fourth variable, so one velocity costs
  // three evaluations.
  float operator()(float x, float y, float z, int c) const { return (float)parser->evaluate(x, y, z, c); }
};

} // namespace ravo

namespace {

struct Vec {
  float x, y, z;
};

template <typename F> Vec velocity(const F &field, const Vec &p) {
  // Separate initialisers run from left to right, which gives the 0, 1, 2 order the oriented
  // samplers rely on. Three calls written as function arguments would have no fixed order.
  const float x = field(p.x, p.y, p.z, 0), y = field(p.x, p.y, p.z, 1), z = field(p.x, p.y, p.z, 2);
  return {x, y, z};
}
Vec scaled(float k, const Vec &v) { return {k * v.x, k * v.y, k * v.z}; }
Vec plus(const Vec &a, const Vec &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
// Negated when it points against the previous step (orientation fields only).
void align(Vec &v, const Vec &prev, bool is_oriented) {
  // Only a strictly negative dot product flips the vector, so a perpendicular one, or any vector
  // after a zero step, keeps its sign.
  if (is_oriented && v.x * prev.x + v.y * prev.y + v.z * prev.z < 0) v = {-v.x, -v.y, -v.z};
}
// 2.5 gives 3 and -2.5 gives -3.
float rounded_half_away(float t) { return t > 0 ? std::trunc(t + 0.5f) : std::trunc(t - 0.5f); }

} // namespace

// Integrates from the start point and returns one column per point, with x, y and z in three rows.
// The path ends when the length is used up or when a step leaves the bounds.
template <typename T>
template <typename tfunc>
Ravo<T> Ravo<T>::streamline(const tfunc &field, float x, float y, float z, float L, float dl,
                            unsigned int interpolation, bool is_backward, bool is_oriented_only, float x0, float y0,
                            float z0, float x1, float y1, float z1) {
  // Written as a negation so that NaN is refused as well.
  if (!(dl > 0))
    throw RavoArgumentException("Ravo<%s>::streamline(): Invalid specified integration length %g (should be >0).",
                                "float", (double)dl);
  // Bounds that are equal on all three axes mean no bounds at all. The limits themselves count as
  // inside.
  const bool bounded = x0 != x1 || y0 != y1 || z0 != z1;
  const auto outside = [&](const Vec &p) {
    return p.x < x0 || p.x > x1 || p.y < y0 || p.y > y1 || p.z < z0 || p.z > z1;
  };
  Vec p{x, y, z};
  if (!(L > 0) || (bounded && outside(p))) return Ravo<T>();
  // One point for the start plus one per step: L = 10 and dl = 0.5 give 21. As L / dl is positive
  // here, the count is at least 1; an infinite or NaN count fails the next test.
  const double count = ravo::round_value((double)(L / dl + 1));
  if (!(count <= 4294967295.0))
    ravo::detail::throw_allocation_failure("streamline", "float", sizeof(float), 0xFFFFFFFFU, 3, 1, 1);
  const std::uint32_t N = (std::uint32_t)count;
  Ravo<T> result(N, 3, 1, 1);
  // Any number above 3 selects the four-stage scheme.
  const unsigned scheme = interpolation > 3 ? 3 : interpolation;
  const float h = dl / 2;
  // Gives the first step something to be aligned with. In an orientation field the sign found at
  // the start point thus decides which way the path sets off.
  Vec prev = scaled(dl, velocity(field, p));
  std::uint32_t K = 0;
  // The loop has no condition of its own; both exits are at the bottom, and K then holds the
  // number of points stored.
  for (std::uint32_t k = 0;; ++k) {
    result(k, 0) = p.x;
    result(k, 1) = p.y;
    result(k, 2) = p.z;
    K = k + 1;
    Vec s;
    switch (scheme) {
    case 0: {
      // Samples at the nearest grid position, while the path itself continues from the unrounded
      // p.
      const Vec q{rounded_half_away(p.x), rounded_half_away(p.y), rounded_half_away(p.z)};
      s = scaled(dl, velocity(field, q));
      align(s, prev, is_oriented_only);
    } break;
    case 1:
      s = scaled(dl, velocity(field, p));
      align(s, prev, is_oriented_only);
      break;
    case 2: {
      // A half step finds the midpoint, and the velocity there drives the full step. Both are
      // aligned with the previous step, as the half step could otherwise go the opposite way.
      Vec k1 = scaled(h, velocity(field, p));
      align(k1, prev, is_oriented_only);
      s = scaled(dl, velocity(field, plus(p, k1)));
      align(s, prev, is_oriented_only);
    } break;
    default: {
      // Every stage is aligned with the same previous step; stages of opposite sign would cancel
      // in the sum below.
      Vec k1 = scaled(h, velocity(field, p));
      align(k1, prev, is_oriented_only);
      Vec k2 = scaled(h, velocity(field, plus(p, k1)));
      align(k2, prev, is_oriented_only);
      Vec k3 = scaled(h, velocity(field, plus(p, k2)));
      align(k3, prev, is_oriented_only);
      Vec k4 = scaled(h, velocity(field, plus(p, k3)));
      align(k4, prev, is_oriented_only);
      // The stages are already scaled by dl / 2, so the weights add up to 2. For a uniform
      // velocity v the sum is dl*v/3 + 2*dl*v/3 = dl*v.
      s = {(k1.x + k4.x) / 3 + (k2.x + k3.x) / 1.5f, (k1.y + k4.y) / 3 + (k2.y + k3.y) / 1.5f,
           (k1.z + k4.z) / 3 + (k2.z + k3.z) / 1.5f};
    } break;
    }
    // Stored before the backward sign is applied, so that alignment compares field directions in
    // both modes.
    prev = s;
    p = is_backward ? Vec{p.x - s.x, p.y - s.y, p.z - s.z} : plus(p, s);
    // The point outside is dropped, not clipped to the border.
    if (bounded && outside(p)) break;
    // Must come before the next pass, which would write to column N.
    if (K == N) break;
  }
  // An early exit leaves unused columns. Mode 0 crops without rescaling, keeping the first K
  // points.
  if (K < N) result.resize((int)K, 3, 1, 1, 0);
  return result;
}

// Six zero bounds switch the bounds test off, so a path through a formula ends by its length
// alone.
template <typename T>
Ravo<T> Ravo<T>::streamline(const char *expression, float x, float y, float z, float L, float dl,
                            unsigned int interpolation, bool is_backward, bool is_oriented) {
  const ravo::_expression_field field{
      std::make_unique<_ravo_math_parser>(Ravo<float>::empty_instance(), expression, "streamline")};
  return streamline(field, x, y, z, L, dl, interpolation, is_backward, is_oriented, 0, 0, 0, 0, 0, 0);
}

// Chooses the sampler from the channel count and the orientation flag, and bounds the path by the
// first and last sample positions.
template <typename T>
Ravo<T> Ravo<T>::get_streamline(float x, float y, float z, float L, float dl, unsigned int interpolation,
                                bool is_backward, bool is_oriented) const {
  if (spectrum != 2 && spectrum != 3)
    throw RavoInstanceException(
        "[instance(%u,%u,%u,%u,%p,%sshared)] Ravo<%s>::streamline(): Instance is not a 2d or 3d vector field.", width,
        height, depth, spectrum, (void *)buffer, is_shared ? "" : "non-", "float");
  const float w1 = (float)width - 1, h1 = (float)height - 1, d1 = (float)depth - 1;
  // With two channels both z limits are 0, so in a field larger than one pixel a start with
  // another z gives an empty result.
  if (spectrum == 2) {
    if (is_oriented)
      return streamline(ravo::_oriented_field2d{*this}, x, y, z, L, dl, interpolation, is_backward, true, 0, 0, 0, w1,
                        h1, 0);
    return streamline(ravo::_field2d{*this}, x, y, z, L, dl, interpolation, is_backward, false, 0, 0, 0, w1, h1, 0);
  }
  if (is_oriented)
    return streamline(ravo::_oriented_field3d{*this}, x, y, z, L, dl, interpolation, is_backward, true, 0, 0, 0, w1,
                      h1, d1);
  return streamline(ravo::_field3d{*this}, x, y, z, L, dl, interpolation, is_backward, false, 0, 0, 0, w1, h1, d1);
}

// Each sampler type needs its own instantiation of the integrator, so a new sampler has to be
// added to this list if other sources are to use it.
template Ravo<float> Ravo<float>::get_streamline(float, float, float, float, float, unsigned int, bool, bool) const;
template Ravo<float> Ravo<float>::streamline(const char *, float, float, float, float, float, unsigned int, bool, bool);
template Ravo<float> Ravo<float>::streamline(const ravo::_field2d &, float, float, float, float, float, unsigned int,
                                             bool, bool, float, float, float, float, float, float);
template Ravo<float> Ravo<float>::streamline(const ravo::_field3d &, float, float, float, float, float, unsigned int,
                                             bool, bool, float, float, float, float, float, float);
template Ravo<float> Ravo<float>::streamline(const ravo::_oriented_field2d &, float, float, float, float, float,
                                             unsigned int, bool, bool, float, float, float, float, float, float);
template Ravo<float> Ravo<float>::streamline(const ravo::_oriented_field3d &, float, float, float, float, float,
                                             unsigned int, bool, bool, float, float, float, float, float, float);
template Ravo<float> Ravo<float>::streamline(const ravo::_expression_field &, float, float, float, float, float,
                                             unsigned int, bool, bool, float, float, float, float, float, float);
