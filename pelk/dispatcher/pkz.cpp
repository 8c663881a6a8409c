// Encoding and decoding of the names image of the image-and-names format.
#include "pelk/dispatcher/pkz.h"
#include "ravo/core/convert.h"

namespace pelkd {

Ravo<float> encode_names(const RavoList<char> &names) {
  RavoList<char> texts;
  texts.insert(Ravo<char>::from_text("PKZ", true));
  for (const Ravo<char> &name : names) texts.insert(Ravo<char>::from_text(name.buffer ? name.buffer : "", true));
  Ravo<char> joined = texts.get_append('x', 0);
  joined.unroll('y');
  return Ravo<float>(joined);
}

bool decode_names(RavoList<float> &images, RavoList<char> &names) {
  if (!images.count) return false;
  // The tag is checked on the image as it is (every input ends here), converted value by value
  // as the names' conversion would: only a names image is converted.
  const Ravo<float> &last = images.back();
  const auto code = [&last](std::uint64_t k) { return ravo::cast_value<char>(last[k]); };
  if (last.width != 1 || last.depth != 1 || last.spectrum != 1 || last.size() < 4 || code(0) != 'P' ||
      code(1) != 'K' || code(2) != 'Z' || code(3) != 0)
    return false;
  const Ravo<char> codes(last);
  // Every name ends at its zero, so an empty name (two zeros in a row) is kept as a name of its
  // own: dropping it would make the file unreadable, with one name fewer than images.
  RavoList<char> decoded;
  const std::uint64_t count = codes.size();
  std::uint64_t start = 4;
  for (std::uint64_t i = 4; i <= count; ++i) {
    if (i < count && codes[i]) continue;
    if (i == count && i == start) break; // nothing after the last zero
    const std::uint32_t length = (std::uint32_t)(i - start);
    Ravo<char> name(length + 1, 1, 1, 1);
    for (std::uint32_t k = 0; k < length; ++k) name[k] = codes[start + k];
    name[length] = 0;
    name.transfer_to(decoded);
    start = i + 1;
  }
  images.remove(images.count - 1);
  names = std::move(decoded);
  return true;
}

} // namespace pelkd
