// The image list record: capacity rule, insertion, removal and release.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

#include <cstring>
#include <new>

namespace {

std::uint32_t capacity_for(std::uint32_t n) {
  std::uint64_t cap = 16;
  while (cap < n) cap <<= 1;
  return (std::uint32_t)cap;
}

// Image records move between slots as raw bytes: no pixel buffer is touched.
template <typename T> void move_records(Ravo<T> *dst, Ravo<T> *src, std::uint32_t n) {
  if (n) std::memmove((void *)dst, (const void *)src, (std::size_t)n * sizeof(Ravo<T>));
}
// Clears slots to empty images without freeing anything.
template <typename T> void clear_records(Ravo<T> *slots, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) {
    Ravo<T> &slot = slots[i];
    slot.width = slot.height = slot.depth = slot.spectrum = 0;
    slot.is_shared = false;
    slot.buffer = nullptr;
  }
}

} // namespace

namespace {
// An array of `slots` empty image records; a list holds at most 2^31 images, and a request
// beyond that or beyond memory raises RavoInstanceException naming the list operation.
template <typename T> Ravo<T> *new_slots(const RavoList<T> &list, std::uint64_t slots, const char *method) {
  Ravo<T> *const array = slots <= 0x80000000ULL ? new (std::nothrow) Ravo<T>[slots] : nullptr;
  if (!array)
    throw RavoInstanceException(RAVO_LIST_PREFIX "%s(): Failed to allocate memory (%s) for %lu images.",
                                RAVO_LIST_ARGS(list), method, ravo::byte_size_text(slots * sizeof(Ravo<T>)),
                                (unsigned long)slots);
  return array;
}
} // namespace

template <typename T> void RavoList<T>::allocate_slots_(std::uint32_t n) {
  assign();
  if (!n) return;
  const std::uint64_t cap = n > 0x80000000U ? (std::uint64_t)n : capacity_for(n);
  images = new_slots(*this, cap, "assign");
  capacity = (std::uint32_t)cap;
}

template <typename T> RavoList<T>::RavoList(RavoList &&list) noexcept {
  std::swap(count, list.count);
  std::swap(capacity, list.capacity);
  std::swap(images, list.images);
}

template <typename T> RavoList<T>::~RavoList() { delete[] images; }

template <typename T> RavoList<T> &RavoList<T>::operator=(const RavoList &list) {
  if (this == &list) return *this;
  RavoList copy(list);
  return *this = std::move(copy);
}

template <typename T> RavoList<T> &RavoList<T>::operator=(RavoList &&list) noexcept {
  std::swap(count, list.count);
  std::swap(capacity, list.capacity);
  std::swap(images, list.images);
  return *this;
}

template <typename T> RavoList<T> &RavoList<T>::assign() {
  delete[] images; // destroys the slots from the last to the first
  images = nullptr;
  count = capacity = 0;
  return *this;
}

template <typename T> RavoList<T> &RavoList<T>::insert_moved_(Ravo<T> &img, std::uint32_t pos) {
  if (count + 1 > capacity) {
    const std::uint64_t grown_capacity = capacity ? 2ULL * capacity : 16;
    Ravo<T> *const grown = new_slots(*this, grown_capacity, "insert");
    move_records(grown, images, pos);
    move_records(grown + pos + 1, images + pos, count - pos);
    clear_records(images, count);
    delete[] images;
    images = grown;
    capacity = (std::uint32_t)grown_capacity;
  } else {
    move_records(images + pos + 1, images + pos, count - pos);
    clear_records(images + pos, 1);
  }
  move_records(images + pos, &img, 1);
  clear_records(&img, 1);
  ++count;
  return *this;
}

template <typename T> RavoList<T> &RavoList<T>::insert(const Ravo<T> &img, std::uint32_t pos, bool shared) {
  const std::uint32_t at = pos == ~0U ? count : pos;
  if (at > count)
    throw RavoArgumentException(RAVO_LIST_PREFIX "insert(): Invalid insertion request of specified image "
                                                 "(%u,%u,%u,%u,%p) at position %u.",
                                RAVO_LIST_ARGS(*this), img.width, img.height, img.depth, img.spectrum,
                                (void *)img.buffer, pos);
  // Made before the array changes, so that img may be (or view) one of this list's images.
  Ravo<T> model;
  if (shared && img.buffer) model.assign(img, true);
  else model.assign(img);
  return insert_moved_(model, at);
}

template <typename T> RavoList<T> &RavoList<T>::insert(std::uint32_t n, std::uint32_t pos) {
  if (!n) return *this;
  const std::uint32_t start = pos == ~0U ? count : pos;
  for (std::uint32_t i = 0; i < n; ++i) insert(Ravo<T>(), start + i);
  return *this;
}

template <typename T> RavoList<T> &RavoList<T>::insert(std::uint32_t n, const Ravo<T> &img, std::uint32_t pos) {
  if (!n) return *this;
  const std::uint32_t at = pos == ~0U ? count : pos;
  insert(img, at);
  for (std::uint32_t i = 1; i < n; ++i) insert(images[at], at + i);
  return *this;
}

template <typename T> RavoList<T> &RavoList<T>::insert(const RavoList &list, std::uint32_t pos, bool shared) {
  const std::uint32_t at = pos == ~0U ? count : pos;
  if (&list == this) {
    const RavoList models(list);
    for (std::uint32_t i = 0; i < models.count; ++i) insert(models.images[i], at + i, shared);
    return *this;
  }
  for (std::uint32_t i = 0; i < list.count; ++i) insert(list.images[i], at + i, shared);
  return *this;
}

template <typename T> RavoList<T> &RavoList<T>::remove(std::uint32_t pos1, std::uint32_t pos2) {
  const std::uint32_t first = pos1 < pos2 ? pos1 : pos2, last = pos1 < pos2 ? pos2 : pos1;
  if (last >= count)
    throw RavoArgumentException(RAVO_LIST_PREFIX "remove(): Invalid remove request at positions %u->%u.",
                                RAVO_LIST_ARGS(*this), first, last);
  for (std::uint32_t i = first; i <= last; ++i) images[i].assign();
  const std::uint32_t removed = last - first + 1, tail = count - last - 1;
  count -= removed;
  if (!count) return assign();
  if (count <= capacity / 4 && capacity > 16) {
    std::uint32_t cap = capacity / 4;
    while (cap > 16 && count < cap / 2) cap /= 2;
    Ravo<T> *const smaller = new (std::nothrow) Ravo<T>[cap];
    if (smaller) {
      move_records(smaller, images, first);
      move_records(smaller + first, images + last + 1, tail);
      clear_records(images, capacity);
      delete[] images;
      images = smaller;
      capacity = cap;
      return *this;
    }
    // No room for a smaller array: keep the larger one.
  }
  move_records(images + first, images + last + 1, tail);
  clear_records(images + count, removed);
  return *this;
}

template <typename T> RavoList<T> &RavoList<T>::remove() {
  if (count) remove(count - 1);
  return *this;
}

RAVO_INSTANTIATE_ALL()
