// Hints to the kernel about large pixel buffers.
#include "ravo/core/memory.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace ravo {

void release_tail(void *start, std::size_t used, std::size_t allocated) noexcept {
  constexpr std::size_t smallest_release = 1 << 20;
  if (!start || allocated <= used || allocated - used < smallest_release) return;
  const std::uintptr_t page = (std::uintptr_t)sysconf(_SC_PAGESIZE);
  const std::uintptr_t first = ((std::uintptr_t)start + used + page - 1) / page * page;
  const std::uintptr_t last = ((std::uintptr_t)start + allocated) / page * page;
  if (last > first) madvise((void *)first, last - first, MADV_DONTNEED);
}

} // namespace ravo
