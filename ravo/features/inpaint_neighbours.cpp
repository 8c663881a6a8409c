// Inpainting from known neighbours: pass after pass, every masked pixel with a known neighbour
// takes the (weighted) mean or the median of its known neighbours, until a pass fills nothing.
#include "ravo/core/ravo.h"
#include "ravo/features/detail.h"

#include <cstdint>
#include <vector>

using namespace ravo::features;

namespace {

// A position of the neighbourhood and its weight (2 to the power of the number of axes along
// which it does not move); the low connectivity has the positions one step away, weight 1.
struct Position {
  int dx, dy, dz;
  float weight;
};

std::vector<Position> neighbourhood(bool high, bool volume) {
  std::vector<Position> positions;
  const int z_range = volume ? 1 : 0;
  for (int dz = -z_range; dz <= z_range; ++dz)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int moved = (dx != 0) + (dy != 0) + (dz != 0);
        if (!moved || (!high && moved > 1)) continue;
        const int still = (volume ? 3 : 2) - moved;
        positions.push_back({dx, dy, dz, high ? (float)(1 << still) : 1.f});
      }
  return positions;
}

// The value of rank n/2 (from 0) of the n values, in increasing order.
float upper_median(float *v, unsigned n) {
  for (unsigned i = 1; i < n; ++i) {
    const float x = v[i];
    unsigned j = i;
    for (; j > 0 && x < v[j - 1]; --j) v[j] = v[j - 1];
    v[j] = x;
  }
  return v[n / 2];
}

} // namespace

template <typename T> Ravo<T> &Ravo<T>::inpaint(const Ravo<T> &mask, unsigned method) RAVO_FLOAT_ONLY {
  if (mask.width != width || mask.height != height || mask.depth != depth)
    throw RavoArgumentException("Ravo<%s>::inpaint(): Invalid mask (%u,%u,%u,%u,%p) for instance image "
                                "(%u,%u,%u,%u,%p).",
                                ravo::type_name<T>(), mask.width, mask.height, mask.depth, mask.spectrum,
                                (void *)mask.buffer, width, height, depth, spectrum, (void *)buffer);
  if (has_no_pixels() || mask.has_no_pixels()) return *this;
  const int W = (int)width, H = (int)height, D = (int)depth;
  const std::uint64_t n = channel_size(*this);
  // The current mask says which pixels are known during a pass (1 masked); the pixels filled in a
  // pass stay masked until it ends.  Only the masked pixels are visited, in storage order.
  std::vector<unsigned char> masked(n);
  std::vector<std::uint32_t> pending;
  for (std::uint64_t i = 0; i < n; ++i)
    if ((masked[i] = mask.buffer[i] != 0)) pending.push_back((std::uint32_t)i);
  const bool is_median = method >= 2;
  const std::vector<Position> positions = neighbourhood(method == 1 || method >= 3, D > 1);
  std::vector<std::uint64_t> offsets(positions.size());
  std::vector<char> known(positions.size());
  std::vector<float> collected(positions.size());
  std::vector<std::uint32_t> filled, still_masked;
  const auto clamp = [](int v, int size) { return v < 0 ? 0 : v >= size ? size - 1 : v; };
  while (!pending.empty()) {
    filled.clear();
    still_masked.clear();
    for (const std::uint32_t p : pending) {
      const int x = (int)(p % width), y = (int)((p / width) % height), z = (int)(p / ((std::uint64_t)W * H));
      bool any_known = false;
      for (std::size_t k = 0; k < positions.size(); ++k) {
        const Position &q = positions[k];
        offsets[k] = (std::uint64_t)clamp(x + q.dx, W) +
                     (std::uint64_t)W * (clamp(y + q.dy, H) + (std::uint64_t)H * clamp(z + q.dz, D));
        known[k] = !masked[offsets[k]];
        any_known = any_known || known[k];
      }
      if (!any_known) {
        still_masked.push_back(p);
        continue;
      }
      for (std::uint32_t c = 0; c < spectrum; ++c) {
        T *const channel = buffer + n * c;
        if (is_median) {
          unsigned count = 0;
          for (std::size_t k = 0; k < positions.size(); ++k)
            if (known[k]) collected[count++] = channel[offsets[k]];
          channel[p] = upper_median(collected.data(), count);
        } else {
          // Every position enters the sum; a masked one weighs 0.
          float sum = 0, weights = 0;
          for (std::size_t k = 0; k < positions.size(); ++k) {
            const float w = known[k] ? positions[k].weight : 0.f;
            sum += w * channel[offsets[k]];
            weights += w;
          }
          channel[p] = sum / weights;
        }
      }
      filled.push_back(p);
    }
    if (filled.empty()) break;
    for (const std::uint32_t p : filled) masked[p] = 0;
    pending.swap(still_masked);
  }
  return *this;
}

template Ravo<float> &Ravo<float>::inpaint(const Ravo<float> &, unsigned);
