// Isosurfaces of a scalar field over a box, by marching cubes: vertices and triangle
// primitives.  A pure field is walked in ranges of layers on the thread team, each range
// numbering its own vertices; the ranges are joined in order, so that the object is the one the
// serial walk builds.
#include "ravo/core/ravo.h"
#include "ravo/objects3d/builders.h"
#include "ravo/objects3d/fields.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

using namespace ravo::objects3d_detail;

// The corners of each edge, from its first (lower) corner to its second.
constexpr int edge_corners[12][2] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}, {4, 5}, {5, 6},
                                     {7, 6}, {4, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// Bit e set when edge e is crossed, that is when its two corners have different bits.
constexpr std::array<int, 256> make_edge_table() {
  // For case 1 just corner 0 has its bit set, so the edges that end there, 0, 3 and 8, have
  // different bits at their ends: 1 + 8 + 256 = 0x109. Complementing a case leaves each comparison
  // as it was, which is why case 254 gives the same mask.
  std::array<int, 256> table{};
  for (int c = 0; c < 256; ++c)
    for (int e = 0; e < 12; ++e)
      if (((c >> edge_corners[e][0]) & 1) != ((c >> edge_corners[e][1]) & 1)) table[c] |= 1 << e;
  return table;
}
// Evaluated at compile time, which the static_assert below needs, and constant afterwards, so that
// the threads can read it together.
constexpr std::array<int, 256> edge_table = make_edge_table();
// Case 9 sets corners 0 and 3. Edge 3 joins the two and is not crossed, while edges 0, 2, 8 and 11
// leave the pair: 1 + 4 + 256 + 2048 = 0x905. Reordering edge_corners can stop the build here,
// before it silently disagrees with the triangle table.
static_assert(edge_table[1] == 0x109 && edge_table[2] == 0x203 && edge_table[9] == 0x905 && edge_table[254] == 0x109);

// The standard marching-cubes triangle table: up to five triangles of edges per case.
const signed char triangle_table[256][16] = {
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 8, 3, 9, 8, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, 1, 2, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {9, 2, 10, 0, 2, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {2, 8, 3, 2, 10, 8, 10, 9, 8, -1, -1, -1, -1, -1, -1, -1},
    {3, 11, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 11, 2, 8, 11, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 9, 0, 2, 3, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 11, 2, 1, 9, 11, 9, 8, 11, -1, -1, -1, -1, -1, -1, -1},
    {3, 10, 1, 11, 10, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 10, 1, 0, 8, 10, 8, 11, 10, -1, -1, -1, -1, -1, -1, -1},
    {3, 9, 0, 3, 11, 9, 11, 10, 9, -1, -1, -1, -1, -1, -1, -1},
    {9, 8, 10, 10, 8, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {4, 7, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {4, 3, 0, 7, 3, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 9, 8, 4, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {4, 1, 9, 4, 7, 1, 7, 3, 1, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 10, 8, 4, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {3, 4, 7, 3, 0, 4, 1, 2, 10, -1, -1, -1, -1, -1, -1, -1},
    {9, 2, 10, 9, 0, 2, 8, 4, 7, -1, -1, -1, -1, -1, -1, -1},
    {2, 10, 9, 2, 9, 7, 2, 7, 3, 7, 9, 4, -1, -1, -1, -1},
    {8, 4, 7, 3, 11, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {11, 4, 7, 11, 2, 4, 2, 0, 4, -1, -1, -1, -1, -1, -1, -1},
    {9, 0, 1, 8, 4, 7, 2, 3, 11, -1, -1, -1, -1, -1, -1, -1},
    {4, 7, 11, 9, 4, 11, 9, 11, 2, 9, 2, 1, -1, -1, -1, -1},
    {3, 10, 1, 3, 11, 10, 7, 8, 4, -1, -1, -1, -1, -1, -1, -1},
    {1, 11, 10, 1, 4, 11, 1, 0, 4, 7, 11, 4, -1, -1, -1, -1},
    {4, 7, 8, 9, 0, 11, 9, 11, 10, 11, 0, 3, -1, -1, -1, -1},
    {4, 7, 11, 4, 11, 9, 9, 11, 10, -1, -1, -1, -1, -1, -1, -1},
    {9, 5, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {9, 5, 4, 0, 8, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 5, 4, 1, 5, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {8, 5, 4, 8, 3, 5, 3, 1, 5, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 10, 9, 5, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {3, 0, 8, 1, 2, 10, 4, 9, 5, -1, -1, -1, -1, -1, -1, -1},
    {5, 2, 10, 5, 4, 2, 4, 0, 2, -1, -1, -1, -1, -1, -1, -1},
    {2, 10, 5, 3, 2, 5, 3, 5, 4, 3, 4, 8, -1, -1, -1, -1},
    {9, 5, 4, 2, 3, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 11, 2, 0, 8, 11, 4, 9, 5, -1, -1, -1, -1, -1, -1, -1},
    {0, 5, 4, 0, 1, 5, 2, 3, 11, -1, -1, -1, -1, -1, -1, -1},
    {2, 1, 5, 2, 5, 8, 2, 8, 11, 4, 8, 5, -1, -1, -1, -1},
    {10, 3, 11, 10, 1, 3, 9, 5, 4, -1, -1, -1, -1, -1, -1, -1},
    {4, 9, 5, 0, 8, 1, 8, 10, 1, 8, 11, 10, -1, -1, -1, -1},
    {5, 4, 0, 5, 0, 11, 5, 11, 10, 11, 0, 3, -1, -1, -1, -1},
    {5, 4, 8, 5, 8, 10, 10, 8, 11, -1, -1, -1, -1, -1, -1, -1},
    {9, 7, 8, 5, 7, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {9, 3, 0, 9, 5, 3, 5, 7, 3, -1, -1, -1, -1, -1, -1, -1},
    {0, 7, 8, 0, 1, 7, 1, 5, 7, -1, -1, -1, -1, -1, -1, -1},
    {1, 5, 3, 3, 5, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {9, 7, 8, 9, 5, 7, 10, 1, 2, -1, -1, -1, -1, -1, -1, -1},
    {10, 1, 2, 9, 5, 0, 5, 3, 0, 5, 7, 3, -1, -1, -1, -1},
    {8, 0, 2, 8, 2, 5, 8, 5, 7, 10, 5, 2, -1, -1, -1, -1},
    {2, 10, 5, 2, 5, 3, 3, 5, 7, -1, -1, -1, -1, -1, -1, -1},
    {7, 9, 5, 7, 8, 9, 3, 11, 2, -1, -1, -1, -1, -1, -1, -1},
    {9, 5, 7, 9, 7, 2, 9, 2, 0, 2, 7, 11, -1, -1, -1, -1},
    {2, 3, 11, 0, 1, 8, 1, 7, 8, 1, 5, 7, -1, -1, -1, -1},
    {11, 2, 1, 11, 1, 7, 7, 1, 5, -1, -1, -1, -1, -1, -1, -1},
    {9, 5, 8, 8, 5, 7, 10, 1, 3, 10, 3, 11, -1, -1, -1, -1},
    {5, 7, 0, 5, 0, 9, 7, 11, 0, 1, 0, 10, 11, 10, 0, -1},
    {11, 10, 0, 11, 0, 3, 10, 5, 0, 8, 0, 7, 5, 7, 0, -1},
    {11, 10, 5, 7, 11, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {10, 6, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, 5, 10, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {9, 0, 1, 5, 10, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 8, 3, 1, 9, 8, 5, 10, 6, -1, -1, -1, -1, -1, -1, -1},
    {1, 6, 5, 2, 6, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 6, 5, 1, 2, 6, 3, 0, 8, -1, -1, -1, -1, -1, -1, -1},
    {9, 6, 5, 9, 0, 6, 0, 2, 6, -1, -1, -1, -1, -1, -1, -1},
    {5, 9, 8, 5, 8, 2, 5, 2, 6, 3, 2, 8, -1, -1, -1, -1},
    {2, 3, 11, 10, 6, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {11, 0, 8, 11, 2, 0, 10, 6, 5, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 9, 2, 3, 11, 5, 10, 6, -1, -1, -1, -1, -1, -1, -1},
    {5, 10, 6, 1, 9, 2, 9, 11, 2, 9, 8, 11, -1, -1, -1, -1},
    {6, 3, 11, 6, 5, 3, 5, 1, 3, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 11, 0, 11, 5, 0, 5, 1, 5, 11, 6, -1, -1, -1, -1},
    {3, 11, 6, 0, 3, 6, 0, 6, 5, 0, 5, 9, -1, -1, -1, -1},
    {6, 5, 9, 6, 9, 11, 11, 9, 8, -1, -1, -1, -1, -1, -1, -1},
    {5, 10, 6, 4, 7, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {4, 3, 0, 4, 7, 3, 6, 5, 10, -1, -1, -1, -1, -1, -1, -1},
    {1, 9, 0, 5, 10, 6, 8, 4, 7, -1, -1, -1, -1, -1, -1, -1},
    {10, 6, 5, 1, 9, 7, 1, 7, 3, 7, 9, 4, -1, -1, -1, -1},
    {6, 1, 2, 6, 5, 1, 4, 7, 8, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 5, 5, 2, 6, 3, 0, 4, 3, 4, 7, -1, -1, -1, -1},
    {8, 4, 7, 9, 0, 5, 0, 6, 5, 0, 2, 6, -1, -1, -1, -1},
    {7, 3, 9, 7, 9, 4, 3, 2, 9, 5, 9, 6, 2, 6, 9, -1},
    {3, 11, 2, 7, 8, 4, 10, 6, 5, -1, -1, -1, -1, -1, -1, -1},
    {5, 10, 6, 4, 7, 2, 4, 2, 0, 2, 7, 11, -1, -1, -1, -1},
    {0, 1, 9, 4, 7, 8, 2, 3, 11, 5, 10, 6, -1, -1, -1, -1},
    {9, 2, 1, 9, 11, 2, 9, 4, 11, 7, 11, 4, 5, 10, 6, -1},
    {8, 4, 7, 3, 11, 5, 3, 5, 1, 5, 11, 6, -1, -1, -1, -1},
    {5, 1, 11, 5, 11, 6, 1, 0, 11, 7, 11, 4, 0, 4, 11, -1},
    {0, 5, 9, 0, 6, 5, 0, 3, 6, 11, 6, 3, 8, 4, 7, -1},
    {6, 5, 9, 6, 9, 11, 4, 7, 9, 7, 11, 9, -1, -1, -1, -1},
    {10, 4, 9, 6, 4, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {4, 10, 6, 4, 9, 10, 0, 8, 3, -1, -1, -1, -1, -1, -1, -1},
    {10, 0, 1, 10, 6, 0, 6, 4, 0, -1, -1, -1, -1, -1, -1, -1},
    {8, 3, 1, 8, 1, 6, 8, 6, 4, 6, 1, 10, -1, -1, -1, -1},
    {1, 4, 9, 1, 2, 4, 2, 6, 4, -1, -1, -1, -1, -1, -1, -1},
    {3, 0, 8, 1, 2, 9, 2, 4, 9, 2, 6, 4, -1, -1, -1, -1},
    {0, 2, 4, 4, 2, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {8, 3, 2, 8, 2, 4, 4, 2, 6, -1, -1, -1, -1, -1, -1, -1},
    {10, 4, 9, 10, 6, 4, 11, 2, 3, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 2, 2, 8, 11, 4, 9, 10, 4, 10, 6, -1, -1, -1, -1},
    {3, 11, 2, 0, 1, 6, 0, 6, 4, 6, 1, 10, -1, -1, -1, -1},
    {6, 4, 1, 6, 1, 10, 4, 8, 1, 2, 1, 11, 8, 11, 1, -1},
    {9, 6, 4, 9, 3, 6, 9, 1, 3, 11, 6, 3, -1, -1, -1, -1},
    {8, 11, 1, 8, 1, 0, 11, 6, 1, 9, 1, 4, 6, 4, 1, -1},
    {3, 11, 6, 3, 6, 0, 0, 6, 4, -1, -1, -1, -1, -1, -1, -1},
    {6, 4, 8, 11, 6, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {7, 10, 6, 7, 8, 10, 8, 9, 10, -1, -1, -1, -1, -1, -1, -1},
    {0, 7, 3, 0, 10, 7, 0, 9, 10, 6, 7, 10, -1, -1, -1, -1},
    {10, 6, 7, 1, 10, 7, 1, 7, 8, 1, 8, 0, -1, -1, -1, -1},
    {10, 6, 7, 10, 7, 1, 1, 7, 3, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 6, 1, 6, 8, 1, 8, 9, 8, 6, 7, -1, -1, -1, -1},
    {2, 6, 9, 2, 9, 1, 6, 7, 9, 0, 9, 3, 7, 3, 9, -1},
    {7, 8, 0, 7, 0, 6, 6, 0, 2, -1, -1, -1, -1, -1, -1, -1},
    {7, 3, 2, 6, 7, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {2, 3, 11, 10, 6, 8, 10, 8, 9, 8, 6, 7, -1, -1, -1, -1},
    {2, 0, 7, 2, 7, 11, 0, 9, 7, 6, 7, 10, 9, 10, 7, -1},
    {1, 8, 0, 1, 7, 8, 1, 10, 7, 6, 7, 10, 2, 3, 11, -1},
    {11, 2, 1, 11, 1, 7, 10, 6, 1, 6, 7, 1, -1, -1, -1, -1},
    {8, 9, 6, 8, 6, 7, 9, 1, 6, 11, 6, 3, 1, 3, 6, -1},
    {0, 9, 1, 11, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {7, 8, 0, 7, 0, 6, 3, 11, 0, 11, 6, 0, -1, -1, -1, -1},
    {7, 11, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {7, 6, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {3, 0, 8, 11, 7, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 9, 11, 7, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {8, 1, 9, 8, 3, 1, 11, 7, 6, -1, -1, -1, -1, -1, -1, -1},
    {10, 1, 2, 6, 11, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 10, 3, 0, 8, 6, 11, 7, -1, -1, -1, -1, -1, -1, -1},
    {2, 9, 0, 2, 10, 9, 6, 11, 7, -1, -1, -1, -1, -1, -1, -1},
    {6, 11, 7, 2, 10, 3, 10, 8, 3, 10, 9, 8, -1, -1, -1, -1},
    {7, 2, 3, 6, 2, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {7, 0, 8, 7, 6, 0, 6, 2, 0, -1, -1, -1, -1, -1, -1, -1},
    {2, 7, 6, 2, 3, 7, 0, 1, 9, -1, -1, -1, -1, -1, -1, -1},
    {1, 6, 2, 1, 8, 6, 1, 9, 8, 8, 7, 6, -1, -1, -1, -1},
    {10, 7, 6, 10, 1, 7, 1, 3, 7, -1, -1, -1, -1, -1, -1, -1},
    {10, 7, 6, 1, 7, 10, 1, 8, 7, 1, 0, 8, -1, -1, -1, -1},
    {0, 3, 7, 0, 7, 10, 0, 10, 9, 6, 10, 7, -1, -1, -1, -1},
    {7, 6, 10, 7, 10, 8, 8, 10, 9, -1, -1, -1, -1, -1, -1, -1},
    {6, 8, 4, 11, 8, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {3, 6, 11, 3, 0, 6, 0, 4, 6, -1, -1, -1, -1, -1, -1, -1},
    {8, 6, 11, 8, 4, 6, 9, 0, 1, -1, -1, -1, -1, -1, -1, -1},
    {9, 4, 6, 9, 6, 3, 9, 3, 1, 11, 3, 6, -1, -1, -1, -1},
    {6, 8, 4, 6, 11, 8, 2, 10, 1, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 10, 3, 0, 11, 0, 6, 11, 0, 4, 6, -1, -1, -1, -1},
    {4, 11, 8, 4, 6, 11, 0, 2, 9, 2, 10, 9, -1, -1, -1, -1},
    {10, 9, 3, 10, 3, 2, 9, 4, 3, 11, 3, 6, 4, 6, 3, -1},
    {8, 2, 3, 8, 4, 2, 4, 6, 2, -1, -1, -1, -1, -1, -1, -1},
    {0, 4, 2, 4, 6, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 9, 0, 2, 3, 4, 2, 4, 6, 4, 3, 8, -1, -1, -1, -1},
    {1, 9, 4, 1, 4, 2, 2, 4, 6, -1, -1, -1, -1, -1, -1, -1},
    {8, 1, 3, 8, 6, 1, 8, 4, 6, 6, 10, 1, -1, -1, -1, -1},
    {10, 1, 0, 10, 0, 6, 6, 0, 4, -1, -1, -1, -1, -1, -1, -1},
    {4, 6, 3, 4, 3, 8, 6, 10, 3, 0, 3, 9, 10, 9, 3, -1},
    {10, 9, 4, 6, 10, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {4, 9, 5, 7, 6, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, 4, 9, 5, 11, 7, 6, -1, -1, -1, -1, -1, -1, -1},
    {5, 0, 1, 5, 4, 0, 7, 6, 11, -1, -1, -1, -1, -1, -1, -1},
    {11, 7, 6, 8, 3, 4, 3, 5, 4, 3, 1, 5, -1, -1, -1, -1},
    {9, 5, 4, 10, 1, 2, 7, 6, 11, -1, -1, -1, -1, -1, -1, -1},
    {6, 11, 7, 1, 2, 10, 0, 8, 3, 4, 9, 5, -1, -1, -1, -1},
    {7, 6, 11, 5, 4, 10, 4, 2, 10, 4, 0, 2, -1, -1, -1, -1},
    {3, 4, 8, 3, 5, 4, 3, 2, 5, 10, 5, 2, 11, 7, 6, -1},
    {7, 2, 3, 7, 6, 2, 5, 4, 9, -1, -1, -1, -1, -1, -1, -1},
    {9, 5, 4, 0, 8, 6, 0, 6, 2, 6, 8, 7, -1, -1, -1, -1},
    {3, 6, 2, 3, 7, 6, 1, 5, 0, 5, 4, 0, -1, -1, -1, -1},
    {6, 2, 8, 6, 8, 7, 2, 1, 8, 4, 8, 5, 1, 5, 8, -1},
    {9, 5, 4, 10, 1, 6, 1, 7, 6, 1, 3, 7, -1, -1, -1, -1},
    {1, 6, 10, 1, 7, 6, 1, 0, 7, 8, 7, 0, 9, 5, 4, -1},
    {4, 0, 10, 4, 10, 5, 0, 3, 10, 6, 10, 7, 3, 7, 10, -1},
    {7, 6, 10, 7, 10, 8, 5, 4, 10, 4, 8, 10, -1, -1, -1, -1},
    {6, 9, 5, 6, 11, 9, 11, 8, 9, -1, -1, -1, -1, -1, -1, -1},
    {3, 6, 11, 0, 6, 3, 0, 5, 6, 0, 9, 5, -1, -1, -1, -1},
    {0, 11, 8, 0, 5, 11, 0, 1, 5, 5, 6, 11, -1, -1, -1, -1},
    {6, 11, 3, 6, 3, 5, 5, 3, 1, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 10, 9, 5, 11, 9, 11, 8, 11, 5, 6, -1, -1, -1, -1},
    {0, 11, 3, 0, 6, 11, 0, 9, 6, 5, 6, 9, 1, 2, 10, -1},
    {11, 8, 5, 11, 5, 6, 8, 0, 5, 10, 5, 2, 0, 2, 5, -1},
    {6, 11, 3, 6, 3, 5, 2, 10, 3, 10, 5, 3, -1, -1, -1, -1},
    {5, 8, 9, 5, 2, 8, 5, 6, 2, 3, 8, 2, -1, -1, -1, -1},
    {9, 5, 6, 9, 6, 0, 0, 6, 2, -1, -1, -1, -1, -1, -1, -1},
    {1, 5, 8, 1, 8, 0, 5, 6, 8, 3, 8, 2, 6, 2, 8, -1},
    {1, 5, 6, 2, 1, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 3, 6, 1, 6, 10, 3, 8, 6, 5, 6, 9, 8, 9, 6, -1},
    {10, 1, 0, 10, 0, 6, 9, 5, 0, 5, 6, 0, -1, -1, -1, -1},
    {0, 3, 8, 5, 6, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {10, 5, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {11, 5, 10, 7, 5, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {11, 5, 10, 11, 7, 5, 8, 3, 0, -1, -1, -1, -1, -1, -1, -1},
    {5, 11, 7, 5, 10, 11, 1, 9, 0, -1, -1, -1, -1, -1, -1, -1},
    {10, 7, 5, 10, 11, 7, 9, 8, 1, 8, 3, 1, -1, -1, -1, -1},
    {11, 1, 2, 11, 7, 1, 7, 5, 1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, 1, 2, 7, 1, 7, 5, 7, 2, 11, -1, -1, -1, -1},
    {9, 7, 5, 9, 2, 7, 9, 0, 2, 2, 11, 7, -1, -1, -1, -1},
    {7, 5, 2, 7, 2, 11, 5, 9, 2, 3, 2, 8, 9, 8, 2, -1},
    {2, 5, 10, 2, 3, 5, 3, 7, 5, -1, -1, -1, -1, -1, -1, -1},
    {8, 2, 0, 8, 5, 2, 8, 7, 5, 10, 2, 5, -1, -1, -1, -1},
    {9, 0, 1, 5, 10, 3, 5, 3, 7, 3, 10, 2, -1, -1, -1, -1},
    {9, 8, 2, 9, 2, 1, 8, 7, 2, 10, 2, 5, 7, 5, 2, -1},
    {1, 3, 5, 3, 7, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 7, 0, 7, 1, 1, 7, 5, -1, -1, -1, -1, -1, -1, -1},
    {9, 0, 3, 9, 3, 5, 5, 3, 7, -1, -1, -1, -1, -1, -1, -1},
    {9, 8, 7, 5, 9, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {5, 8, 4, 5, 10, 8, 10, 11, 8, -1, -1, -1, -1, -1, -1, -1},
    {5, 0, 4, 5, 11, 0, 5, 10, 11, 11, 3, 0, -1, -1, -1, -1},
    {0, 1, 9, 8, 4, 10, 8, 10, 11, 10, 4, 5, -1, -1, -1, -1},
    {10, 11, 4, 10, 4, 5, 11, 3, 4, 9, 4, 1, 3, 1, 4, -1},
    {2, 5, 1, 2, 8, 5, 2, 11, 8, 4, 5, 8, -1, -1, -1, -1},
    {0, 4, 11, 0, 11, 3, 4, 5, 11, 2, 11, 1, 5, 1, 11, -1},
    {0, 2, 5, 0, 5, 9, 2, 11, 5, 4, 5, 8, 11, 8, 5, -1},
    {9, 4, 5, 2, 11, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {2, 5, 10, 3, 5, 2, 3, 4, 5, 3, 8, 4, -1, -1, -1, -1},
    {5, 10, 2, 5, 2, 4, 4, 2, 0, -1, -1, -1, -1, -1, -1, -1},
    {3, 10, 2, 3, 5, 10, 3, 8, 5, 4, 5, 8, 0, 1, 9, -1},
    {5, 10, 2, 5, 2, 4, 1, 9, 2, 9, 4, 2, -1, -1, -1, -1},
    {8, 4, 5, 8, 5, 3, 3, 5, 1, -1, -1, -1, -1, -1, -1, -1},
    {0, 4, 5, 1, 0, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {8, 4, 5, 8, 5, 3, 9, 0, 5, 0, 3, 5, -1, -1, -1, -1},
    {9, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {4, 11, 7, 4, 9, 11, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, 4, 9, 7, 9, 11, 7, 9, 10, 11, -1, -1, -1, -1},
    {1, 10, 11, 1, 11, 4, 1, 4, 0, 7, 4, 11, -1, -1, -1, -1},
    {3, 1, 4, 3, 4, 8, 1, 10, 4, 7, 4, 11, 10, 11, 4, -1},
    {4, 11, 7, 9, 11, 4, 9, 2, 11, 9, 1, 2, -1, -1, -1, -1},
    {9, 7, 4, 9, 11, 7, 9, 1, 11, 2, 11, 1, 0, 8, 3, -1},
    {11, 7, 4, 11, 4, 2, 2, 4, 0, -1, -1, -1, -1, -1, -1, -1},
    {11, 7, 4, 11, 4, 2, 8, 3, 4, 3, 2, 4, -1, -1, -1, -1},
    {2, 9, 10, 2, 7, 9, 2, 3, 7, 7, 4, 9, -1, -1, -1, -1},
    {9, 10, 7, 9, 7, 4, 10, 2, 7, 8, 7, 0, 2, 0, 7, -1},
    {3, 7, 10, 3, 10, 2, 7, 4, 10, 1, 10, 0, 4, 0, 10, -1},
    {1, 10, 2, 8, 7, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {4, 9, 1, 4, 1, 7, 7, 1, 3, -1, -1, -1, -1, -1, -1, -1},
    {4, 9, 1, 4, 1, 7, 0, 8, 1, 8, 7, 1, -1, -1, -1, -1},
    {4, 0, 3, 7, 4, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {4, 8, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {9, 10, 8, 10, 11, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {3, 0, 9, 3, 9, 11, 11, 9, 10, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 10, 0, 10, 8, 8, 10, 11, -1, -1, -1, -1, -1, -1, -1},
    {3, 1, 10, 11, 3, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 11, 1, 11, 9, 9, 11, 8, -1, -1, -1, -1, -1, -1, -1},
    {3, 0, 9, 3, 9, 11, 1, 2, 9, 2, 11, 9, -1, -1, -1, -1},
    {0, 2, 11, 8, 0, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {3, 2, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {2, 3, 8, 2, 8, 10, 10, 8, 9, -1, -1, -1, -1, -1, -1, -1},
    {9, 10, 2, 0, 9, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {2, 3, 8, 2, 8, 10, 0, 1, 8, 1, 10, 8, -1, -1, -1, -1},
    {1, 10, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 3, 8, 9, 1, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 9, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 3, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
};

// An index slot of the range before: slot 0 or 1 of grid point p of its last slice.
constexpr int foreign(std::uint64_t p, int slot) { return -2 - (int)(2 * p + slot); }

// The sampling grid of one call. isosurface3d fills it before a walk starts, and the ranges then
// read it at the same time through const references, so nothing may change it while they run. Each
// count is at least 2 by then, which gives at least one cube along each axis.
struct Grid {
  std::uint32_t nx, ny, nz;
  // Cube (i, j, s) spans xs[i] to xs[i + 1], ys[j] to ys[j + 1] and zs[s] to zs[s + 1], so these
  // hold one entry more than there are cubes along the axis.
  std::vector<float> xs, ys, zs;
  // The spacings scale the interpolated offsets along an edge, so they have to agree with the
  // distance between neighbouring coordinates above.
  float dx, dy, dz, iso;
};

// Walks layers s0 to s1-1.  `lower` holds the field on slice s0; the source gives the four upper
// corners of each cube (fresh samples in the walk's order, or a slice sampled beforehand).
template <typename Source>
void walk_layers(const Grid &g, std::uint32_t s0, std::uint32_t s1, std::vector<float> &lower, Source &source,
                 RangeBuild &out) {
  // Cubes share edges, so each grid point owns the edges that leave it along x, y and z. The first
  // cube to meet a crossed edge creates its vertex, and later cubes find the number in the slot.
  // `current` holds the slots of slice s, with the vertical edges rising from it, and `next` those
  // of slice s + 1.
  const std::uint32_t nx = g.nx, ny = g.ny;
  // Taken in 64 bits, so that neither the product of two 32-bit counts nor 3 * points below wraps
  // around.
  const std::uint64_t points = (std::uint64_t)nx * ny;
  std::vector<float> upper(points);
  // Slots 0, 1 and 2 of a point stand for its x, y and z edge. The value -1 means that there is no
  // vertex yet, 0 or more is a vertex number of this range, and -2 or less is a mark made by
  // foreign().
  std::vector<int> current(3 * points), next(3 * points);
  for (std::uint64_t p = 0; p < points; ++p) {
    // The range before creates the vertices that lie in slice s0, during its last layer. The marks
    // differ from -1, so the edge loop creates nothing for them and they go into the indices as
    // they are. Point 5, slot 1 gives -2 - 11 = -13. Uncrossed edges are marked too, but no
    // triangle uses them.
    current[3 * p] = s0 ? foreign(p, 0) : -1;
    current[3 * p + 1] = s0 ? foreign(p, 1) : -1;
    // Edges rising from slice s0 lie within the first layer of this range, so they start empty
    // whatever s0 is.
    current[3 * p + 2] = -1;
  }
  const float iso = g.iso, dx = g.dx, dy = g.dy, dz = g.dz;
  // Numbering starts at 0 in each range, so out.xyz has to be empty on entry for vertex v to begin
  // at element 3 * v.
  int count = 0;
  for (std::uint32_t s = s0; s < s1; ++s) {
    // From the second layer on, the swap has left the slots of slice s - 1 in this buffer. Without
    // the reset, their old numbers would pass for vertices of slice s + 1.
    std::fill(next.begin(), next.end(), -1);
    // Has to come before the cube loops: SliceSamples fills the whole upper slice here and
    // afterwards reads from it, whereas CubeSamples leaves it to be filled cube by cube.
    source.begin_layer(s, upper.data());
    const float zs = g.zs[s], zs1 = g.zs[s + 1];
    for (std::uint32_t j = 0; j + 1 < ny; ++j) {
      const float yj = g.ys[j], yj1 = g.ys[j + 1];
      // Offsets of the points (0, j) and (0, j + 1) in a slice stored with x fastest. The field
      // values and the slots use the same point number, and sample_slice and both sources follow
      // this layout.
      const std::uint64_t row = (std::uint64_t)j * nx, row1 = row + nx;
      for (std::uint32_t i = 0; i + 1 < nx; ++i) {
        float F[8];
        // Corners 0 to 3 go around the lower face: (i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1).
        // Corners 4 to 7 repeat that circuit on the upper face. Both edge_corners and the triangle
        // table rely on it, so corners 2 and 3 must not be put in storage order.
        F[0] = lower[row + i];
        F[1] = lower[row + i + 1];
        F[2] = lower[row1 + i + 1];
        F[3] = lower[row1 + i];
        source.sample(s, j, i, upper.data(), F);
        int c = 0;
        // The test is strict: a value equal to iso leaves its bit clear, and so does a NaN, which
        // compares false. With iso = 5, F[0] = F[3] = 4 and the other corners at 5 or more, c = 1
        // + 8 = 9.
        for (int k = 0; k < 8; ++k) c |= (iso > F[k]) << k;
        const int mask = edge_table[c];
        // The mask is 0 for cases 0 and 255, where all eight corners are on the same side and the
        // surface does not cross the cube.
        if (!mask) continue;
        const float xi = g.xs[i], xi1 = g.xs[i + 1];
        // Neighbouring cubes must reach the same slot for a shared edge, or vertices would be
        // duplicated. Edge 1 of this cube and edge 3 of the cube at i + 1 are both current[3 *
        // (row + i + 1) + 1]; edge 2 is edge 0 of the cube at j + 1. Edges 4 to 7 lie in `next`
        // and become edges 0 to 3 of the layer above after the swap.
        int *const slot[12] = {&current[3 * (row + i)],          &current[3 * (row + i + 1) + 1],
                               &current[3 * (row1 + i)],         &current[3 * (row + i) + 1],
                               &next[3 * (row + i)],             &next[3 * (row + i + 1) + 1],
                               &next[3 * (row1 + i)],            &next[3 * (row + i) + 1],
                               &current[3 * (row + i) + 2],      &current[3 * (row + i + 1) + 2],
                               &current[3 * (row1 + i + 1) + 2], &current[3 * (row1 + i) + 2]};
        // The vertex order of the result follows from the cube walk and, within a cube, from this
        // increasing edge number. Changing either order renumbers the vertices.
        for (int e = 0; e < 12; ++e) {
          // Testing against -1, and not for a negative value, is what keeps foreign marks from
          // being replaced by a second vertex.
          if (!((mask >> e) & 1) || *slot[e] != -1) continue;
          *slot[e] = count++;
          // Fs is the value at the end with the smaller coordinate index, which is why edges 2 and
          // 6 are listed as {3, 2} and {7, 6}: the offsets below are added to xi, yj or zs. One
          // end of a crossed edge is below iso and the other is not, so the two values differ and
          // Fe - Fs is not zero.
          const float Fs = F[edge_corners[e][0]], Fe = F[edge_corners[e][1]];
          float x, y, z;
          // One coordinate varies along each edge and the other two are copied from the grid. With
          // Fs = 2, Fe = 6, iso = 3 and dx = 1, edge 0 puts x at xi + (1 * 1) / 4, a quarter of
          // the way along. If Fe equals iso, the offset is the full spacing and the vertex falls
          // on the far corner.
          switch (e) {
          case 0: x = xi + ((iso - Fs) * dx) / (Fe - Fs), y = yj, z = zs; break;
          case 1: x = xi1, y = yj + ((iso - Fs) * dy) / (Fe - Fs), z = zs; break;
          case 2: x = xi + ((iso - Fs) * dx) / (Fe - Fs), y = yj1, z = zs; break;
          case 3: x = xi, y = yj + ((iso - Fs) * dy) / (Fe - Fs), z = zs; break;
          case 4: x = xi + ((iso - Fs) * dx) / (Fe - Fs), y = yj, z = zs1; break;
          case 5: x = xi1, y = yj + ((iso - Fs) * dy) / (Fe - Fs), z = zs1; break;
          case 6: x = xi + ((iso - Fs) * dx) / (Fe - Fs), y = yj1, z = zs1; break;
          case 7: x = xi, y = yj + ((iso - Fs) * dy) / (Fe - Fs), z = zs1; break;
          case 8: x = xi, y = yj, z = zs + ((iso - Fs) * dz) / (Fe - Fs); break;
          case 9: x = xi1, y = yj, z = zs + ((iso - Fs) * dz) / (Fe - Fs); break;
          case 10: x = xi1, y = yj1, z = zs + ((iso - Fs) * dz) / (Fe - Fs); break;
          // Edge 11. Having it as the default means that x, y and z are assigned on every path
          // through the switch.
          default: x = xi, y = yj1, z = zs + ((iso - Fs) * dz) / (Fe - Fs); break;
          }
          // One triple is appended for each increment of count, which keeps vertex numbers and
          // positions in step.
          out.xyz.insert(out.xyz.end(), {x, y, z});
        }
        // Each triple (a, b, c) is emitted as (a, c, b): the normal then points from the region
        // below the isovalue toward the region above it.
        const signed char *const row_edges = triangle_table[c];
        // A row has room for five triples and a closing -1. For case 1 the edges 0, 8, 3 are
        // emitted as 0, 3, 8, that is the vertices on the x, y and z edges of corner 0. With
        // positive spacings their normal points along (+, +, +), away from the one corner below
        // the isovalue.
        for (int k = 0; k < 16 && row_edges[k] >= 0; k += 3)
          out.indices.insert(out.indices.end(),
                               {*slot[row_edges[k]], *slot[row_edges[k + 2]], *slot[row_edges[k + 1]]});
      }
    }
    // Slice s + 1 becomes the lower slice of the next layer without being sampled again, and the
    // old buffer is reused. `lower` is the caller's vector, so its first content is lost.
    std::swap(lower, upper);
    // The slots have to move together with the values. Edges 8 to 11 write to `current`, so slot 2
    // of each point in `next` is still -1 here and the vertical edges of the layer above start
    // empty.
    std::swap(current, next);
  }
  // Slots 0 and 1 of the last slice, for the range after.
  out.last.resize(2 * points);
  // After the last swap `current` describes slice s1. Its slots 0 and 1 hold numbers of this range
  // or -1, provided that the range has at least one layer; with s0 == s1 the initial marks would
  // be copied instead. Entry 2 * p + slot is the number packed by foreign(), so the mark -13
  // refers to entry 11: point 5, slot 1. Slot 2 is left out because those edges belong to the
  // range after.
  for (std::uint64_t p = 0; p < points; ++p) {
    out.last[2 * p] = current[3 * p];
    out.last[2 * p + 1] = current[3 * p + 1];
  }
}

// The field on the grid points of the plane z.
template <typename F> void sample_slice(const Grid &g, const F &field, float z, float *values) {
  // Writes nx * ny values, which the caller must have allocated, and evaluates each point once,
  // row by row.
  for (std::uint32_t j = 0; j < g.ny; ++j)
    for (std::uint32_t i = 0; i < g.nx; ++i) values[(std::uint64_t)j * g.nx + i] = field(g.xs[i], g.ys[j], z);
}

// Upper corners sampled per cube, in the order of the walk.
template <typename Field> struct CubeSamples {
  // The grid and the field are held by reference, so they must outlive the walk.
  const Grid &g;
  const Field &field;
  // Nothing is sampled ahead, since a field that is not pure has to receive its calls in the order
  // of the cubes.
  void begin_layer(std::uint32_t, float *) {}
  void sample(std::uint32_t s, std::uint32_t j, std::uint32_t i, float *upper, float *F) {
    const std::uint64_t row = (std::uint64_t)j * g.nx, row1 = row + g.nx;
    const float z = g.zs[s + 1];
    // Separate statements fix the order of the calls: corners 4, 5, 6, 7. A point shared by
    // several cubes is sampled anew for each: a slice of 3 by 3 points takes 16 calls, four of
    // them for the middle point. The last value stored in `upper` is the one that the next layer
    // reads as a lower corner.
    F[4] = upper[row + i] = field(g.xs[i], g.ys[j], z);
    F[5] = upper[row + i + 1] = field(g.xs[i + 1], g.ys[j], z);
    F[6] = upper[row1 + i + 1] = field(g.xs[i + 1], g.ys[j + 1], z);
    F[7] = upper[row1 + i] = field(g.xs[i], g.ys[j + 1], z);
  }
};

// Upper slice sampled once per layer, for a pure field.
template <typename Field> struct SliceSamples {
  // These references have the same lifetime rule as in CubeSamples; here the field is the copy
  // belonging to one thread.
  const Grid &g;
  const Field &field;
  // Makes one call per grid point, 9 for a slice of 3 by 3 points where CubeSamples makes 16. The
  // number and order of the calls differ, so both sources give the same surface just when equal
  // coordinates yield equal values.
  void begin_layer(std::uint32_t s, float *upper) { sample_slice(g, field, g.zs[s + 1], upper); }
  void sample(std::uint32_t, std::uint32_t j, std::uint32_t i, const float *upper, float *F) {
    const std::uint64_t row = (std::uint64_t)j * g.nx, row1 = row + g.nx;
    // Reads back what begin_layer stored for the current layer, which is why the layer number is
    // not needed. The corner order has to match that of CubeSamples.
    F[4] = upper[row + i];
    F[5] = upper[row + i + 1];
    F[6] = upper[row1 + i + 1];
    F[7] = upper[row1 + i];
  }
};


} // namespace

// Sets up the grid, runs one serial walk or several walks on threads, and has the ranges joined
// into the returned vertices and the triangle list. A field type must offer a call on (x, y, z),
// pure(), which permits the threaded walk, and thread_copy(), which supplies the field that one
// thread evaluates.
template <typename T>
template <typename tfunc>
Ravo<T> Ravo<T>::isosurface3d(RavoList<unsigned int> &primitives, const tfunc &field, float isovalue, float x0,
                              float y0, float z0, float x1, float y1, float z1, int size_x, int size_y, int size_z) {
  return with_allocation_errors("isosurface3d", [&]() -> Ravo<T> {
    Grid g;
    // The counts have 32 bits each, so the product of all three can need 96 bits. That is why the
    // size check below multiplies in 128 bits.
    g.nx = grid_count(size_x, x0, x1);
    g.ny = grid_count(size_y, y0, y1);
    g.nz = grid_count(size_z, z0, z1);
    // Done before the early return, so that a grid without cubes does not leave the triangles of
    // an earlier call in the list.
    primitives.assign();
    // A cube needs two points along each axis. The return also protects the spacings below, which
    // would divide by zero for a count of 1.
    if (g.nx < 2 || g.ny < 2 || g.nz < 2) return Ravo<T>();
    // A grid is at most as large as an image can be.
    if ((unsigned __int128)g.nx * g.ny * g.nz > 0xFFFFFFFFULL)
      ravo::detail::throw_allocation_failure("isosurface3d", "float", sizeof(float), g.nx, g.ny, g.nz, 1);
    g.xs = grid_coordinates(g.nx, x0, x1);
    g.ys = grid_coordinates(g.ny, y0, y1);
    g.zs = grid_coordinates(g.nz, z0, z1);
    // There is one interval fewer than there are points: 11 points from 0 to 10 give 10 / 10 = 1.
    g.dx = (x1 - x0) / (float)(g.nx - 1);
    g.dy = (y1 - y0) / (float)(g.ny - 1);
    g.dz = (z1 - z0) / (float)(g.nz - 1);
    g.iso = isovalue;
    const std::uint32_t layers = g.nz - 1;
    // The cast comes first, so that the whole product is formed in 64 bits.
    const std::uint64_t cubes = (std::uint64_t)(g.nx - 1) * (g.ny - 1) * layers;
    // Threads are used from 32768 cubes on: 33 points per axis give 32 * 32 * 32 = 32768 and
    // qualify, while 32 points give 29791 and stay serial. A field that is not pure stays serial
    // at any size, because the threaded walk changes the order and number of its calls. The thread
    // count is capped at the number of layers, the unit in which work is divided.
    const int threads = field.pure() && cubes >= 32768 ? std::min<int>(omp_get_max_threads(), (int)layers) : 1;
    // One result per range. Each thread writes to its own element, so the walks need no locking.
    std::vector<RangeBuild> ranges(threads);
    if (threads <= 1) {
      std::vector<float> lower((std::uint64_t)g.nx * g.ny);
      // The walk expects its first slice to be sampled already. For a field that is not pure,
      // these nx * ny calls therefore come before all the calls made cube by cube.
      sample_slice(g, field, g.zs[0], lower.data());
      CubeSamples<tfunc> source{g, field};
      walk_layers(g, 0, layers, lower, source, ranges[0]);
    } else
      for_each_range(threads, layers, [&](int t, std::uint32_t s0, std::uint32_t s1) {
        // Each range evaluates its own copy, which lives until the lambda returns and so outlasts
        // the source that refers to it.
        const auto local = field.thread_copy();
        using Local = std::remove_cvref_t<decltype(local)>;
        std::vector<float> lower((std::uint64_t)g.nx * g.ny);
        // Slice s0 is also the top slice of the range before, which samples it separately. Both
        // must get the same values, so that each edge marked as foreign and used here has a vertex
        // there; this is what the purity of the field ensures.
        sample_slice(g, local, g.zs[s0], lower.data());
        SliceSamples<Local> source{g, local};
        walk_layers(g, s0, s1, lower, source, ranges[t]);
      });
    // The last argument is the number of vertex indices per primitive, three for a triangle. The
    // ranges have to stay in layer order, since foreign marks refer to the range just before.
    return join_ranges(ranges, primitives, 3);
  });
}

// Same surface for a field given as a formula in text form. The field object stays alive during
// the whole walk.
template <typename T>
Ravo<T> Ravo<T>::isosurface3d(RavoList<unsigned int> &primitives, const char *formula, float isovalue, float x0,
                              float y0, float z0, float x1, float y1, float z1, int size_x, int size_y, int size_z) {
  // Built before the other overload resets the list, so if this throws, primitives keeps its
  // content.
  const ravo::_isofield3d_formula field(formula);
  return isosurface3d(primitives, field, isovalue, x0, y0, z0, x1, y1, z1, size_x, size_y, size_z);
}

// Takes the image itself as the field, with pixel indices as coordinates, so the vertices come out
// in pixel units between 0 and the last index of each axis.
template <typename T>
Ravo<T> Ravo<T>::get_isosurface3d(RavoList<unsigned int> &primitives, float isovalue, int size_x, int size_y,
                                  int size_z) const {
  // Checked before the list is reset, so a call rejected here leaves primitives unchanged.
  if (spectrum > 1)
    throw RavoInstanceException(
        "[instance(%u,%u,%u,%u,%p,%sshared)] Ravo<%s>::get_isosurface3d(): Instance is not a scalar image.", width,
        height, depth, spectrum, (void *)buffer, is_shared ? "" : "non-", "float");
  primitives.assign();
  // An empty image gives an empty result and an empty list. Returning here also keeps a zero
  // dimension from producing an upper bound of -1 below.
  if (has_no_pixels()) return Ravo<T>();
  const float x1 = (float)width - 1, y1 = (float)height - 1, z1 = (float)depth - 1;
  // With as many grid points as pixels the spacing is 1: for width 64, x1 = 63 and 63 / 63 = 1.
  // The grid points then fall on pixels and the pixel field can be used. All three sizes have to
  // match together; -100 on one axis alone does not select this branch.
  if ((size_x == -100 && size_y == -100 && size_z == -100) ||
      (size_x == (int)width && size_y == (int)height && size_z == (int)depth))
    return isosurface3d(primitives, ravo::_isofield3d_pixel{*this}, isovalue, 0, 0, 0, x1, y1, z1, (int)width,
                        (int)height, (int)depth);
  // Other sizes put grid points between pixels: 32 points over a width of 64 are 63 / 31, about
  // 2.03, apart. The linear field serves these positions.
  return isosurface3d(primitives, ravo::_isofield3d_linear{*this}, isovalue, 0, 0, 0, x1, y1, z1, size_x, size_y,
                      size_z);
}

// The template bodies are defined in this source file, so code elsewhere can link just to the
// instantiations listed here. Another pixel type or field type needs its own line.
template Ravo<float> Ravo<float>::get_isosurface3d(RavoList<unsigned int> &, float, int, int, int) const;
template Ravo<float> Ravo<float>::isosurface3d(RavoList<unsigned int> &, const char *, float, float, float, float,
                                               float, float, float, int, int, int);
template Ravo<float> Ravo<float>::isosurface3d(RavoList<unsigned int> &, const ravo::_isofield3d_pixel &, float,
                                               float, float, float, float, float, float, int, int, int);
template Ravo<float> Ravo<float>::isosurface3d(RavoList<unsigned int> &, const ravo::_isofield3d_linear &, float,
                                               float, float, float, float, float, float, int, int, int);
template Ravo<float> Ravo<float>::isosurface3d(RavoList<unsigned int> &, const ravo::_isofield3d_formula &, float,
                                               float, float, float, float, float, float, int, int, int);
