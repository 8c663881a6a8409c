// Two surface builders: a sphere made by splitting the faces of an icosahedron, and the
// elevation surface that raises every pixel of an image to a height and colours each cell.
#include "ravo/core/ravo.h"
#include "ravo/objects3d/builders.h"

#include <cmath>
#include <unordered_map>
#include <vector>

namespace {

using namespace ravo::objects3d_detail;

// Coordinates are kept in single precision. sphere3d works on unit vectors throughout and applies
// the radius only to the finished vertex image, so the distance tolerances below do not depend on
// the radius.
struct Point {
  float x, y, z;
};

// The midpoint of two unit vectors, divided by its length (single precision).
Point unit_midpoint(const Point &a, const Point &b) {
  // a and b are the ends of a mesh edge and never opposite points of the sphere, so n stays well
  // above zero.
  const float x = (a.x + b.x) * 0.5f, y = (a.y + b.y) * 0.5f, z = (a.z + b.z) * 0.5f;
  const float n = std::sqrt(x * x + y * y + z * z);
  return {x / n, y / n, z / n};
}

// The vertices of a pass, bucketed by cells of twice the tolerance: every vertex closer than
// the tolerance to a point lies in the 27 cells around the point's cell, so the last such vertex
// is the one a scan of the whole list would find.
class VertexGrid {
public:
  // The second argument becomes the cell size, not the search distance: sphere3d passes 2 * he
  // here and searches with he. The grid keeps a reference to the vector, so it sees vertices
  // pushed later, and the vector must outlive it.
  VertexGrid(const std::vector<Point> &vertices, float tolerance) : vertices_(vertices), cell_(tolerance) {
    for (std::uint32_t k = 0; k < vertices.size(); ++k) add(k);
  }
  // Coordinates are read back through the index, so vertex k must already be in the vector when
  // this is called.
  void add(std::uint32_t k) { cells_[key(cell_of(vertices_[k].x), cell_of(vertices_[k].y), cell_of(vertices_[k].z))].push_back(k); }
  // The largest index whose squared distance to m is below tolerance^2, or -1.
  long long last_within(const Point &m, float tolerance2) const {
    // Starting below every index lets the first hit in; after that only a larger index replaces
    // it, so the order in which cells are visited does not matter.
    long long found = -1;
    const long long cx = cell_of(m.x), cy = cell_of(m.y), cz = cell_of(m.z);
    for (long long dz = -1; dz <= 1; ++dz)
      for (long long dy = -1; dy <= 1; ++dy)
        for (long long dx = -1; dx <= 1; ++dx) {
          const auto it = cells_.find(key(cx + dx, cy + dy, cz + dz));
          if (it == cells_.end()) continue;
          for (const std::uint32_t k : it->second) {
            const Point &v = vertices_[k];
            const float ex = m.x - v.x, ey = m.y - v.y, ez = m.z - v.z;
            // The real distance decides. Sharing or neighbouring a cell only makes a vertex a
            // candidate.
            if (ex * ex + ey * ey + ez * ez < tolerance2 && (long long)k > found) found = k;
          }
        }
    return found;
  }

private:
  // floor, not a plain cast, keeps cells equal in size across zero: -0.1 with cell 0.5 goes to -1,
  // where a cast would give 0. Values outside the range, NaN included, go to cell 0 because
  // converting them to an integer would be undefined.
  long long cell_of(float v) const {
    const float cell = std::floor(v / cell_);
    return cell > -1e15f && cell < 1e15f ? (long long)cell : 0;
  }
  // Packs the low 21 bits of each cell number into one key, so -1 becomes 0x1FFFFF. Cells 2^21
  // apart would share a bucket, but at the smallest cell, about 0.00013 after 13 passes,
  // coordinates up to 1 stay below cell 8000.
  static std::uint64_t key(long long x, long long y, long long z) {
    return ((std::uint64_t)(x & 0x1FFFFF) << 42) | ((std::uint64_t)(y & 0x1FFFFF) << 21) | (std::uint64_t)(z & 0x1FFFFF);
  }
  const std::vector<Point> &vertices_;
  float cell_;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_;
};

} // namespace

// Starts from 12 corners and 20 faces and splits each face into four per pass. Zero subdivisions
// return the icosahedron itself; one pass gives 42 vertices and 80 triangles.
template <typename T>
Ravo<T> Ravo<T>::sphere3d(RavoList<unsigned int> &primitives, float radius, unsigned int subdivisions) {
  primitives.assign();
  // 20*4^s triangles: from 14 passes on, more than a list can hold.
  if (subdivisions >= 14)
    ravo::detail::throw_allocation_failure("sphere3d", "unsigned int", sizeof(unsigned), 1, 3, 1, 0xFFFFFFFFU);
  // With the golden ratio, a is about 0.5257 and b about 0.8507, and a * a + b * b = 1, which puts
  // all twelve corners on the unit sphere.
  const double phi = (1 + std::sqrt(5.0)) / 2;
  const float a = (float)(1 / std::sqrt(1 + phi * phi)), b = (float)(phi / std::sqrt(1 + phi * phi));
  std::vector<Point> vertices = {{b, a, 0},  {-b, a, 0},  {-b, -a, 0}, {b, -a, 0}, {a, 0, b},  {a, 0, -b},
                                 {-a, 0, -b}, {-a, 0, b}, {0, b, a},   {0, -b, a}, {0, -b, -a}, {0, b, -a}};
  std::vector<std::uint32_t> triangles = {4, 8, 7, 4, 7, 9,  5,  6, 11, 5, 10, 6, 0, 4,  3, 0,  3, 5, 2, 7,
                                          1, 2, 1, 6, 8, 0,  11, 8, 11, 1, 9,  10, 3, 9, 2, 10, 8, 4, 0, 11,
                                          0, 5, 4, 9, 3, 5,  3,  10, 7, 8, 1,  6, 1, 11, 7, 2, 9, 6, 10, 2};
  // Half an edge: corners (b, a, 0) and (b, -a, 0) are 2 * a apart. Halved in each pass, it stays
  // well below the spacing of distinct vertices.
  float he = a;
  for (unsigned int pass = 0; pass < subdivisions; ++pass) {
    he *= 0.5f;
    const float he2 = he * he;
    // Rebuilt in each pass because the cell size follows the shrinking tolerance.
    VertexGrid grid(vertices, 2 * he);
    std::vector<std::uint32_t> split;
    split.reserve(triangles.size() * 4);
    for (std::size_t t = 0; t < triangles.size(); t += 3) {
      const std::uint32_t i0 = triangles[t], i1 = triangles[t + 1], i2 = triangles[t + 2];
      const Point m[3] = {unit_midpoint(vertices[i1], vertices[i0]), unit_midpoint(vertices[i0], vertices[i2]),
                          unit_midpoint(vertices[i2], vertices[i1])};
      long long k[3];
      // All three midpoints are looked up before one is added, so they are compared with earlier
      // vertices and not with each other.
      for (int q = 0; q < 3; ++q) k[q] = grid.last_within(m[q], he2);
      for (int q = 0; q < 3; ++q)
        if (k[q] < 0) {
          // The push must precede grid.add. The triangle on the other side of this edge then finds
          // the vertex and reuses its index.
          vertices.push_back(m[q]);
          k[q] = (long long)vertices.size() - 1;
          grid.add((std::uint32_t)k[q]);
        }
      const std::uint32_t m01 = (std::uint32_t)k[0], m02 = (std::uint32_t)k[1], m12 = (std::uint32_t)k[2];
      // Three corner triangles and the middle one, each listed in the same turning direction as
      // i0, i1, i2, so the surface keeps its orientation.
      split.insert(split.end(), {i0, m01, m02, m01, i1, m12, m02, m12, i2, m02, m01, m12});
    }
    triangles.swap(split);
  }
  std::vector<float> xyz;
  xyz.reserve(3 * vertices.size());
  for (const Point &v : vertices) xyz.insert(xyz.end(), {v.x, v.y, v.z});
  fill_primitives(primitives, triangles, 3);
  Ravo<T> result = vertex_image(xyz);
  result *= radius;
  return result;
}

// Makes one quad per cell between four neighbouring pixels: a 3x2 image gives 6 vertices and 2
// quads. Colours come from this image, heights from elevation.
template <typename T>
Ravo<T> Ravo<T>::get_elevation3d(RavoList<unsigned int> &primitives, RavoList<T> &colors,
                                 const Ravo<T> &elevation) const {
  if (elevation.width != width || elevation.height != height || elevation.depth > 1 || elevation.spectrum > 1)
    throw RavoArgumentException("[instance(%u,%u,%u,%u,%p,%sshared)] Ravo<%s>::get_elevation3d(): Instance and "
                                "specified elevation (%u,%u,%u,%u,%p) have incompatible dimensions.",
                                width, height, depth, spectrum, (void *)buffer, is_shared ? "" : "non-", "float",
                                elevation.width, elevation.height, elevation.depth, elevation.spectrum,
                                (void *)elevation.buffer);
  if (has_no_pixels()) return Ravo<T>(*this, false);
  float m = 0;
  // max_min returns the maximum and stores the minimum in m.
  float M = max_min(m);
  // A constant image would divide zero by zero; a range of 1 makes its levels 0.
  if (M == m) M = m + 1;
  const std::uint32_t w = width, h = height;
  // Zero for a single row or column, so the loops below never reach the division by w - 1.
  const std::uint64_t cells = w >= 2 && h >= 2 ? (std::uint64_t)(w - 1) * (h - 1) : 0;
  colors.assign((std::uint32_t)cells);
  const std::uint64_t plane = (std::uint64_t)w * h * depth;
  const unsigned channels = spectrum;
  const float range = M - m;
  bool failed = false;
#pragma omp parallel for schedule(static) if (cells >= 16384)
  for (std::int64_t q = 0; q < (std::int64_t)cells; ++q) {
    // Cell number to column and row: with w = 4 there are three cells per row, so q = 7 is x = 1,
    // y = 2.
    const std::uint64_t x = (std::uint64_t)q % (w - 1), y = (std::uint64_t)q / (w - 1);
    const float *const pixel = buffer + x + y * w;
    float level[3] = {0, 0, 0};
    for (unsigned c = 0; c < 3 && c < channels; ++c)
      level[c] = (float)ravo::truncate_to_int32((pixel[c * plane] - m) * 255 / range);
    // An exception must not leave an OpenMP region, so a failed allocation sets a flag that is
    // checked after the loop.
    float *const values = new (std::nothrow) float[3];
    if (!values) {
#pragma omp atomic write
      failed = true;
      continue;
    }
    // One channel is repeated as grey; with two channels the third level stays 0.
    values[0] = level[0];
    values[1] = channels == 1 ? level[0] : level[1];
    values[2] = channels == 1 ? level[0] : level[2];
    Ravo<T> &color = colors[(std::uint32_t)q];
    color.width = color.depth = color.spectrum = 1;
    color.height = 3;
    color.is_shared = false;
    color.buffer = values;
  }
  if (failed) {
    colors.assign();
    ravo::detail::throw_allocation_failure("Ravo", "float", sizeof(float), 1, 3, 1, 1);
  }
  // Tested only after colors has been resized, so a single row or column leaves that list with
  // zero entries before the throw.
  if (w < 2 || h < 2)
    throw RavoArgumentException("Ravo<%s>::elevation3d(): Invalid specified size (%d,%d).", "float", (int)w, (int)h);
  const std::uint64_t N = (std::uint64_t)w * h;
  Ravo<T> vertices((std::uint32_t)N, 3, 1, 1);
  // The N x 3 image holds all x, then all y, then all z.
  float *const vx = vertices.buffer, *const vy = vx + N, *const vz = vy + N;
#pragma omp parallel for schedule(static) if (N >= 65536)
  for (std::int64_t k = 0; k < (std::int64_t)N; ++k) {
    vx[k] = (float)((std::uint64_t)k % w);
    vy[k] = (float)((std::uint64_t)k / w);
    vz[k] = elevation.buffer[k];
  }
  std::vector<std::uint32_t> quads(4 * cells);
#pragma omp parallel for schedule(static) if (cells >= 65536)
  for (std::int64_t q = 0; q < (std::int64_t)cells; ++q) {
    const std::uint32_t x = (std::uint32_t)((std::uint64_t)q % (w - 1)), y = (std::uint32_t)((std::uint64_t)q / (w - 1));
    const std::uint32_t v = x + y * w;
    std::uint32_t *const out = quads.data() + 4 * q;
    // Goes round the cell from its top-left pixel: with w = 4 and v = 5 the quad is 5, 9, 10, 6.
    out[0] = v;
    out[1] = v + w;
    out[2] = v + w + 1;
    out[3] = v + 1;
  }
  fill_primitives(primitives, quads, 4);
  return vertices;
}

template Ravo<float> Ravo<float>::sphere3d(RavoList<unsigned int> &, float, unsigned int);
template Ravo<float> Ravo<float>::get_elevation3d(RavoList<unsigned int> &, RavoList<float> &,
                                                 const Ravo<float> &) const;
