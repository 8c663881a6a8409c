// The image-and-names format: a list file whose last image, the names image, holds "PKZ", a
// zero, and each image name followed by a zero.
#pragma once
#include "ravo/core/ravo.h"

namespace pelkd {

// The names image of `names` as a float column (codes as signed 8-bit values).
Ravo<float> encode_names(const RavoList<char> &names);
// When the last image of `images` is a names image: removes it, fills `names` with one name per
// piece found and returns true; otherwise leaves both unchanged and returns false.
bool decode_names(RavoList<float> &images, RavoList<char> &names);

} // namespace pelkd
