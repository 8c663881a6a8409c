// The object renderer: projection, visibility and depth order, lighting values, then every visible
// primitive drawn from the farthest to the nearest.
#include "ravo/render3d/detail.h"

#include "ravo/core/mutex.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <optional>

using namespace ravo::render3d;

namespace {

// The light textures kept between Phong renders, one record per colour type, guarded by library
// the light-texture mutex: the last given texture (recognised by its buffer and 64 samples) and the last computed
// one (recognised by the light, the object position and the specular settings, which all shape it).
template <typename tc> struct LightTextureCache {
  Ravo<float> given_texture;
  // Compared as an address and never read through, so it may outlast the caller's buffer. The
  // samples below catch a reused buffer whose sampled texels have changed.
  const tc *given_buffer = nullptr;
  tc given_samples[64] = {};
  Ravo<float> computed_texture;
  float computed_key[8] = {};
};
template <typename tc> LightTextureCache<tc> &light_texture_cache() {
  static LightTextureCache<tc> cache;
  return cache;
}

// Samples of a given texture on an 8 x 8 grid at ninths of its size.
template <typename tc> void sample_texture(const Ravo<tc> &texture, tc samples[64]) {
  // The largest grid index is 7 and 7 * w / 9 stays below w, so even a texture one texel wide is
  // read within its bounds. With w = 90 the columns are 0, 10, 20 up to 70.
  const unsigned w = texture.width, h = texture.height, S = texture.spectrum;
  for (unsigned j = 0; j < 8; ++j)
    for (unsigned i = 0; i < 8; ++i) samples[8 * j + i] = texture(i * w / 9, h * j / 9, 0, (i + j) % S);
}

// The light texture of one Phong render (the caller holds the light-texture mutex).
template <typename tc>
const Ravo<float> &light_texture(const RavoList<tc> &colors, unsigned P, unsigned spectrum, float X, float Y,
                                 float Z, const float light[3], float lightness, float shininess,
                                 const SpecularCurve &curve) {
  LightTextureCache<tc> &cache = light_texture_cache<tc>();
  // Entry P, one past the last primitive's colour, is a light texture supplied by the caller, and
  // it takes precedence over the computed one.
  if (colors.count > P && !colors[P].has_no_pixels()) {
    const Ravo<tc> &given = colors[P];
    tc samples[64];
    sample_texture(given, samples);
    // A kept copy with fewer channels than this target is rebuilt, because check_light rejects it.
    bool same = given.buffer == cache.given_buffer && cache.given_texture.spectrum >= spectrum;
    for (unsigned k = 0; same && k < 64; ++k) same = samples[k] == cache.given_samples[k];
    if (!same) {
      Ravo<float> texture;
      texture.assign(given, false);
      // Texel 255 becomes factor 1, at which light_value leaves a colour unchanged; 51 becomes
      // 0.2.
      texture /= 255;
      texture.resize((int)given.width, (int)given.height, 1, (int)spectrum, 1);
      texture.transfer_to(cache.given_texture);
      cache.given_buffer = given.buffer;
      for (unsigned k = 0; k < 64; ++k) cache.given_samples[k] = samples[k];
    }
    return cache.given_texture;
  }
  const float key[8] = {light[0], light[1], light[2], X, Y, Z, lightness, shininess};
  bool same = !cache.computed_texture.has_no_pixels() && cache.computed_texture.spectrum >= spectrum;
  // A NaN in the key never equals itself, so such a render computes its texture afresh.
  for (unsigned k = 0; same && k < 8; ++k) same = key[k] == cache.computed_key[k];
  if (!same) {
    Ravo<float> texture(512, 512, 1, 1);
    // The direction from object to light has components in -1..1, which are mapped to 0..510 on
    // the 512 grid: dx / n = 0.6 centres the highlight at column 408.
    const float dx = light[0] - X, dy = light[1] - Y, dz = light[2] - Z, n = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float one = 1;
    texture.draw_gaussian(255 * (dx / n + 1), 255 * (dy / n + 1), 512 / 3.f, &one);
    // The parabola is applied directly above the knee, with a cap of 2. Lightness 0.5 and
    // shininess 1 give k = 0.5, a = 4, b = -3, c = 1, so 0.5 stays 0.5, 0.75 becomes 1 and 1
    // becomes 2.
    for (float &v : texture)
      if (v > curve.k) v = std::min(curve.a * v * v + curve.b * v + curve.c, 2.f);
    texture.resize(512, 512, 1, (int)spectrum, 1);
    texture.transfer_to(cache.computed_texture);
    for (unsigned k = 0; k < 8; ++k) cache.computed_key[k] = key[k];
  }
  return cache.computed_texture;
}

} // namespace

// Vertices are N columns of x, y, z rows. Modes 0 and 1 draw points and lines, 2 fills flat, and
// 3, 4 and 5 shade by primitive, by vertex and through a light texture. A focale of 0 is
// orthographic; a negative one projects like its absolute value but turns sprite scaling off.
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
  const SpecularCurve curve(specular_lightness, specular_shininess);
  const float light[3] = {light_x, light_y, light_z};
  // Phong renders share the kept light textures.
  std::optional<ravo::MutexGuard> lock;
  // Held until the function returns, because s.light_texture points into the shared cache during
  // the whole drawing loop.
  if (rendering_mode == 5) lock.emplace(ravo::mutex_index::light_texture);

  Scene<tc> s{*this, zbuffer, X, Y, Z, vertices, primitives, colors, opacities, rendering_mode, focale,
              std::abs(focale), 0, sprite_scale, Ravo<float>(N, 2, 1, 1), {}, {}, {}, nullptr,
              Ravo<tc>(1, spectrum, 1, 1, (tc)200)};
  if (rendering_mode == 5)
    s.light_texture = &light_texture(colors, P, spectrum, X, Y, Z, light, specular_lightness, specular_shininess,
                                     curve);

  // Projection.
  float near_limit;
  if (focale != 0) {
    project_perspective(vertices, s.projected, X, Y, Z, s.abs_focale, 2ULL * N > 4096);
    s.effective_focale = s.abs_focale;
    near_limit = 1.5f - s.abs_focale;
  } else {
    const float zmin = project_orthographic(vertices, s.projected, X, Y, 2ULL * N > 4096);
    // draw_primitive adds this offset to z + Z, so a vertex at zmin gets depth 100000 + Z. The
    // lower limit is close to the lowest float, as an orthographic view has no viewer plane.
    s.effective_focale = 100000 - zmin;
    near_limit = -3.4e38f;
  }

  // Visibility, compaction and the far-first order.
  Ravo<unsigned int> visible(P, 1, 1, 1, ~0U);
  Ravo<float> depths(P, 1, 1, 1);
  find_visible_primitives(*this, vertices, primitives, s.projected, visible, depths, X, Y, Z, s.abs_focale,
                          s.effective_focale, near_limit, is_double_sided, P > 4096);
  unsigned V = 0;
  // Compacts both arrays in place; V never exceeds l, so no unread entry is overwritten. Visible
  // values {~0U, 1, ~0U, 3} become {1, 3} with V = 2.
  for (unsigned l = 0; l < P; ++l)
    if (visible[l] != ~0U) {
      visible[V] = visible[l];
      depths[V++] = depths[l];
    }
  if (!V) return *this;
  // Sorting covers the V kept depths. Each permutation value is a position in the compacted list,
  // not a primitive index: depths {5, 9, 7} give {1, 2, 0}, hence the double lookup in the drawing
  // loop.
  Ravo<float> kept_depths(depths.buffer, V, 1, 1, 1, false);
  Ravo<unsigned int> permutations;
  kept_depths.sort(permutations, false);

  // Lighting values of the shaded modes.
  const bool parallel_lighting = V > 4096;
  // Brightness is stored by drawing position, so the loop below must pass the same l that the
  // permutations were applied with.
  if (rendering_mode == 3) {
    s.primitive_brightness.assign(V, 1, 1, 1);
    compute_primitive_brightness(vertices, primitives, visible, permutations, V, s.primitive_brightness, X, Y, Z,
                                 light, curve, parallel_lighting);
  } else if (rendering_mode == 4 || rendering_mode == 5) {
    Ravo<float> normals(N, 3, 1, 1, 0.f);
    compute_vertex_normals(vertices, primitives, visible, V, normals, parallel_lighting);
    // Turns normals that point away from the viewer, towards larger z, so that both sides are lit
    // alike: (0.1, 0.2, 0.9) becomes (-0.1, -0.2, -0.9).
    if (is_double_sided) {
      float *nx = normals.buffer, *ny = nx + N, *nz = ny + N;
      for (unsigned i = 0; i < N; ++i)
        if (nz[i] > 0) nx[i] = -nx[i], ny[i] = -ny[i], nz[i] = -nz[i];
    }
    if (rendering_mode == 4) {
      s.vertex_brightness.assign(N, 1, 1, 1);
      compute_vertex_brightness(vertices, normals, s.vertex_brightness, X, Y, Z, light, curve, parallel_lighting);
    } else {
      s.light_coordinates.assign(N, 2, 1, 1);
      compute_light_coordinates(normals, s.light_coordinates, s.light_texture->width, s.light_texture->height,
                                parallel_lighting);
    }
  }

  // Drawing, farthest first.
  for (unsigned l = 0; l < V; ++l) draw_primitive(s, visible[permutations[l]], l);
  return *this;
}

// The member template is defined in this source file, so each colour type that callers use needs
// an instantiation here.
#define RAVO_OBJECT_RENDERER_MEMBERS_(tc)                                                                        \
  template Ravo<float> &Ravo<float>::draw_object3d(Ravo<float> &, float, float, float, const Ravo<float> &,      \
                                                   const RavoList<unsigned int> &, const RavoList<tc> &,        \
                                                   const RavoList<float> &, unsigned int, bool, float, float,    \
                                                   float, float, float, float, float);
RAVO_OBJECT_RENDERER_MEMBERS_(float)
RAVO_OBJECT_RENDERER_MEMBERS_(unsigned char)
