// Matrix products (accumulated in double precision) and 3x3 rotation matrices.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

#include <cmath>
#include <memory>

namespace {

// Columns of C handled together: their double accumulators stay in the first-level cache.
constexpr std::uint32_t column_block = 256;

// C(i, j) = sum over k, in increasing order, of the single-precision product A(i, k) * B(k, j)
// widened to double.  Running k outside the j loop keeps that order for every element while
// the inner loop streams along rows of B and C.
template <typename T>
void multiply_block(const T *a_row, const T *b, std::uint32_t inner, std::uint32_t b_width, std::uint32_t j0,
                    std::uint32_t j1, T *c_row, double *acc) {
  const std::uint32_t nj = j1 - j0;
  // The accumulators are shared by successive blocks of one thread and must be cleared for each.
  for (std::uint32_t j = 0; j < nj; ++j) acc[j] = 0;
  for (std::uint32_t k = 0; k < inner; ++k) {
    const T a = a_row[k];
    const T *const b_row = b + (std::uint64_t)k * b_width + j0;
    for (std::uint32_t j = 0; j < nj; ++j) {
      // Storing the product in T rounds it to that type before it is widened, so with float only
      // the sum is carried in double.
      const T product = a * b_row[j];
      acc[j] += (double)product;
    }
  }
  for (std::uint32_t j = 0; j < nj; ++j) c_row[j0 + j] = (T)acc[j];
}

// Splits the result into tasks of one row by up to 256 columns. Each element of C belongs to
// exactly one task, so threads need no locking, and the order of summation does not depend on the
// number of threads.
template <typename T> Ravo<T> matrix_product(const Ravo<T> &A, const Ravo<T> &B) {
  if (A.width != B.height || A.depth != 1 || A.spectrum != 1)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "operator*(): Invalid multiplication of instance by specified matrix (%u,%u,%u,%u,%p)",
                                RAVO_IMAGE_ARGS(A), B.width, B.height, B.depth, B.spectrum, (void *)B.buffer);
  Ravo<T> C(B.width, A.height, 1, 1);
  if (C.has_no_pixels()) return C;
  const std::uint32_t rows = A.height, cols = B.width, inner = A.width;
  // Rounded up, so a partial last block counts: 600 columns give 3 blocks, the last covering 512
  // to 599.
  const std::uint32_t blocks = (cols + column_block - 1) / column_block;
  const std::int64_t tasks = (std::int64_t)rows * blocks;
  const T *const a = A.buffer, *const b = B.buffer;
  T *const c = C.buffer;
  const bool is_parallel = A.size() > 1024 && B.size() > 1024;
#pragma omp parallel if (is_parallel)
  {
    // Declared inside the parallel region, so each thread has its own.
    double acc[column_block];
#pragma omp for schedule(static)
    for (std::int64_t task = 0; task < tasks; ++task) {
      // Blocks of a row are numbered consecutively: with 3 blocks per row, task 7 is row 2, block
      // 1.
      const std::uint32_t i = (std::uint32_t)(task / blocks), blk = (std::uint32_t)(task % blocks);
      const std::uint32_t j0 = blk * column_block, j1 = j0 + column_block < cols ? j0 + column_block : cols;
      multiply_block(a + (std::uint64_t)i * inner, b, inner, cols, j0, j1, c + (std::uint64_t)i * cols, acc);
    }
  }
  return C;
}

} // namespace

template <typename T> Ravo<T> Ravo<T>::operator*(const Ravo &B) const requires ravo::is_floating_v<T> {
  return matrix_product(*this, B);
}

// The product is finished in separate storage before the instance is replaced, so B may be the
// instance itself.
template <typename T> Ravo<T> &Ravo<T>::operator*=(const Ravo &B) requires ravo::is_floating_v<T> {
  matrix_product(*this, B).transfer_to(*this);
  return *this;
}

// Takes either an axis with an angle w in radians, or a quaternion with w as its scalar part, and
// reduces both to a unit quaternion. A quarter turn about z gives the rows (0, 1, 0), (-1, 0, 0)
// and (0, 0, 1): the row vector (1, 0, 0) times this matrix is (0, 1, 0), while the product with
// it as a column is (0, -1, 0).
template <typename T>
Ravo<T> Ravo<T>::rotation3d_matrix(float x, float y, float z, float w, bool is_quaternion)
  requires ravo::is_floating_v<T>
{
  Ravo<T> R(3, 3, 1, 1, (T)0);
  T *const r = R.buffer;
  const T X0 = (T)x, Y0 = (T)y, Z0 = (T)z, W0 = (T)w;
  T X, Y, Z, W;
  if (!is_quaternion) {
    const T n = std::sqrt(X0 * X0 + Y0 * Y0 + Z0 * Z0);
    // Written as a negation so that a NaN length is caught along with zero; both give the
    // identity.
    if (!(n > 0)) {
      r[0] = r[4] = r[8] = 1;
      return R;
    }
    // A quaternion holds half the rotation angle. Dividing the axis by its length lets callers
    // pass one of any nonzero length.
    const T s = std::sin(W0 / 2), half_cos = std::cos(W0 / 2);
    X = (X0 / n) * s;
    Y = (Y0 / n) * s;
    Z = (Z0 / n) * s;
    W = half_cos;
  } else {
    const T n = std::sqrt(X0 * X0 + Y0 * Y0 + Z0 * Z0 + W0 * W0);
    if (!(n > 0)) {
      r[0] = r[4] = r[8] = 1;
      return R;
    }
    // The matrix formulas below hold only for unit length, so the quaternion is normalised first.
    X = X0 / n;
    Y = Y0 / n;
    Z = Z0 / n;
    W = W0 / n;
  }
  const T xx = X * X, xy = X * Y, xz = X * Z, xw = X * W, yy = Y * Y, yz = Y * Z, yw = Y * W, zz = Z * Z, zw = Z * W;
  r[0] = 1 - 2 * (yy + zz);
  r[1] = 2 * (xy + zw);
  r[2] = 2 * (xz - yw);
  r[3] = 2 * (xy - zw);
  r[4] = 1 - 2 * (xx + zz);
  r[5] = 2 * (yz + xw);
  r[6] = 2 * (xz + yw);
  r[7] = 2 * (yz - xw);
  r[8] = 1 - 2 * (xx + yy);
  return R;
}

template Ravo<float> Ravo<float>::operator*(const Ravo &) const;
template Ravo<double> Ravo<double>::operator*(const Ravo &) const;
template Ravo<float> &Ravo<float>::operator*=(const Ravo &);
template Ravo<double> &Ravo<double>::operator*=(const Ravo &);
template Ravo<float> Ravo<float>::rotation3d_matrix(float, float, float, float, bool);
template Ravo<double> Ravo<double>::rotation3d_matrix(float, float, float, float, bool);
