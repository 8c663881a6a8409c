// Exchange of two images' contents, and the values of an unsigned image as one line of text.
#include "ravo/core/ravo.h"

#include <cstdio>
#include <string>

namespace ravo {

template <typename T> void exchange(Ravo<T> &a, Ravo<T> &b) {
  const Ravo<T> saved(a);
  a.assign(b);
  b.assign(saved);
}

#define RAVO_EXCHANGE_(T) template void exchange<T>(Ravo<T> &, Ravo<T> &);
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_EXCHANGE_)
#undef RAVO_EXCHANGE_

} // namespace ravo

template <typename T>
Ravo<char> Ravo<T>::get_values_text(char separator, std::uint32_t max_size) const
  requires std::is_same_v<T, unsigned int>
{
  if (has_no_pixels()) return Ravo<char>::from_text("", true);
  std::string text;
  const std::uint64_t count = size();
  for (std::uint64_t i = 0; i < count; ++i) {
    char digits[256];
    std::snprintf(digits, sizeof(digits), "%u", buffer[i]);
    text += digits;
    text += separator;
    if (max_size && text.size() > max_size) break;
  }
  if (max_size && text.size() > max_size) text.resize((std::size_t)max_size + 1);
  text.back() = 0;
  return Ravo<char>(text.data(), (std::uint32_t)text.size(), 1, 1, 1, false);
}

RAVO_INSTANTIATE_ALL()
