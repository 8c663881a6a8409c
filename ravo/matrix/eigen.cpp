// Eigenvalues and eigenvectors: 2x2 closed form, symmetric matrices through the SVD, tensor fields.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/matrix/quicksort.h"
#include "ravo/matrix/svd_core.h"
#include "ravo/matrix/symmetric_field.h"

#include <cmath>
#include <memory>

namespace {

// Computes eigenvalues and eigenvectors by a closed form up to 2x2, and for larger symmetric
// matrices by a singular value decomposition whose signs are then restored. The field routine
// unpacks the tensor of each pixel into a small matrix and hands it to the symmetric routine,
// which passes orders 1 and 2 on to the closed form. Results leave through the two reference
// arguments: values in decreasing order, and for the matrix routines the vectors as columns in the
// same order. Symmetry of the input is assumed and not checked.
template <typename T> [[noreturn]] void throw_not_square(const Ravo<T> &img) {
  throw RavoInstanceException(RAVO_IMAGE_PREFIX "eigen(): Instance is not a square matrix.", RAVO_IMAGE_ARGS(img));
}

// Working storage of one symmetric decomposition: on the stack for the small tensors that the
// filters decompose at every pixel, on the heap for larger matrices.
template <typename T> class EigenScratch {
public:
  static constexpr std::uint32_t local_order = 4;
  explicit EigenScratch(std::uint32_t n) {
    // V takes n * n values, then e and row take n each: order 3 uses 9 + 6 = 15 of the 24 local
    // values, with e at 9 and row at 12, while order 5 needs 35 and goes to the heap.
    const std::uint64_t values = (std::uint64_t)n * n + 2ULL * n;
    T *base = local_values_;
    int *perm_base = local_perm_;
    if (n > local_order) {
      heap_values_ = std::make_unique<T[]>(values);
      heap_perm_ = std::make_unique<int[]>(n);
      base = heap_values_.get();
      perm_base = heap_perm_.get();
    }
    V = base;
    e = V + (std::uint64_t)n * n;
    row = e + n;
    perm = perm_base;
  }
  // These point into one of the two stores below. For small orders that is memory inside the
  // object itself, so the object must stay where it was built.
  T *V, *e, *row;
  int *perm;

private:
  // Left uninitialised, so nothing may be read from it before it is written.
  T local_values_[local_order * local_order + 2 * local_order];
  int local_perm_[local_order];
  std::unique_ptr<T[]> heap_values_;
  std::unique_ptr<int[]> heap_perm_;
};

} // namespace

// Solves the characteristic polynomial from the trace e and the determinant. For rows (2, 1) and
// (1, 2), e = 4 and f = 16 - 12 = 4, giving values 3 and 1 and angles of 45 and -45 degrees. A val
// or vec that is already large enough keeps its size, so the columns of vec are addressed with its
// own width. A negative f warns and carries on, and values and vectors become NaN.
template <typename T> const Ravo<T> &Ravo<T>::eigen(Ravo &val, Ravo &vec) const requires ravo::is_floating_v<T> {
  if (has_no_pixels()) {
    // An empty matrix clears both results instead of throwing.
    val.assign();
    vec.assign();
    return *this;
  }
  if (width != height || depth != 1 || spectrum != 1) throw_not_square(*this);
  const std::uint32_t n = width;
  if (n > 2)
    throw RavoInstanceException(RAVO_IMAGE_PREFIX "eigen(): Eigenvalues computation of general matrices is limited to 2x2 matrices.",
                                RAVO_IMAGE_ARGS(*this));
  if (val.size() < n) val.assign(1, n, 1, 1);
  // A kept vec must hold an n x n block, rows included.
  if (vec.width < n || vec.height < n || vec.depth < 1 || vec.spectrum < 1 || !vec.buffer) vec.assign(n, n, 1, 1);
  const std::uint64_t row = vec.width;
  if (n == 1) {
    val.buffer[0] = buffer[0];
    vec.buffer[0] = 1;
    return *this;
  }
  const double a = buffer[0], b = buffer[1], c = buffer[2], d = buffer[3];
  const double e = a + d, f = e * e - 4 * (d * a - c * b);
  if (f < 0)
    ravo::print_warning(RAVO_IMAGE_PREFIX "eigen(): Complex eigenvalues found.", RAVO_IMAGE_ARGS(*this));
  const double root = std::sqrt(f), l1 = 0.5 * (e + root), l2 = 0.5 * (e - root);
  // The first row gives the eigenvector direction unless it is (a - l, 0) with nothing in b: then
  // the second row must, or a lower-triangular matrix gets a wrong vector.
  const bool use_second_row = b == 0 && c != 0;
  const double t1 = use_second_row ? std::atan2(-c, d - l1) : std::atan2(l1 - a, b);
  const double t2 = use_second_row ? std::atan2(-c, d - l2) : std::atan2(l2 - a, b);
  val.buffer[0] = (T)l1;
  val.buffer[1] = (T)l2;
  vec.buffer[0] = (T)std::cos(t1);
  vec.buffer[row] = (T)std::sin(t1);
  vec.buffer[1] = (T)std::cos(t2);
  vec.buffer[row + 1] = (T)std::sin(t2);
  return *this;
}

template <typename T>
const Ravo<T> &Ravo<T>::eigen_symmetric(Ravo &val, Ravo &vec) const requires ravo::is_floating_v<T> {
  if (has_no_pixels()) {
    val.assign();
    vec.assign();
    return *this;
  }
  if (width != height || depth > 1 || spectrum > 1) throw_not_square(*this);
  const std::uint32_t n = width;
  val.assign(1, n, 1, 1);
  if (vec.buffer) vec.assign(n, n, 1, 1);
  if (n <= 2) {
    eigen(val, vec);
    if (n == 2) {
      const std::uint64_t row = vec.width;
      // The second vector is rebuilt as the first turned by 90 degrees. For the identity the
      // closed form finds angle 0 twice and both columns are (1, 0); this makes the second one (0,
      // 1).
      const T c = vec.buffer[0], s = vec.buffer[row];
      vec.buffer[1] = -s;
      vec.buffer[row + 1] = c;
    }
    return *this;
  }

  const std::uint64_t nn = (std::uint64_t)n * n;
  const T *const m = buffer;
  T vmin = m[0], vmax = m[0];
  for (std::uint64_t i = 1; i < nn; ++i) {
    if (m[i] > vmax) vmax = m[i];
    if (m[i] < vmin) vmin = m[i];
  }
  T scale = 1;
  if (std::abs(vmin) > scale) scale = std::abs(vmin);
  if (std::abs(vmax) > scale) scale = std::abs(vmax);

  EigenScratch<T> scratch(n);
  vec.assign(n, n, 1, 1);
  T *const U = vec.buffer, *const S = val.buffer, *const V = scratch.V;
  for (std::uint64_t i = 0; i < nn; ++i) U[i] = m[i] / scale;
  ravo::detail::svd_in_place(U, n, n, S, V, n, scratch.e, 40);
  if (scale != 1)
    for (std::uint32_t i = 0; i < n; ++i) S[i] = S[i] * scale;

  // A symmetric matrix has U and V equal up to the sign of each column, which is the sign of
  // the eigenvalue; columns that agree poorly come from a repeated singular value.
  bool is_ambiguous = false;
  T h = S[0];
  for (std::uint32_t i = 0; i < n; ++i) {
    // h must read S[i] before the sign is applied below, since it has to be the largest magnitude.
    if (S[i] > h) h = S[i];
    T dot = 0;
    for (std::uint32_t r = 0; r < n; ++r) dot += U[(std::uint64_t)r * n + i] * V[(std::uint64_t)r * n + i];
    if (std::abs(dot) < (T)0.9) is_ambiguous = true;
    if (dot < 0) S[i] = -S[i];
  }
  if (is_ambiguous) {
    // Shift the spectrum to positive values, where singular and eigen decompositions agree.
    const T lambda = 1 + 2 * h;
    // Restarts from the unscaled matrix, because U was overwritten. No eigenvalue lies below -h,
    // so every shifted one is at least 1 + h: values 3, -3 and 1 give lambda = 7 and shifted
    // values 10, 4 and 8, which separates the two that shared the singular value 3.
    for (std::uint64_t i = 0; i < nn; ++i) U[i] = m[i];
    for (std::uint32_t i = 0; i < n; ++i) U[(std::uint64_t)i * n + i] += lambda;
    ravo::detail::svd_in_place(U, n, n, S, V, n, scratch.e, 40);
    // Removing the shift brings the signs back, so the column comparison is not repeated.
    for (std::uint32_t i = 0; i < n; ++i) S[i] = S[i] - lambda;
  }

  int *const perm = scratch.perm;
  for (std::uint32_t i = 0; i < n; ++i) perm[i] = (int)i;
  ravo::quicksort_values(S, perm, 0, (std::int64_t)n - 1, false);
  ravo::detail::permute_columns(U, n, n, n, perm, scratch.row);
  return *this;
}

// Three channels mean a 2x2 tensor per pixel and six a 3x3 one; other channel counts are treated
// as a single matrix. The small matrices are reused from pixel to pixel.
template <typename T>
const Ravo<T> &Ravo<T>::eigen_symmetric_field(Ravo &val, Ravo &vec) const requires ravo::is_floating_v<T> {
  if (spectrum != 3 && spectrum != 6) return eigen_symmetric(val, vec);
  const bool is_2d = spectrum == 3;
  const std::uint32_t order = is_2d ? 2 : 3;
  val.assign(width, height, depth, order);
  vec.assign(width, height, depth, is_2d ? 2 : 6);
  const std::uint64_t plane = (std::uint64_t)width * height * depth;
  Ravo<T> tensor(order, order, 1, 1), pixel_val, pixel_vec(order, order, 1, 1);
  T *const t = tensor.buffer;
  const std::uint32_t val_channels = val.spectrum < order ? val.spectrum : order;
  for (std::uint32_t z = 0; z < depth; ++z)
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint64_t at = x + (std::uint64_t)width * (y + (std::uint64_t)height * z);
        const T *const in = buffer + at;
        ravo::unpack_symmetric(t, in, plane, order);
        tensor.eigen_symmetric(pixel_val, pixel_vec);
        for (std::uint32_t c = 0; c < val_channels; ++c) val.buffer[at + c * plane] = pixel_val.buffer[c];
        const T *const ev = pixel_vec.buffer;
        T *const out = vec.buffer + at;
        if (is_2d) {
          out[0] = ev[0];
          // ev is row-major, so offsets 0 and 2 form the first column. The second vector is not
          // stored, being perpendicular to it.
          out[plane] = ev[2];
        } else {
          // Channels 0 to 2 take the first vector and 3 to 5 the second. The third is orthogonal
          // to both and can be recovered from them up to its sign.
          for (std::uint32_t r = 0; r < 3; ++r) {
            out[r * plane] = ev[r * 3];
            out[(3 + r) * plane] = ev[r * 3 + 1];
          }
        }
      }
  return *this;
}

template const Ravo<float> &Ravo<float>::eigen(Ravo &, Ravo &) const;
template const Ravo<double> &Ravo<double>::eigen(Ravo &, Ravo &) const;
template const Ravo<float> &Ravo<float>::eigen_symmetric(Ravo &, Ravo &) const;
template const Ravo<double> &Ravo<double>::eigen_symmetric(Ravo &, Ravo &) const;
template const Ravo<float> &Ravo<float>::eigen_symmetric_field(Ravo &, Ravo &) const;
template const Ravo<double> &Ravo<double>::eigen_symmetric_field(Ravo &, Ravo &) const;
