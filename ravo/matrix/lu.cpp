// LU decomposition with row pivoting, determinant, and square, least-squares and tridiagonal solving.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

#include <cmath>

namespace {

// Factors a square matrix into L and U within its own storage, then uses the factors for
// determinants and linear systems. Decomposition must come first: substitution needs both the
// overwritten matrix and the row indices it produced, and overwrites the right-hand side with the
// solution. The determinant uses the factors from order 4 on, and the solver reuses one
// factorisation for all its columns, switching to the pseudo-inverse when the matrix is not
// square. Tridiagonal systems have their own elimination, which does no pivoting.
template <typename T> constexpr T zero_pivot() {
  if constexpr (std::is_same_v<T, float>) return 1e-20f;
  else return 1e-20;
}
// Stands in for a divisor that is exactly zero in the tridiagonal solver; it is far larger than
// the pivot substitute above.
template <typename T> constexpr T zero_divisor() {
  if constexpr (std::is_same_v<T, float>) return 1e-4f;
  else return 1e-4;
}

template <typename T> bool is_square_matrix(const Ravo<T> &M) {
  return !M.has_no_pixels() && M.width == M.height && M.depth == 1 && M.spectrum == 1;
}

// Crout's decomposition with implicit row scaling, in place; indices(j) is the row swapped with
// row j at step j.
template <typename T, typename I> void lu_decompose_in_place(Ravo<T> &M, Ravo<I> &indices, bool &is_even) {
  if (!is_square_matrix(M))
    throw RavoInstanceException(RAVO_IMAGE_PREFIX "lu_decompose(): Instance is not a square matrix.", RAVO_IMAGE_ARGS(M));
  const std::uint32_t N = M.width;
  indices.assign(1, N, 1, 1);
  // Set before the scan below, so the early return also leaves it defined.
  is_even = true;
  Ravo<T> scale(N, 1, 1, 1);
  T *const a = M.buffer;
  I *const index = indices.buffer;
  T *const vv = scale.buffer;
  const auto A = [a, N](std::uint32_t i, std::uint32_t j) -> T & { return a[(std::uint64_t)i * N + j]; };
  for (std::uint32_t i = 0; i < N; ++i) {
    T big = 0;
    for (std::uint32_t j = 0; j < N; ++j) {
      const T v = std::abs(A(i, j));
      if (v > big) big = v;
    }
    // A row of zeros means a singular matrix. Everything is cleared and the decomposition stops,
    // so a determinant taken from the diagonal is 0.
    if (big == 0) {
      indices.fill((I)0);
      M.fill((T)0);
      return;
    }
    // Pivots are compared relative to the largest entry of their row, so multiplying a whole row
    // by a constant does not change the choice.
    vv[i] = 1 / big;
  }
  for (std::uint32_t j = 0; j < N; ++j) {
    // Entries above the diagonal become U. Rows go downwards because each one uses the U values
    // already finished above it in the same column.
    for (std::uint32_t i = 0; i < j; ++i) {
      T sum = A(i, j);
      for (std::uint32_t k = 0; k < i; ++k) sum -= A(i, k) * A(k, j);
      A(i, j) = sum;
    }
    T big = 0;
    std::uint32_t pivot = j;
    for (std::uint32_t i = j; i < N; ++i) {
      T sum = A(i, j);
      for (std::uint32_t k = 0; k < j; ++k) sum -= A(i, k) * A(k, j);
      A(i, j) = sum;
      const T t = vv[i] * std::abs(sum);
      // Ties go to the later row. For rows (1, 2) and (3, 4) the scales are 1/2 and 1/4, so column
      // 0 compares 0.5 with 0.75 and picks row 1.
      if (t >= big) {
        big = t;
        pivot = i;
      }
    }
    if (pivot != j) {
      // The whole row moves, including the multipliers already stored left of column j, so that L
      // stays matched to its rows.
      for (std::uint32_t k = 0; k < N; ++k) std::swap(A(pivot, k), A(j, k));
      is_even = !is_even;
      // Only one direction is copied, as the scale of row j is not read again.
      vv[pivot] = vv[j];
    }
    index[j] = (I)pivot;
    // Keeps the division below finite when the column has no usable pivot.
    if (A(j, j) == 0) A(j, j) = zero_pivot<T>();
    const T t = 1 / A(j, j);
    // The multipliers of L go below the diagonal; its own diagonal of ones is implied and not
    // stored. Rows (1, 2) and (3, 4) end as (3, 4) and (1/3, 2/3) with one swap, so the
    // determinant is -(3 * 2/3) = -2.
    for (std::uint32_t i = j + 1; i < N; ++i) A(i, j) *= t;
  }
}

// Solves L y = b with the row swaps applied on the way, then U x = y, all within b. With the
// factors (3, 4) and (1/3, 2/3), indices (1, 1) and b = (5, 11), the forward pass gives (11, 4/3)
// and the backward pass (1, 2).
template <typename T, typename I> void lu_substitute_in_place(Ravo<T> &b_img, const Ravo<T> &M, const Ravo<I> &indices) {
  const std::uint64_t N = b_img.size();
  if (!is_square_matrix(M) || N != M.width || indices.size() < N)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "lu_substitute(): Instance and LU matrix (%u,%u,%u,%u,%p) have incompatible dimensions.",
                                RAVO_IMAGE_ARGS(b_img), M.width, M.height, M.depth, M.spectrum, (void *)M.buffer);
  T *const b = b_img.buffer;
  const T *const a = M.buffer;
  const I *const index = indices.buffer;
  const auto A = [a, N](std::uint64_t i, std::uint64_t j) { return a[i * N + j]; };
  // Index of the first nonzero value met so far. Leading zeros add nothing to the sums, so the
  // inner loop starts there, which shortens the work for identity columns.
  std::int64_t first = -1;
  for (std::uint64_t i = 0; i < N; ++i) {
    std::uint64_t p = (std::uint64_t)index[i];
    if (p >= N) p = i;  // only a hand-made index vector can point outside
    // The swap is done in step with the elimination: b[p] is taken out, b[i] takes its place, and
    // the reduced value lands in b[i].
    T s = b[p];
    b[p] = b[i];
    if (first >= 0)
      for (std::uint64_t k = (std::uint64_t)first; k < i; ++k) s -= A(i, k) * b[k];
    else if (s != 0)
      first = (std::int64_t)i;
    b[i] = s;
  }
  // Runs from the last row up, since each unknown needs those after it. The test before the
  // decrement lets the unsigned counter stop at 0.
  for (std::uint64_t i = N; i-- > 0;) {
    T s = b[i];
    for (std::uint64_t k = i + 1; k < N; ++k) s -= A(i, k) * b[k];
    b[i] = s / A(i, i);
  }
}

} // namespace

template <typename T>
Ravo<T> &Ravo<T>::lu_decompose(Ravo<float> &indices, bool &is_even) requires ravo::is_floating_v<T> {
  lu_decompose_in_place(*this, indices, is_even);
  return *this;
}

template <typename T>
Ravo<T> &Ravo<T>::lu_decompose(Ravo<unsigned int> &indices, bool &is_even) requires ravo::is_floating_v<T> {
  lu_decompose_in_place(*this, indices, is_even);
  return *this;
}

// A must hold the factors left by lu_decompose, not the original matrix, and indices must come
// from that same call.
template <typename T>
Ravo<T> &Ravo<T>::lu_substitute(const Ravo &A, const Ravo<float> &indices) requires ravo::is_floating_v<T> {
  lu_substitute_in_place(*this, A, indices);
  return *this;
}

template <typename T>
Ravo<T> &Ravo<T>::lu_substitute(const Ravo &A, const Ravo<unsigned int> &indices) requires ravo::is_floating_v<T> {
  lu_substitute_in_place(*this, A, indices);
  return *this;
}

// Orders 1 to 3 are expanded directly; larger ones multiply the diagonal of U, negated after an
// odd number of row swaps.
template <typename T> double Ravo<T>::det() const requires ravo::is_floating_v<T> {
  if (!is_square_matrix(*this))
    throw RavoInstanceException(RAVO_IMAGE_PREFIX "det(): Instance is not a square matrix.", RAVO_IMAGE_ARGS(*this));
  const T *const m = buffer;
  switch (width) {
  case 1: return (double)m[0];
  // Casting before multiplying forms the products of float entries in double.
  case 2: return (double)m[0] * (double)m[3] - (double)m[2] * (double)m[1];
  case 3: {
    const double m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3], m4 = m[4], m5 = m[5], m6 = m[6], m7 = m[7], m8 = m[8];
    return m5 * (m1 * m6) + ((((m8 * m0) * m4 - (m0 * m5) * m7) - (m8 * m3) * m1) + m7 * (m3 * m2)) - m4 * (m2 * m6);
  }
  default: {
    // The decomposition overwrites its matrix, so it gets a copy.
    Ravo<T> lu(*this, false);
    Ravo<unsigned int> indices;
    bool is_even;
    lu.lu_decompose(indices, is_even);
    double res = is_even ? 1.0 : -1.0;
    for (std::uint32_t i = 0; i < width; ++i) res *= (double)lu.buffer[(std::uint64_t)i * width + i];
    return res;
  }
  }
}

// The instance is the right-hand side, one system per column, and is replaced by the solution.
template <typename T> Ravo<T> &Ravo<T>::solve(const Ravo &A) requires ravo::is_floating_v<T> {
  if (depth != 1 || spectrum != 1 || A.depth != 1 || A.spectrum != 1 || height != A.height || has_no_pixels() ||
      A.has_no_pixels())
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "solve(): Instance and specified matrix (%u,%u,%u,%u,%p) have incompatible dimensions.",
                                RAVO_IMAGE_ARGS(*this), A.width, A.height, A.depth, A.spectrum, (void *)A.buffer);
  if (A.width != A.height) {
    // Least squares (or the minimum-norm solution) through the pseudo-inverse; each column of the
    // product is the product with that column alone.
    Ravo<T> X = A.get_pseudo_inverse() * *this;
    // The result has as many rows as A has columns, so the instance may change its height here.
    return assign(X);
  }
  // One decomposition serves every column: it is the same for each of them.
  Ravo<T> lu(A, false);
  Ravo<float> indices;
  bool is_even;
  lu.lu_decompose(indices, is_even);
  if (width == 1) return lu_substitute(lu, indices);
  Ravo<T> column(1, height, 1, 1);
  for (std::uint32_t x = 0; x < width; ++x) {
    // Columns are not contiguous in row-major storage, so each is gathered, solved and written
    // back.
    for (std::uint32_t y = 0; y < height; ++y) column.buffer[y] = buffer[(std::uint64_t)y * width + x];
    column.lu_substitute(lu, indices);
    for (std::uint32_t y = 0; y < height; ++y) buffer[(std::uint64_t)y * width + x] = column.buffer[y];
  }
  return *this;
}

// Each row of A holds the coefficients below, on and above the diagonal. The first entry of the
// first row and the last entry of the last row are never read.
template <typename T> Ravo<T> &Ravo<T>::solve_tridiagonal(const Ravo &A) requires ravo::is_floating_v<T> {
  const std::uint32_t N = A.height;
  if (A.width != 3 || size() != (std::uint64_t)N || has_no_pixels())
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "solve_tridiagonal(): Instance and tridiagonal matrix (%u,%u,%u,%u,%p) have incompatible dimensions.",
                                RAVO_IMAGE_ARGS(*this), A.width, A.height, A.depth, A.spectrum, (void *)A.buffer);
  const T *const a = A.buffer;
  const auto coef = [a](std::uint32_t i, std::uint32_t j) { return a[(std::uint64_t)i * 3 + j]; };
  const auto divisor = [](T v) { return v == 0 ? zero_divisor<T>() : v; };
  Ravo<T> diagonal(1, N, 1, 1), rhs(buffer, 1, N, 1, 1);
  T *const D = diagonal.buffer, *const Q = rhs.buffer, *const b = buffer;
  for (std::uint32_t i = 0; i < N; ++i) D[i] = coef(i, 1);
  for (std::uint32_t i = 1; i < N; ++i) {
    // D[i - 1] is already reduced at this point, so the rows must go in order. With rows (0, 2, 1)
    // and (1, 2, 0) and right side (3, 3), m = 0.5 and both D[1] and Q[1] become 1.5; back
    // substitution then gives (1, 1).
    const T m = coef(i, 0) / divisor(D[i - 1]);
    D[i] = D[i] - coef(i - 1, 2) * m;
    Q[i] = Q[i] - m * Q[i - 1];
  }
  b[N - 1] = Q[N - 1] / divisor(D[N - 1]);
  for (std::uint32_t i = N - 1; i-- > 0;) b[i] = (Q[i] - coef(i, 2) * b[i + 1]) / divisor(D[i]);
  return *this;
}

template Ravo<float> &Ravo<float>::lu_decompose(Ravo<float> &, bool &);
template Ravo<double> &Ravo<double>::lu_decompose(Ravo<float> &, bool &);
template Ravo<float> &Ravo<float>::lu_decompose(Ravo<unsigned int> &, bool &);
template Ravo<double> &Ravo<double>::lu_decompose(Ravo<unsigned int> &, bool &);
template Ravo<float> &Ravo<float>::lu_substitute(const Ravo &, const Ravo<float> &);
template Ravo<double> &Ravo<double>::lu_substitute(const Ravo &, const Ravo<float> &);
template Ravo<float> &Ravo<float>::lu_substitute(const Ravo &, const Ravo<unsigned int> &);
template Ravo<double> &Ravo<double>::lu_substitute(const Ravo &, const Ravo<unsigned int> &);
template double Ravo<float>::det() const;
template double Ravo<double>::det() const;
template Ravo<float> &Ravo<float>::solve(const Ravo &);
template Ravo<double> &Ravo<double>::solve(const Ravo &);
template Ravo<float> &Ravo<float>::solve_tridiagonal(const Ravo &);
template Ravo<double> &Ravo<double>::solve_tridiagonal(const Ravo &);
