// The image list record: capacity rule, insertion, removal and release.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

namespace ravo::detail {
// Works from plain values instead of a list, so one function serves all pixel types. `count`,
// `capacity` and `images` fill the list prefix of the message.
void throw_list_allocation_failure(std::uint32_t count, std::uint32_t capacity, const void *images,
                                   const char *type_name, const char *method, std::uint64_t slots,
                                   std::size_t record_size) {
  // Two 64-bit factors can't overflow 128 bits; the result is then capped to the 64 bits that the
  // size text accepts.
  const unsigned __int128 bytes = (unsigned __int128)slots * record_size;
  throw RavoInstanceException(RAVO_LIST_PREFIX "%s(): Failed to allocate memory (%s) for %lu images.", count, capacity,
                              images, type_name, method,
                              ravo::byte_size_text(bytes > ~0ULL ? ~0ULL : (std::uint64_t)bytes),
                              (unsigned long)slots);
}
} // namespace ravo::detail

// The copy is complete before this list is touched, so an error while copying leaves it as it was.
template <typename T> RavoList<T> &RavoList<T>::operator=(const RavoList &list) {
  if (this == &list) return *this;
  RavoList copy(list);
  return *this = std::move(copy);
}

template <typename T> RavoList<T> &RavoList<T>::insert(const Ravo<T> &img, std::uint32_t pos, bool shared) {
  // ~0U means the end of the list. A position equal to `count` also appends; anything beyond is an
  // error.
  const std::uint32_t at = pos == ~0U ? count : pos;
  if (at > count)
    throw RavoArgumentException(RAVO_LIST_PREFIX "insert(): Invalid insertion request of specified image "
                                                 "(%u,%u,%u,%u,%p) at position %u.",
                                RAVO_LIST_ARGS(*this), img.width, img.height, img.depth, img.spectrum,
                                (void *)img.buffer, pos);
  // Made before the array changes, so that img may be (or view) one of this list's images.
  Ravo<T> model;
  // The model starts out empty and unshared, so without `shared` it gets its own pixels even if
  // `img` is a view.
  if (shared && img.buffer) model.assign(img, true);
  else model.assign(img);
  return insert_moved_(model, at);
}

template <typename T> RavoList<T> &RavoList<T>::insert(std::uint32_t n, std::uint32_t pos) {
  if (!n) return *this;
  // Resolved once, before `count` starts to grow. Three images at position 1 go to 1, 2 and 3.
  const std::uint32_t start = pos == ~0U ? count : pos;
  for (std::uint32_t i = 0; i < n; ++i) insert(Ravo<T>(), start + i);
  return *this;
}

template <typename T> RavoList<T> &RavoList<T>::insert(std::uint32_t n, const Ravo<T> &img, std::uint32_t pos) {
  if (!n) return *this;
  const std::uint32_t at = pos == ~0U ? count : pos;
  insert(img, at);
  // Later copies are taken from the first one inserted, not from `img`: if `img` is in this list,
  // the insertion may have moved it. images[at] stays in place because the new ones go behind it.
  for (std::uint32_t i = 1; i < n; ++i) insert(images[at], at + i);
  return *this;
}

template <typename T> RavoList<T> &RavoList<T>::insert(const RavoList &list, std::uint32_t pos, bool shared) {
  const std::uint32_t at = pos == ~0U ? count : pos;
  // Inserting from the list itself would not end, since `count` would grow with each step of i;
  // the loop therefore runs over a separate copy.
  if (&list == this) {
    const RavoList models(list);
    for (std::uint32_t i = 0; i < models.count; ++i) insert(models.images[i], at + i, shared);
    return *this;
  }
  // Advancing the position keeps the order: a, b inserted at 1 into x, y gives x, a, b, y.
  for (std::uint32_t i = 0; i < list.count; ++i) insert(list.images[i], at + i, shared);
  return *this;
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template RavoList<T> &RavoList<T>::operator=(const RavoList &);                                   \
  template RavoList<T> &RavoList<T>::insert(const Ravo<T> &, std::uint32_t, bool);                  \
  template RavoList<T> &RavoList<T>::insert(std::uint32_t, std::uint32_t);                          \
  template RavoList<T> &RavoList<T>::insert(std::uint32_t, const Ravo<T> &, std::uint32_t);         \
  template RavoList<T> &RavoList<T>::insert(const RavoList &, std::uint32_t, bool);
// Makes these definitions available to other sources for the library's pixel types.
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
