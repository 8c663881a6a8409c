// Distance maps over a metric image of local costs by Dijkstra propagation from the seeds, with
// the direction of each pixel's predecessor on request.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/features/detail.h"
#include "ravo/features/priority_queue.h"

#include <cstdint>

using namespace ravo::features;

namespace {

// Neighbours in visiting order: offset, step length, and the code of the direction back to the
// popped pixel (1 x-1, 2 x+1, 4 y-1, 8 y+1, 16 z-1, 32 z+1).  The first six are the low
// connectivity.
struct Step {
  int dx, dy, dz;
  // Multiplies the cost of the pixel being entered, so diagonal moves cost more.
  float length;
  // Sum of the direction bits back to the predecessor: the step (-1, -1, 0) has code 10 = 2 + 8,
  // because the way back is x+1 and y+1.
  unsigned char code;
};
constexpr float sqrt2 = 1.4142135f, sqrt3 = 1.7320508f;
// The six axis steps must stay in front, since low connectivity simply stops after them.
constexpr Step steps[26] = {
    {-1, 0, 0, 1, 2},        {1, 0, 0, 1, 1},         {0, -1, 0, 1, 8},        {0, 1, 0, 1, 4},
    {0, 0, -1, 1, 32},       {0, 0, 1, 1, 16},        {-1, -1, 0, sqrt2, 10},  {1, -1, 0, sqrt2, 9},
    {-1, 1, 0, sqrt2, 6},    {1, 1, 0, sqrt2, 5},     {-1, 0, -1, sqrt2, 34},  {1, 0, -1, sqrt2, 33},
    {0, -1, -1, sqrt2, 40},  {0, 1, -1, sqrt2, 36},   {-1, -1, -1, sqrt3, 42}, {1, -1, -1, sqrt3, 41},
    {-1, 1, -1, sqrt3, 38},  {1, 1, -1, sqrt3, 37},   {-1, 0, 1, sqrt2, 18},   {1, 0, 1, sqrt2, 17},
    {0, -1, 1, sqrt2, 24},   {0, 1, 1, sqrt2, 20},    {-1, -1, 1, sqrt3, 26},  {1, -1, 1, sqrt3, 25},
    {-1, 1, 1, sqrt3, 22},   {1, 1, 1, sqrt3, 21},
};

// Path code of a pixel that no seed reaches (a channel without seeds).
constexpr float no_path = -1;

} // namespace

// Pixels equal to value are the seeds at distance 0. Each channel then spreads outwards from its
// nearest queued pixel, adding the metric's cost of every pixel it enters.
template <typename T>
Ravo<T> Ravo<T>::get_distance_dijkstra(const T &value, const Ravo<T> &metric, bool is_high_connectivity,
                                       Ravo<T> &path) const RAVO_FLOAT_ONLY {
  if (has_no_pixels()) {
    path.assign();
    return Ravo<T>();
  }
  // Only the three spatial sizes must agree; the metric may have fewer channels, which
  // paired_channel then reuses in turn.
  if (!same_geometry(*this, metric) || metric.has_no_pixels())
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "distance_dijkstra(): image instance and metric map (%u,%u,%u,%u) "
                                                  "have incompatible dimensions.",
                                RAVO_IMAGE_ARGS(*this), metric.width, metric.height, metric.depth, metric.spectrum);
  // Channels without any seed keep these values.
  Ravo<T> result(width, height, depth, spectrum, unreached);
  // A path image that is not empty on entry is the request for directions. This has to be read
  // before the assign below replaces its content.
  const bool with_path = !path.has_no_pixels();
  if (with_path) path.assign(width, height, depth, spectrum, no_path);
  const std::uint64_t n = channel_size(*this);
  const int W = (int)width, H = (int)height, D = (int)depth;
  const unsigned step_count = is_high_connectivity ? 26 : 6;
  const PixelGrid grid{width, height, depth == 1};
  // Channels are independent: they run on the team, each thread with its own queue and marks.
  struct Propagation {
    PixelPriorityQueue queue;
    // One mark per pixel of a channel, handed to every insertion along with the queue.
    Ravo<unsigned char> queued;
  };
  for_each_channel<Propagation>(
      spectrum, [&] { return Propagation{PixelPriorityQueue(), Ravo<unsigned char>(width, height, depth, 1)}; },
      [&](Propagation &state, std::uint32_t c) {
        PixelPriorityQueue &queue = state.queue;
        unsigned char *const queued = state.queued.buffer;
        const T *const image = buffer + n * c;
        const float *const cost = paired_channel(metric, c);
        T *const distance = result.buffer + n * c;
        T *const code = with_path ? path.buffer + n * c : nullptr;
        queue.clear();
        // A thread may process several channels with the same state, so marks left by the previous
        // one must be cleared or they would affect this propagation.
        state.queued.fill(0);
        // All seeds enter the queue before the propagation starts, so every pixel is measured from
        // whichever seed is cheapest to reach it from.
        for (std::uint64_t offset = 0; offset < n; ++offset)
          if (image[offset] == value && priority_queue_insert(queue, queued, (std::uint32_t)offset, 0)) {
            distance[offset] = 0;
            if (code) code[offset] = 0;
          }
        while (!queue.empty()) {
          // Taken as a copy because the entry is removed from the queue before its offset and
          // priority are used.
          const PixelPriorityQueue::Entry top = queue.top();
          priority_queue_remove(queue);
          std::uint32_t px, py, pz;
          grid.coordinates(top.offset, px, py, pz);
          for (unsigned k = 0; k < step_count; ++k) {
            const Step &s = steps[k];
            // Signed coordinates let a step off the low border show as -1, which the next test
            // rejects.
            const int x = (int)px + s.dx, y = (int)py + s.dy, z = (int)pz + s.dz;
            if (x < 0 || y < 0 || z < 0 || x >= W || y >= H || z >= D) continue;
            const std::uint64_t m = (std::uint64_t)x + (std::uint64_t)W * (y + (std::uint64_t)H * z);
            // Priorities are negated distances, so subtracting the popped one adds its distance.
            // From a pixel at distance 2 (priority -2), a diagonal step in the plane into cost 3
            // gives 1.4142135 * 3 + 2, about 6.24.
            const float d = (s.length == 1 ? cost[m] : s.length * cost[m]) - top.priority;
            // Distance and direction are written only when the insertion is accepted, so the two
            // stay consistent with the queue.
            if (priority_queue_insert(queue, queued, (std::uint32_t)m, -d)) {
              distance[m] = d;
              if (code) code[m] = s.code;
            }
          }
        }
      });
  return result;
}

template <typename T>
Ravo<T> Ravo<T>::get_distance_dijkstra(const T &value, const Ravo<T> &metric, bool is_high_connectivity) const
  RAVO_FLOAT_ONLY {
  // Left empty, which tells the overload above not to record directions.
  Ravo<T> no_path_image;
  return get_distance_dijkstra(value, metric, is_high_connectivity, no_path_image);
}

template <typename T>
Ravo<T> &Ravo<T>::distance_dijkstra(const T &value, const Ravo<T> &metric, bool is_high_connectivity) RAVO_FLOAT_ONLY {
  Ravo<T> result = get_distance_dijkstra(value, metric, is_high_connectivity);
  // An empty instance is left untouched instead of receiving the empty result.
  if (!has_no_pixels()) result.transfer_to(*this);
  return *this;
}

template Ravo<float> Ravo<float>::get_distance_dijkstra(const float &, const Ravo<float> &, bool,
                                                        Ravo<float> &) const;
template Ravo<float> Ravo<float>::get_distance_dijkstra(const float &, const Ravo<float> &, bool) const;
template Ravo<float> &Ravo<float>::distance_dijkstra(const float &, const Ravo<float> &, bool);
