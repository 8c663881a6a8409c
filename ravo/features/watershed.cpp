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
  PixelGrid grid;
  template <typename F> void visit(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint64_t p, F &&f) const {
    if (x > 0) f(p - 1);
    if ((int)x + 1 < W) f(p + 1);
    if (y > 0) f(p - line);
    if ((int)y + 1 < H) f(p + line);
    if (z > 0) f(p - slice);
    if ((int)z + 1 < D) f(p + slice);
  }
};

// One channel of labels with its priorities.
void flood_channel(float *label, const float *priority, const Neighbourhood &around, bool fill_lines,
                   Ravo<unsigned char> &queued) {
  PixelPriorityQueue queue;
  queued.fill(0);
  const auto queue_unlabelled = [&](std::uint64_t m) {
    if (label[m] == 0) priority_queue_insert(queue, queued.buffer, (std::uint32_t)m, priority[m]);
  };
  std::uint64_t p = 0;
  for (std::uint32_t z = 0; z < (std::uint32_t)around.D; ++z)
    for (std::uint32_t y = 0; y < (std::uint32_t)around.H; ++y)
      for (std::uint32_t x = 0; x < (std::uint32_t)around.W; ++x, ++p)
        if (label[p] != 0) around.visit(x, y, z, p, queue_unlabelled);

  // First flood: a pixel takes the label of its labelled neighbours when they all agree (labels
  // as unsigned 32-bit integers); otherwise it stays 0, a watershed line.
  while (!queue.empty()) {
    const std::uint32_t o = queue.top().offset;
    priority_queue_remove(queue);
    std::uint32_t tx, ty, tz;
    around.grid.coordinates(o, tx, ty, tz);
    std::uint32_t value = 0;
    bool same = true;
    around.visit(tx, ty, tz, o, [&](std::uint64_t m) {
      const float v = label[m];
      if (v == 0) priority_queue_insert(queue, queued.buffer, (std::uint32_t)m, priority[m]);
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
        around.visit(x, y, z, p, [&](std::uint64_t m) {
          beside_label = beside_label || label[m] != 0;
        });
        if (beside_label) priority_queue_insert(queue, queued.buffer, (std::uint32_t)p, priority[p]);
      }
  while (!queue.empty()) {
    const std::uint32_t o = queue.top().offset;
    priority_queue_remove(queue);
    std::uint32_t tx, ty, tz;
    around.grid.coordinates(o, tx, ty, tz);
    // Without any priority above the lowest one (NaN or -inf priorities), the first labelled
    // neighbour gives the value: a line pixel always has one, and never takes an unrelated label.
    float best_priority = lowest_priority;
    std::uint64_t best = 0;
    bool found = false, prioritised = false;
    around.visit(tx, ty, tz, o, [&](std::uint64_t m) {
      if (label[m] == 0) {
        priority_queue_insert(queue, queued.buffer, (std::uint32_t)m, priority[m]);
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
  const Neighbourhood around{(int)width,
                             (int)height,
                             (int)depth,
                             width,
                             (std::uint64_t)width * height,
                             PixelGrid{width, height, depth == 1}};
  // Channels are independent: they run on the team, each thread with its own marks.
  const std::uint64_t n = channel_size(*this);
  for_each_channel<Ravo<unsigned char>>(
      spectrum, [&] { return Ravo<unsigned char>(width, height, depth, 1); },
      [&](Ravo<unsigned char> &queued, std::uint32_t c) {
        flood_channel(buffer + n * c, paired_channel(P, c), around, fill_lines, queued);
      });
  return *this;
}

template <typename T> Ravo<T> Ravo<T>::get_watershed(const Ravo<T> &priority, bool fill_lines) const RAVO_FLOAT_ONLY {
  Ravo<T> copy(*this, false);
  copy.watershed(priority, fill_lines);
  return copy;
}

template Ravo<float> &Ravo<float>::watershed(const Ravo<float> &, bool);
template Ravo<float> Ravo<float>::get_watershed(const Ravo<float> &, bool) const;
