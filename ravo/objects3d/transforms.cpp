// Transforms of a Ravo3d vector in place: colours and opacities, scale, shift, rotation and the
// orientation of primitives.  Each walks the vector's blocks (bounded by its length) before it
// changes anything, so that a vector lying about its sizes is refused, not overrun.
#include "ravo/core/ravo.h"
#include "ravo/objects3d/detail.h"

#include <utility>

namespace {

using namespace ravo::objects3d_detail;

// Runs f(x, y, z) on every vertex, in place; parallel above a size where it pays.
template <typename F> void for_each_vertex(float *v, std::uint32_t N, F &&f) {
  // The vertices start after eight leading floats and are stored as consecutive x, y, z triples.
  float *const vertices = v + 8;
#pragma omp parallel for schedule(static) if (N >= 65536)
  // Each turn touches only its own three floats, which is what lets the loop run in parallel. A
  // functor passed here must not write shared state.
  for (std::int64_t i = 0; i < (std::int64_t)N; ++i) {
    float *const p = vertices + 3 * i;
    f(p[0], p[1], p[2]);
  }
}

void swap_values(float *values, int a, int b) { std::swap(values[a], values[b]); }

} // namespace

// Replaces colours and opacities independently, according to the two flags. Block sizes never
// change, so the layout found at the start stays valid for both passes.
template <typename T>
Ravo<T> &Ravo<T>::color_Ravo3d(float R, float G, float B, float opacity, bool set_RGB, bool set_opacity) {
  const Layout layout = checked_layout(*this, "color_Ravo3d");
  if (!layout.P) return *this;
  float *const v = buffer;
  if (set_RGB)
    for (std::uint64_t j = 0, p = layout.colors; j < layout.P; ++j) {
      const Block b = read_block(v, p, layout.L, 3);
      // Only a plain three-value colour is replaced. Image blocks and references to other blocks
      // keep their contents.
      if (!b.is_image && !b.is_reference && b.span == 3) {
        v[p] = R;
        v[p + 1] = G;
        v[p + 2] = B;
      }
      // Blocks differ in length, so the position must move by the span even when the block was
      // left alone.
      p += b.span;
    }
  if (set_opacity)
    for (std::uint64_t j = 0, p = layout.opacities; j < layout.P; ++j) {
      const Block b = read_block(v, p, layout.L, 1);
      // A longer opacity block is skipped, and so is a single value of -128, which is not treated
      // as an opacity here.
      if (b.span == 1 && v[p] != -128.0f) v[p] = opacity;
      p += b.span;
    }
  return *this;
}

// Runs the in-place method on an unshared copy, so this vector is unchanged even if the method
// throws.
template <typename T>
Ravo<T> Ravo<T>::get_color_Ravo3d(float R, float G, float B, float opacity, bool set_RGB, bool set_opacity) const {
  Ravo<T> copy(*this, false);
  copy.color_Ravo3d(R, G, B, opacity, set_RGB, set_opacity);
  return copy;
}

// Multiplies coordinates about the origin and leaves the primitives alone. A negative factor
// therefore mirrors the object without changing the order of its indices.
template <typename T> Ravo<T> &Ravo<T>::scale_Ravo3d(float sx, float sy, float sz) {
  const Layout layout = checked_layout(*this, "scale_Ravo3d");
  for_each_vertex(buffer, layout.N, [=](float &x, float &y, float &z) {
    x *= sx;
    y *= sy;
    z *= sz;
  });
  return *this;
}

template <typename T> Ravo<T> Ravo<T>::get_scale_Ravo3d(float sx, float sy, float sz) const {
  Ravo<T> copy(*this, false);
  copy.scale_Ravo3d(sx, sy, sz);
  return copy;
}

// Adds the same offset to all vertices; primitives refer to vertices by index and need no update.
template <typename T> Ravo<T> &Ravo<T>::shift_Ravo3d(float dx, float dy, float dz) {
  const Layout layout = checked_layout(*this, "shift_Ravo3d");
  for_each_vertex(buffer, layout.N, [=](float &x, float &y, float &z) {
    x += dx;
    y += dy;
    z += dz;
  });
  return *this;
}

template <typename T> Ravo<T> Ravo<T>::get_shift_Ravo3d(float dx, float dy, float dz) const {
  Ravo<T> copy(*this, false);
  copy.shift_Ravo3d(dx, dy, dz);
  return copy;
}

// Multiplies each vertex by the matrix as given, without checking that it is a pure rotation, so
// scaling or shear in rot is applied too. Its elements are in locals before the first vertex is
// written.
template <typename T> Ravo<T> &Ravo<T>::rotate_Ravo3d(const Ravo<T> &rot) {
  const Layout layout = checked_layout(*this, "rotate_Ravo3d");
  // rot(c, r) is column c, row r; the nine elements are read once.
  const float a = rot(0, 0), b = rot(1, 0), c = rot(2, 0), d = rot(0, 1), e = rot(1, 1), f = rot(2, 1),
              g = rot(0, 2), h = rot(1, 2), i = rot(2, 2);
  for_each_vertex(buffer, layout.N, [=](float &x, float &y, float &z) {
    // The old coordinates are saved first because x is overwritten before y and z are computed
    // from it.
    const float X = x, Y = y, Z = z;
    x = a * X + b * Y + c * Z;
    y = d * X + e * Y + f * Z;
    z = g * X + h * Y + i * Z;
  });
  return *this;
}

template <typename T> Ravo<T> Ravo<T>::get_rotate_Ravo3d(const Ravo<T> &rot) const {
  Ravo<T> copy(*this, false);
  copy.rotate_Ravo3d(rot);
  return copy;
}

// Turns primitives over by reordering their values in place. The number of values is unchanged, so
// the following sections do not move.
template <typename T> Ravo<T> &Ravo<T>::reverse_Ravo3d() {
  const Layout layout = checked_layout(*this, "reverse_Ravo3d");
  float *const v = buffer;
  for (std::uint64_t i = 0, p = layout.primitives; i < layout.P; ++i) {
    // Each primitive begins with its count; values points just past it.
    const long long s = truncated(v[p]);
    float *const values = v + p + 1;
    switch (s) {
    case 2:
    // A triangle 0, 1, 2 becomes 1, 0, 2, which runs the other way round.
    case 3: swap_values(values, 0, 1); break;
    case 4:
      // 0, 1, 2, 3 becomes 1, 0, 3, 2, the same quad in reverse. Swapping only the first pair
      // would make its sides cross.
      swap_values(values, 0, 1);
      swap_values(values, 2, 3);
      break;
    case 6:
      // Two vertex indices followed by two coordinate pairs; the pairs (2, 3) and (4, 5) change
      // places whole, so each vertex keeps its own.
      swap_values(values, 0, 1);
      swap_values(values, 2, 4);
      swap_values(values, 3, 5);
      break;
    case 9:
      // Three indices, then three pairs: the first two pairs follow their vertices and the third,
      // at 7 and 8, stays.
      swap_values(values, 0, 1);
      swap_values(values, 3, 5);
      swap_values(values, 4, 6);
      break;
    case 12:
      // The quad order of case 4, with the four pairs starting at 4, 6, 8 and 10 exchanged in the
      // same way.
      swap_values(values, 0, 1);
      swap_values(values, 2, 3);
      swap_values(values, 4, 6);
      swap_values(values, 5, 7);
      swap_values(values, 8, 10);
      swap_values(values, 9, 11);
      break;
    default: break;
    }
    // Steps over the count as well as the values: 4 floats for a triangle.
    p += 1 + (std::uint64_t)s;
  }
  return *this;
}

template <typename T> Ravo<T> Ravo<T>::get_reverse_Ravo3d() const {
  Ravo<T> copy(*this, false);
  copy.reverse_Ravo3d();
  return copy;
}

template Ravo<float> &Ravo<float>::color_Ravo3d(float, float, float, float, bool, bool);
template Ravo<float> Ravo<float>::get_color_Ravo3d(float, float, float, float, bool, bool) const;
template Ravo<float> &Ravo<float>::scale_Ravo3d(float, float, float);
template Ravo<float> Ravo<float>::get_scale_Ravo3d(float, float, float) const;
template Ravo<float> &Ravo<float>::shift_Ravo3d(float, float, float);
template Ravo<float> Ravo<float>::get_shift_Ravo3d(float, float, float) const;
template Ravo<float> &Ravo<float>::rotate_Ravo3d(const Ravo<float> &);
template Ravo<float> Ravo<float>::get_rotate_Ravo3d(const Ravo<float> &) const;
template Ravo<float> &Ravo<float>::reverse_Ravo3d();
template Ravo<float> Ravo<float>::get_reverse_Ravo3d() const;
