// Watershed segmentation: labels grow into the unlabelled (zero) pixels in order of decreasing
// priority; pixels reached by two labels become lines, which a second flood may fill.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/features/detail.h"
#include "ravo/features/priority_queue.h"

#include <cstdint>

using namespace ravo::features;

namespace {

// The six neighbours of a pixel, in the order in which they are visited, inside the image.
struct Neighbourhood {
  int W, H, D;
  std::uint64_t line, slice;
  template <typename F> void visit(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint64_t p, F &&f) const {
    if (x > 0) f(p - 1, x - 1, y, z);
    if ((int)x + 1 < W) f(p + 1, x + 1, y, z);
    if (y > 0) f(p - line, x, y - 1, z);
    if ((int)y + 1 < H) f(p + line, x, y + 1, z);
    if (z > 0) f(p - slice, x, y, z - 1);
    if ((int)z + 1 < D) f(p + slice, x, y, z + 1);
  }
};

// One channel of labels with its priorities.
void flood_channel(float *label, const float *priority, const Neighbourhood &around, bool fill_lines,
                   Ravo<unsigned char> &queued) {
  PixelPriorityQueue queue;
  queued.fill(0);
  const auto queue_unlabelled = [&](std::uint64_t m, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    if (label[m] == 0) priority_queue_insert(queue, queued.buffer, m, priority[m], x, y, z);
  };
  std::uint64_t p = 0;
  for (std::uint32_t z = 0; z < (std::uint32_t)around.D; ++z)
    for (std::uint32_t y = 0; y < (std::uint32_t)around.H; ++y)
      for (std::uint32_t x = 0; x < (std::uint32_t)around.W; ++x, ++p)
        if (label[p] != 0) around.visit(x, y, z, p, queue_unlabelled);

  // First flood: a pixel takes the label of its labelled neighbours when they all agree (labels
  // as unsigned 32-bit integers); otherwise it stays 0, a watershed line.
  while (!queue.empty()) {
    const PixelPriorityQueue::Entry top = queue.top();
    priority_queue_remove(queue);
    const std::uint64_t o = top.x + around.line * top.y + around.slice * top.z;
    std::uint32_t value = 0;
    bool same = true;
    around.visit(top.x, top.y, top.z, o, [&](std::uint64_t m, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
      const float v = label[m];
      if (v == 0) priority_queue_insert(queue, queued.buffer, m, priority[m], x, y, z);
      else if (value == 0) value = ravo::truncate_to_uint32(v);
      else if (v != (float)value) same = false;
    });
    if (same) label[o] = (float)value;
  }
  if (!fill_lines) return;

  // Second flood: every line pixel takes the value of its labelled neighbour of highest priority.
  queued.fill(0);
  p = 0;
  for (std::uint32_t z = 0; z < (std::uint32_t)around.D; ++z)
    for (std::uint32_t y = 0; y < (std::uint32_t)around.H; ++y)
      for (std::uint32_t x = 0; x < (std::uint32_t)around.W; ++x, ++p) {
        if (label[p] != 0) continue;
        bool beside_label = false;
        around.visit(x, y, z, p, [&](std::uint64_t m, std::uint32_t, std::uint32_t, std::uint32_t) {
          beside_label = beside_label || label[m] != 0;
        });
        if (beside_label) priority_queue_insert(queue, queued.buffer, p, priority[p], x, y, z);
      }
  while (!queue.empty()) {
    const PixelPriorityQueue::Entry top = queue.top();
    priority_queue_remove(queue);
    const std::uint64_t o = top.x + around.line * top.y + around.slice * top.z;
    // Without any priority above the lowest one (NaN or -inf priorities), the first labelled
    // neighbour gives the value: a line pixel always has one, and never takes an unrelated label.
    float best_priority = lowest_priority;
    std::uint64_t best = 0;
    bool found = false, prioritised = false;
    around.visit(top.x, top.y, top.z, o, [&](std::uint64_t m, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
      if (label[m] == 0) {
        priority_queue_insert(queue, queued.buffer, m, priority[m], x, y, z);
        return;
      }
      if (priority[m] > best_priority) {
        best_priority = priority[m];
        best = m;
        prioritised = true;
      } else if (!found && !prioritised) best = m;
      found = true;
    });
    if (found) label[o] = label[best];
  }
}

} // namespace

template <typename T> Ravo<T> &Ravo<T>::watershed(const Ravo<T> &priority, bool fill_lines) RAVO_FLOAT_ONLY {
  if (has_no_pixels()) return *this;
  if (!same_geometry(*this, priority) || priority.has_no_pixels())
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "watershed(): image instance and specified priority "
                                                  "(%u,%u,%u,%u,%p) have different dimensions.",
                                RAVO_IMAGE_ARGS(*this), priority.width, priority.height, priority.depth,
                                priority.spectrum, (void *)priority.buffer);
  // A priority sharing memory with the labels is read from a copy.
  const Ravo<T> own_priority = priority.shares_memory_with(*this) ? Ravo<T>(priority, false) : Ravo<T>();
  const Ravo<T> &P = own_priority.buffer ? own_priority : priority;
  const Neighbourhood around{(int)width, (int)height, (int)depth, width, (std::uint64_t)width * height};
  Ravo<unsigned char> queued(width, height, depth, 1);
  const std::uint64_t n = channel_size(*this);
  for (std::uint32_t c = 0; c < spectrum; ++c)
    flood_channel(buffer + n * c, paired_channel(P, c), around, fill_lines, queued);
  return *this;
}

template <typename T> Ravo<T> Ravo<T>::get_watershed(const Ravo<T> &priority, bool fill_lines) const RAVO_FLOAT_ONLY {
  Ravo<T> copy(*this, false);
  copy.watershed(priority, fill_lines);
  return copy;
}

template Ravo<float> &Ravo<float>::watershed(const Ravo<float> &, bool);
template Ravo<float> Ravo<float>::get_watershed(const Ravo<float> &, bool) const;
