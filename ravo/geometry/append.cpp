// Joining the images of a list, or two images, end to end along one axis.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/geometry/detail.h"

#include <cstring>

// Joins images in two passes: the first adds up the sizes along the joining axis and takes the
// largest size on the other axes, the second pastes each image at its running position into a
// zeroed result. Images without a buffer are skipped in both passes. Appending one image to
// another puts the two in a list as shared views and takes the same path.
template <typename T> Ravo<T> RavoList<T>::get_append(char axis, float align) const {
  if (!images || !count) return Ravo<T>();
  // A one-image list gives an owning copy: a view handed back to a caller that replaces the
  // viewed image with it would dangle.
  if (count == 1) return Ravo<T>(images[0], false);
  char a = ravo::geometry::fold_axis(axis);
  // Any letter other than x, y or z joins along the channels.
  if (a != 'x' && a != 'y' && a != 'z') a = 'c';

  // The 64-bit sum cannot wrap, so a total beyond 32 bits reaches the check below.
  std::uint64_t along = 0;
  std::uint32_t cross[4] = {0, 0, 0, 0};
  for (std::uint32_t i = 0; i < count; ++i) {
    const Ravo<T> &img = images[i];
    if (!img.buffer) continue;
    const std::uint32_t s[4] = {img.width, img.height, img.depth, img.spectrum};
    for (int k = 0; k < 4; ++k)
      if (s[k] > cross[k]) cross[k] = s[k];
    along += a == 'x' ? img.width : a == 'y' ? img.height : a == 'z' ? img.depth : img.spectrum;
  }
  const int ax = a == 'x' ? 0 : a == 'y' ? 1 : a == 'z' ? 2 : 3;
  if (along > 0xFFFFFFFFULL)
    throw RavoInstanceException(RAVO_LIST_PREFIX "get_append(): Failed to allocate memory for the joined image "
                                "(size %llu along the '%c'-axis).",
                                RAVO_LIST_ARGS(*this), (unsigned long long)along, a);
  std::uint32_t sizes[4] = {cross[0], cross[1], cross[2], cross[3]};
  sizes[ax] = (std::uint32_t)along;
  if (!sizes[0] || !sizes[1] || !sizes[2] || !sizes[3]) return Ravo<T>();
  Ravo<T> res(sizes[0], sizes[1], sizes[2], sizes[3]);
  std::memset((void *)res.buffer, 0, res.size() * sizeof(T));

  std::uint32_t pos = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const Ravo<T> &img = images[i];
    if (!img.buffer) continue;
    const std::uint32_t s[4] = {img.width, img.height, img.depth, img.spectrum};
    int at[4];
    // align shares out the spare room of a smaller image: size 4 in 10 starts at 3 for 0.5 and at
    // 0 for 0. Places no image covers keep the zeros.
    for (int k = 0; k < 4; ++k) at[k] = ravo::geometry::to_int((float)(sizes[k] - s[k]) * align);
    at[ax] = (int)pos;
    ravo::geometry::paste(res, at[0], at[1], at[2], at[3], img);
    pos += s[ax];
  }
  return res;
}

template <typename T> Ravo<T> &Ravo<T>::append(const Ravo &img, char axis, float align) {
  if (has_no_pixels()) return assign(img, false);
  if (!img.buffer) return *this;
  RavoList<T> pair(2);
  // The joined image is built in full before it replaces *this, so the views stay valid while they
  // are read, even when an image is appended to itself.
  pair[0].assign(*this, true);
  pair[1].assign(img, true);
  return pair.get_append(axis, align).transfer_to(*this);
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template Ravo<T> RavoList<T>::get_append(char, float) const;                                      \
  template Ravo<T> &Ravo<T>::append(const Ravo &, char, float);
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
