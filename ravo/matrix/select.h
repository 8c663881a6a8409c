// Selection of the k-th smallest of a raw value range by partitioning, in place: the one
// selection of the library (the order statistics of images and the median filters use it).
#pragma once
#include <cstdint>
#include <utility>

namespace ravo {

// Partitions with a median-of-three pivot; reorders a[0..n-1] (n >= 1) and returns the k-th
// smallest (0-based, k < n).  Afterwards a[0..k-1] hold values not above it.
template <typename T> T select_kth_in_place(T *a, std::uint64_t n, std::uint64_t k) {
  std::uint64_t l = 0, r = n - 1;
  for (;;) {
    if (r <= l + 1) {
      if (r == l + 1 && a[r] < a[l]) std::swap(a[l], a[r]);
      return a[k];
    }
    const std::uint64_t m = (l + r) / 2;
    std::swap(a[m], a[l + 1]);
    if (a[l] > a[r]) std::swap(a[l], a[r]);
    if (a[l + 1] > a[r]) std::swap(a[l + 1], a[r]);
    if (a[l] > a[l + 1]) std::swap(a[l], a[l + 1]);
    const T pivot = a[l + 1];
    std::uint64_t i = l + 1, j = r;
    for (;;) {
      do ++i; while (a[i] < pivot);
      do --j; while (a[j] > pivot);
      if (j < i) break;
      std::swap(a[i], a[j]);
    }
    a[l + 1] = a[j];
    a[j] = pivot;
    if (j >= k) r = j - 1;
    if (j <= k) l = i;
  }
}

} // namespace ravo
