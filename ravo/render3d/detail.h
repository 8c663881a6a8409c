// What the object renderer's files share: the specular curve, the state of one render and the
// stages and primitive drawing that it runs.
#pragma once
#include "ravo/core/ravo.h"

#include <cstdint>

namespace ravo::render3d {

// The specular curve: identity up to the knee k, then a parabola a*f^2 + b*f + c reaching the
// peak 1 + shininess at f = 1.  A cosine above 1 (rounding) counts as 1, and with a knee of 1 the
// curve is the identity, so that no brightness is ever NaN.
struct SpecularCurve {
  float k = 1, a = 0, b = 1, c = 0;
  SpecularCurve(float lightness, float shininess) {
    k = 1 - (lightness < 0 ? 0.f : lightness > 1 ? 1.f : lightness);
    const float p = 1 + (shininess > 0 ? shininess : 0.f);
    if (k < 1) {
      a = (p - 1) / ((k - 1) * (k - 1));
      b = 1 - 2 * a * k;
      c = p - a - b;
    }
  }
  float operator()(float f) const {
    if (!(f == f)) return 0;
    if (f > 1) f = 1;
    return f <= k ? f : a * f * f + b * f + c;
  }
};

// Positions and drawing values of one render, shared by the stages and the primitive drawing.
template <typename tc> struct Scene {
  Ravo<float> &target;
  Ravo<float> &zbuffer;
  float X, Y, Z;
  const Ravo<float> &vertices;
  const RavoList<unsigned int> &primitives;
  const RavoList<tc> &colors;
  const RavoList<float> &opacities;
  unsigned mode;
  float focale, abs_focale, effective_focale, sprite_scale;
  Ravo<float> projected;             // (N,2) image positions
  Ravo<float> primitive_brightness;  // (V) by drawing position, mode 3
  Ravo<float> vertex_brightness;     // (N), mode 4
  Ravo<float> light_coordinates;     // (N,2), mode 5
  const Ravo<float> *light_texture;  // mode 5
  Ravo<tc> default_colour;           // spectrum values of 200
};

// Stages (stages.cpp); each runs in parallel above 4096 elements as its caller decides.
void project_perspective(const Ravo<float> &vertices, Ravo<float> &projected, float X, float Y, float Z, float F,
                         bool parallel);
float project_orthographic(const Ravo<float> &vertices, Ravo<float> &projected, float X, float Y, bool parallel);
// Marks the visible primitives (index, else 4294967295) and their depths; throws on a primitive
// of an unknown size (the lowest index when there are several).
void find_visible_primitives(const Ravo<float> &target, const Ravo<float> &vertices,
                             const RavoList<unsigned int> &primitives, const Ravo<float> &projected,
                             Ravo<unsigned int> &visible, Ravo<float> &depths, float X, float Y, float Z, float F,
                             float effective_focale, float near_limit, bool is_double_sided, bool parallel);
void compute_primitive_brightness(const Ravo<float> &vertices, const RavoList<unsigned int> &primitives,
                                  const Ravo<unsigned int> &visible, const Ravo<unsigned int> &permutations,
                                  unsigned V, Ravo<float> &brightness, float X, float Y, float Z, const float light[3],
                                  const SpecularCurve &curve, bool parallel);
void compute_vertex_normals(const Ravo<float> &vertices, const RavoList<unsigned int> &primitives,
                            const Ravo<unsigned int> &visible, unsigned V, Ravo<float> &normals, bool parallel);
void compute_vertex_brightness(const Ravo<float> &vertices, const Ravo<float> &normals, Ravo<float> &brightness,
                               float X, float Y, float Z, const float light[3], const SpecularCurve &curve,
                               bool parallel);

void compute_light_coordinates(const Ravo<float> &normals, Ravo<float> &coordinates, unsigned light_width,
                               unsigned light_height, bool parallel);

// Draws primitive n at drawing position l (primitives.cpp).
template <typename tc> void draw_primitive(Scene<tc> &scene, unsigned n, unsigned l);

} // namespace ravo::render3d
