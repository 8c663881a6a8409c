// Exchange of two images' contents, and the values of an unsigned image as one line of text.
#include "ravo/core/ravo.h"

#include <cstdio>

namespace ravo {

// Exchanges two images through a third one made from a before a is overwritten, and prints an
// unsigned image as text. The text is built from one small piece per value, joined along x at the
// end.
template <typename T> void exchange(Ravo<T> &a, Ravo<T> &b) {
  const Ravo<T> saved(a);
  a.assign(b);
  b.assign(saved);
}

#define RAVO_EXCHANGE_(T) template void exchange<T>(Ravo<T> &, Ravo<T> &);
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_EXCHANGE_)
#undef RAVO_EXCHANGE_

} // namespace ravo

// Each value is followed by the separator, and the last character is then overwritten by the
// terminator: 1, 2, 3 with a comma become "1,2,3,", then "1,2,3".
template <typename T>
Ravo<char> Ravo<T>::get_values_text(char separator, std::uint32_t max_size) const
  requires std::is_same_v<T, unsigned int>
{
  if (has_no_pixels()) return Ravo<char>::from_text("", true);
  RavoList<char> pieces;
  std::uint64_t total = 0;
  const std::uint64_t count = size();
  for (std::uint64_t i = 0; i < count; ++i) {
    char digits[256];
    const int length = std::snprintf(digits, sizeof(digits), "%u%c", buffer[i], separator);
    pieces.insert(Ravo<char>(digits, (std::uint32_t)length, 1, 1, 1));
    total += (std::uint64_t)length;
    // Values past the limit would be cropped anyway, so printing stops once it is exceeded.
    if (max_size && total > max_size) break;
  }
  Ravo<char> text = pieces.get_append('x', 0);
  if (max_size && text.width > max_size) text = text.get_crop(0, 0, 0, 0, (int)max_size, 0, 0, 0, false);
  text[text.width - 1] = 0;
  return text;
}

template Ravo<char> Ravo<unsigned int>::get_values_text(char, std::uint32_t) const;
