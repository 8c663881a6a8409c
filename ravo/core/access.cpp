// Checked pixel access (the failure paths), channel vectors and shared views of contiguous blocks.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

namespace ravo::detail {

// Reports bad pixel accesses and cuts vectors or views out of an image. Of the three reporting
// functions, this one prints a warning and lets its caller go on, while the other two throw.
// get_pixel_vector copies its values and continues after a warning. The get_shared methods compute
// the offsets of the first and last unit of a block, throw if these fail the range test, and
// otherwise return an image that borrows that part of the buffer. Such a view must not be read
// once the source buffer is freed.
void report_invalid_access(bool pointer, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                           std::uint32_t spectrum, const void *buffer, bool shared, const char *type_name,
                           std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t c, std::uint32_t offset) {
  if (pointer)
    ravo::print_warning(RAVO_IMAGE_PREFIX "data(): Invalid pointer request, at coordinates (%u,%u,%u,%u) [offset=%u].",
                        width, height, depth, spectrum, buffer, shared ? "" : "non-", type_name, x, y, z, c, offset);
  else
    ravo::print_warning(RAVO_IMAGE_PREFIX "operator(): Invalid pixel request, at coordinates (%u,%u,%u,%u) "
                                          "[offset=%u].",
                        width, height, depth, spectrum, buffer, shared ? "" : "non-", type_name, x, y, z, c, offset);
}

// Takes no buffer argument and prints a null address in its place. Unlike the warning above, it
// does not return, so a caller needs no fallback value.
void throw_no_record(std::uint32_t width, std::uint32_t height, std::uint32_t depth, std::uint32_t spectrum,
                     bool shared, const char *type_name, std::uint32_t x, std::uint32_t y, std::uint32_t z,
                     std::uint32_t c, std::uint32_t offset) {
  throw RavoInstanceException(RAVO_IMAGE_PREFIX "operator(): Invalid pixel request, at coordinates (%u,%u,%u,%u) "
                                                "[offset=%u].",
                              width, height, depth, spectrum, (void *)nullptr, shared ? "" : "non-", type_name, x, y, z,
                              c, offset);
}

void throw_empty_instance(const char *method, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                          std::uint32_t spectrum, const void *buffer, bool shared, const char *type_name) {
  // The prefix macro brings its own placeholders, so the sizes, buffer, sharing word and type must
  // come first, in this order. The method name fills the "%s" that follows them.
  throw RavoInstanceException(RAVO_IMAGE_PREFIX "%s(): Empty instance.", width, height, depth, spectrum, buffer,
                              shared ? "" : "non-", type_name, method);
}

} // namespace ravo::detail

// Copies the values of one pixel across all channels into a column of height `spectrum`. The
// result has its own values, so it does not depend on this image afterwards.
template <typename T> Ravo<T> Ravo<T>::get_pixel_vector(std::uint32_t x, std::uint32_t y, std::uint32_t z) const {
  Ravo<T> result;
  if (has_no_pixels()) {
    // An image without pixels gives a warning and an empty result instead of an exception, so
    // callers must be ready for a vector with no values.
    ravo::detail::report_invalid_access(true, width, height, depth, spectrum, buffer, is_shared, ravo::type_name<T>(),
                                        x, y, z, 0, x + width * (y + height * z));
    return result;
  }
  result.assign(1, spectrum, 1, 1);
  std::uint32_t off = x + width * y + width * height * z;
  const std::uint32_t count = width * height * depth * spectrum;
  // The request is reported with its original offset, and then the vector of pixel (0,0,0) is
  // returned in its place.
  if (off >= count) {
    ravo::detail::report_invalid_access(true, width, height, depth, spectrum, buffer, is_shared, ravo::type_name<T>(),
                                        x, y, z, 0, off);
    off = 0;
  }
  // Channels are stored one after another, so the same pixel recurs every `plane` values. In a
  // 4x3x1x3 image, pixel (1,2,0) has offset 1 + 4 * 2 = 9, and the values at 9, 21 and 33 are
  // read.
  const std::uint64_t plane = (std::uint64_t)width * height * depth;
  for (std::uint32_t c = 0; c < spectrum; ++c) result.buffer[c] = buffer[off + c * plane];
  return result;
}

namespace {
// Accepts the block [beg, end] (end: start of its last unit) when beg <= end < count, in 64 bits.
bool block_accepted(std::uint64_t beg, std::uint64_t end, std::uint64_t count) {
  // Testing the start of the last unit is enough for rows, slices and channels, because the buffer
  // holds whole units. A reversed range fails the first comparison, and an empty image has a count
  // of 0, which nothing is below.
  return beg <= end && beg < count && end < count;
}
} // namespace

template <typename T>
Ravo<T> Ravo<T>::get_shared_points(std::uint32_t x0, std::uint32_t x1, std::uint32_t y, std::uint32_t z,
                                   std::uint32_t c) {
  // Here a unit is a single value, so `end` is the last value itself and both ends are included:
  // x0 = 1 and x1 = 3 give a view 3 wide.
  const std::uint64_t beg = offset(x0, y, z, c), end = offset(x1, y, z, c);
  if (!buffer || !block_accepted(beg, end, size()))
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "get_shared_points(): Invalid request of a shared-memory subset "
                                                  "(%u->%u,%u,%u,%u).",
                                RAVO_IMAGE_ARGS(*this), x0, x1, y, z, c);
  // The final `true` marks the result as shared: it points into this image's buffer, so writing
  // through it changes this image.
  return Ravo<T>(buffer + beg, x1 - x0 + 1, 1, 1, 1, true);
}

template <typename T>
Ravo<T> Ravo<T>::get_shared_rows(std::uint32_t y0, std::uint32_t y1, std::uint32_t z, std::uint32_t c) {
  // In a 4x3x1x2 image, rows 1 to 2 of channel 1 start at 16 and 20. Both are below 24, so the
  // view is 4x2 and covers values 16 to 23.
  const std::uint64_t beg = offset(0, y0, z, c), end = offset(0, y1, z, c);
  if (!buffer || !block_accepted(beg, end, size()))
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "get_shared_rows(): Invalid request of a shared-memory subset "
                                                  "(0->%u,%u->%u,%u,%u).",
                                RAVO_IMAGE_ARGS(*this), width - 1, y0, y1, z, c);
  return Ravo<T>(buffer + beg, width, y1 - y0 + 1, 1, 1, true);
}

template <typename T>
const Ravo<T> Ravo<T>::get_shared_rows(std::uint32_t y0, std::uint32_t y1, std::uint32_t z, std::uint32_t c) const {
  // The cast only reaches the non-const version, so the range test exists once. That version does
  // not write to the pixels, and the const return type keeps the view read-only for the caller.
  return const_cast<Ravo &>(*this).get_shared_rows(y0, y1, z, c);
}

template <typename T> Ravo<T> Ravo<T>::get_shared_slices(std::uint32_t z0, std::uint32_t z1, std::uint32_t c) {
  // In a 4x3x2x1 image, slice 1 alone gives 12 for both offsets, and the view covers values 12 to
  // 23. A range of slices must stay within one channel `c`, as only a contiguous block can be
  // shared.
  const std::uint64_t beg = offset(0, 0, z0, c), end = offset(0, 0, z1, c);
  if (!buffer || !block_accepted(beg, end, size()))
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "get_shared_slices(): Invalid request of a shared-memory subset "
                                                  "(0->%u,0->%u,%u->%u,%u).",
                                RAVO_IMAGE_ARGS(*this), width - 1, height - 1, z0, z1, c);
  return Ravo<T>(buffer + beg, width, height, z1 - z0 + 1, 1, true);
}

template <typename T> Ravo<T> Ravo<T>::get_shared_channels(std::uint32_t c0, std::uint32_t c1) {
  // Whole channels are contiguous, so several fit in one view. In a 4x3x1x3 image, channels 1 to 2
  // give offsets 12 and 24, both below 36, and a 4x3x1x2 view of values 12 to 35.
  const std::uint64_t beg = offset(0, 0, 0, c0), end = offset(0, 0, 0, c1);
  if (!buffer || !block_accepted(beg, end, size()))
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "get_shared_channels(): Invalid request of a shared-memory subset "
                                                  "(0->%u,0->%u,0->%u,%u->%u).",
                                RAVO_IMAGE_ARGS(*this), width - 1, height - 1, depth - 1, c0, c1);
  return Ravo<T>(buffer + beg, width, height, depth, c1 - c0 + 1, true);
}

template <typename T> const Ravo<T> Ravo<T>::get_shared_channels(std::uint32_t c0, std::uint32_t c1) const {
  return const_cast<Ravo &>(*this).get_shared_channels(c0, c1);
}

// Lists each member template defined above, with the const overloads as separate entries. A
// signature changed above must be changed here too, or the instantiation no longer matches a
// member.
#define RAVO_INSTANTIATE_(T)                                                                       \
  template Ravo<T> Ravo<T>::get_pixel_vector(std::uint32_t, std::uint32_t, std::uint32_t) const;    \
  template Ravo<T> Ravo<T>::get_shared_points(std::uint32_t, std::uint32_t, std::uint32_t,          \
      std::uint32_t, std::uint32_t);                                                                \
  template Ravo<T> Ravo<T>::get_shared_rows(std::uint32_t, std::uint32_t, std::uint32_t,            \
      std::uint32_t);                                                                               \
  template const Ravo<T> Ravo<T>::get_shared_rows(std::uint32_t, std::uint32_t,                     \
      std::uint32_t, std::uint32_t) const;                                                          \
  template Ravo<T> Ravo<T>::get_shared_slices(std::uint32_t, std::uint32_t, std::uint32_t);         \
  template Ravo<T> Ravo<T>::get_shared_channels(std::uint32_t, std::uint32_t);                      \
  template const Ravo<T> Ravo<T>::get_shared_channels(std::uint32_t, std::uint32_t) const;
// Generates the members for each pixel type in one place. Their bodies are visible only in this
// source file, so code elsewhere links against these instantiations.
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
