// The singular value decomposition on raw buffers, shared by svd() and the per-pixel eigen
// decompositions (which must not allocate): Householder reduction to bidiagonal form, then
// implicit-shift QR sweeps, in the working precision T except for the hypotenuse.
#pragma once
#include <cmath>
#include <cstdint>

namespace ravo::detail {

// Decomposes a matrix entirely in the caller's buffers. svd_in_place() first reduces a to a
// diagonal w and a superdiagonal e by reflections whose vectors stay in a, next expands these into
// V and then U, and last rotates e away, settling the singular values from the last to the first.
// V has to come before U, because the U step clears the row vectors that V is built from. The
// values come out unsorted; permute_columns() can then reorder U and V under one permutation.
template <typename T> constexpr T svd_floor() {
  if constexpr (sizeof(T) == sizeof(float)) return 1e-25f;
  else return 1e-25;
}
template <typename T> constexpr T svd_ceiling() {
  if constexpr (sizeof(T) == sizeof(float)) return 1e25f;
  else return 1e25;
}

// Dividing by the larger magnitude keeps the ratio at most 1, so its square cannot overflow: 3e200
// and 4e200 give 4e200 * sqrt(0.75 * 0.75 + 1) = 5e200. Two zeros skip the division and give 0.
template <typename T> T pythag(T a, T b) {
  const double A = std::fabs((double)a), B = std::fabs((double)b);
  if (B < A) {
    const double r = B / A;
    return (T)(A * std::sqrt(r * r + 1));
  }
  if (B != 0) {
    const double r = A / B;
    return (T)(B * std::sqrt(r * r + 1));
  }
  return 0;
}

template <typename T> T floor25(T t) { return t > svd_floor<T>() ? t : svd_floor<T>(); }

// a: the m x n working copy (row by row), which becomes U; w: the n singular values; v: the
// n x n block of V, with v_stride values per row; e: n values of scratch.
template <typename T>
void svd_in_place(T *a, std::uint32_t m, std::uint32_t n, T *w, T *v, std::uint32_t v_stride, T *e,
                  unsigned int max_iteration) {
  const auto A = [a, n](std::uint32_t i, std::uint32_t j) -> T & { return a[(std::uint64_t)i * n + j]; };
  const auto Vm = [v, v_stride](std::uint32_t i, std::uint32_t j) -> T & { return v[(std::uint64_t)i * v_stride + j]; };
  T g = 0, scale = 0, anorm = 0, s, f, h;
  std::uint32_t l = 0;

  // Householder reduction to bidiagonal form.
  for (std::uint32_t i = 0; i < n; ++i) {
    l = i + 1;
    // This superdiagonal entry comes from the row step of the previous round, carried over in g
    // and scale; both start at 0, so e[0] is 0.
    e[i] = scale * g;
    g = s = scale = 0;
    if (i < m) {
      // Dividing by the sum of magnitudes keeps the squares below in range; a column of zeros
      // needs no reflection and leaves g at 0.
      for (std::uint32_t k = i; k < m; ++k) scale += std::abs(A(k, i));
      if (scale != 0) {
        for (std::uint32_t k = i; k < m; ++k) {
          A(k, i) /= scale;
          s += A(k, i) * A(k, i);
        }
        f = A(i, i);
        // g takes the sign opposite to f, so f - g adds magnitudes without cancellation. The
        // column (3, 4) has scale 7 and g = -5/7, giving w = -5 and, once scaled back, the vector
        // (8, 4).
        g = f >= 0 ? -std::sqrt(s) : std::sqrt(s);
        h = f * g - s;
        A(i, i) = f - g;
        for (std::uint32_t j = l; j < n; ++j) {
          T t = 0;
          for (std::uint32_t k = i; k < m; ++k) t += A(k, i) * A(k, j);
          const T q = t / h;
          for (std::uint32_t k = i; k < m; ++k) A(k, j) = A(k, i) * q + A(k, j);
        }
        for (std::uint32_t k = i; k < m; ++k) A(k, i) *= scale;
      }
    }
    w[i] = scale * g;
    g = s = scale = 0;
    if (i < m && i != n - 1) {
      for (std::uint32_t k = l; k < n; ++k) scale += std::abs(A(i, k));
      if (scale != 0) {
        for (std::uint32_t k = l; k < n; ++k) {
          A(i, k) /= scale;
          s += A(i, k) * A(i, k);
        }
        f = A(i, l);
        g = f >= 0 ? -std::sqrt(s) : std::sqrt(s);
        h = f * g - s;
        A(i, l) = f - g;
        // From l on, e serves as scratch for the row vector divided by h; later rounds overwrite
        // it with the real superdiagonal.
        for (std::uint32_t k = l; k < n; ++k) e[k] = A(i, k) / h;
        for (std::uint32_t j = l; j < m; ++j) {
          T t = 0;
          for (std::uint32_t k = l; k < n; ++k) t += A(j, k) * A(i, k);
          for (std::uint32_t k = l; k < n; ++k) A(j, k) = e[k] * t + A(j, k);
        }
        for (std::uint32_t k = l; k < n; ++k) A(i, k) *= scale;
      }
    }
    const T norm = std::abs(w[i]) + std::abs(e[i]);
    if (norm > anorm) anorm = norm;
  }

  // Accumulation of the right-hand transformations into V.
  l = n;
  for (std::uint32_t i = n; i-- > 0;) {
    if (i < n - 1) {
      if (g != 0) {
        for (std::uint32_t j = l; j < n; ++j) Vm(j, i) = (A(i, j) / A(i, l)) / g;
        for (std::uint32_t j = l; j < n; ++j) {
          T t = 0;
          for (std::uint32_t k = l; k < n; ++k) t += A(i, k) * Vm(k, j);
          for (std::uint32_t k = l; k < n; ++k) Vm(k, j) = Vm(k, i) * t + Vm(k, j);
        }
      }
      for (std::uint32_t j = l; j < n; ++j) Vm(i, j) = Vm(j, i) = 0;
    }
    Vm(i, i) = 1;
    g = e[i];
    l = i;
  }

  // Accumulation of the left-hand transformations into U.
  for (std::uint32_t i = (m < n ? m : n); i-- > 0;) {
    l = i + 1;
    g = w[i];
    for (std::uint32_t j = l; j < n; ++j) A(i, j) = 0;
    if (g != 0) {
      const T inv_g = 1 / g;
      for (std::uint32_t j = l; j < n; ++j) {
        T t = 0;
        for (std::uint32_t k = l; k < m; ++k) t += A(k, i) * A(k, j);
        const T q = t / A(i, i);
        for (std::uint32_t k = i; k < m; ++k) A(k, j) = A(k, i) * q * inv_g + A(k, j);
      }
      for (std::uint32_t j = i; j < m; ++j) A(j, i) *= inv_g;
    } else
      for (std::uint32_t j = i; j < m; ++j) A(j, i) = 0;
    // The vector (8, 4) divided by g = -5 is (-1.6, -0.8); adding 1 gives the unit column (-0.6,
    // -0.8), which times w = -5 restores (3, 4).
    A(i, i) += 1;
  }

  // Diagonalisation of the bidiagonal form.
  const auto negligible = [&anorm](T x) { return (T)(std::abs(x) + anorm) == anorm; };
  for (std::uint32_t k = n; k-- > 0;) {
    // When the sweeps run out, the outer loop goes on to the next k with w[k] as it stands.
    for (unsigned int its = 0; its < max_iteration; ++its) {
      bool cancel = true;
      l = k;
      for (;;) {
        if (l == 0) break;
        if (negligible(e[l])) {
          cancel = false;
          break;
        }
        // With w[l - 1] negligible but e[l] still significant, cancel stays true and e[l] is
        // rotated away through the columns of U.
        if (negligible(w[l - 1])) break;
        --l;
      }
      const std::uint32_t nm = l ? l - 1 : 0;
      if (cancel) {
        T c = 0;
        s = 1;
        for (std::uint32_t i = l; i <= k; ++i) {
          f = s * e[i];
          e[i] = c * e[i];
          if (negligible(f)) break;
          g = w[i];
          h = pythag(f, g);
          w[i] = h;
          h = 1 / h;
          c = g * h;
          s = -f * h;
          for (std::uint32_t j = 0; j < m; ++j) {
            const T y = A(j, nm), z = A(j, i);
            A(j, nm) = y * c + z * s;
            A(j, i) = z * c - y * s;
          }
        }
      }
      T z = w[k];
      if (l == k) {
        // Singular values are made non-negative; negating the matching column of V keeps the
        // product unchanged.
        if (z < 0) {
          w[k] = -z;
          for (std::uint32_t j = 0; j < n; ++j) Vm(j, k) = -Vm(j, k);
        }
        break;
      }
      T x = w[l], y = w[k - 1];
      g = e[k - 1];
      h = e[k];
      f = ((g + h) * (g - h) + (y - z) * (y + z)) / floor25((h + h) * y);
      // G is at least 1 in magnitude and takes the sign of f, so G + f cannot cancel to zero.
      T G = pythag(f, (T)1);
      if (f < 0) G = -G;
      f = ((y / (G + f) - h) * h + (x - z) * (z + x)) / floor25(x);
      T c = 1;
      s = 1;
      for (std::uint32_t j = l; j < k; ++j) {
        const std::uint32_t i = j + 1;
        g = e[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = pythag(f, h);
        e[j] = z;
        c = f / floor25(z);
        s = h / floor25(z);
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y = y * c;
        for (std::uint32_t r = 0; r < n; ++r) {
          const T p = Vm(r, j), q = Vm(r, i);
          Vm(r, j) = q * s + p * c;
          Vm(r, i) = q * c - p * s;
        }
        z = pythag(f, h);
        w[j] = z;
        if (z != 0) {
          const T rz = z > svd_floor<T>() ? 1 / z : svd_ceiling<T>();
          c = f * rz;
          s = h * rz;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        for (std::uint32_t r = 0; r < m; ++r) {
          const T p = A(r, j), q = A(r, i);
          A(r, j) = s * q + p * c;
          A(r, i) = q * c - p * s;
        }
      }
      // The first step of the sweep stored its z in e[l], which lies outside the block and must be
      // 0. f and x are the block's new last entries, tested by the next iteration.
      e[l] = 0;
      e[k] = f;
      w[k] = x;
    }
  }
}

// Reorders the first n columns of every one of `rows` rows so that new column j is old column
// perm[j]; scratch holds n values.
template <typename T, typename P>
void permute_columns(T *values, std::uint32_t rows, std::uint32_t n, std::uint32_t stride, const P *perm, T *scratch) {
  for (std::uint32_t r = 0; r < rows; ++r) {
    T *const row = values + (std::uint64_t)r * stride;
    // The row is gathered in scratch first because writing it directly would overwrite values
    // still to be read. With perm = 2, 0, 1 the row 7, 8, 9 becomes 9, 7, 8; values past column n
    // stay untouched.
    for (std::uint32_t j = 0; j < n; ++j) scratch[j] = row[perm[j]];
    for (std::uint32_t j = 0; j < n; ++j) row[j] = scratch[j];
  }
}

} // namespace ravo::detail
