// Automatic cropping: removes the border made only of a background value or colour.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/geometry/detail.h"

#include <algorithm>
#include <memory>

namespace {

// Whether slice idx along axis a (0 x, 1 y, 2 z, 3 c) holds a value that differs from the
// background: bg[0] for every value, or bg[channel] with a colour.  Stops at the first one.
template <typename T> bool slice_differs(const Ravo<T> &img, int a, std::uint64_t idx, const T *bg, bool colour) {
  const std::uint64_t sizes[4] = {img.width, img.height, img.depth, img.spectrum};
  std::uint64_t inner = 1, outer = 1;
  for (int k = 0; k < a; ++k) inner *= sizes[k];
  for (int k = a + 1; k < 4; ++k) outer *= sizes[k];
  const std::uint64_t L = sizes[a], per_channel = a == 3 ? 1 : outer / img.spectrum;
  for (std::uint64_t o = 0; o < outer; ++o) {
    const T ref = colour ? bg[a == 3 ? idx : o / per_channel] : bg[0];
    const T *const p = img.buffer + (o * L + idx) * inner;
    for (std::uint64_t i = 0; i < inner; ++i)
      if (!(p[i] == ref)) return true;
  }
  return false;
}

// Cuts the image along axis a to the run of slices that differ from the background; false when
// no slice differs (the image is then made empty).
template <typename T> bool crop_axis(Ravo<T> &img, int a, const T *bg, bool colour) {
  const std::uint64_t n = a == 0 ? img.width : a == 1 ? img.height : a == 2 ? img.depth : img.spectrum;
  std::uint64_t i0 = 0;
  while (i0 < n && !slice_differs(img, a, i0, bg, colour)) ++i0;
  if (i0 == n) {
    img.assign();
    return false;
  }
  std::uint64_t i1 = n - 1;
  while (i1 > i0 && !slice_differs(img, a, i1, bg, colour)) --i1;
  if (i0 == 0 && i1 == n - 1) return true;
  int lo[4] = {0, 0, 0, 0}, hi[4] = {(int)img.width - 1, (int)img.height - 1, (int)img.depth - 1,
                                     (int)img.spectrum - 1};
  lo[a] = (int)i0;
  hi[a] = (int)i1;
  img.crop(lo[0], lo[1], lo[2], lo[3], hi[0], hi[1], hi[2], hi[3], false);
  return true;
}

} // namespace

template <typename T> Ravo<T> &Ravo<T>::autocrop(const T &value, const char *axes) {
  if (has_no_pixels() || !axes) return *this;
  const T bg = value; // the value may live in this image
  for (const char *s = axes; *s; ++s) {
    const char l = ravo::geometry::fold_axis(*s);
    const int a = l == 'x' ? 0 : l == 'y' ? 1 : l == 'z' ? 2 : 3;
    if (!crop_axis(*this, a, &bg, false)) break;
  }
  return *this;
}

template <typename T> Ravo<T> &Ravo<T>::autocrop(const T *color, const char *axes) {
  if (has_no_pixels() || !axes) return *this;
  if (!color) {
    // The colours of the first corner, then, when that cuts nothing, of the opposite one.
    std::unique_ptr<T[]> corner(new T[spectrum]);
    const std::uint64_t volume = (std::uint64_t)width * height * depth;
    for (std::uint32_t c = 0; c < spectrum; ++c) corner[c] = buffer[c * volume];
    const std::uint32_t w = width, h = height, d = depth, s = spectrum;
    autocrop(corner.get(), axes);
    if (width != w || height != h || depth != d || spectrum != s) return *this;
    for (std::uint32_t c = 0; c < spectrum; ++c) corner[c] = buffer[c * volume + volume - 1];
    return autocrop(corner.get(), axes);
  }
  // The colour may live in this image, which the crops replace.
  std::unique_ptr<T[]> colour(new T[spectrum]);
  std::copy(color, color + spectrum, colour.get());
  for (const char *s = axes; *s; ++s) {
    const char l = ravo::geometry::fold_axis(*s);
    const int a = l == 'x' ? 0 : l == 'y' ? 1 : 2;
    if (!crop_axis(*this, a, colour.get(), true)) break;
  }
  return *this;
}

template <typename T> Ravo<T> &Ravo<T>::autocrop(const Ravo &color, const char *axes) {
  if (has_no_pixels()) return *this;
  if (!color.buffer) return autocrop((const T *)nullptr, axes);
  // At least one colour value per channel: missing ones are 0.
  std::unique_ptr<T[]> colour(new T[spectrum]());
  const std::uint64_t n = std::min<std::uint64_t>(color.size(), spectrum);
  for (std::uint64_t c = 0; c < n; ++c) colour[c] = color.buffer[c];
  return autocrop(colour.get(), axes);
}

template <typename T> Ravo<T> &Ravo<T>::autocrop(const Ravo &color) {
  if (has_no_pixels()) return *this;
  if (!color.buffer || color.has_no_pixels()) return autocrop((const T *)nullptr, "zyx");
  if (color.width == 1) return autocrop(color.buffer[0], "czyx");
  return autocrop(color, "zyx");
}

template <typename T> Ravo<T> Ravo<T>::get_autocrop(const Ravo &color) const {
  Ravo<T> res(*this, false);
  res.autocrop(color);
  return res;
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template Ravo<T> &Ravo<T>::autocrop(const T &, const char *);                                     \
  template Ravo<T> &Ravo<T>::autocrop(const T *, const char *);                                     \
  template Ravo<T> &Ravo<T>::autocrop(const Ravo &, const char *);                                  \
  template Ravo<T> &Ravo<T>::autocrop(const Ravo &);                                                \
  template Ravo<T> Ravo<T>::get_autocrop(const Ravo &) const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
