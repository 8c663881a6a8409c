// Encoding and decoding of the names image of the image-and-names format.
#include "pelk/dispatcher/pkz.h"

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
  const Ravo<char> codes(images.back());
  if (codes.width != 1 || codes.depth != 1 || codes.spectrum != 1 || codes.size() < 4 || codes[0] != 'P' ||
      codes[1] != 'K' || codes[2] != 'Z' || codes[3] != 0)
    return false;
  RavoList<char> pieces = codes.get_split(Ravo<char>(1, 1, 1, 1, (char)0), 0, false);
  if (!pieces.count) return false;
  RavoList<char> decoded;
  for (std::uint32_t i = 1; i < pieces.count; ++i) {
    Ravo<char> &piece = pieces[i];
    Ravo<char> name((std::uint32_t)piece.size() + 1, 1, 1, 1);
    for (std::uint32_t k = 0; k < piece.size(); ++k) name[k] = piece[k];
    name[piece.size()] = 0;
    name.transfer_to(decoded);
  }
  images.remove(images.count - 1);
  names = std::move(decoded);
  return true;
}

} // namespace pelkd
