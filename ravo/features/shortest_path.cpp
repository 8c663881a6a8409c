// Shortest paths from one node of a dense weighted directed graph (an adjacency matrix) by
// Dijkstra's algorithm, with the previous node of every node on its path.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/features/detail.h"

#include <cstdint>
#include <utility>

using namespace ravo::features;

// Settles nodes in order of distance from the start, using a binary min-heap of node numbers keyed
// by a separate distance array. Each round relaxes the edges leaving the root, then removes it
// from the heap. The static form returns a column of distances and fills a column of predecessors:
// the start names itself, and unreached nodes keep -1. The member form runs it on its own matrix,
// which the distances then replace.
template <typename T>
Ravo<T> Ravo<T>::dijkstra(const Ravo<T> &weights, std::uint32_t node_count, std::uint32_t starting_node,
                          std::uint32_t ending_node, Ravo<T> &previous) RAVO_FLOAT_ONLY {
  // Also rejects a node count of 0, so the heap has a root below.
  if (starting_node >= node_count)
    throw RavoArgumentException("Ravo<%s>::dijkstra(): Specified indice of starting node %u is higher than number of "
                                "nodes %u.",
                                ravo::type_name<T>(), starting_node, node_count);
  Ravo<T> distance(1, node_count, 1, 1, unreached);
  Ravo<std::uint32_t> heap(node_count);
  Ravo<T> back(1, node_count, 1, 1, T(-1));
  distance[starting_node] = 0;
  back[starting_node] = (T)starting_node;
  for (std::uint32_t i = 0; i < node_count; ++i) heap[i] = i;
  // All other nodes tie at the unreached value, so moving the start to the root already gives a
  // valid heap.
  std::swap(heap[0], heap[starting_node]);
  std::uint32_t *const Q = heap.buffer;
  T *const dist = distance.buffer;
  // Row u of the matrix lists the edges leaving node u; anything not below the unreached value
  // (infinities and NaN included) is no edge.
  const auto weight = [&weights, node_count](std::uint32_t u, std::uint32_t v) {
    // With 4 nodes, the edge from 2 to 3 is entry 3 + 4 * 2 = 11.
    return weights.buffer[v + (std::uint64_t)node_count * u];
  };
  for (std::uint32_t s = node_count; s > 0;) {
    const std::uint32_t u = Q[0];
    // Nodes still queued keep tentative distances; an ending node outside the graph never matches,
    // so every node is processed.
    if (u == ending_node) break;
    const T dmin = dist[u];
    // Scanning heap slots instead of node numbers gives v's position without a reverse index.
    // Sifting up from k only moves displaced parents into slots already scanned, so no node is
    // skipped.
    for (std::uint32_t k = 1; k < s; ++k) {
      const std::uint32_t v = Q[k];
      const T d = weight(u, v);
      if (d < unreached && dist[v] > d + dmin) {
        dist[v] = d + dmin;
        back[v] = (T)u;
        for (std::uint32_t p = k; p > 0;) {
          const std::uint32_t parent = ((p + 1) >> 1) - 1;
          if (!(dist[Q[parent]] > dist[v])) break;
          std::swap(Q[p], Q[parent]);
          p = parent;
        }
      }
    }
    Q[0] = Q[--s];
    const T w = dist[Q[0]];
    for (std::uint32_t p = 0;;) {
      const std::uint32_t left = 2 * p + 1, right = left + 1;
      if (!((left < s && w > dist[Q[left]]) || (right < s && w > dist[Q[right]]))) break;
      const std::uint32_t child = right >= s || dist[Q[right]] > dist[Q[left]] ? left : right;
      std::swap(Q[p], Q[child]);
      p = child;
    }
  }
  back.transfer_to(previous);
  return distance;
}

template <typename T>
Ravo<T> &Ravo<T>::dijkstra(std::uint32_t starting_node, std::uint32_t ending_node, Ravo<T> &previous) RAVO_FLOAT_ONLY {
  if (width != height || depth != 1 || spectrum != 1 || has_no_pixels())
    throw RavoInstanceException(RAVO_IMAGE_PREFIX "dijkstra(): Instance is not a graph adjacency matrix.",
                                RAVO_IMAGE_ARGS(*this));
  Ravo<T> distances = dijkstra(*this, width, starting_node, ending_node, previous);
  return distances.transfer_to(*this);
}

template Ravo<float> Ravo<float>::dijkstra(const Ravo<float> &, std::uint32_t, std::uint32_t, std::uint32_t,
                                           Ravo<float> &);
template Ravo<float> &Ravo<float>::dijkstra(std::uint32_t, std::uint32_t, Ravo<float> &);
