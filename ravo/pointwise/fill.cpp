// Filling from the values of another image, assignment from a text, and two-value character fills.
#include "ravo/core/ravo.h"

#include <cstring>

template <typename T> Ravo<T> &Ravo<T>::fill(const Ravo &values, bool repeat_values) RAVO_FLOAT_ONLY {
  if (has_no_pixels() || !values.buffer) return *this;
  const std::uint64_t n = size(), m = values.size();
  if (!m) return *this;
  const std::uint64_t copied = m < n ? m : n;
  // An operand inside this very buffer is read while written: move, never copy, its values.
  if (values.buffer != buffer) std::memmove((void *)buffer, (const void *)values.buffer, copied * sizeof(T));
  if (copied < n && repeat_values)
    for (std::uint64_t k = copied; k < n; ++k) buffer[k] = buffer[k % m];
  return *this;
}

template <typename T> Ravo<T> &Ravo<T>::operator=(const char *text) RAVO_FLOAT_ONLY {
  {
    const ravo::SilenceGuard quiet;
    try {
      fill(text, true, true);
      return *this;
    } catch (const RavoException &) {
    }
  }
  load(text); // not values: a file name, read with messages on
  return *this;
}

template <typename T> Ravo<T> &Ravo<T>::fill(char val0, char val1) requires std::is_same_v<T, char> {
  if (has_no_pixels()) return *this;
  const std::uint64_t n = size();
  for (std::uint64_t k = 0; k < n; ++k) buffer[k] = k % 2 ? val1 : val0;
  return *this;
}

template Ravo<float> &Ravo<float>::fill(const Ravo &, bool);
template Ravo<float> &Ravo<float>::operator=(const char *);
template Ravo<char> &Ravo<char>::fill(char, char);
