// The object renderer: projection, visibility and depth order, lighting values, then every visible
// primitive drawn from the farthest to the nearest.
#include "ravo/render3d/detail.h"

#include <cmath>
#include <cstdio>

using namespace ravo::render3d;

template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::draw_object3d(Ravo<float> &zbuffer, float X, float Y, float Z, const Ravo<float> &vertices,
                                const RavoList<unsigned int> &primitives, const RavoList<tc> &colors,
                                const RavoList<float> &opacities, unsigned int rendering_mode, bool is_double_sided,
                                float focale, float light_x, float light_y, float light_z, float specular_lightness,
                                float specular_shininess, float sprite_scale) {
  if (has_no_pixels() || vertices.has_no_pixels() || !primitives.count) return *this;
  const unsigned N = vertices.width, P = primitives.count;
  char reason[1024] = {};
  if (vertices.height != 3 || vertices.depth != 1 || vertices.spectrum != 1)
    std::snprintf(reason, sizeof reason, "3d object (%u,%u) has invalid vertex dimensions (%u,%u,%u,%u)", N, P,
                  vertices.width, vertices.height, vertices.depth, vertices.spectrum);
  else if (colors.count > P + 1)
    std::snprintf(reason, sizeof reason, "3d object (%u,%u) defines %u colors", N, P, colors.count);
  else if (opacities.count > P)
    std::snprintf(reason, sizeof reason, "3d object (%u,%u) defines %lu opacities", N, P,
                  (unsigned long)opacities.count);
  if (*reason)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "draw_object3d(): Invalid specified 3d object (%u,%u) (%s).",
                                RAVO_IMAGE_ARGS(*this), N, P, reason);
  if (rendering_mode == 5)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "draw_object3d(): Phong-shaded rendering is not available in this "
                                                  "build.",
                                RAVO_IMAGE_ARGS(*this));

  const SpecularCurve curve(specular_lightness, specular_shininess);
  const float light[3] = {light_x, light_y, light_z};
  Scene<tc> s{*this, zbuffer, X, Y, Z, vertices, primitives, colors, opacities, rendering_mode, focale,
              std::abs(focale), 0, sprite_scale, Ravo<float>(N, 2, 1, 1), {}, {}, Ravo<tc>(1, spectrum, 1, 1, (tc)200)};

  // Projection.
  float near_limit;
  if (focale != 0) {
    project_perspective(vertices, s.projected, X, Y, Z, s.abs_focale, 2ULL * N > 4096);
    s.effective_focale = s.abs_focale;
    near_limit = 1.5f - s.abs_focale;
  } else {
    const float zmin = project_orthographic(vertices, s.projected, X, Y, 2ULL * N > 4096);
    s.effective_focale = 100000 - zmin;
    near_limit = -3.4e38f;
  }

  // Visibility, compaction and the far-first order.
  Ravo<unsigned int> visible(P, 1, 1, 1, ~0U);
  Ravo<float> depths(P, 1, 1, 1);
  find_visible_primitives(*this, vertices, primitives, s.projected, visible, depths, X, Y, Z, s.abs_focale,
                          s.effective_focale, near_limit, is_double_sided, P > 4096);
  unsigned V = 0;
  for (unsigned l = 0; l < P; ++l)
    if (visible[l] != ~0U) {
      visible[V] = visible[l];
      depths[V++] = depths[l];
    }
  if (!V) return *this;
  Ravo<float> kept_depths(depths.buffer, V, 1, 1, 1, false);
  Ravo<unsigned int> permutations;
  kept_depths.sort(permutations, false);

  // Lighting values of the shaded modes.
  const bool parallel_lighting = V > 4096;
  if (rendering_mode == 3) {
    s.primitive_brightness.assign(V, 1, 1, 1);
    compute_primitive_brightness(vertices, primitives, visible, permutations, V, s.primitive_brightness, X, Y, Z,
                                 light, curve, parallel_lighting);
  } else if (rendering_mode == 4) {
    Ravo<float> normals(N, 3, 1, 1, 0.f);
    compute_vertex_normals(vertices, primitives, visible, V, normals, parallel_lighting);
    if (is_double_sided) {
      float *nx = normals.buffer, *ny = nx + N, *nz = ny + N;
      for (unsigned i = 0; i < N; ++i)
        if (nz[i] > 0) nx[i] = -nx[i], ny[i] = -ny[i], nz[i] = -nz[i];
    }
    s.vertex_brightness.assign(N, 1, 1, 1);
    compute_vertex_brightness(vertices, normals, s.vertex_brightness, X, Y, Z, light, curve, parallel_lighting);
  }

  // Drawing, farthest first.
  for (unsigned l = 0; l < V; ++l) draw_primitive(s, visible[permutations[l]], l);
  return *this;
}

#define RAVO_OBJECT_RENDERER_MEMBERS_(tc)                                                                        \
  template Ravo<float> &Ravo<float>::draw_object3d(Ravo<float> &, float, float, float, const Ravo<float> &,      \
                                                   const RavoList<unsigned int> &, const RavoList<tc> &,        \
                                                   const RavoList<float> &, unsigned int, bool, float, float,    \
                                                   float, float, float, float, float);
RAVO_OBJECT_RENDERER_MEMBERS_(float)
RAVO_OBJECT_RENDERER_MEMBERS_(unsigned char)
