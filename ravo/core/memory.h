// Hints to the kernel about large pixel buffers: pages that are no longer used go back at once.
#pragma once
#include <cstddef>

namespace ravo {

// The whole pages inside the `bytes` bytes at `start` are handed back to the system, which gives
// zero pages again if they are ever touched; a large range is handed back on several threads
// (the kernel frees pages far faster that way than when the buffer is freed at one go).
void release_pages(void *start, std::size_t bytes) noexcept;

// The buffer at `start` keeps `allocated` bytes but only its first `used` bytes are still in use
// (an image cropped in place): the whole pages after them are handed back to the system.  Small
// tails are left alone.
void release_tail(void *start, std::size_t used, std::size_t allocated) noexcept;

} // namespace ravo
