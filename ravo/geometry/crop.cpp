// Cropping of a box, with zeros or nearest values outside, and the column/row/slice/channel ranges.
#include "ravo/core/memory.h"
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/geometry/detail.h"

#include <algorithm>
#include <cstring>

namespace {

// Allocates the result of a box whose sizes may not fit the image record (each axis up to 2^32).
template <typename T>
Ravo<T> box_image(const Ravo<T> &source, std::int64_t sx, std::int64_t sy, std::int64_t sz, std::int64_t sc) {
  // A box side is stored in 32 bits, and one from INT32_MIN to INT32_MAX spans 4294967296 values,
  // one more than the limit; the casts below would wrap it to 0, so it is rejected first.
  constexpr std::int64_t limit = 0xFFFFFFFFLL;
  if (sx > limit || sy > limit || sz > limit || sc > limit) {
    // The message describes an empty instance rather than the source image.
    const Ravo<T> empty;
    throw RavoInstanceException(RAVO_IMAGE_PREFIX "Ravo(): Failed to allocate memory (%s) for image (%lld,%lld,%lld,%lld).",
                                RAVO_IMAGE_ARGS(empty), "more than 4 Gio", (long long)sx, (long long)sy,
                                (long long)sz, (long long)sc);
  }
  (void)source;
  return Ravo<T>((std::uint32_t)sx, (std::uint32_t)sy, (std::uint32_t)sz, (std::uint32_t)sc);
}

// Rows moved by a crop in place go on several threads from this many values on.
constexpr std::uint64_t crop_parallel_values = 1 << 18;

// Nearest valid index on an axis of n values: with n = 10, -3 gives 0 and 12 gives 9. n must be at
// least 1, which get_crop ensures by rejecting empty images.
inline int clamp_index(std::int64_t i, std::uint32_t n) {
  return i < 0 ? 0 : i >= (std::int64_t)n ? (int)(n - 1) : (int)i;
}

} // namespace

template <typename T>
Ravo<T> Ravo<T>::get_crop(int x0, int y0, int z0, int c0, int x1, int y1, int z1, int c1, bool boundary) const {
  if (has_no_pixels())
    throw RavoInstanceException(RAVO_IMAGE_PREFIX "crop(): Empty instance.", RAVO_IMAGE_ARGS(*this));
  // Corners may come in either order and both ends are included, so 7..3 and 3..7 each keep five
  // values.
  const int xl = std::min(x0, x1), xh = std::max(x0, x1), yl = std::min(y0, y1), yh = std::max(y0, y1);
  const int zl = std::min(z0, z1), zh = std::max(z0, z1), cl = std::min(c0, c1), ch = std::max(c0, c1);
  Ravo<T> res = box_image(*this, (std::int64_t)xh - xl + 1, (std::int64_t)yh - yl + 1, (std::int64_t)zh - zl + 1,
                          (std::int64_t)ch - cl + 1);
  // The casts keep the comparisons signed; comparing a plain int with the unsigned size would turn
  // -1 into 4294967295.
  const bool inside = xl >= 0 && (std::int64_t)xh < width && yl >= 0 && (std::int64_t)yh < height && zl >= 0 &&
                      (std::int64_t)zh < depth && cl >= 0 && (std::int64_t)ch < spectrum;
  if (inside || !boundary) {
    // The paste writes only where box and image overlap, so the zeros outside must be there first.
    // A box inside the image is overwritten completely and skips this pass.
    if (!inside) std::memset((void *)res.buffer, 0, res.size() * sizeof(T));
    // Offsets of a box that lies far outside do not fit an int: such a box shows nothing.
    const std::int64_t ox = -(std::int64_t)xl, oy = -(std::int64_t)yl, oz = -(std::int64_t)zl,
                       oc = -(std::int64_t)cl;
    const auto fits = [](std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    // The offset is where the image's origin lands in the result: xl = 3 gives -3, so result
    // column 0 receives source column 3, while xl = -2 leaves two zero columns first.
    if (fits(ox) && fits(oy) && fits(oz) && fits(oc)) ravo::geometry::paste(res, (int)ox, (int)oy, (int)oz, (int)oc, *this);
    return res;
  }
  // Nearest values: each coordinate clamped on its own axis.
  T *ptr = res.buffer;
  // The loops follow the buffer order (x fastest, then y, z, c), so ptr only ever advances by one.
  for (std::uint32_t c = 0; c < res.spectrum; ++c) {
    const int sc = clamp_index((std::int64_t)cl + c, spectrum);
    for (std::uint32_t z = 0; z < res.depth; ++z) {
      const int sz = clamp_index((std::int64_t)zl + z, depth);
      for (std::uint32_t y = 0; y < res.height; ++y) {
        const int sy = clamp_index((std::int64_t)yl + y, height);
        const T *const row = buffer + offset(0, sy, sz, sc);
        // x carries on through the three loops. For a row of width 4 and a box from -2 to 5, they
        // write row[0] twice, row[0] to row[3], then row[3] twice.
        std::uint32_t x = 0;
        // Left of the image, inside it, then right of it.
        for (; x < res.width && (std::int64_t)xl + x < 0; ++x) *(ptr++) = row[0];
        for (; x < res.width && (std::int64_t)xl + x < (std::int64_t)width; ++x) *(ptr++) = row[xl + (std::int64_t)x];
        for (; x < res.width; ++x) *(ptr++) = row[width - 1];
      }
    }
  }
  return res;
}

template <typename T>
Ravo<T> &Ravo<T>::crop(int x0, int y0, int z0, int c0, int x1, int y1, int z1, int c1, bool boundary) {
  const int xl = std::min(x0, x1), xh = std::max(x0, x1), yl = std::min(y0, y1), yh = std::max(y0, y1);
  const int zl = std::min(z0, z1), zh = std::max(z0, z1), cl = std::min(c0, c1), ch = std::max(c0, c1);
  const bool inside = xl >= 0 && (std::int64_t)xh < width && yl >= 0 && (std::int64_t)yh < height && zl >= 0 &&
                      (std::int64_t)zh < depth && cl >= 0 && (std::int64_t)ch < spectrum;
  // Only a buffer this image owns can be shortened in place. An empty image also goes this way, so
  // that get_crop throws its exception.
  if (is_shared || has_no_pixels() || !inside)
    return get_crop(x0, y0, z0, c0, x1, y1, z1, c1, boundary).transfer_to(*this);
  // A box inside an image of its own: the kept rows move down inside the same buffer (each
  // row's new place is at or before its old one), so no second buffer is needed; rows whose
  // moves cannot reach a row not yet moved move at once, on several threads.
  const std::uint64_t W = (std::uint64_t)(xh - xl) + 1, H = (std::uint64_t)(yh - yl) + 1,
                      D = (std::uint64_t)(zh - zl) + 1, C = (std::uint64_t)(ch - cl) + 1;
  // Taken before the sizes change, since release_tail needs the old byte count.
  const std::uint64_t old_size = size();
  // Maps the number of a kept row to the offset of its first value: with H = 2 and D = 3, row 7 is
  // y = 1, z = 0, c = 1 of the box. It relies on offset() seeing the old sizes.
  const auto source = [&](std::uint64_t r) {
    const std::uint64_t y = r % H, z = r / H % D, c = r / H / D;
    return offset((std::uint32_t)xl, (std::uint32_t)(yl + y), (std::uint32_t)(zl + z), (std::uint32_t)(cl + c));
  };
  // Keeping columns 2 to 7 of a plane 10 wide gives W = 6 and sources 2, 12, 22, 32: rows 0, 1 and
  // 2 each form a wave alone, then 32 / 6 = 5 lets rows 3 and 4 move together.
  ravo::geometry::in_place_waves(H * D * C, W, 1, crop_parallel_values, source, [&](std::uint64_t r, std::uint64_t) {
    const std::uint64_t from = source(r);
    // A row moving alone may overlap its own source, hence memmove; rows already in place are
    // skipped.
    if (from != r * W) std::memmove((void *)(buffer + r * W), (const void *)(buffer + from), W * sizeof(T));
  });
  // The sizes may change only once every row has moved, because source() computes offsets from
  // them.
  width = (std::uint32_t)W;
  height = (std::uint32_t)H;
  depth = (std::uint32_t)D;
  spectrum = (std::uint32_t)C;
  ravo::release_tail(buffer, size() * sizeof(T), old_size * sizeof(T));
  return *this;
}

// The other three axes keep their full range, so a range of columns inside an unshared image is
// cut in place.
template <typename T> Ravo<T> &Ravo<T>::crop(int x0, int x1, bool boundary) {
  return crop(x0, 0, 0, 0, x1, (int)height - 1, (int)depth - 1, (int)spectrum - 1, boundary);
}

// With boundary false, columns beyond the image come out as zeros; the row, slice and channel
// ranges below do the same.
template <typename T> Ravo<T> Ravo<T>::get_columns(int x0, int x1) const {
  return get_crop(x0, 0, 0, 0, x1, (int)height - 1, (int)depth - 1, (int)spectrum - 1, false);
}
// Builds a second image and then takes it over, unlike crop(), so both buffers exist for a moment.
template <typename T> Ravo<T> &Ravo<T>::columns(int x0, int x1) { return get_columns(x0, x1).transfer_to(*this); }

template <typename T> Ravo<T> Ravo<T>::get_rows(int y0, int y1) const {
  return get_crop(0, y0, 0, 0, (int)width - 1, y1, (int)depth - 1, (int)spectrum - 1, false);
}
template <typename T> Ravo<T> &Ravo<T>::rows(int y0, int y1) { return get_rows(y0, y1).transfer_to(*this); }

template <typename T> Ravo<T> Ravo<T>::get_slices(int z0, int z1) const {
  return get_crop(0, 0, z0, 0, (int)width - 1, (int)height - 1, z1, (int)spectrum - 1, false);
}
template <typename T> Ravo<T> &Ravo<T>::slices(int z0, int z1) { return get_slices(z0, z1).transfer_to(*this); }

template <typename T> Ravo<T> Ravo<T>::get_channels(int c0, int c1) const {
  return get_crop(0, 0, 0, c0, (int)width - 1, (int)height - 1, (int)depth - 1, c1, false);
}
template <typename T> Ravo<T> &Ravo<T>::channels(int c0, int c1) { return get_channels(c0, c1).transfer_to(*this); }

// The member bodies are defined in this source file, so each one needs a line here to be usable
// from other files for every pixel type.
#define RAVO_INSTANTIATE_(T)                                                                       \
  template Ravo<T> Ravo<T>::get_crop(int, int, int, int, int, int, int, int, bool) const;           \
  template Ravo<T> &Ravo<T>::crop(int, int, int, int, int, int, int, int, bool);                    \
  template Ravo<T> &Ravo<T>::crop(int, int, bool);                                                  \
  template Ravo<T> Ravo<T>::get_columns(int, int) const;                                            \
  template Ravo<T> &Ravo<T>::columns(int, int);                                                     \
  template Ravo<T> Ravo<T>::get_rows(int, int) const;                                               \
  template Ravo<T> &Ravo<T>::rows(int, int);                                                        \
  template Ravo<T> Ravo<T>::get_slices(int, int) const;                                             \
  template Ravo<T> &Ravo<T>::slices(int, int);                                                      \
  template Ravo<T> Ravo<T>::get_channels(int, int) const;                                           \
  template Ravo<T> &Ravo<T>::channels(int, int);
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
