// Textured triangles: texture coordinates interpolated with perspective and read at the texel they
// truncate to, shaded by one brightness, by Gouraud brightness levels or by a light texture, with
// and without a depth buffer.
#include "ravo/render3d/rasteriser.h"

#include "ravo/core/convert.h"

using namespace ravo::render3d;
using ravo::draw2d::Blend;

namespace {

// A corner as the caller gives it: image position, depth and texture coordinates.
struct TexturedCorner {
  int x, y;
  // Must be above 0, since the walker divides by it.
  float z;
  // In texels, not in a 0 to 1 range; values outside the texture are allowed and clamped per
  // pixel.
  int tx, ty;
};

// False when nothing is to be drawn (no pixels, a depth not above 0); then the depth buffer's size
// is checked.
bool drawable(const Ravo<float> &img, const Ravo<float> *zbuffer, const TexturedCorner (&v)[3]) {
  // A NaN depth fails the comparison and counts as not above 0. As this comes first, a depth
  // buffer of the wrong size goes unnoticed when nothing would be drawn.
  if (img.has_no_pixels() || !(v[0].z > 0 && v[1].z > 0 && v[2].z > 0)) return false;
  if (zbuffer) check_zbuffer(img, *zbuffer);
  return true;
}

// Walks a textured triangle: shade(pixel, texel, quantities) for every pixel drawn, where pixel
// and texel point at channel 0 of the target's pixel and of the texture's texel.  The walker
// carries 1/z, tx/z and ty/z; at a pixel the texture coordinates are their quotients, truncated
// and clamped to the texture.
template <int NQ, typename tt, typename Shade>
void walk_textured(Ravo<float> &img, Ravo<float> *zbuffer, const TexturedCorner (&v)[3],
                   const long long (&quantities)[3][NQ > 0 ? NQ : 1], const Ravo<tt> &texture, Shade &&shade) {
  // Value-initialised, because with NQ = 0 the loop below sets no quantity.
  Corner<NQ, 3> c[3]{};
  for (int i = 0; i < 3; ++i) {
    c[i].x = v[i].x;
    c[i].y = v[i].y;
    for (int k = 0; k < NQ; ++k) c[i].q[k] = quantities[i][k];
    // Across the image 1/z and tx/z vary linearly, but tx itself does not. Between corners with z
    // = 1, tx = 0 and z = 3, tx = 90, the halfway pixel has 1/z = 2/3 and tx/z = 15, so tx = 22.5
    // and texel 22 is read; interpolating tx directly would give 45.
    c[i].f[0] = 1 / v[i].z;
    c[i].f[1] = (float)v[i].tx / v[i].z;
    c[i].f[2] = (float)v[i].ty / v[i].z;
  }
  const long long TW = texture.width, TH = texture.height;
  const tt *const tbuf = texture.buffer;
  float *const buf = img.buffer;
  raster_triangle<NQ, 3>((int)img.width, (int)img.height, c[0], c[1], c[2], zbuffer ? zbuffer->buffer : nullptr,
                         [&](std::uint64_t off, const long long *q, const float *f) {
                           // One division serves both coordinates. The corner values are positive
                           // because drawable() has refused other depths.
                           const float r = 1 / f[0];
                           // Truncation goes toward zero, so 2.9 reads texel 2 and -0.5 reads
                           // texel 0. Clamping afterwards keeps the read inside the texture: with
                           // TW = 4, a coordinate of 7 reads column 3.
                           const long long u = clamp_coordinate(ravo::truncate_to_int32(f[1] * r), TW);
                           const long long w = clamp_coordinate(ravo::truncate_to_int32(f[2] * r), TH);
                           // The quantities are passed on as interpolated, with no perspective
                           // division; only the texture coordinates get one.
                           shade(buf + off, tbuf + (std::uint64_t)(u + TW * w), q);
                         });
}

// One brightness for the whole triangle (clamped to [0, 2]).
template <typename tt>
void textured_flat(Ravo<float> &img, Ravo<float> *zbuffer, const TexturedCorner (&v)[3],
                   const Ravo<tt> &given_texture, float opacity, float brightness) {
  if (!drawable(img, zbuffer, v)) return;
  // Runs only when there is something to draw, so an unsuitable texture is not reported for an
  // empty image or a rejected depth.
  check_texture(img, given_texture);
  Ravo<tt> copy;
  // If the texture shares memory with the target, pixels drawn early would be read back as texels
  // later. The copy has to live in this scope, since texture may refer to it throughout the walk.
  const Ravo<tt> &texture = unaliased(img, given_texture, copy);
  const float b = clamp_brightness(brightness);
  const Blend blend(opacity);
  // Blended and darkened, the weight of the texel is formed first.
  const float weight = blend.p * b;
  // Channel strides of target and texture. The texture's stride leaves out depth, so it is read as
  // a single slice.
  const std::uint64_t whd = (std::uint64_t)img.width * img.height * img.depth,
                      plane = (std::uint64_t)texture.width * texture.height;
  const unsigned S = img.spectrum;
  // The walker's parameter has one column even for NQ = 0, as C++ has no zero-length arrays; these
  // zeros are never copied into the corners.
  const long long none[3][1] = {{0}, {0}, {0}};
  walk_textured<0>(img, zbuffer, v, none, texture, [&](float *p, const tt *t, const long long *) {
    // The pointers are the callback's own copies, so stepping them through the channels does not
    // disturb the walk.
    for (unsigned k = 0; k < S; ++k, p += whd, t += plane) {
      if (blend.opaque) *p = flat_value(*t, b);
      else if (b < 1) *p = *p * blend.q + weight * (float)*t;
      else *p = *p * blend.q + flat_value(*t, b) * blend.p;
    }
  });
}

// A brightness at each corner, interpolated as an integer level.
template <typename tt>
void textured_gouraud(Ravo<float> &img, Ravo<float> *zbuffer, const TexturedCorner (&v)[3],
                      const Ravo<tt> &given_texture, float b0, float b1, float b2, float opacity) {
  if (!drawable(img, zbuffer, v)) return;
  // Checked before the copy is made, so a refused texture costs no allocation.
  check_texture(img, given_texture);
  Ravo<tt> copy;
  const Ravo<tt> &texture = unaliased(img, given_texture, copy);
  const Blend blend(opacity);
  const std::uint64_t whd = (std::uint64_t)img.width * img.height * img.depth,
                      plane = (std::uint64_t)texture.width * texture.height;
  const unsigned S = img.spectrum;
  // Converted once per corner; the walker then interpolates whole numbers and each pixel gets its
  // level in q[0].
  const long long levels[3][1] = {{brightness_level(b0)}, {brightness_level(b1)}, {brightness_level(b2)}};
  walk_textured<1>(img, zbuffer, v, levels, texture, [&](float *p, const tt *t, const long long *q) {
    // Old pixel value first, shaded texel second. The same level applies to each channel of the
    // pixel.
    for (unsigned k = 0; k < S; ++k, p += whd, t += plane) *p = blend.mix(*p, level_value(*t, q[0]));
  });
}

// A brightness factor per pixel and channel read from the light texture at light coordinates
// interpolated as integers.
template <typename tt>
void textured_phong(Ravo<float> &img, Ravo<float> *zbuffer, const TexturedCorner (&v)[3],
                    const Ravo<tt> &given_texture, const Ravo<float> &given_light, const long long (&lc)[3][2],
                    float opacity) {
  if (!drawable(img, zbuffer, v)) return;
  check_texture(img, given_texture);
  // Both textures are checked before either is copied.
  check_light(img, given_light);
  Ravo<tt> copy;
  const Ravo<tt> &texture = unaliased(img, given_texture, copy);
  Ravo<float> light_copy;
  // Needs a copy of its own, since the texture and the light texture can each share the target's
  // memory independently.
  const Ravo<float> &light = unaliased(img, given_light, light_copy);
  const Blend blend(opacity);
  const std::uint64_t whd = (std::uint64_t)img.width * img.height * img.depth,
                      plane = (std::uint64_t)texture.width * texture.height,
                      lplane = (std::uint64_t)light.width * light.height;
  const long long LW = light.width, LH = light.height;
  const float *const lbuf = light.buffer;
  const unsigned S = img.spectrum;
  // The light coordinates take the two quantity slots, so they are interpolated linearly in the
  // image while the texture coordinates are corrected for perspective.
  walk_textured<2>(img, zbuffer, v, lc, texture, [&](float *p, const tt *t, const long long *q) {
    // Clamped like the texel position: with LW = 4 and LH = 3, the coordinates (-2, 9) read column
    // 0 of row 2, offset 8.
    const float *l = lbuf + (std::uint64_t)(clamp_coordinate(q[0], LW) + LW * clamp_coordinate(q[1], LH));
    // Three strides advance together, one channel per step. The texture and the light texture must
    // therefore each provide as many channels as the target.
    for (unsigned k = 0; k < S; ++k, p += whd, t += plane, l += lplane) *p = blend.mix(*p, light_value(*l, *t));
  });
}

} // namespace

// Depths are required even without a depth buffer, because the texture coordinates are
// interpolated with them. Opacity comes before brightness here.
template <typename T>
template <typename tt>
Ravo<T> &Ravo<T>::draw_triangle(int x0, int y0, float z0, int x1, int y1, float z1, int x2, int y2, float z2,
                                const Ravo<tt> &texture, int tx0, int ty0, int tx1, int ty1, int tx2, int ty2,
                                float opacity, float brightness) {
  // The braces build a temporary array of corners that lives until the call returns, which is long
  // enough as the walk finishes inside it.
  textured_flat(*this, nullptr, {{x0, y0, z0, tx0, ty0}, {x1, y1, z1, tx1, ty1}, {x2, y2, z2, tx2, ty2}}, texture,
                opacity, brightness);
  return *this;
}

template <typename T>
template <typename tt>
Ravo<T> &Ravo<T>::draw_triangle(Ravo<float> &zbuffer, int x0, int y0, float z0, int x1, int y1, float z1, int x2,
                                int y2, float z2, const Ravo<tt> &texture, int tx0, int ty0, int tx1, int ty1, int tx2,
                                int ty2, float opacity, float brightness) {
  // Passing the buffer's address instead of null turns on both its size check and its use by the
  // walker.
  textured_flat(*this, &zbuffer, {{x0, y0, z0, tx0, ty0}, {x1, y1, z1, tx1, ty1}, {x2, y2, z2, tx2, ty2}}, texture,
                opacity, brightness);
  return *this;
}

// The three brightness values come before opacity, the reverse of the overload with one
// brightness. Calls with two or four trailing floats thus select different overloads and read
// their order differently.
template <typename T>
template <typename tt>
Ravo<T> &Ravo<T>::draw_triangle(int x0, int y0, float z0, int x1, int y1, float z1, int x2, int y2, float z2,
                                const Ravo<tt> &texture, int tx0, int ty0, int tx1, int ty1, int tx2, int ty2,
                                float brightness0, float brightness1, float brightness2, float opacity) {
  textured_gouraud(*this, nullptr, {{x0, y0, z0, tx0, ty0}, {x1, y1, z1, tx1, ty1}, {x2, y2, z2, tx2, ty2}},
                   texture, brightness0, brightness1, brightness2, opacity);
  return *this;
}

template <typename T>
template <typename tt>
Ravo<T> &Ravo<T>::draw_triangle(Ravo<float> &zbuffer, int x0, int y0, float z0, int x1, int y1, float z1, int x2,
                                int y2, float z2, const Ravo<tt> &texture, int tx0, int ty0, int tx1, int ty1, int tx2,
                                int ty2, float brightness0, float brightness1, float brightness2, float opacity) {
  textured_gouraud(*this, &zbuffer, {{x0, y0, z0, tx0, ty0}, {x1, y1, z1, tx1, ty1}, {x2, y2, z2, tx2, ty2}},
                   texture, brightness0, brightness1, brightness2, opacity);
  return *this;
}

// The light coordinates are texel positions in light, separate from those in texture, so the two
// textures may differ in size.
template <typename T>
template <typename tt>
Ravo<T> &Ravo<T>::draw_triangle(int x0, int y0, float z0, int x1, int y1, float z1, int x2, int y2, float z2,
                                const Ravo<tt> &texture, int tx0, int ty0, int tx1, int ty1, int tx2, int ty2,
                                const Ravo<float> &light, int lx0, int ly0, int lx1, int ly1, int lx2, int ly2,
                                float opacity) {
  // The int light coordinates widen to long long in the temporary array, matching the walker's
  // quantity type.
  textured_phong(*this, nullptr, {{x0, y0, z0, tx0, ty0}, {x1, y1, z1, tx1, ty1}, {x2, y2, z2, tx2, ty2}}, texture,
                 light, {{lx0, ly0}, {lx1, ly1}, {lx2, ly2}}, opacity);
  return *this;
}

template <typename T>
template <typename tt>
Ravo<T> &Ravo<T>::draw_triangle(Ravo<float> &zbuffer, int x0, int y0, float z0, int x1, int y1, float z1, int x2,
                                int y2, float z2, const Ravo<tt> &texture, int tx0, int ty0, int tx1, int ty1, int tx2,
                                int ty2, const Ravo<float> &light, int lx0, int ly0, int lx1, int ly1, int lx2,
                                int ly2, float opacity) {
  textured_phong(*this, &zbuffer, {{x0, y0, z0, tx0, ty0}, {x1, y1, z1, tx1, ty1}, {x2, y2, z2, tx2, ty2}}, texture,
                 light, {{lx0, ly0}, {lx1, ly1}, {lx2, ly2}}, opacity);
  return *this;
}

// Instantiates the six overloads above for one texel type. Their signatures must match the
// definitions exactly, and code elsewhere can link only to the combinations produced here.
#define RAVO_TEXTURED_MEMBERS_(tt)                                                                                 \
  template Ravo<float> &Ravo<float>::draw_triangle(int, int, float, int, int, float, int, int, float,              \
                                                   const Ravo<tt> &, int, int, int, int, int, int, float, float);  \
  template Ravo<float> &Ravo<float>::draw_triangle(Ravo<float> &, int, int, float, int, int, float, int, int,      \
                                                   float, const Ravo<tt> &, int, int, int, int, int, int, float,   \
                                                   float);                                                         \
  template Ravo<float> &Ravo<float>::draw_triangle(int, int, float, int, int, float, int, int, float,              \
                                                   const Ravo<tt> &, int, int, int, int, int, int, float, float,   \
                                                   float, float);                                                  \
  template Ravo<float> &Ravo<float>::draw_triangle(Ravo<float> &, int, int, float, int, int, float, int, int,      \
                                                   float, const Ravo<tt> &, int, int, int, int, int, int, float,   \
                                                   float, float, float);                                           \
  template Ravo<float> &Ravo<float>::draw_triangle(int, int, float, int, int, float, int, int, float,              \
                                                   const Ravo<tt> &, int, int, int, int, int, int,                 \
                                                   const Ravo<float> &, int, int, int, int, int, int, float);      \
  template Ravo<float> &Ravo<float>::draw_triangle(Ravo<float> &, int, int, float, int, int, float, int, int,      \
                                                   float, const Ravo<tt> &, int, int, int, int, int, int,          \
                                                   const Ravo<float> &, int, int, int, int, int, int, float);
// Texels may be float or unsigned char; the target, depth buffer and light texture are float in
// both cases.
RAVO_TEXTURED_MEMBERS_(float)
RAVO_TEXTURED_MEMBERS_(unsigned char)
