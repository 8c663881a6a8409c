// Arrival times of a front moving from the seeds with the local slowness of a metric image: the
// fast-marching solution of the eikonal equation, with a first-order upwind update.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/features/detail.h"
#include "ravo/features/priority_queue.h"

#include <cmath>
#include <cstdint>
#include <utility>

using namespace ravo::features;

namespace ravo::features {

// The upwind update of pixel (x, y, z) of one channel of the result, whose sizes are W, H, D;
// P is the time needed to cross the pixel.  Neighbours outside count as unreached.
float eikonal_update(const float *result, int W, int H, int D, float P, int x, int y, int z) {
  const std::uint64_t o = (std::uint64_t)x + (std::uint64_t)W * (y + (std::uint64_t)H * z);
  const std::uint64_t line = W, slice = (std::uint64_t)W * H;
  const auto lesser = [](float a, float b) { return b < a ? b : a; };
  // Along each axis only the earlier of the two opposite neighbours counts, since the front
  // arrives from that side.
  float a = lesser(x > 0 ? result[o - 1] : unreached, x + 1 < W ? result[o + 1] : unreached);
  const auto larger_root = [](float bound, float root) { return root > bound ? root : bound; };
  if (D > 1) {
    float b = lesser(y > 0 ? result[o - line] : unreached, y + 1 < H ? result[o + line] : unreached);
    float c = lesser(z > 0 ? result[o - slice] : unreached, z + 1 < D ? result[o + slice] : unreached);
    // Three swaps sort the times so that a <= b <= c. The latest can then be dropped first when it
    // cannot take part.
    if (a > b) std::swap(a, b);
    if (b > c) std::swap(b, c);
    if (a > b) std::swap(a, b);
    if (P <= 0) return a;
    if (c < unreached) {
      // The time t solves (t - a)^2 + (t - b)^2 + (t - c)^2 = P^2, a quadratic with leading factor
      // 3 and linear factor s. A negative d means that the times lie too far apart for one front,
      // and the two earliest are tried instead.
      const float s = -2 * (a + b + c), d = s * s - 12 * (a * a + b * b + c * c - P * P);
      // The larger root is taken and raised to c if it falls below, so the pixel is not reached
      // before a neighbour it was computed from.
      if (d >= 0) return larger_root(c, (std::sqrt(d) - s) * 0.5f / 3);
    }
    if (b < unreached) {
      const float s = -2 * (a + b), d = s * s - 8 * (a * a + b * b - P * P);
      if (d >= 0) return larger_root(b, (std::sqrt(d) - s) * 0.5f * 0.5f);
    }
    // A single neighbour is left: the front crosses the pixel straight along one axis. For a = 0,
    // b = 3, P = 1 the two-neighbour d is 36 - 64 < 0, which leads here and gives 1.
    return P + a;
  }
  if (H > 1) {
    float b = lesser(y > 0 ? result[o - line] : unreached, y + 1 < H ? result[o + line] : unreached);
    if (a > b) std::swap(a, b);
    if (P <= 0) return a;
    if (b < unreached) {
      // The same equation with two terms. For a = b = 0 and P = 1: s = 0, d = 8, and the time is
      // 2.83 / 4 = 0.71, earlier than the 1 of a straight crossing.
      const float s = -2 * (a + b), d = s * s - 8 * (a * a + b * b - P * P);
      if (d >= 0) return larger_root(b, (std::sqrt(d) - s) * 0.5f * 0.5f);
    }
    return P + a;
  }
  return P > 0 ? P + a : a;
}

} // namespace ravo::features

namespace {

// One channel: seeds frozen at 0, their neighbours queued, then the march in order of time.
void march_channel(const float *image, const float *cost, float *result, int W, int H, int D, float value,
                   PixelPriorityQueue &queue, signed char *state) {
  const std::uint64_t n = (std::uint64_t)W * H * D;
  const PixelGrid grid{(std::uint32_t)W, (std::uint32_t)H, D == 1};
  queue.clear();
  // The state image is reused from channel to channel, so it is reset here.
  for (std::uint64_t i = 0; i < n; ++i) state[i] = state_far;
  for (std::uint64_t i = 0; i < n; ++i)
    if (image[i] == value) {
      result[i] = 0;
      state[i] = state_frozen;
    }
  static constexpr int dx[6] = {-1, 1, 0, 0, 0, 0}, dy[6] = {0, 0, -1, 1, 0, 0}, dz[6] = {0, 0, 0, 0, -1, 1};
  const auto neighbour = [&](int x, int y, int z, int k, int &nx, int &ny, int &nz, std::uint64_t &m) {
    nx = x + dx[k];
    ny = y + dy[k];
    nz = z + dz[k];
    // In flat images the steps along z fail this test, so one table of six directions serves every
    // dimension.
    if (nx < 0 || ny < 0 || nz < 0 || nx >= W || ny >= H || nz >= D) return false;
    m = (std::uint64_t)nx + (std::uint64_t)W * (ny + (std::uint64_t)H * nz);
    return true;
  };
  std::uint64_t o = 0;
  for (int z = 0; z < D; ++z)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x, ++o) {
        // All seeds are at 0 before this loop starts, so the first update of a neighbour already
        // takes into account every seed beside it.
        if (state[o] != state_frozen) continue;
        for (int k = 0; k < 6; ++k) {
          int nx, ny, nz;
          std::uint64_t m;
          if (!neighbour(x, y, z, k, nx, ny, nz, m) || state[m] != state_far) continue;
          result[m] = eikonal_update(result, W, H, D, cost[m], nx, ny, nz);
          // The key is the negated time, so the earliest arrival has the greatest key.
          eikonal_queue_insert(queue, state, (std::uint32_t)m, -result[m]);
        }
      }
  // Without a seed the queue is empty and the whole channel stays unreached.
  while (!queue.empty()) {
    const std::uint32_t p = queue.top().offset;
    priority_queue_remove(queue);
    std::uint32_t px, py, pz;
    grid.coordinates(p, px, py, pz);
    const int x = (int)px, y = (int)py, z = (int)pz;
    // A pixel can be queued again when its time improves. Once it is frozen, further entries for
    // it are dropped here.
    if (state[p] == state_frozen) continue;
    state[p] = state_frozen;
    for (int k = 0; k < 6; ++k) {
      int nx, ny, nz;
      std::uint64_t m;
      if (!neighbour(x, y, z, k, nx, ny, nz, m) || state[m] == state_frozen) continue;
      const float t = eikonal_update(result, W, H, D, cost[m], nx, ny, nz);
      // Only a strict improvement is stored and queued, so equal times cause no further work and
      // the march ends.
      if (t < result[m]) {
        result[m] = t;
        eikonal_queue_insert(queue, state, (std::uint32_t)m, -t);
      }
    }
  }
}

} // namespace

template <typename T>
Ravo<T> Ravo<T>::get_distance_eikonal(const T &value, const Ravo<T> &metric) const RAVO_FLOAT_ONLY {
  if (has_no_pixels()) return Ravo<T>(*this, false);
  if (!same_geometry(*this, metric) || metric.has_no_pixels())
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "distance_eikonal(): image instance and metric map (%u,%u,%u,%u) "
                                                  "have incompatible dimensions.",
                                RAVO_IMAGE_ARGS(*this), metric.width, metric.height, metric.depth, metric.spectrum);
  // Filling with the unreached value is what the march relies on for pixels it has not met.
  Ravo<T> result(width, height, depth, spectrum, unreached);
  const std::uint64_t n = channel_size(*this);
  // Channels run on the team; each thread owns a queue and a state image.
  struct March {
    PixelPriorityQueue queue;
    Ravo<char> state;
  };
  for_each_channel<March>(
      spectrum, [&] { return March{PixelPriorityQueue(), Ravo<char>(width, height, depth, 1)}; },
      [&](March &m, std::uint32_t c) {
        march_channel(buffer + n * c, paired_channel(metric, c), result.buffer + n * c, (int)width, (int)height,
                      (int)depth, value, m.queue, reinterpret_cast<signed char *>(m.state.buffer));
      });
  return result;
}

template <typename T> Ravo<T> &Ravo<T>::distance_eikonal(const T &value, const Ravo<T> &metric) RAVO_FLOAT_ONLY {
  // The result is complete before the instance is touched, so a dimension mismatch throws and
  // leaves the image as it was.
  Ravo<T> result = get_distance_eikonal(value, metric);
  if (!has_no_pixels()) result.transfer_to(*this);
  return *this;
}

template Ravo<float> Ravo<float>::get_distance_eikonal(const float &, const Ravo<float> &) const;
template Ravo<float> &Ravo<float>::distance_eikonal(const float &, const Ravo<float> &);
