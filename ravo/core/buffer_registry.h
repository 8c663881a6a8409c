// The registry of live pixel buffers: what the image allocator hands out, until it is freed.
#pragma once
#include <cstddef>

namespace ravo {

// Records a buffer of `bytes` bytes that the allocator has just handed out; false when the
// record itself could not be allocated (the caller then frees the buffer and fails).
bool register_buffer(const void *start, std::size_t bytes) noexcept;
// Forgets a buffer about to be freed; the pages of a large one are given back at once.
void unregister_buffer(const void *start) noexcept;
// Whether the `bytes` bytes at `start` lie inside one buffer that is still alive: a view is
// readable only then (a view may start anywhere inside the buffer it was made from).
bool is_live_buffer(const void *start, std::size_t bytes) noexcept;

// Whether an image's values can be read: it owns them, has none, or views a live buffer.
template <typename Image> bool has_readable_values(const Image &img) noexcept {
  if (!img.is_shared || !img.size()) return true;
  return img.buffer && is_live_buffer(img.buffer, img.size() * sizeof(*img.buffer));
}

} // namespace ravo
