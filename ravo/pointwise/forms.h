// The shared loops of the pointwise operators: a value applied to every value, and an image
// operand paired value by value (repeated when shorter, cut when longer, copied when it overlaps).
#pragma once
#include "ravo/core/parallel.h"
#include "ravo/core/ravo.h"

#include <cstdint>

namespace ravo::pointwise {

// Every value v becomes f(v), from the last value to the first; on the thread team from
// `threshold` values on.
template <typename F> void apply_values(Ravo<float> &img, std::uint64_t threshold, F f) {
  if (img.has_no_pixels()) return;
  float *const values = img.buffer;
  const std::int64_t n = (std::int64_t)img.size();
  ravo::parallel_for((std::uint64_t)n, threshold, [&](std::uint64_t k) {
    const std::int64_t i = n - 1 - (std::int64_t)k;
    values[i] = f(values[i]);
  });
}

template <typename S> bool buffers_overlap(const Ravo<float> &img, const Ravo<S> &operand) {
  const std::uintptr_t a0 = (std::uintptr_t)img.buffer, a1 = a0 + img.size() * sizeof(float);
  const std::uintptr_t b0 = (std::uintptr_t)operand.buffer, b1 = b0 + operand.size() * sizeof(S);
  return b0 < a1 && a0 < b1;
}

// Instance value k becomes f(v_k, w_{k mod m}), in buffer order, on the calling thread.
template <typename S, typename F> void apply_image(Ravo<float> &img, const Ravo<S> &operand, F f) {
  if (img.has_no_pixels() || operand.has_no_pixels()) return;
  if (buffers_overlap(img, operand)) {
    const Ravo<S> copy(operand, false);
    apply_image(img, copy, f);
    return;
  }
  float *values = img.buffer;
  const S *const w = operand.buffer;
  const std::uint64_t n = img.size(), m = operand.size();
  for (std::uint64_t done = 0; done < n;) {
    const std::uint64_t run = n - done < m ? n - done : m;
    for (std::uint64_t k = 0; k < run; ++k) values[k] = f(values[k], w[k]);
    values += run;
    done += run;
  }
}

} // namespace ravo::pointwise
