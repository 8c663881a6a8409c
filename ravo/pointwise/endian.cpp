// Byte-order reversal of values taken as another pixel type, and of whole 4-byte images.
#include "ravo/core/ravo.h"


namespace {

// Each value becomes the pixel type P (truncated and wrapped as conversions do), has its bytes
// reversed, and comes back to float.
template <typename P> void swap_as(float *values, std::uint64_t n) {
  for (std::uint64_t i = n; i-- > 0;) {
    P v = ravo::cast_value<P>(values[i]);
    ravo::reverse_byte_order(&v, 1);
    values[i] = (float)v;
  }
}

} // namespace

template <typename T> Ravo<T> &Ravo<T>::swap_endianness() requires(std::is_same_v<T, float> || std::is_same_v<T, int>) {
  if (has_no_pixels()) return *this;
  const std::uint64_t n = size();
  for (std::uint64_t done = 0; done < n;) {
    const std::uint32_t chunk = n - done < 0x40000000ULL ? (std::uint32_t)(n - done) : 0x40000000U;
    ravo::reverse_byte_order(buffer + done, chunk);
    done += chunk;
  }
  return *this;
}

template <typename T> Ravo<T> &Ravo<T>::swap_endianness(const char *type_name) RAVO_FLOAT_ONLY {
  if (has_no_pixels()) return *this;
  const std::uint64_t n = size();
  // Float values, and values of an unknown type, have their own four bytes reversed.
  if (!ravo::visit_pixel_type(type_name, [&]<typename P>() {
        if constexpr (std::is_same_v<P, float>) swap_endianness();
        else swap_as<P>(buffer, n);
      }))
    swap_endianness();
  return *this;
}

template Ravo<int> &Ravo<int>::swap_endianness();
template Ravo<float> &Ravo<float>::swap_endianness();
template Ravo<float> &Ravo<float>::swap_endianness(const char *);
