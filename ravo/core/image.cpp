// Construction, assignment, ownership and filling of images.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

// Value count of a size request, or ~0ULL when it does not fit in 32 bits.
std::uint64_t requested_count(std::uint32_t sx, std::uint32_t sy, std::uint32_t sz, std::uint32_t sc) {
  const std::uint64_t count = (std::uint64_t)sx * sy;
  if (!count) return 0;
  const std::uint64_t c2 = count * sz;
  if (c2 > 0xFFFFFFFFULL) return ~0ULL;
  const std::uint64_t c3 = c2 * sc;
  return c3 > 0xFFFFFFFFULL ? ~0ULL : c3;
}

template <typename T>
T *allocate_values(const Ravo<T> &img, std::uint32_t sx, std::uint32_t sy, std::uint32_t sz, std::uint32_t sc,
                   std::uint64_t count) {
  T *values = nullptr;
  if (count != ~0ULL) values = new (std::nothrow) T[count];
  if (!values) {
    const std::uint64_t bytes = count == ~0ULL ? (std::uint64_t)sx * sy * sz * sc * sizeof(T) : count * sizeof(T);
    throw RavoInstanceException(RAVO_IMAGE_PREFIX "Ravo(): Failed to allocate memory (%s) for image (%u,%u,%u,%u).",
                                RAVO_IMAGE_ARGS(img), ravo::byte_size_text(bytes), sx, sy, sz, sc);
  }
  return values;
}

} // namespace

template <typename T> Ravo<T>::Ravo(std::uint32_t sx, std::uint32_t sy, std::uint32_t sz, std::uint32_t sc) {
  assign(sx, sy, sz, sc);
}

template <typename T>
Ravo<T>::Ravo(std::uint32_t sx, std::uint32_t sy, std::uint32_t sz, std::uint32_t sc, const T &value) {
  assign(sx, sy, sz, sc, value);
}

template <typename T>
Ravo<T>::Ravo(const T *values, std::uint32_t sx, std::uint32_t sy, std::uint32_t sz, std::uint32_t sc, bool shared) {
  assign(values, sx, sy, sz, sc, shared);
}

template <typename T> Ravo<T>::Ravo(const Ravo &img) { assign(img.buffer, img.width, img.height, img.depth, img.spectrum, img.is_shared); }

template <typename T> Ravo<T>::Ravo(const Ravo &img, bool shared) {
  assign(img.buffer, img.width, img.height, img.depth, img.spectrum, shared);
}

template <typename T> Ravo<T>::Ravo(Ravo &&img) noexcept {
  std::swap(width, img.width);
  std::swap(height, img.height);
  std::swap(depth, img.depth);
  std::swap(spectrum, img.spectrum);
  std::swap(is_shared, img.is_shared);
  std::swap(buffer, img.buffer);
}

template <typename T> Ravo<T>::~Ravo() {
  if (!is_shared) delete[] buffer;
}

template <typename T> Ravo<T> &Ravo<T>::assign() {
  if (!is_shared) delete[] buffer;
  width = height = depth = spectrum = 0;
  is_shared = false;
  buffer = nullptr;
  return *this;
}

template <typename T> Ravo<T> &Ravo<T>::assign(std::uint32_t sx, std::uint32_t sy, std::uint32_t sz, std::uint32_t sc) {
  const std::uint64_t count = requested_count(sx, sy, sz, sc);
  if (!count) return assign();
  if (count == size()) {
    width = sx; height = sy; depth = sz; spectrum = sc;
    return *this;
  }
  if (is_shared)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "assign(): Invalid assignment request of shared instance from specified image (%u,%u,%u,%u).",
                                RAVO_IMAGE_ARGS(*this), sx, sy, sz, sc);
  T *values = allocate_values(*this, sx, sy, sz, sc, count);
  delete[] buffer;
  buffer = values;
  width = sx; height = sy; depth = sz; spectrum = sc;
  return *this;
}

template <typename T>
Ravo<T> &Ravo<T>::assign(std::uint32_t sx, std::uint32_t sy, std::uint32_t sz, std::uint32_t sc, const T &value) {
  return assign(sx, sy, sz, sc).fill(value);
}

template <typename T>
Ravo<T> &Ravo<T>::assign(const T *values, std::uint32_t sx, std::uint32_t sy, std::uint32_t sz, std::uint32_t sc) {
  const std::uint64_t count = requested_count(sx, sy, sz, sc);
  if (!count || !values) return assign();
  if (values == buffer && count == size()) {
    width = sx; height = sy; depth = sz; spectrum = sc;
    return *this;
  }
  const bool overlaps = buffer && values + count >= buffer && values < buffer + size();
  if (is_shared || !overlaps) {
    assign(sx, sy, sz, sc);
    if (is_shared) std::memmove((void *)buffer, (const void *)values, count * sizeof(T));
    else std::memcpy((void *)buffer, (const void *)values, count * sizeof(T));
    return *this;
  }
  T *fresh = allocate_values(*this, sx, sy, sz, sc, count);
  std::memcpy((void *)fresh, (const void *)values, count * sizeof(T));
  delete[] buffer;
  buffer = fresh;
  width = sx; height = sy; depth = sz; spectrum = sc;
  return *this;
}

template <typename T>
Ravo<T> &Ravo<T>::assign(const T *values, std::uint32_t sx, std::uint32_t sy, std::uint32_t sz, std::uint32_t sc,
                         bool shared) {
  const std::uint64_t count = requested_count(sx, sy, sz, sc);
  if (!count || !values) return assign();
  if (shared) {
    if (!is_shared) {
      const bool overlaps = buffer && values + count >= buffer && values < buffer + size();
      if (overlaps)
        ravo::print_warning(RAVO_IMAGE_PREFIX "assign(): Shared image instance has overlapping memory.",
                            RAVO_IMAGE_ARGS(*this));
      else
        delete[] buffer;
    }
    is_shared = true;
    buffer = const_cast<T *>(values);
    width = sx; height = sy; depth = sz; spectrum = sc;
    return *this;
  }
  if (is_shared) {
    is_shared = false;
    width = height = depth = spectrum = 0;
    buffer = nullptr;
  }
  return assign(values, sx, sy, sz, sc);
}

template <typename T> Ravo<T> &Ravo<T>::assign(const Ravo &img) {
  return assign(img.buffer, img.width, img.height, img.depth, img.spectrum);
}

template <typename T> Ravo<T> &Ravo<T>::assign(const Ravo &img, bool shared) {
  return assign(img.buffer, img.width, img.height, img.depth, img.spectrum, shared);
}

template <typename T> Ravo<T> &Ravo<T>::operator=(const Ravo &img) { return assign(img); }

template <typename T> Ravo<T> &Ravo<T>::operator=(Ravo &&img) {
  if (is_shared) return assign(img);
  std::swap(width, img.width);
  std::swap(height, img.height);
  std::swap(depth, img.depth);
  std::swap(spectrum, img.spectrum);
  std::swap(is_shared, img.is_shared);
  std::swap(buffer, img.buffer);
  return *this;
}

template <typename T> Ravo<T> &Ravo<T>::transfer_to(Ravo &target) {
  if (is_shared || target.is_shared) target.assign(*this);
  else {
    target.assign();
    std::swap(width, target.width);
    std::swap(height, target.height);
    std::swap(depth, target.depth);
    std::swap(spectrum, target.spectrum);
    std::swap(buffer, target.buffer);
  }
  assign();
  return target;
}

template <typename T> Ravo<T> &Ravo<T>::fill(const T &value) {
  if (has_no_pixels()) return *this;
  T *const last = buffer + size();
  for (T *p = buffer; p < last; ++p) *p = value;
  return *this;
}

template <typename T> Ravo<T> &Ravo<T>::empty_instance() {
  thread_local Ravo<T> empty;
  return empty.assign();
}

template <typename T>
T &Ravo<T>::out_of_range_value(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t c) {
  ravo::print_warning(RAVO_IMAGE_PREFIX "operator(): Invalid pixel request, at coordinates (%u,%u,%u,%u).",
                      RAVO_IMAGE_ARGS(*this), x, y, z, c);
  return *buffer;
}

// ---------------------------------------------------------------------------------------------
// Image list

namespace {
std::uint32_t capacity_for(std::uint32_t n) {
  if (!n) return 0;
  std::uint32_t cap = 16;
  while (cap < n) cap <<= 1;
  return cap;
}
} // namespace

template <typename T> RavoList<T>::RavoList(std::uint32_t n) { assign(n); }

template <typename T> RavoList<T>::RavoList(const RavoList &list) {
  assign(list.count);
  for (std::uint32_t i = 0; i < count; ++i) images[i].assign(list.images[i]);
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
  delete[] images;
  images = nullptr;
  count = capacity = 0;
  return *this;
}

template <typename T> RavoList<T> &RavoList<T>::assign(std::uint32_t n) {
  if (!n) return assign();
  if (!images || capacity < n || capacity > 4ULL * n) {
    delete[] images;
    images = nullptr;
    capacity = capacity_for(n);
    images = new Ravo<T>[capacity];
  }
  for (std::uint32_t i = n; i < count; ++i) images[i].assign();
  count = n;
  return *this;
}

template <typename T> RavoList<T> &RavoList<T>::insert(const Ravo<T> &img, std::uint32_t pos, bool shared) {
  const std::uint32_t at = pos == ~0U ? count : pos;
  if (at > count)
    throw RavoArgumentException(RAVO_LIST_PREFIX "insert(): Invalid insertion request of specified image (%u,%u,%u,%u,%p) at position %u.",
                                RAVO_LIST_ARGS(*this), img.width, img.height, img.depth, img.spectrum,
                                (void *)img.buffer, pos);
  Ravo<T> copy(img, shared);
  if (count == capacity) {
    const std::uint32_t new_capacity = capacity ? capacity * 2 : 16;
    Ravo<T> *grown = new Ravo<T>[new_capacity];
    for (std::uint32_t i = 0; i < count; ++i) std::swap(grown[i], images[i]);
    delete[] images;
    images = grown;
    capacity = new_capacity;
  }
  for (std::uint32_t i = count; i > at; --i) std::swap(images[i], images[i - 1]);
  std::swap(images[at], copy);
  ++count;
  return *this;
}

template <typename T> RavoList<T> &RavoList<T>::remove(std::uint32_t pos1, std::uint32_t pos2) {
  const std::uint32_t a = pos1 < pos2 ? pos1 : pos2, b = pos1 < pos2 ? pos2 : pos1;
  if (b >= count)
    throw RavoArgumentException(RAVO_LIST_PREFIX "remove(): Invalid remove request at positions %u->%u.",
                                RAVO_LIST_ARGS(*this), pos1, pos2);
  const std::uint32_t n = b - a + 1;
  for (std::uint32_t i = a; i <= b; ++i) images[i].assign();
  for (std::uint32_t i = b + 1; i < count; ++i) std::swap(images[i - n], images[i]);
  count -= n;
  if (!count) return assign();
  return *this;
}

template <typename T> RavoList<T> &RavoList<T>::remove() {
  if (count) remove(count - 1);
  return *this;
}

template <typename T> RavoList<T> &RavoList<T>::empty_instance() {
  thread_local RavoList<T> empty;
  return empty.assign();
}

RAVO_INSTANTIATE_ALL()
