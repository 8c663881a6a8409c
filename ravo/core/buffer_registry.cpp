// The registry of live pixel buffers, consulted before a view is read.
#include "ravo/core/buffer_registry.h"
#include "ravo/core/memory.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <new>

namespace {

struct Registry {
  std::mutex lock;
  std::map<std::uintptr_t, std::size_t> buffers; // start address -> byte size
};

// Never destroyed: images that outlive static destruction still unregister safely.
Registry &registry() {
  static Registry *const instance = new Registry;
  return *instance;
}

} // namespace

namespace ravo {

bool register_buffer(const void *start, std::size_t bytes) noexcept {
  Registry &r = registry();
  try {
    const std::lock_guard<std::mutex> guard(r.lock);
    r.buffers[(std::uintptr_t)start] = bytes;
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

void unregister_buffer(const void *start) noexcept {
  std::size_t bytes = 0;
  {
    Registry &r = registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    const auto found = r.buffers.find((std::uintptr_t)start);
    if (found == r.buffers.end()) return;
    bytes = found->second;
    r.buffers.erase(found);
  }
  // The pages of a large buffer go back now, on several threads: freeing it then costs little.
  constexpr std::size_t large = 16 << 20;
  if (bytes >= large) ravo::release_pages(const_cast<void *>(start), bytes);
}

bool is_live_buffer(const void *start, std::size_t bytes) noexcept {
  const std::uintptr_t first = (std::uintptr_t)start;
  Registry &r = registry();
  const std::lock_guard<std::mutex> guard(r.lock);
  auto owner = r.buffers.upper_bound(first);
  if (owner == r.buffers.begin()) return false;
  --owner;
  const std::uintptr_t offset = first - owner->first;
  return offset < owner->second && bytes <= owner->second - offset;
}

} // namespace ravo
