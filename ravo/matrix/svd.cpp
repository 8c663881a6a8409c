// Singular value decomposition A = U diag(S) V^T, with optional diagonal shift and sorting.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/matrix/quicksort.h"
#include "ravo/matrix/svd_core.h"

template <typename T>
const Ravo<T> &Ravo<T>::svd(Ravo &U, Ravo &S, Ravo &V, bool sorting, unsigned int max_iteration, T lambda) const
  requires ravo::is_floating_v<T>
{
  if (has_no_pixels()) {
    U.assign();
    S.assign();
    V.assign();
    return *this;
  }
  const std::uint32_t m = height, n = width;
  // Copies first: U, S or V may be this very image.
  Ravo<T> work(*this, false);
  if (lambda != 0)
    for (std::uint32_t i = 0; i < (m < n ? m : n); ++i) work.buffer[(std::uint64_t)i * n + i] += lambda;
  if (S.size() < n) S.assign(1, n, 1, 1);
  // A V kept from the caller must hold the whole n x n block, rows included.
  if (V.width < n || V.height < n || V.depth < 1 || V.spectrum < 1 || !V.buffer) V.assign(n, n, 1, 1);
  Ravo<T> e(n, 1, 1, 1);
  ravo::detail::svd_in_place(work.buffer, m, n, S.buffer, V.buffer, V.width, e.buffer, max_iteration);
  if (sorting && n >= 2) {
    Ravo<int> perm(n, 1, 1, 1);
    for (std::uint32_t i = 0; i < n; ++i) perm.buffer[i] = (int)i;
    ravo::quicksort_values(S.buffer, perm.buffer, 0, (std::int64_t)n - 1, false);
    ravo::detail::permute_columns(work.buffer, m, n, n, perm.buffer, e.buffer);
    ravo::detail::permute_columns(V.buffer, n, n, V.width, perm.buffer, e.buffer);
  }
  work.transfer_to(U);
  return *this;
}

template const Ravo<float> &Ravo<float>::svd(Ravo &, Ravo &, Ravo &, bool, unsigned int, float) const;
template const Ravo<double> &Ravo<double>::svd(Ravo &, Ravo &, Ravo &, bool, unsigned int, double) const;
