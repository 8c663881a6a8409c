// The record-level operations of images and lists: moving records between images and list
// slots, growing and shrinking the slot array, removing and releasing.  They never copy pixel
// values, so they are defined here for every element type: lists and tables of records that are
// not pixels (the parallel dispatcher's job tables) use them as they are.  Included by ravo.h.
#pragma once
#include "ravo/core/prefix.h"

#include <cstring>
#include <new>
#include <utility>

namespace ravo::detail {

inline std::uint32_t list_capacity_for(std::uint32_t n) {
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

[[noreturn, gnu::cold]] void throw_list_allocation_failure(std::uint32_t count, std::uint32_t capacity,
                                                           const void *images, const char *type_name,
                                                           const char *method, std::uint64_t slots,
                                                           std::size_t record_size);

// An array of `slots` empty image records; a list holds at most 2^31 images, and a request
// beyond that or beyond memory raises RavoInstanceException naming the list operation.
template <typename T> Ravo<T> *new_slots(const RavoList<T> &list, std::uint64_t slots, const char *method) {
  Ravo<T> *const array = slots <= 0x80000000ULL ? new (std::nothrow) Ravo<T>[slots] : nullptr;
  if (!array)
    throw_list_allocation_failure(list.count, list.capacity, list.images, ravo::type_name<T>(), method, slots,
                                  sizeof(Ravo<T>));
  return array;
}

} // namespace ravo::detail

// --- images

template <typename T> Ravo<T> &Ravo<T>::operator=(Ravo &&img) {
  if constexpr (ravo::is_pixel_v<T>)
    if (is_shared) return assign(img);
  swap_fields_(img);
  return *this;
}

template <typename T> Ravo<T> &Ravo<T>::transfer_to(Ravo &target) {
  if (&target == this) return target;
  if constexpr (ravo::is_pixel_v<T>) {
    if (is_shared || target.is_shared) {
      target.assign(*this);
      return assign(), target;
    }
  }
  target.assign();
  swap_fields_(target);
  return target;
}

// On failure the list and this image are as they were.
template <typename T> RavoList<T> &Ravo<T>::transfer_to(RavoList<T> &list, std::uint32_t pos) {
  const std::uint32_t at = pos < list.count ? pos : list.count;
  if constexpr (ravo::is_pixel_v<T>) {
    if (is_shared) { // the list receives a copy; the viewed memory stays with its owner
      Ravo<T> copy;
      copy.assign(*this);
      list.insert_moved_(copy, at);
      assign();
      return list;
    }
  }
  Ravo<T> moved;
  moved.swap_fields_(*this);
  try {
    list.insert_moved_(moved, at);
  } catch (...) {
    swap_fields_(moved);
    throw;
  }
  return list;
}

// --- lists

template <typename T> void RavoList<T>::allocate_slots_(std::uint32_t n) {
  assign();
  if (!n) return;
  const std::uint64_t cap = n > 0x80000000U ? (std::uint64_t)n : ravo::detail::list_capacity_for(n);
  images = ravo::detail::new_slots(*this, cap, "assign");
  capacity = (std::uint32_t)cap;
}

template <typename T> RavoList<T>::RavoList(std::uint32_t n) {
  allocate_slots_(n);
  count = n;
}

template <typename T> RavoList<T>::RavoList(RavoList &&list) noexcept {
  std::swap(count, list.count);
  std::swap(capacity, list.capacity);
  std::swap(images, list.images);
}

template <typename T> RavoList<T>::~RavoList() { delete[] images; }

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

template <typename T> RavoList<T> &RavoList<T>::assign(std::uint32_t n) {
  if (!n) return assign();
  if (capacity < n || capacity > 4ULL * n) {
    allocate_slots_(n);
  } else {
    for (std::uint32_t i = n; i < count; ++i) images[i].assign();
  }
  count = n;
  return *this;
}

template <typename T> RavoList<T> &RavoList<T>::insert_moved_(Ravo<T> &img, std::uint32_t pos) {
  if (count + 1 > capacity) {
    const std::uint64_t grown_capacity = capacity ? 2ULL * capacity : 16;
    Ravo<T> *const grown = ravo::detail::new_slots(*this, grown_capacity, "insert");
    ravo::detail::move_records(grown, images, pos);
    ravo::detail::move_records(grown + pos + 1, images + pos, count - pos);
    ravo::detail::clear_records(images, count);
    delete[] images;
    images = grown;
    capacity = (std::uint32_t)grown_capacity;
  } else {
    ravo::detail::move_records(images + pos + 1, images + pos, count - pos);
    ravo::detail::clear_records(images + pos, 1);
  }
  ravo::detail::move_records(images + pos, &img, 1);
  ravo::detail::clear_records(&img, 1);
  ++count;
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
      ravo::detail::move_records(smaller, images, first);
      ravo::detail::move_records(smaller + first, images + last + 1, tail);
      ravo::detail::clear_records(images, capacity);
      delete[] images;
      images = smaller;
      capacity = cap;
      return *this;
    }
    // No room for a smaller array: keep the larger one.
  }
  ravo::detail::move_records(images + first, images + last + 1, tail);
  ravo::detail::clear_records(images + count, removed);
  return *this;
}

template <typename T> RavoList<T> &RavoList<T>::remove() {
  if (count) remove(count - 1);
  return *this;
}
