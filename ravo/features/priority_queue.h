// The pixel priority queue: a binary max-heap of (priority, pixel) entries that grows by doubling,
// with the once-only and the eikonal insertion rules.
#pragma once
#include "ravo/core/ravo.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace ravo::features {

// Entries name their pixel by its offset in the channel (exact for any size; 8 bytes an entry
// keep the heap compact).  The heap order and its tie rules: a new entry never rises above a
// parent of equal priority, an entry sinks only below a strictly larger child (equal children
// choose the right one); NaN compares false, so a NaN entry neither rises nor sinks.
class PixelPriorityQueue {
public:
  struct Entry {
    float priority;
    std::uint32_t offset;
  };

  std::uint32_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::uint32_t capacity() const { return capacity_; }
  void clear() { count_ = 0; }
  const Entry &top() const { return entries_[0]; }
  const Entry &operator[](std::uint32_t k) const { return entries_[k]; }

  void push(float priority, std::uint32_t offset) {
    if (++count_ >= capacity_) grow();
    std::uint32_t pos = count_ - 1;
    while (pos > 0) {
      const std::uint32_t parent = ((pos + 1) >> 1) - 1;
      if (!(priority > entries_[parent].priority)) break;
      entries_[pos] = entries_[parent];
      pos = parent;
    }
    entries_[pos] = Entry{priority, offset};
  }

  // Removes the top entry (the queue is not empty).
  void pop() {
    const Entry last = entries_[--count_];
    const float v = last.priority;
    std::uint32_t pos = 0;
    for (;;) {
      const std::uint32_t left = 2 * pos + 1, right = left + 1;
      const bool left_above = left < count_ && entries_[left].priority > v;
      const bool right_above = right < count_ && entries_[right].priority > v;
      if (!left_above && !right_above) break;
      const std::uint32_t child =
          right < count_ ? (entries_[left].priority > entries_[right].priority ? left : right) : left;
      entries_[pos] = entries_[child];
      pos = child;
    }
    entries_[pos] = last;
  }

private:
  // An empty queue becomes 64 entries, a full one twice its size, the entries kept.
  void grow() {
    const std::uint64_t wanted = capacity_ ? 2 * (std::uint64_t)capacity_ : 64;
    Entry *const grown = wanted <= 0xFFFFFFFFULL ? new (std::nothrow) Entry[wanted] : nullptr;
    if (!grown) {
      --count_;
      ravo::detail::throw_allocation_failure("Ravo", "float", sizeof(float), (std::uint32_t)wanted, 4, 1, 1);
    }
    if (count_ > 1) std::memcpy(grown, entries_.get(), sizeof(Entry) * (count_ - 1));
    entries_.reset(grown);
    capacity_ = (std::uint32_t)wanted;
  }

  std::unique_ptr<Entry[]> entries_;
  std::uint32_t count_ = 0, capacity_ = 0;
};

// The coordinates of a pixel offset in a channel of width x height pixels.
struct PixelGrid {
  std::uint32_t width, height;
  bool is_flat;  // one slice
  void coordinates(std::uint32_t offset, std::uint32_t &x, std::uint32_t &y, std::uint32_t &z) const {
    const std::uint32_t row = offset / width;
    x = offset - row * width;
    if (is_flat) {
      y = row;
      z = 0;
    } else {
      z = row / height;
      y = row - z * height;
    }
  }
};

// Once-only rule: a pixel enters at most once per run (its mark stays set).  Returns whether it
// entered.
inline bool priority_queue_insert(PixelPriorityQueue &queue, unsigned char *is_queued, std::uint32_t offset,
                                  float value) {
  if (is_queued[offset]) return false;
  is_queued[offset] = 1;
  queue.push(value, offset);
  return true;
}

// Pixel states of the eikonal rule.
enum : signed char { state_far = -1, state_queued = 0, state_frozen = 1 };

// Eikonal rule: a pixel enters again each time, until it is frozen.
inline void eikonal_queue_insert(PixelPriorityQueue &queue, signed char *state, std::uint32_t offset, float value) {
  if (state[offset] > 0) return;
  state[offset] = state_queued;
  queue.push(value, offset);
}

inline void priority_queue_remove(PixelPriorityQueue &queue) { queue.pop(); }

} // namespace ravo::features
