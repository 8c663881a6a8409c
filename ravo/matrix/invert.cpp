// Matrix inversion (closed forms, LU or SVD), pseudo-inverse, and division by a square matrix.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

// Inverts a square matrix in place, and builds the pseudo-inverse and matrix division on the same
// tools. Orders 2 and 3 use the adjugate over the determinant; other orders, and those with a zero
// determinant, go on to LU or SVD as the caller chose. The LU path solves for one identity column
// at a time, while the SVD path multiplies V, the reciprocal singular values and the transposed U.
template <typename T> Ravo<T> &Ravo<T>::invert(bool use_LU) requires ravo::is_floating_v<T> {
  if (width != height || depth != 1 || spectrum != 1 || has_no_pixels())
    throw RavoInstanceException(RAVO_IMAGE_PREFIX "invert(): Instance is not a square matrix.", RAVO_IMAGE_ARGS(*this));
  const std::uint32_t N = width;
  T *const m = buffer;
  if (N == 2 || N == 3) {
    const double d = det();
    if (d != 0) {
      if (N == 2) {
        // All entries are read first, because the writes below overwrite them.
        const double m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3];
        m[0] = (T)(m3 / d);
        m[1] = (T)(-m1 / d);
        m[2] = (T)(-m2 / d);
        m[3] = (T)(m0 / d);
      } else {
        const double m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3], m4 = m[4], m5 = m[5], m6 = m[6], m7 = m[7], m8 = m[8];
        m[0] = (T)((m8 * m4 - m7 * m5) / d);
        m[1] = (T)((m2 * m7 - m8 * m1) / d);
        m[2] = (T)((m1 * m5 - m2 * m4) / d);
        m[3] = (T)((m5 * m6 - m8 * m3) / d);
        m[4] = (T)((m8 * m0 - m6 * m2) / d);
        m[5] = (T)((m2 * m3 - m5 * m0) / d);
        m[6] = (T)((m3 * m7 - m4 * m6) / d);
        m[7] = (T)((m6 * m1 - m7 * m0) / d);
        m[8] = (T)((m4 * m0 - m3 * m1) / d);
      }
      return *this;
    }
  }
  if (use_LU) {
    // Works on a copy, since m receives the solved columns while the factors are still needed.
    Ravo<T> lu(*this, false);
    Ravo<float> indices;
    bool is_even;
    lu.lu_decompose(indices, is_even);
    Ravo<T> column(1, N, 1, 1);
    for (std::uint32_t i = 0; i < N; ++i) {
      column.fill((T)0);
      column.buffer[i] = 1;
      column.lu_substitute(lu, indices);
      for (std::uint32_t y = 0; y < N; ++y) m[(std::uint64_t)y * N + i] = column.buffer[y];
    }
    return *this;
  }
  Ravo<T> U(N, N, 1, 1), S(1, N, 1, 1), V(N, N, 1, 1);
  svd(U, S, V, false, 40, 0);
  U.transpose();
  Ravo<T> D(N, N, 1, 1, (T)0);
  for (std::uint32_t i = 0; i < N; ++i) {
    const T s = S.buffer[i];
    // A zero singular value contributes nothing instead of dividing by zero.
    D.buffer[(std::uint64_t)i * N + i] = s != 0 ? 1 / s : 0;
  }
  ((V * D) * U).transfer_to(*this);
  return *this;
}

// Scales the columns of V by the reciprocal singular values, which saves building a diagonal
// matrix. Values up to the tolerance count as zero: for a 4x3 matrix with largest value 10 the
// limit is about 2.4e-6. An all-zero matrix has tolerance 0 and still gets factors of 0, because
// the test is strict.
template <typename T> Ravo<T> Ravo<T>::get_pseudo_inverse() const requires ravo::is_floating_v<T> {
  Ravo<T> U, S, V;
  svd(U, S, V, true, 40, 0);
  const T tolerance = (T)(width > height ? width : height) * (T)5.96e-8f * S.max();
  const std::uint32_t n = V.width;
  for (std::uint32_t i = 0; i < n; ++i) {
    const T factor = S.buffer[i] > tolerance ? 1 / S.buffer[i] : 0;
    for (std::uint32_t r = 0; r < V.height; ++r) V.buffer[(std::uint64_t)r * n + i] *= factor;
  }
  U.transpose();
  return V * U;
}

// Multiplies by the inverse of B on the right. B is copied first, so it stays unchanged.
template <typename T> Ravo<T> &Ravo<T>::operator/=(const Ravo &B) requires ravo::is_floating_v<T> {
  Ravo<T> inverse(B, false);
  inverse.invert(true);
  ((*this) * inverse).transfer_to(*this);
  return *this;
}

template Ravo<float> &Ravo<float>::invert(bool);
template Ravo<double> &Ravo<double>::invert(bool);
template Ravo<float> Ravo<float>::get_pseudo_inverse() const;
template Ravo<double> Ravo<double>::get_pseudo_inverse() const;
template Ravo<float> &Ravo<float>::operator/=(const Ravo &);
template Ravo<double> &Ravo<double>::operator/=(const Ravo &);
