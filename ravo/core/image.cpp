// Construction, assignment, ownership and filling of images.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

// Whether `count` values at `values` overlap the buffer of img (a source that ends exactly where
// the buffer begins counts as overlapping; an empty image overlaps nothing).
template <typename T> bool overlaps_buffer(const Ravo<T> &img, const T *values, std::uint64_t count) {
  if (!img.buffer) return false;
  // Addresses are compared as integers because ordering pointers into unrelated arrays has no
  // defined result.
  const std::uintptr_t start = (std::uintptr_t)img.buffer, stop = start + img.size() * sizeof(T);
  const std::uintptr_t source = (std::uintptr_t)values, source_end = source + count * sizeof(T);
  // With a buffer at 1000 to 1016, a source starting at 1016 is outside, while one ending at 1000
  // counts as overlapping.
  return source_end >= start && source < stop;
}

// Both ranges hold `count` values, and the copy is of raw bytes. memcpy requires separate ranges,
// so callers that can't rule out an overlap must pass true.
template <typename T> void copy_values(T *dst, const T *src, std::uint64_t count, bool may_overlap) {
  if (may_overlap) std::memmove((void *)dst, (const void *)src, count * sizeof(T));
  else std::memcpy((void *)dst, (const void *)src, count * sizeof(T));
}

} // namespace

namespace ravo::detail {

void throw_allocation_failure(const char *method, const char *type_name, std::size_t element_size, std::uint32_t sx,
                              std::uint32_t sy, std::uint32_t sz, std::uint32_t sc) {
  // Computed in 128 bits because the sizes that fail may not fit in 64: 65536 in all four
  // dimensions makes 2^64 values, which a 64-bit product would turn into 0.
  const unsigned __int128 bytes = (unsigned __int128)sx * sy * sz * sc * element_size;
  // The size text is built from a 64-bit count, so larger requests are shown as the largest 64-bit
  // value.
  const std::uint64_t shown = bytes > ~0ULL ? ~0ULL : (std::uint64_t)bytes;
  // No image is passed in, so the prefix is filled in as for an empty, unshared one: zero sizes
  // and a null buffer.
  throw RavoInstanceException(RAVO_IMAGE_PREFIX "%s(): Failed to allocate memory (%s) for image (%u,%u,%u,%u).", 0U, 0U,
                              0U, 0U, (void *)nullptr, "non-", type_name, method, ravo::byte_size_text(shown), sx, sy,
                              sz, sc);
}

} // namespace ravo::detail

template <typename T>
Ravo<T>::Ravo(std::uint32_t sx, std::uint32_t sy, std::uint32_t sz, std::uint32_t sc, const T &value) {
  allocate_(sx, sy, sz, sc, "Ravo");
  fill(value);
}

template <typename T>
Ravo<T>::Ravo(std::uint32_t sx, std::uint32_t sy, std::uint32_t sz, std::uint32_t sc, const char *text,
              bool repeat_values)
  RAVO_FLOAT_ONLY
{
  allocate_(sx, sy, sz, sc, "Ravo");
  // Without pixels the text isn't looked at, so even a malformed one raises nothing.
  if (has_no_pixels()) return;
  try {
    fill(text, repeat_values, true);
  } catch (...) {
    // The destructor doesn't run for an object whose constructor throws, so the buffer has to be
    // given back here before the error goes on.
    assign();
    throw;
  }
}

// Null values or a zero size leave the image empty. With `shared` nothing is copied: the image
// refers to the caller's memory, which must outlive it and can be written through it, since the
// const is cast away.
template <typename T>
void Ravo<T>::construct_from_values_(const T *values, std::uint32_t sx, std::uint32_t sy, std::uint32_t sz,
                                     std::uint32_t sc, bool shared) {
  if (!values || !ravo::detail::value_count(sx, sy, sz, sc)) return;
  if (shared) {
    width = sx;
    height = sy;
    depth = sz;
    spectrum = sc;
    is_shared = true;
    buffer = const_cast<T *>(values);
    return;
  }
  allocate_(sx, sy, sz, sc, "Ravo");
  copy_values(buffer, values, size(), false);
}

// Copying keeps the kind of the source: a copy of a view is another view of the same memory, a
// copy of an owner gets its own buffer.
template <typename T> Ravo<T>::Ravo(const Ravo &img) : Ravo(img, img.is_shared) {}

// Here the caller picks the kind, whatever the source is. A view depends on the memory behind
// `img` staying alive; with `shared` false, even a view is copied into an owned buffer.
template <typename T> Ravo<T>::Ravo(const Ravo &img, bool shared) {
  if (img.has_no_pixels()) return;
  if (shared) {
    width = img.width;
    height = img.height;
    depth = img.depth;
    spectrum = img.spectrum;
    is_shared = true;
    buffer = img.buffer;
    return;
  }
  allocate_(img.width, img.height, img.depth, img.spectrum, "Ravo");
  copy_values(buffer, img.buffer, size(), false);
}

template <typename T>
Ravo<T> &Ravo<T>::assign_int_values_(std::uint32_t sx, std::uint32_t sy, std::uint32_t sz, std::uint32_t sc,
                                     const int *values, std::size_t n) {
  // The old content is dropped before the values are read, so `values` must not point into this
  // image.
  assign();
  allocate_(sx, sy, sz, sc, "assign");
  const std::uint64_t count = size();
  // Surplus values are ignored and missing ones become 0: a 2x2 image given 5, 6, 7 holds 5, 6, 7,
  // 0.
  for (std::uint64_t i = 0; i < count; ++i) buffer[i] = i < n ? ravo::cast_value<T>(values[i]) : T(0);
  return *this;
}

// Gives the image new sizes without setting any pixel itself. A zero size empties it.
template <typename T> Ravo<T> &Ravo<T>::assign(std::uint32_t sx, std::uint32_t sy, std::uint32_t sz, std::uint32_t sc) {
  const std::uint64_t count = ravo::detail::value_count(sx, sy, sz, sc);
  if (!count) return assign();
  // An equal number of values means only the shape changes: going from 4x3 to 2x6 keeps the same
  // buffer and its 12 values in order. This is also the one resize a view accepts.
  if (count == size()) {
    width = sx;
    height = sy;
    depth = sz;
    spectrum = sc;
    return *this;
  }
  // A view can't be given a different number of values, because the memory isn't its own to free
  // or replace.
  if (is_shared)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "assign(): Invalid assignement request of shared instance from "
                                                  "specified image (%u,%u,%u,%u).",
                                RAVO_IMAGE_ARGS(*this), sx, sy, sz, sc);
  free_buffer_(buffer);
  // Cleared before allocating, so that a failed allocation doesn't leave a pointer to freed memory
  // behind.
  buffer = nullptr;
  allocate_(sx, sy, sz, sc, "assign");
  return *this;
}

template <typename T>
Ravo<T> &Ravo<T>::assign(std::uint32_t sx, std::uint32_t sy, std::uint32_t sz, std::uint32_t sc, const T &value) {
  return assign(sx, sy, sz, sc).fill(value);
}

template <typename T>
Ravo<T> &Ravo<T>::assign_values_(const T *values, std::uint32_t sx, std::uint32_t sy, std::uint32_t sz,
                                 std::uint32_t sc) {
  const std::uint64_t count = ravo::detail::value_count(sx, sy, sz, sc);
  if (!count || !values) return assign();
  // Assigning an image its own complete buffer changes at most the shape, so nothing is copied.
  if (values == buffer && count == size()) {
    width = sx;
    height = sy;
    depth = sz;
    spectrum = sc;
    return *this;
  }
  // A view is written in place: assign() raises if the count differs, and the copy must tolerate
  // overlap because the source may lie in the viewed memory. For an owner, assign() may free the
  // old buffer, which is harmless here as the values lie outside it.
  if (is_shared || !overlaps_buffer(*this, values, count)) {
    assign(sx, sy, sz, sc);
    copy_values(buffer, values, count, is_shared);
    return *this;
  }
  // The values lie in the buffer about to be replaced: copy them out first.
  T *const old = buffer;
  buffer = nullptr;
  try {
    allocate_(sx, sy, sz, sc, "assign");
  } catch (...) {
    // The old buffer is no longer reachable through the image at this point, so it must be freed
    // here or it would be lost.
    free_buffer_(old);
    throw;
  }
  copy_values(buffer, values, count, false);
  // Freed after the copy because `values` points into it, as when an image of 20 values is
  // assigned 5 from its own middle.
  free_buffer_(old);
  return *this;
}

template <typename T>
Ravo<T> &Ravo<T>::assign_values_(const T *values, std::uint32_t sx, std::uint32_t sy, std::uint32_t sz,
                                 std::uint32_t sc, bool shared) {
  const std::uint64_t count = ravo::detail::value_count(sx, sy, sz, sc);
  if (!count || !values) return assign();
  if (shared) {
    // A view owns nothing, so it is simply pointed elsewhere. An owned buffer is freed if the new
    // values lie outside it; freeing it otherwise would leave the new view on released memory.
    if (!is_shared) {
      if (overlaps_buffer(*this, values, count))
        ravo::print_warning(RAVO_IMAGE_PREFIX "assign(): Shared image instance has overlapping memory.",
                            RAVO_IMAGE_ARGS(*this));
      else
        free_buffer_(buffer);
    }
    is_shared = true;
    buffer = const_cast<T *>(values);
    width = sx;
    height = sy;
    depth = sz;
    spectrum = sc;
    return *this;
  }
  if (is_shared) { // detach the view; its memory belongs to another image
    is_shared = false;
    width = height = depth = spectrum = 0;
    buffer = nullptr;
  }
  // With the view detached, this call allocates a buffer instead of writing into the memory that
  // was viewed or refusing a different size.
  return assign_values_(values, sx, sy, sz, sc);
}

// On a view this writes into the viewed memory, and a source with a different number of values
// raises an error. Self-assignment arrives with the image's own buffer and count, and so copies
// nothing.
template <typename T> Ravo<T> &Ravo<T>::assign(const Ravo &img) {
  return assign(img.buffer, img.width, img.height, img.depth, img.spectrum);
}

// With `shared` this image becomes a view of the pixels of `img`. Without it, a view lets go of
// its memory first and ends up with its own copy.
template <typename T> Ravo<T> &Ravo<T>::assign(const Ravo &img, bool shared) {
  return assign(img.buffer, img.width, img.height, img.depth, img.spectrum, shared);
}

template <typename T> Ravo<T> &Ravo<T>::operator=(const Ravo &img) { return assign(img); }

template <typename T> Ravo<T> &Ravo<T>::fill(const T &value) {
  if (has_no_pixels()) return *this;
  if constexpr (sizeof(T) == 1) {
    unsigned char byte;
    // The byte is taken as stored, so a signed -1 fills with 0xFF. One memset then covers the
    // image, as size() is also its length in bytes.
    std::memcpy(&byte, &value, 1);
    std::memset((void *)buffer, byte, size());
  } else {
    // Zero is all zero bits in integer and floating types, so memset can write it. A negative zero
    // compares equal to 0 and is stored as plain zero; NaN compares unequal and takes the loop.
    if (value == T(0)) {
      std::memset((void *)buffer, 0, size() * sizeof(T));
      return *this;
    }
    T *const last = buffer + size();
    for (T *p = buffer; p < last; ++p) *p = value;
  }
  return *this;
}

// Successive calls in a thread return the same object, emptied again, so whatever a caller stored
// in it is gone after the next call.
template <typename T> Ravo<T> &Ravo<T>::empty_instance() {
  // One per thread: parallel jobs call this at once, and a reset must never race with a reader.
  thread_local Ravo<T> empty;
  return empty.assign();
}

// The member templates are defined in this source file, so other sources can link only to those
// instantiated here. A new member needs its line in this list.
#define RAVO_INSTANTIATE_(T)                                                                       \
  template Ravo<T>::Ravo(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, const T &);    \
  template void Ravo<T>::construct_from_values_(const T *, std::uint32_t, std::uint32_t,            \
      std::uint32_t, std::uint32_t, bool);                                                          \
  template Ravo<T>::Ravo(const Ravo &);                                                             \
  template Ravo<T>::Ravo(const Ravo &, bool);                                                       \
  template Ravo<T> &Ravo<T>::assign_int_values_(std::uint32_t, std::uint32_t, std::uint32_t,        \
      std::uint32_t, const int *, std::size_t);                                                     \
  template Ravo<T> &Ravo<T>::assign(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);    \
  template Ravo<T> &Ravo<T>::assign(std::uint32_t, std::uint32_t, std::uint32_t,                    \
      std::uint32_t, const T &);                                                                    \
  template Ravo<T> &Ravo<T>::assign_values_(const T *, std::uint32_t, std::uint32_t,                \
      std::uint32_t, std::uint32_t);                                                                \
  template Ravo<T> &Ravo<T>::assign_values_(const T *, std::uint32_t, std::uint32_t,                \
      std::uint32_t, std::uint32_t, bool);                                                          \
  template Ravo<T> &Ravo<T>::assign(const Ravo &);                                                  \
  template Ravo<T> &Ravo<T>::assign(const Ravo &, bool);                                            \
  template Ravo<T> &Ravo<T>::operator=(const Ravo &);                                               \
  template Ravo<T> &Ravo<T>::fill(const T &);                                                       \
  template Ravo<T> &Ravo<T>::empty_instance();
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
template Ravo<float>::Ravo(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, const char *, bool);
