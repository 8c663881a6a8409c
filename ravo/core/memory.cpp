// Hints to the kernel about large pixel buffers.
#include "ravo/core/memory.h"
#include "ravo/core/parallel.h"

#include <algorithm>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace ravo {

// Rounds a byte range inward to whole pages and gives them back with madvise in 8 MiB chunks,
// spread over threads once the range reaches 32 MiB; release_tail feeds it the unused end of a
// buffer.
void release_pages(void *start, std::size_t bytes) noexcept {
  constexpr std::uintptr_t chunk = 8 << 20, parallel_bytes = 32 << 20;
  if (!start) return;
  const std::uintptr_t page = (std::uintptr_t)sysconf(_SC_PAGESIZE);
  // With 4096-byte pages, start 5000 and 10000 bytes give first 8192 and last 12288, so partly
  // covered pages keep their contents.
  const std::uintptr_t first = ((std::uintptr_t)start + page - 1) / page * page;
  const std::uintptr_t last = ((std::uintptr_t)start + bytes) / page * page;
  if (last <= first) return;
  const std::uintptr_t length = last - first;
  ravo::parallel_for_if(length >= parallel_bytes, (length + chunk - 1) / chunk, [&](std::uint64_t k) {
    const std::uintptr_t at = first + k * chunk;
    madvise((void *)at, std::min<std::uintptr_t>(chunk, last - at), MADV_DONTNEED);
  });
}

void release_tail(void *start, std::size_t used, std::size_t allocated) noexcept {
  constexpr std::size_t smallest_release = 1 << 20;
  if (!start || allocated <= used || allocated - used < smallest_release) return;
  release_pages((char *)start + used, allocated - used);
}

} // namespace ravo
