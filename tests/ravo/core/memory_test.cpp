// Pages handed back to the system: whole pages inside the range read as zero again, every byte
// outside them keeps its value, on one thread and on several.
#include "ravo/core/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

TEST(Memory, ReleasedPagesReadAsZeroAndTheirNeighboursKeepTheirBytes) {
  const std::size_t page = (std::size_t)sysconf(_SC_PAGESIZE);
  // A mapping of its own, so that the released pages are known to be this buffer's.
  const std::size_t size = 80u << 20;
  unsigned char *const map = (unsigned char *)mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  struct Case {
    std::size_t offset, bytes;
  };
  // Within a page, a few pages off the page grid, and more than the several-thread threshold.
  for (const Case c : {Case{100, page - 200}, Case{page / 2, 5 * page}, Case{3 * page + 7, (40u << 20) + 123},
                       Case{0, 72u << 20}}) {
    std::memset(map, 0xA5, size);
    ravo::release_pages(map + c.offset, c.bytes);
    const std::size_t first = (c.offset + page - 1) / page * page, last = (c.offset + c.bytes) / page * page;
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < size; ++i) wrong += map[i] != (i >= first && i < last ? 0 : 0xA5);
    EXPECT_EQ(wrong, 0u) << c.offset << " " << c.bytes;
  }
  // A tail: only the pages after the bytes in use, and nothing for a tail under a MiB.
  std::memset(map, 0xA5, size);
  ravo::release_tail(map, 10 * page + 1, 10 * page + (512u << 10));
  EXPECT_EQ(map[11 * page], 0xA5);
  ravo::release_tail(map, 10 * page + 1, 20 * page + (2u << 20));
  EXPECT_EQ(map[10 * page], 0xA5);
  EXPECT_EQ(map[11 * page], 0);
  EXPECT_EQ(map[20 * page + (2u << 20)], 0xA5);
  munmap(map, size);
}

} // namespace
