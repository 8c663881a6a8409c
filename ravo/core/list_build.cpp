// Image lists: construction, assignment and the transfers that move images without copying.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

#include <utility>

namespace {
// The transfers below ask this to choose between handing images over and copying them; a single
// view decides for the whole list.
template <typename T> bool holds_view(const RavoList<T> &list) {
  for (std::uint32_t i = 0; i < list.count; ++i)
    if (list.images[i].is_shared) return true;
  return false;
}
} // namespace

// Each image keeps its kind: views stay views of the same memory, and owned images are copied.
template <typename T> RavoList<T>::RavoList(const RavoList &list) : RavoList(list.count) {
  try {
    for (std::uint32_t i = 0; i < count; ++i) images[i].assign(list.images[i], list.images[i].is_shared);
  } catch (...) {
    // Drops the images made so far. The delegated constructor has already finished, so the
    // destructor will still run, and it then finds an empty list.
    assign();
    throw;
  }
}

// One choice for all images, whatever they were: with `shared`, views of the source's pixels,
// which must outlive this list; without it, independent copies even of views.
template <typename T> RavoList<T>::RavoList(const RavoList &list, bool shared) : RavoList(list.count) {
  try {
    for (std::uint32_t i = 0; i < count; ++i) images[i].assign(list.images[i], shared);
  } catch (...) {
    assign();
    throw;
  }
}

// A list of one image, either a view of `img` or a copy of it.
template <typename T> RavoList<T>::RavoList(const Ravo<T> &img, bool shared) : RavoList(1U) {
  try {
    images[0].assign(img, shared);
  } catch (...) {
    assign();
    throw;
  }
}

// Both images are treated alike; if the second fails, the first is released too.
template <typename T> RavoList<T>::RavoList(const Ravo<T> &img1, const Ravo<T> &img2, bool shared) : RavoList(2U) {
  try {
    images[0].assign(img1, shared);
    images[1].assign(img2, shared);
  } catch (...) {
    assign();
    throw;
  }
}

namespace {
// Fills the images of a list in order from a value array, converting each value; values past
// the array's end are 0.
template <typename T, typename V> void fill_list_values(RavoList<T> &list, const V *values, std::size_t nb_values) {
  // The index runs on from image to image instead of restarting. Two images of 2 values filled
  // from 1, 2, 3 become 1, 2 and 3, 0. Values beyond the last pixel are ignored.
  std::size_t k = 0;
  for (std::uint32_t i = 0; i < list.count; ++i) {
    Ravo<T> &img = list.images[i];
    const std::uint64_t size = img.size();
    for (std::uint64_t j = 0; j < size; ++j, ++k) img.buffer[j] = k < nb_values ? ravo::cast_value<T>(values[k]) : T(0);
  }
}
} // namespace

template <typename T>
RavoList<T> &RavoList<T>::assign_double_values_(std::uint32_t n, std::uint32_t sx, std::uint32_t sy, std::uint32_t sz,
                                                std::uint32_t sc, const double *values, std::size_t nb_values) {
  // The images must have their sizes before filling, since these decide how many values each one
  // takes. `values` should not point into this list, which is rebuilt before they are read.
  assign(n, sx, sy, sz, sc);
  fill_list_values(*this, values, nb_values);
  return *this;
}

template <typename T>
RavoList<T> &RavoList<T>::assign_int_values_(std::uint32_t n, std::uint32_t sx, std::uint32_t sy, std::uint32_t sz,
                                             std::uint32_t sc, const int *values, std::size_t nb_values) {
  // Same order as for doubles: sizes first, then one run through the values across all images.
  assign(n, sx, sy, sz, sc);
  fill_list_values(*this, values, nb_values);
  return *this;
}

// Gives n images the same sizes. No pixel is set here, so callers have to write them before
// reading.
template <typename T>
RavoList<T> &RavoList<T>::assign(std::uint32_t n, std::uint32_t sx, std::uint32_t sy, std::uint32_t sz,
                                 std::uint32_t sc) {
  assign(n);
  for (std::uint32_t i = 0; i < count; ++i) images[i].assign(sx, sy, sz, sc);
  return *this;
}

// Like the version above, but each image is also filled with `value`.
template <typename T>
RavoList<T> &RavoList<T>::assign(std::uint32_t n, std::uint32_t sx, std::uint32_t sy, std::uint32_t sz,
                                 std::uint32_t sc, const T &value) {
  assign(n);
  for (std::uint32_t i = 0; i < count; ++i) images[i].assign(sx, sy, sz, sc, value);
  return *this;
}

template <typename T> RavoList<T> &RavoList<T>::assign(const Ravo<T> &img, bool shared) {
  if (shared) { // img must not be one of this list's images
    // The slot has to exist before the view can be made, and making it may discard the images held
    // so far.
    assign(1);
    images[0].assign(img, true);
    return *this;
  }
  // img may be one of this list's images: copy it before they are destroyed.
  Ravo<T> copy(img, false);
  assign(1);
  // The copy owns its pixels, so they can be handed to the slot without being copied a second
  // time.
  copy.transfer_to(images[0]);
  return *this;
}

template <typename T> RavoList<T> &RavoList<T>::assign(const RavoList &list, bool shared) {
  if (&list == this) return *this;
  // Built aside first, so that an error while copying leaves this list unchanged.
  RavoList temporary(list, shared);
  temporary.transfer_to(*this);
  return *this;
}

// Replaces the content of `list` and leaves this list empty. Transferring a list to itself does
// nothing.
template <typename T> RavoList<T> &RavoList<T>::transfer_to(RavoList &list) {
  if (&list == this) return list;
  // Gives the target as many images as there are here, so that the loops can pair them by index.
  list.assign(count);
  if (holds_view(*this))
    for (std::uint32_t i = 0; i < count; ++i) list.images[i].assign(images[i]);
  else
    for (std::uint32_t i = 0; i < count; ++i) images[i].transfer_to(list.images[i]);
  assign();
  return list;
}

template <typename T> RavoList<T> &RavoList<T>::transfer_to(RavoList &list, std::uint32_t pos) {
  if (!images || !count) return list;
  // Unlike insert(), a position past the end is no error but means the end: 10 in a list of 3
  // becomes 3.
  const std::uint32_t at = pos < list.count ? pos : list.count;
  // Opens all the places at once with empty images. Two images sent to position 1 of a list of 3
  // take places 1 and 2, and the former 1 and 2 become 3 and 4.
  list.insert(count, at);
  if (holds_view(*this))
    for (std::uint32_t j = 0; j < count; ++j) list.images[at + j].assign(images[j]);
  else
    for (std::uint32_t j = 0; j < count; ++j) images[j].transfer_to(list.images[at + j]);
  // Reached after every image has arrived, whether handed over or copied, so in both cases this
  // list ends up empty.
  assign();
  return list;
}

template <typename T> RavoList<T> &RavoList<T>::empty_instance() {
  // One per thread: each call empties it, and no two threads ever write the same list.
  thread_local RavoList<T> empty;
  // The returned list is the same object on each call within a thread, so a reference kept from an
  // earlier call sees its content vanish.
  return empty.assign();
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template RavoList<T>::RavoList(const RavoList &);                                                 \
  template RavoList<T>::RavoList(const RavoList &, bool);                                           \
  template RavoList<T>::RavoList(const Ravo<T> &, bool);                                            \
  template RavoList<T>::RavoList(const Ravo<T> &, const Ravo<T> &, bool);                           \
  template RavoList<T> &RavoList<T>::assign_double_values_(std::uint32_t, std::uint32_t,            \
      std::uint32_t, std::uint32_t, std::uint32_t, const double *, std::size_t);                    \
  template RavoList<T> &RavoList<T>::assign_int_values_(std::uint32_t, std::uint32_t,               \
      std::uint32_t, std::uint32_t, std::uint32_t, const int *, std::size_t);                       \
  template RavoList<T> &RavoList<T>::assign(std::uint32_t, std::uint32_t, std::uint32_t,            \
      std::uint32_t, std::uint32_t);                                                                \
  template RavoList<T> &RavoList<T>::assign(std::uint32_t, std::uint32_t, std::uint32_t,            \
      std::uint32_t, std::uint32_t, const T &);                                                     \
  template RavoList<T> &RavoList<T>::assign(const Ravo<T> &, bool);                                 \
  template RavoList<T> &RavoList<T>::assign(const RavoList &, bool);                                \
  template RavoList<T> &RavoList<T>::transfer_to(RavoList &);                                       \
  template RavoList<T> &RavoList<T>::transfer_to(RavoList &, std::uint32_t);                        \
  template RavoList<T> &RavoList<T>::empty_instance();
// As the definitions are in this source file, a member or pixel type left out of the instantiation
// would fail to link elsewhere.
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
