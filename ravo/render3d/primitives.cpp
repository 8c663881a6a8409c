// Drawing of one primitive of a rendered object: its colour, opacity and corners, then the 2D
// operation or triangle rasteriser that its kind and the render mode call for.
#include "ravo/render3d/detail.h"

#include "ravo/core/convert.h"

#include <cmath>

namespace ravo::render3d {

namespace {

// A corner's image position, truncated with saturation: positions of vertices at or behind the
// viewer are meaningless but stay defined.
inline int to_int(float v) { return ravo::saturate_to_int32(v); }

// Thrown from inside the drawing loop, so the farther primitives drawn before primitive n remain
// in the target.
[[noreturn]] void undefined_texture(const Ravo<float> &img, const char *kind, unsigned n) {
  throw RavoArgumentException(RAVO_IMAGE_PREFIX "draw_object3d(): Undefined texture for %s primitive [%u].",
                              RAVO_IMAGE_ARGS(img), kind, n);
}

// The corners of one primitive: positions, depths and brightnesses.
struct Corners {
  // Entries not filled for the current kind and mode stay zero: b is set in mode 4, lx and ly in
  // mode 5. z is the depth from the viewer, not the raw vertex z.
  int x[4], y[4];
  float z[4], b[4];
  int lx[4], ly[4];
};

} // namespace

// The number of values in the primitive selects its kind: 1 point or sprite, 2 segment, 3
// triangle, 4 quadrangle, 5 sphere, 6 textured segment, 9 and 12 textured triangle and quadrangle.
// The leading values are vertex indices and are used unchecked.
template <typename tc> void draw_primitive(Scene<tc> &s, unsigned n, unsigned l) {
  Ravo<float> &img = s.target;
  const Ravo<unsigned int> &prim = s.primitives[n];
  const unsigned size = (unsigned)prim.size();
  const unsigned *v = prim.buffer;
  const unsigned S = img.spectrum;

  // Colour: the entry, padded with zero channels when it has fewer than the target, or the
  // default colour.
  static const Ravo<tc> no_entry;
  const Ravo<tc> &entry = n < s.colors.count ? s.colors[n] : no_entry;
  // Declared at function scope because colour and col may refer to it until the end. An entry of
  // exactly S values is left alone whatever its shape, so a 3 x 1 single-channel entry serves as a
  // colour on a three-channel target.
  Ravo<tc> padded;
  if (!entry.has_no_pixels() && entry.size() != S && entry.spectrum < S)
    padded = entry.get_resize((int)entry.width, (int)entry.height, (int)entry.depth, (int)S, 0);
  const Ravo<tc> &colour = !padded.has_no_pixels() ? padded : !entry.has_no_pixels() ? entry : s.default_colour;
  const bool plain = colour.size() == S;
  // Holds at least S values in every case: the entry has S values or S channels, or it was padded
  // to S channels, or the default colour is used.
  const tc *const col = colour.buffer;

  // Opacity: one value, or an image used as a mask by points.
  float opacity = 1;
  // Read by the sprite case alone; the other kinds ignore a mask and draw at opacity 1.
  const Ravo<float> *mask = nullptr;
  if (n < s.opacities.count && !s.opacities[n].has_no_pixels()) {
    if (s.opacities[n].size() == 1) opacity = s.opacities[n][0];
    else mask = &s.opacities[n];
  }

  // Applies to lines and triangles. Points, sprites and spheres are drawn without a depth test
  // even when a depth buffer is given.
  const bool zb = !s.zbuffer.has_no_pixels();
  // A sphere projects its own centre and so needs no corners here, while a textured segment has
  // two corners followed by texture coordinates.
  const unsigned corners = size == 4 || size == 12 ? 4 : size == 3 || size == 9 ? 3 : size == 5 ? 0 : std::min(size, 2u);
  Corners c{};
  for (unsigned j = 0; j < corners; ++j) {
    const unsigned i = v[j];
    c.x[j] = to_int(s.projected(i, 0));
    c.y[j] = to_int(s.projected(i, 1));
    c.z[j] = s.vertices(i, 2) + s.Z + s.effective_focale;
    if (s.mode == 4) c.b[j] = s.vertex_brightness(i);
    if (s.mode == 5) c.lx[j] = to_int(s.light_coordinates(i, 0)), c.ly[j] = to_int(s.light_coordinates(i, 1));
  }
  const unsigned mode = s.mode;
  auto point = [&](unsigned j) { img.draw_point(c.x[j], c.y[j], 0, col, opacity); };
  auto line = [&](unsigned a, unsigned b) {
    if (zb) img.draw_line(s.zbuffer, c.x[a], c.y[a], c.z[a], c.x[b], c.y[b], c.z[b], col, opacity, ~0U, true);
    else img.draw_line(c.x[a], c.y[a], c.x[b], c.y[b], col, opacity, ~0U, true);
  };
  // Modes 0 and 1 are handled by the callers of this lambda; a mode above 5 draws nothing.
  auto triangle = [&](unsigned a, unsigned b, unsigned d) {
    switch (mode) {
    case 2:
      if (zb) img.draw_triangle(s.zbuffer, c.x[a], c.y[a], c.z[a], c.x[b], c.y[b], c.z[b], c.x[d], c.y[d], c.z[d],
                                col, opacity, 1.f);
      else img.draw_triangle(c.x[a], c.y[a], c.x[b], c.y[b], c.x[d], c.y[d], col, opacity);
      break;
    case 3: {
      // Indexed by drawing position l, not by n; both halves of a quadrangle share the value.
      const float br = s.primitive_brightness[l];
      if (zb) img.draw_triangle(s.zbuffer, c.x[a], c.y[a], c.z[a], c.x[b], c.y[b], c.z[b], c.x[d], c.y[d], c.z[d],
                                col, opacity, br);
      else img._draw_flat_triangle(c.x[a], c.y[a], c.x[b], c.y[b], c.x[d], c.y[d], col, opacity, br);
    } break;
    case 4:
      if (zb) img.draw_triangle(s.zbuffer, c.x[a], c.y[a], c.z[a], c.x[b], c.y[b], c.z[b], c.x[d], c.y[d], c.z[d],
                                col, c.b[a], c.b[b], c.b[d], opacity);
      else img.draw_triangle(c.x[a], c.y[a], c.x[b], c.y[b], c.x[d], c.y[d], col, c.b[a], c.b[b], c.b[d], opacity);
      break;
    case 5:
      if (zb) img.draw_triangle(s.zbuffer, c.x[a], c.y[a], c.z[a], c.x[b], c.y[b], c.z[b], c.x[d], c.y[d], c.z[d],
                                col, *s.light_texture, c.lx[a], c.ly[a], c.lx[b], c.ly[b], c.lx[d], c.ly[d], opacity);
      else img.draw_triangle(c.x[a], c.y[a], c.x[b], c.y[b], c.x[d], c.y[d], col, *s.light_texture, c.lx[a], c.ly[a],
                             c.lx[b], c.ly[b], c.lx[d], c.ly[d], opacity);
      break;
    default: break;
    }
  };
  // Texel points of the textured kinds: the texture's values at the clamped coordinates.
  auto texel_point = [&](unsigned j, int tx, int ty) {
    // Coordinates outside the texture repeat its border: with width 64, column 70 reads 63 and
    // column -5 reads 0.
    const int X = std::max(0, std::min(tx, (int)colour.width - 1)), Y = std::max(0, std::min(ty, (int)colour.height - 1));
    const Ravo<tc> texel = colour.get_pixel_vector((unsigned)X, (unsigned)Y);
    img.draw_point(c.x[j], c.y[j], 0, texel.buffer, opacity);
  };

  switch (size) {
  case 1: {  // point, sprite or masked sprite
    const float z = s.vertices(v[0], 2);
    if (plain && !mask) {
      point(0);
      break;
    }
    // Perspective shrinks sprites with distance: sprite_scale 1, focale 500 and z + Z = 500 give
    // 0.5, so a 64-pixel sprite is drawn 32 wide. A negative focale keeps the original size.
    const float scale = s.focale < 0 ? 1.f
                        : s.abs_focale != 0 ? s.sprite_scale * s.abs_focale / (z + s.Z + s.abs_focale)
                                            : s.sprite_scale;
    // Colour and mask are both brought to one common size, so a 1 x 1 colour with a 32 x 32 mask
    // fills 32 x 32 pixels before scaling.
    const unsigned bw = mask ? std::max(colour.width, mask->width) : colour.width;
    const unsigned bh = mask ? std::max(colour.height, mask->height) : colour.height;
    // Saturation keeps a huge scale within int range, and the tests below raise sizes that
    // truncate to 0 or are negative to 1: 4 * 0.1 gives 0, then 1.
    int sw = ravo::saturate_to_int32((float)bw * scale), sh = ravo::saturate_to_int32((float)bh * scale);
    if (sw <= 0) sw = 1;
    if (sh <= 0) sh = 1;
    // A sprite larger than one and a half times the target is skipped whole rather than clipped;
    // on a target 400 wide, 600 is drawn and 601 is not.
    if ((unsigned)sw > (3 * img.width) / 2 || (unsigned)sh > (3 * img.height) / 2) break;
    const int x0 = c.x[0] - sw / 2, y0 = c.y[0] - sh / 2;
    const int interpolation = mode <= 3 ? 1 : 3;
    const bool same = (unsigned)sw == colour.width && (unsigned)sh == colour.height;
    Ravo<tc> resized;
    if (!same) resized = colour.get_resize(sw, sh, 1, (int)colour.spectrum, interpolation);
    const Ravo<tc> &sprite = same ? colour : resized;
    if (!mask) img.draw_image(x0, y0, 0, 0, sprite, opacity);
    else {
      const bool same_mask = (unsigned)sw == mask->width && (unsigned)sh == mask->height;
      Ravo<float> resized_mask;
      if (!same_mask) resized_mask = mask->get_resize(sw, sh, 1, (int)mask->spectrum, interpolation);
      img.draw_image(x0, y0, 0, 0, sprite, same_mask ? *mask : resized_mask, 1.f, 1.f);
    }
  } break;
  case 2:
    if (mode == 0) point(0), point(1);
    else line(0, 1);
    break;
  case 3:
    if (mode == 0) point(0), point(1), point(2);
    else if (mode == 1) line(0, 1), line(0, 2), line(1, 2);
    else triangle(0, 1, 2);
    break;
  // Corners must be listed around the outline: the wireframe joins neighbours in order, and the
  // filled modes split along the diagonal from corner 0 to corner 2.
  case 4:
    if (mode == 0) point(0), point(1), point(2), point(3);
    else if (mode == 1) line(0, 1), line(1, 2), line(2, 3), line(3, 0);
    else if (mode <= 5) triangle(0, 1, 2), triangle(0, 2, 3);
    break;
  case 5: {
    // The two vertices are the ends of a diameter. For (0,0,0) and (6,8,0) the centre is (3,4,0)
    // and r = 5; with focale 500 and zc = 1000, k is 0.5 and the radius 2.5 truncates to 2.
    // Orthographic views use k = 1.
    const unsigned i0 = v[0], i1 = v[1];
    const float x0 = s.vertices(i0, 0), y0 = s.vertices(i0, 1), z0 = s.vertices(i0, 2);
    const float x1 = s.vertices(i1, 0), y1 = s.vertices(i1, 1), z1 = s.vertices(i1, 2);
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, cz = (z0 + z1) / 2;
    const float dx = x1 - x0, dy = y1 - y0, dz = z1 - z0;
    const float r = std::sqrt(dx * dx + dy * dy + dz * dz) / 2, zc = cz + s.Z + s.effective_focale;
    const float k = s.abs_focale != 0 ? s.abs_focale / zc : 1.f;
    const int xc = to_int(s.X + cx * k), yc = to_int(s.Y + cy * k), radius = to_int(r * k);
    if (mode == 0) img.draw_point(xc, yc, 0, col, opacity);
    else if (mode == 1 || v[2]) img.draw_circle(xc, yc, radius, col, opacity, ~0U);
    else img.draw_circle(xc, yc, radius, col, opacity);
  } break;
  case 6: {
    // Tests entry rather than colour, because colour has already fallen back to the default and
    // would hide a missing texture.
    if (entry.has_no_pixels()) undefined_texture(img, "line", n);
    const int tx0 = (int)v[2], ty0 = (int)v[3], tx1 = (int)v[4], ty1 = (int)v[5];
    if (mode == 0) texel_point(0, tx0, ty0), texel_point(1, tx1, ty1);
    else if (zb)
      img.draw_line(s.zbuffer, c.x[0], c.y[0], c.z[0], c.x[1], c.y[1], c.z[1], colour, tx0, ty0, tx1, ty1, opacity,
                    ~0U, true);
    else img.draw_line(c.x[0], c.y[0], c.x[1], c.y[1], colour, tx0, ty0, tx1, ty1, opacity, ~0U, true);
  } break;
  case 9:
  case 12: {
    const bool quad = size == 12;
    if (entry.has_no_pixels()) undefined_texture(img, quad ? "quadrangle" : "triangle", n);
    const unsigned m = quad ? 4 : 3;
    int tx[4], ty[4];
    // The m vertex indices come first, then m coordinate pairs: corner 2 reads values 7 and 8 in a
    // triangle, 8 and 9 in a quadrangle.
    for (unsigned j = 0; j < m; ++j) tx[j] = (int)v[m + 2 * j], ty[j] = (int)v[m + 2 * j + 1];
    auto tline = [&](unsigned a, unsigned b) {
      if (zb)
        img.draw_line(s.zbuffer, c.x[a], c.y[a], c.z[a], c.x[b], c.y[b], c.z[b], colour, tx[a], ty[a], tx[b], ty[b],
                      opacity, ~0U, true);
      else
        img.draw_line(c.x[a], c.y[a], c.z[a], c.x[b], c.y[b], c.z[b], colour, tx[a], ty[a], tx[b], ty[b], opacity,
                      ~0U, true);
    };
    // The textured rasterisers take the depths with and without a depth buffer.
    auto with_depth = [&](auto &&...args) {
      if (zb) img.draw_triangle(s.zbuffer, args...);
      else img.draw_triangle(args...);
    };
    auto filled = [&](unsigned a, unsigned b, unsigned d) {
      const int xa = c.x[a], ya = c.y[a], xb = c.x[b], yb = c.y[b], xd = c.x[d], yd = c.y[d];
      const float depth_a = c.z[a], depth_b = c.z[b], depth_d = c.z[d];
      switch (mode) {
      // Mode 2 shares the call of mode 3 with brightness 1, which leaves texels unchanged.
      case 2:
      case 3:
        with_depth(xa, ya, depth_a, xb, yb, depth_b, xd, yd, depth_d, colour, tx[a], ty[a], tx[b], ty[b], tx[d],
                   ty[d], opacity, mode == 3 ? s.primitive_brightness[l] : 1.f);
        break;
      case 4:
        with_depth(xa, ya, depth_a, xb, yb, depth_b, xd, yd, depth_d, colour, tx[a], ty[a], tx[b], ty[b], tx[d],
                   ty[d], c.b[a], c.b[b], c.b[d], opacity);
        break;
      case 5:
        with_depth(xa, ya, depth_a, xb, yb, depth_b, xd, yd, depth_d, colour, tx[a], ty[a], tx[b], ty[b], tx[d],
                   ty[d], *s.light_texture, c.lx[a], c.ly[a], c.lx[b], c.ly[b], c.lx[d], c.ly[d], opacity);
        break;
      default: break;
      }
    };
    if (mode == 0)
      for (unsigned j = 0; j < m; ++j) texel_point(j, tx[j], ty[j]);
    else if (mode == 1) {
      if (quad) tline(0, 1), tline(1, 2), tline(2, 3), tline(3, 0);
      else tline(0, 1), tline(0, 2), tline(1, 2);
    } else if (quad) filled(0, 1, 2), filled(0, 2, 3);
    else filled(0, 1, 2);
  } break;
  // find_visible_primitives throws on unknown sizes before drawing starts, so the renderer does
  // not bring them here.
  default: break;
  }
}

// These colour types must match those instantiated for draw_object3d, which calls this template
// from another source file.
template void draw_primitive(Scene<float> &, unsigned, unsigned);
template void draw_primitive(Scene<unsigned char> &, unsigned, unsigned);

} // namespace ravo::render3d
