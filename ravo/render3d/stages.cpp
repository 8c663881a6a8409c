// The render stages: projection, visibility and depth, and the lighting values of the shaded modes.
#include "ravo/render3d/detail.h"

#include <cmath>

namespace ravo::render3d {

// Turns a mesh into flat arrays: image positions, the primitives worth drawing with their depths,
// and brightness or light-texture coordinates. Vertex arrays hold all x, then all y, then all z,
// hence pointers spaced N apart. Positions must be computed before the visibility test, which
// reads them. That test marks survivors in sparse slots, while the lighting stages expect the
// first V slots of visible to be packed. Normals must be summed before vertex brightness or light
// coordinates are derived from them.
void project_perspective(const Ravo<float> &vertices, Ravo<float> &projected, float X, float Y, float Z, float F,
                         bool parallel) {
  const long long N = vertices.width;
  const float *vx = vertices.buffer, *vy = vx + N, *vz = vy + N;
  float *px = projected.buffer, *py = px + N;
#pragma omp parallel for schedule(static) if (parallel)
  for (long long i = 0; i < N; ++i) {
    // With F = 500, a vertex at z + Z = 0 keeps its size, while at z + Z = 500 the factor F / q is
    // 0.5 and x = 100 lands at X + 50. There is no test of q here, so a position alone does not
    // tell whether a vertex can be drawn.
    const float q = (vz[i] + Z) + F;
    px[i] = X + (vx[i] * F) / q;
    py[i] = Y + (vy[i] * F) / q;
  }
}

float project_orthographic(const Ravo<float> &vertices, Ravo<float> &projected, float X, float Y, bool parallel) {
  const long long N = vertices.width;
  const float *vx = vertices.buffer, *vy = vx + N, *vz = vy + N;
  float *px = projected.buffer, *py = px + N;
  // Returned unchanged when there are no vertices. A NaN z fails the comparison below and leaves
  // the minimum alone.
  float zmin = 3.4e38f;
#pragma omp parallel for schedule(static) reduction(min : zmin) if (parallel)
  for (long long i = 0; i < N; ++i) {
    px[i] = vx[i] + X;
    py[i] = vy[i] + Y;
    if (vz[i] < zmin) zmin = vz[i];
  }
  return zmin;
}

// Each primitive is judged on its own and writes only slot l of visible and depths, so threads
// need no locking. A rejected primitive leaves its slots untouched, so the caller must prefill
// visible to recognise it.
void find_visible_primitives(const Ravo<float> &target, const Ravo<float> &vertices,
                             const RavoList<unsigned int> &primitives, const Ravo<float> &projected,
                             Ravo<unsigned int> &visible, Ravo<float> &depths, float X, float Y, float Z, float F,
                             float effective_focale, float near_limit, bool is_double_sided, bool parallel) {
  const long long P = primitives.count;
  const float W = (float)target.width, H = (float)target.height;
  const bool perspective = F != 0;
  // The smallest bad index is collected here and thrown after the loop, because an exception must
  // not leave an OpenMP parallel region. The min reduction names the same primitive whatever the
  // thread count.
  unsigned first_invalid = ~0U, invalid_size = 0;
#pragma omp parallel for schedule(static) reduction(min : first_invalid) if (parallel)
  for (long long l = 0; l < P; ++l) {
    const Ravo<unsigned int> &prim = primitives[(unsigned)l];
    const unsigned size = (unsigned)prim.size();
    const unsigned *v = prim.buffer;
    auto px = [&](unsigned j) { return projected(v[j], 0); };
    auto py = [&](unsigned j) { return projected(v[j], 1); };
    auto pz = [&](unsigned j) { return vertices(v[j], 2) + Z; };
    // Only the bounding box is tested, so a slanted shape can pass without touching the image.
    // With W = 100, a box ending at x = 0 passes and one starting at x = 100 does not.
    auto in_box = [&](unsigned count) {
      float x0 = px(0), x1 = x0, y0 = py(0), y1 = y0;
      for (unsigned j = 1; j < count; ++j) {
        const float x = px(j), y = py(j);
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
      return x1 >= 0 && x0 < W && y1 >= 0 && y0 < H;
    };
    // The sign of the projected area gives the winding, and only negative areas pass: (0,0),
    // (0,10), (10,0) gives -100 and is kept, the reverse order gives 100 and is dropped. Zero area
    // is dropped too unless double-sided. A quad is judged by its first three vertices.
    auto facing = [&] {
      if (is_double_sided) return true;
      const float x0 = px(0), y0 = py(0);
      return (px(1) - x0) * (py(2) - y0) - (px(2) - x0) * (py(1) - y0) < 0;
    };
    switch (size) {
    case 1: {
      const float z0 = pz(0);
      if (z0 > near_limit) visible[l] = (unsigned)l, depths[l] = z0;
    } break;
    case 2:
    // Size 6 shares this case because only its first two entries are used as vertex indices here.
    case 6: {
      const float z0 = pz(0), z1 = pz(1);
      if (z0 > near_limit && z1 > near_limit && in_box(2)) visible[l] = (unsigned)l, depths[l] = (z0 + z1) / 2;
    } break;
    case 3:
    case 9: {
      const float z0 = pz(0), z1 = pz(1), z2 = pz(2);
      if (z0 > near_limit && z1 > near_limit && z2 > near_limit && in_box(3) && facing())
        visible[l] = (unsigned)l, depths[l] = (z0 + z1 + z2) / 3;
    } break;
    case 4:
    case 12: {
      const float z0 = pz(0), z1 = pz(1), z2 = pz(2), z3 = pz(3);
      if (z0 > near_limit && z1 > near_limit && z2 > near_limit && in_box(4) && facing())
        visible[l] = (unsigned)l, depths[l] = (z0 + z1 + z2 + z3) / 4;
    } break;
    // The two vertices are the ends of a sphere's diameter: the midpoint is the centre and half
    // the distance, scaled by s, the radius. Ends (0,0,0) and (6,8,0) with s = 1 give R = 5. The
    // projected array is not used.
    case 5: {
      const unsigned i0 = v[0], i1 = v[1];
      const float x0 = vertices(i0, 0), y0 = vertices(i0, 1), z0 = vertices(i0, 2);
      const float x1 = vertices(i1, 0), y1 = vertices(i1, 1), z1 = vertices(i1, 2);
      const float zc = (z0 + z1) / 2 + Z;
      const float s = perspective ? F / (effective_focale + zc) : 1.f;
      const float xc = X + s * (x0 + x1) / 2, yc = Y + s * (y0 + y1) / 2;
      const float dx = x1 - x0, dy = y1 - y0, dz = z1 - z0;
      const float R = s * std::sqrt(dx * dx + dy * dy + dz * dz) / 2;
      if (xc + R >= 0 && xc - R < W && yc + R >= 0 && yc - R < H && zc > near_limit)
        visible[l] = (unsigned)l, depths[l] = zc;
    } break;
    default:
      if ((unsigned)l < first_invalid) first_invalid = (unsigned)l;
    }
  }
  // By now the valid primitives have already been written to visible and depths.
  if (first_invalid != ~0U) {
    invalid_size = (unsigned)primitives[first_invalid].size();
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "draw_object3d(): Invalid primitive[%u] with size %u (should have "
                                                  "size 1,2,3,4,5,6,9 or 12).",
                                RAVO_IMAGE_ARGS(target), first_invalid, invalid_size);
  }
}

namespace {
// The unnormalised face normal (p1 - p0) x (p2 - p0) of a primitive's first three vertices.
inline void face_normal(const Ravo<float> &V, const unsigned *v, float &nx, float &ny, float &nz, float centre[3]) {
  const float x0 = V(v[0], 0), y0 = V(v[0], 1), z0 = V(v[0], 2);
  const float x1 = V(v[1], 0), y1 = V(v[1], 1), z1 = V(v[1], 2);
  const float x2 = V(v[2], 0), y2 = V(v[2], 1), z2 = V(v[2], 2);
  const float dx1 = x1 - x0, dy1 = y1 - y0, dz1 = z1 - z0, dx2 = x2 - x0, dy2 = y2 - y0, dz2 = z2 - z0;
  // The length is twice the triangle's area, and swapping two vertices flips the direction.
  nx = dy1 * dz2 - dz1 * dy2;
  ny = dz1 * dx2 - dx1 * dz2;
  nz = dx1 * dy2 - dy1 * dx2;
  // The mean of three vertices, also for a quad, before the X, Y, Z offset.
  if (centre) centre[0] = (x0 + x1 + x2) / 3, centre[1] = (y0 + y1 + y2) / 3, centre[2] = (z0 + z1 + z2) / 3;
}
inline bool is_face(unsigned size) { return size == 3 || size == 4 || size == 9 || size == 12; }
} // namespace

void compute_primitive_brightness(const Ravo<float> &vertices, const RavoList<unsigned int> &primitives,
                                  const Ravo<unsigned int> &visible, const Ravo<unsigned int> &permutations,
                                  unsigned V, Ravo<float> &brightness, float X, float Y, float Z, const float light[3],
                                  const SpecularCurve &curve, bool parallel) {
#pragma omp parallel for schedule(static) if (parallel)
  for (long long l = 0; l < (long long)V; ++l) {
    // Brightness is stored in permuted order: with permutations[0] = 2 and visible[2] = 7,
    // brightness[0] belongs to primitive 7.
    const Ravo<unsigned int> &prim = primitives[visible[permutations[l]]];
    if (!is_face((unsigned)prim.size())) {
      brightness[l] = 1;
      continue;
    }
    float nx, ny, nz, c[3];
    face_normal(vertices, prim.buffer, nx, ny, nz, c);
    // The small term keeps a face without area from dividing by zero; its f is then 0.
    const float norm = std::sqrt(nx * nx + ny * ny + nz * nz + 1e-5f);
    const float Lx = c[0] + X - light[0], Ly = c[1] + Y - light[1], Lz = c[2] + Z - light[2];
    const float lnorm = std::sqrt(Lx * Lx + Ly * Ly + Lz * Lz + 1e-5f);
    // The absolute value lights a face equally from either side, so its winding does not matter
    // here.
    float f = std::abs(nx * Lx + ny * Ly + nz * Lz) / (norm * lnorm);
    // Only NaN differs from itself, so this keeps it out of the curve.
    if (!(f == f)) f = 0;
    brightness[l] = curve(f);
  }
}

// Adds to whatever normals already holds, so the caller must zero it first. Each face adds a unit
// vector, giving small and large faces equal weight, and only visible faces count.
void compute_vertex_normals(const Ravo<float> &vertices, const RavoList<unsigned int> &primitives,
                            const Ravo<unsigned int> &visible, unsigned V, Ravo<float> &normals, bool parallel) {
  // Faces of different threads share vertices: the additions are atomic, so none is lost.
#pragma omp parallel for schedule(static) if (parallel)
  for (long long l = 0; l < (long long)V; ++l) {
    const Ravo<unsigned int> &prim = primitives[visible[l]];
    const unsigned size = (unsigned)prim.size();
    if (!is_face(size)) continue;
    float nx, ny, nz;
    face_normal(vertices, prim.buffer, nx, ny, nz, nullptr);
    const float d = std::sqrt(nx * nx + ny * ny + nz * nz) + 1e-5f;
    const float ux = nx / d, uy = ny / d, uz = nz / d;
    // Entries after the corners are not vertex indices and must not receive a normal.
    const unsigned corners = size == 4 || size == 12 ? 4 : 3;
    for (unsigned j = 0; j < corners; ++j) {
      const unsigned i = prim.buffer[j];
      float &ax = normals(i, 0), &ay = normals(i, 1), &az = normals(i, 2);
#pragma omp atomic
      ax += ux;
#pragma omp atomic
      ay += uy;
#pragma omp atomic
      az += uz;
    }
  }
}

void compute_vertex_brightness(const Ravo<float> &vertices, const Ravo<float> &normals, Ravo<float> &brightness,
                               float X, float Y, float Z, const float light[3], const SpecularCurve &curve,
                               bool parallel) {
  const long long N = vertices.width;
  const float *vx = vertices.buffer, *vy = vx + N, *vz = vy + N;
  const float *nxs = normals.buffer, *nys = nxs + N, *nzs = nys + N;
  float *out = brightness.buffer;
#pragma omp parallel for schedule(static) if (parallel)
  for (long long i = 0; i < N; ++i) {
    const float nx = nxs[i], ny = nys[i], nz = nzs[i];
    const float norm = std::sqrt(nx * nx + ny * ny + nz * nz + 1e-5f);
    const float Lx = vx[i] + X - light[0], Ly = vy[i] + Y - light[1], Lz = vz[i] + Z - light[2];
    const float lnorm = std::sqrt(Lx * Lx + Ly * Ly + Lz * Lz + 1e-5f);
    // L runs from the light to the vertex, so the minus sign makes f positive where the normal
    // faces the light. Unlike the per-face version, normals pointing away are dark.
    float f = -(Lx * nx + Ly * ny + Lz * nz) / (lnorm * norm);
    // Written as a negated test so that NaN becomes 0 as well. A vertex without visible faces has
    // a zero normal and also ends here.
    if (!(f > 0)) f = 0;
    out[i] = curve(f);
  }
}

void compute_light_coordinates(const Ravo<float> &normals, Ravo<float> &coordinates, unsigned light_width,
                               unsigned light_height, bool parallel) {
  // A texture under 2 pixels wide or high gives a factor of -1: every coordinate then lies in
  // [-2, 0], which the Phong triangles clamp to the single column or row.
  const float sx = (float)((int)(light_width / 2) - 1), sy = (float)((int)(light_height / 2) - 1);
  const long long N = normals.width;
  const float *nxs = normals.buffer, *nys = nxs + N, *nzs = nys + N;
  float *cx = coordinates.buffer, *cy = cx + N;
#pragma omp parallel for schedule(static) if (parallel)
  for (long long i = 0; i < N; ++i) {
    const float nx = nxs[i], ny = nys[i], nz = nzs[i];
    const float norm = std::sqrt(nx * nx + ny * ny + nz * nz + 1e-5f);
    // Maps a normal component from [-1, 1] to [0, 2 * sx]: for a width of 512, sx is 255, so 0
    // gives 255 and 1 gives about 510. A zero normal lands in the middle.
    cx[i] = (nx / norm + 1) * sx;
    cy[i] = (ny / norm + 1) * sy;
  }
}

} // namespace ravo::render3d
