// The library's quicksort on a raw value range: later code relies on the order it leaves among
// equal keys, so every sort of the library goes through it.
#pragma once
#include <cstdint>
#include <utility>

namespace ravo {

// Sorts v[lo..hi] (inclusive, lo < hi); when perm is not null, every swap of two values swaps
// the two permutation entries at the same offsets.
template <typename T, typename P>
void quicksort_values(T *v, P *perm, std::int64_t lo, std::int64_t hi, bool is_increasing) {
  auto swap_at = [v, perm](std::int64_t a, std::int64_t b) {
    std::swap(v[a], v[b]);
    if (perm) std::swap(perm[a], perm[b]);
  };
  for (;;) {
    const std::int64_t mid = (lo + hi) / 2;
    if (is_increasing) {
      if (v[lo] > v[mid]) swap_at(lo, mid);
      if (v[mid] > v[hi]) swap_at(mid, hi);
      if (v[lo] > v[mid]) swap_at(lo, mid);
    } else {
      if (v[lo] < v[mid]) swap_at(lo, mid);
      if (v[mid] < v[hi]) swap_at(mid, hi);
      if (v[lo] < v[mid]) swap_at(lo, mid);
    }
    if (hi - lo < 3) return;
    const T pivot = v[mid];
    std::int64_t i = lo, j = hi;
    while (i <= j) {
      if (is_increasing) {
        while (v[i] < pivot) ++i;
        while (v[j] > pivot) --j;
      } else {
        while (v[i] > pivot) ++i;
        while (v[j] < pivot) --j;
      }
      if (i <= j) swap_at(i++, j--);
    }
    // The two parts are disjoint and sorted independently, so the order in which they are done
    // does not change the result: recurse into the smaller, loop on the larger, which bounds the
    // stack depth by log2 of the count whatever the input.
    const bool has_left = lo < j, has_right = i < hi;
    if (j - lo < hi - i) {
      if (has_left) quicksort_values(v, perm, lo, j, is_increasing);
      if (!has_right) return;
      lo = i;
    } else {
      if (has_right) quicksort_values(v, perm, i, hi, is_increasing);
      if (!has_left) return;
      hi = j;
    }
  }
}

} // namespace ravo
