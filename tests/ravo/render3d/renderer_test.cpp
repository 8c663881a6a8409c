// The object renderer: modes 0 to 4 on a tiny cube, visibility rules, depth order, errors.
#include "ravo/draw2d/draw_helpers.h"

#include "ravo/core/ravo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace draw_test;

namespace {

Ravo<float> vertices_of(const std::vector<float> &xyz) {
  const unsigned N = (unsigned)(xyz.size() / 3);
  Ravo<float> v(N, 3, 1, 1);
  for (unsigned i = 0; i < N; ++i)
    for (unsigned c = 0; c < 3; ++c) v(i, c) = xyz[3 * i + c];
  return v;
}

RavoList<unsigned int> primitives_of(const std::vector<std::vector<unsigned>> &prims) {
  RavoList<unsigned int> list;
  for (const auto &p : prims) {
    Ravo<unsigned int> img(1, (unsigned)p.size(), 1, 1);
    for (unsigned k = 0; k < p.size(); ++k) img[k] = p[k];
    list.insert(img);
  }
  return list;
}

// A cube of side 2 centred on the origin, its quadrangles turned outwards (seen from -z, the
// viewer's side, the front face is counter-clockwise on screen).
struct Cube {
  Ravo<float> vertices = vertices_of({-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1,
                                      -1, -1, 1,  1, -1, 1,  1, 1, 1,  -1, 1, 1});
  RavoList<unsigned int> primitives =
      primitives_of({{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}});
};

template <typename tc>
Ravo<float> render(const Cube &cube, unsigned mode, const RavoList<tc> &colors, bool zbuffer = true,
                   float focale = 0, bool double_sided = false, float scale = 10) {
  Ravo<float> img(64, 64, 1, 1, 0.f), zb;
  if (zbuffer) zb.assign(64, 64, 1, 1, 0.f);
  Ravo<float> v(cube.vertices, false);
  v *= scale;
  img.draw_object3d(zb, 32, 32, 0, v, cube.primitives, colors, RavoList<float>(), mode, double_sided, focale, 0, 0,
                    -5e8f, 0.15f, 0.8f, 1);
  return img;
}

}  // namespace

TEST(Render3dObject, CubeInEachMode) {
  const Cube cube;
  const RavoList<float> no_colours;
  // Orthographic, seen straight on: the front face covers 22..42 in both directions.
  EXPECT_EQ(count_drawn(render(cube, 0, no_colours)), 4u);
  const Ravo<float> wire = render(cube, 1, no_colours);
  EXPECT_EQ(wire(22, 30), 200);
  EXPECT_EQ(wire(30, 30), 0);
  const Ravo<float> flat = render(cube, 2, no_colours);
  EXPECT_EQ(runs(flat).substr(0, 9), "22:22-42;");
  EXPECT_EQ(count_drawn(flat), 21u * 21u);
  EXPECT_EQ(flat(30, 30), 200);
  // Lit from far in front: the front face at full specular brightness.
  const RavoList<unsigned char> uc;
  const Ravo<float> shaded = render(cube, 3, uc);
  EXPECT_EQ(count_drawn(shaded), 21u * 21u);
  EXPECT_NEAR(shaded(30, 30), 200 * (2 - 1.8f) + 255 * 0.8f, 0.01);
  const Ravo<float> gouraud = render(cube, 4, uc);
  EXPECT_EQ(count_drawn(gouraud), 21u * 21u);
  // Only the kept faces give normals: the front corners face the light, level 460 of 512.
  EXPECT_NEAR(gouraud(32, 32), 200 * 52 / 256.f + 255 * 204 / 256.f, 0.01);
  // Without a depth buffer the far-first order gives the same picture.
  EXPECT_EQ(runs(render(cube, 4, uc, false)), runs(gouraud));
}

TEST(Render3dObject, PerspectiveColoursAndCulling) {
  const Cube cube;
  RavoList<float> colours;
  for (unsigned k = 0; k < 6; ++k) colours.insert(Ravo<float>(1, 1, 1, 1, (float)(10 + k)));
  const Ravo<float> img = render(cube, 2, colours, true, 700);
  EXPECT_EQ(img(32, 32), 10);  // only the front face is seen
  // Double-sided: the back face is kept but the depth buffer hides it.
  const Ravo<float> both = render(cube, 2, colours, true, 700, true);
  EXPECT_EQ(both(32, 32), 10);
  // Behind the viewer: nothing is drawn, nothing is divided by zero.
  const Ravo<float> behind = render(cube, 2, colours, true, 5, false, 100);
  EXPECT_EQ(count_drawn(behind), 0u);
}

TEST(Render3dObject, EqualDepthsAndGreyPadding) {
  // Two coincident triangles: the sort's order decides, as for every equal depth; a grey colour on
  // a three-channel target is (grey, 0, 0).
  Ravo<float> v = vertices_of({0, 0, 0, 8, 0, 0, 0, 8, 0});
  RavoList<unsigned int> prims = primitives_of({{0, 2, 1}, {0, 2, 1}});
  RavoList<float> colours;
  colours.insert(Ravo<float>(1, 1, 1, 1, 5.f));
  colours.insert(Ravo<float>(1, 1, 1, 1, 7.f));
  Ravo<float> img(10, 10, 1, 3, 1.f), zb;
  img.draw_object3d(zb, 0, 0, 0, v, prims, colours, RavoList<float>(), 2, false, 0, 0, 0, -5e8f, 0.15f, 0.8f, 1);
  Ravo<float> depths(2, 1, 1, 1, 0.f);
  Ravo<unsigned int> perm;
  depths.sort(perm, false);
  EXPECT_EQ(img(1, 1, 0, 0), perm[1] == 0 ? 5 : 7);
  EXPECT_EQ(img(1, 1, 0, 1), 0);
  EXPECT_EQ(img(9, 9, 0, 1), 1);
}

TEST(Render3dObject, Errors) {
  Ravo<float> img(8, 8, 1, 1, 0.f), zb;
  const Ravo<float> v = vertices_of({0, 0, 0, 4, 0, 0, 0, 4, 0});
  auto message = [&](const RavoList<unsigned int> &prims, const RavoList<float> &colours,
                     const RavoList<float> &opacities, const Ravo<float> &vertices) -> std::string {
    try {
      img.draw_object3d(zb, 0, 0, 0, vertices, prims, colours, opacities, 2, true, 0, 0, 0, -5e8f, 0.15f, 0.8f, 1);
    } catch (const RavoArgumentException &e) {
      return e.what();
    }
    return "";
  };
  const RavoList<float> none;
  RavoList<float> three, two;
  for (unsigned k = 0; k < 3; ++k) three.insert(Ravo<float>(1, 1, 1, 1, 1.f));
  for (unsigned k = 0; k < 2; ++k) two.insert(Ravo<float>(1, 1, 1, 1, 1.f));
  const RavoList<unsigned int> one = primitives_of({{0, 1, 2}});
  EXPECT_NE(message(one, three, none, v).find("Invalid specified 3d object (3,1) (3d object (3,1) defines 3 colors)"),
            std::string::npos);
  EXPECT_EQ(message(one, two, none, v), "");
  EXPECT_NE(message(one, none, two, v).find("defines 2 opacities"), std::string::npos);
  EXPECT_NE(message(one, none, none, Ravo<float>(1, 2, 1, 1, 0.f)).find("invalid vertex dimensions (1,2,1,1)"),
            std::string::npos);
  // The lowest invalid primitive is reported, also from the parallel visibility stage.
  for (unsigned P : {10u, 5000u}) {
    std::vector<std::vector<unsigned>> list(P, {0, 1, 2});
    list[P - 3] = {0, 1, 2, 0, 1, 2, 0};
    list[P - 2] = {0, 1, 2, 0, 1, 2, 0, 1};
    EXPECT_NE(message(primitives_of(list), none, none, v)
                  .find("Invalid primitive[" + std::to_string(P - 3) + "] with size 7 (should have size"),
              std::string::npos)
        << P;
  }
  // Empty object: nothing tested, nothing drawn.
  EXPECT_EQ(message(RavoList<unsigned int>(), three, three, v), "");
}

TEST(Render3dObject, PhongAndItsLightTextures) {
  const Cube cube;
  const RavoList<unsigned char> uc;
  // The computed light texture peaks towards the light: a front face lit from the viewer gets the
  // specular top, 1.8.
  const Ravo<float> phong = render(cube, 5, uc);
  EXPECT_EQ(count_drawn(phong), 21u * 21u);
  EXPECT_NEAR(phong(32, 32), 0.8f * 255 + 0.2f * 200, 0.5);
  // A given light texture (after the last primitive) of 255 leaves the colour; changed in place it
  // is converted again.
  RavoList<unsigned char> with_light;
  for (unsigned k = 0; k < 6; ++k) with_light.insert(Ravo<unsigned char>(1, 1, 1, 1, (unsigned char)200));
  with_light.insert(Ravo<unsigned char>(16, 16, 1, 1, (unsigned char)255));
  EXPECT_EQ(render(cube, 5, with_light)(32, 32), 200);
  with_light[6].fill((unsigned char)51);
  EXPECT_NEAR(render(cube, 5, with_light)(32, 32), 200 * 0.2f, 1e-3);
  // The computed texture follows the object's position: a render at one place, then another, then
  // the first again gives the first picture.
  auto at = [&](float X, float lightness) {
    Ravo<float> img(64, 64, 1, 1, 0.f), zb(64, 64, 1, 1, 0.f);
    Ravo<float> v(cube.vertices, false);
    v *= 10;
    img.draw_object3d(zb, X, 32, 0, v, cube.primitives, uc, RavoList<float>(), 5, false, 700, 0, 32, -60, lightness,
                      0.8f, 1);
    return img;
  };
  const Ravo<float> first = at(20, 0.15f);
  const Ravo<float> other = at(44, 0.15f);
  const Ravo<float> again = at(20, 0.15f);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), again.begin()));
  const Ravo<float> duller = at(20, 0.5f);
  EXPECT_FALSE(std::equal(first.begin(), first.end(), duller.begin()));
  (void)other;
}

namespace {

// A flat grid of n x n textured quadrangles of side `step` in the plane z = 0, each corner's
// texture coordinates its position, turned towards the viewer.
struct TexturedGrid {
  Ravo<float> vertices;
  RavoList<unsigned int> primitives;
  TexturedGrid(unsigned n, float step) {
    std::vector<float> xyz;
    for (unsigned j = 0; j <= n; ++j)
      for (unsigned i = 0; i <= n; ++i) xyz.insert(xyz.end(), {(float)i * step, (float)j * step, 0});
    vertices = vertices_of(xyz);
    std::vector<std::vector<unsigned>> prims;
    for (unsigned j = 0; j < n; ++j)
      for (unsigned i = 0; i < n; ++i) {
        const unsigned a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
        const unsigned s = (unsigned)step;
        prims.push_back({a, d, c, b, i * s, j * s, i * s, j * s + s, i * s + s, j * s + s, i * s + s, j * s});
      }
    primitives = primitives_of(prims);
  }
};

template <typename tc>
Ravo<float> render_object(const Ravo<float> &vertices, const RavoList<unsigned int> &primitives,
                          const RavoList<tc> &colours, unsigned mode, bool zbuffer, float focale,
                          const RavoList<float> &opacities = RavoList<float>(), float X = 10, float Y = 10,
                          unsigned size = 64, float sprite_scale = 1) {
  Ravo<float> img(size, size, 1, 3, 0.f), zb;
  if (zbuffer) zb.assign(size, size, 1, 1, 0.f);
  img.draw_object3d(zb, X, Y, 0, vertices, primitives, colours, opacities, mode, true, focale, 0, 0, -5e8f, 0.15f,
                    0.8f, sprite_scale);
  return img;
}

// One colour entry per primitive, each the same texture.
template <typename tc> RavoList<tc> same_texture(const Ravo<tc> &texture, unsigned count) {
  RavoList<tc> list;
  for (unsigned k = 0; k < count; ++k) list.insert(texture);
  return list;
}

}  // namespace

TEST(Render3dObject, TexturedQuadGridHasNoHolesInFilledModes) {
  // A 4 x 4 grid of textured quadrangles spanning 40 pixels: in every filled mode, with and
  // without a depth buffer, each of the 41 x 41 pixels it covers is written and nothing outside.
  const TexturedGrid grid(4, 10);
  // Texel (x, y) holds 20 + x, 20 + y, 20.
  Ravo<float> ftex(41, 41, 1, 3, 20.f);
  for (unsigned y = 0; y < 41; ++y)
    for (unsigned x = 0; x < 41; ++x) ftex(x, y, 0, 0) += (float)x, ftex(x, y, 0, 1) += (float)y;
  const Ravo<unsigned char> utex(ftex);
  for (unsigned mode = 2; mode <= 5; ++mode)
    for (const bool zb : {false, true})
      for (const float focale : {0.f, 700.f}) {
        const Ravo<float> img = mode == 2 ? render_object(grid.vertices, grid.primitives, same_texture(ftex, 16), mode,
                                                          zb, focale)
                                          : render_object(grid.vertices, grid.primitives, same_texture(utex, 16), mode,
                                                          zb, focale);
        if (focale == 0) {
          EXPECT_EQ(count_drawn(img), 41u * 41u) << mode << zb;
          std::string expected;
          for (int y = 10; y <= 50; ++y) expected += std::to_string(y) + ":10-50;";
          EXPECT_EQ(runs(img), expected) << mode << " " << zb;
        } else {
          // Perspective: the grid shrinks a little towards its far side, but still has no hole.
          std::string r = runs(img);
          EXPECT_EQ(r.find(','), std::string::npos) << mode << " " << zb << " " << r;
          EXPECT_GT(count_drawn(img), 1500u) << mode;
        }
      }
  // Flat mode reads the texel of each pixel (within the rounding of tx/z at the orthographic
  // depth of 100000): the corner texels at the grid's corners.
  const Ravo<float> flat = render_object(grid.vertices, grid.primitives, same_texture(ftex, 16), 2, true, 0);
  for (const auto &[x, y] : std::vector<std::pair<int, int>>{{10, 10}, {50, 10}, {10, 50}, {50, 50}, {33, 27}}) {
    EXPECT_NEAR(flat(x, y, 0, 0), 20 + x - 10, 1) << x << "," << y;
    EXPECT_NEAR(flat(x, y, 0, 1), 20 + y - 10, 1) << x << "," << y;
  }
}

TEST(Render3dObject, TexturedPrimitiveShadingAndErrors) {
  // A single textured triangle in each shaded mode with a texture of 100: flat keeps it, the
  // shaded modes lighten it towards 255 when it faces the light.
  const Ravo<float> v = vertices_of({0, 0, 0, 20, 0, 0, 0, 20, 0});
  const RavoList<unsigned int> prims = primitives_of({{0, 2, 1, 0, 0, 0, 1, 1, 0}});
  const Ravo<float> ftex(2, 2, 1, 3, 100.f);
  const Ravo<unsigned char> utex(2, 2, 1, 3, 100);
  EXPECT_EQ(render_object(v, prims, same_texture(ftex, 1), 2, true, 0)(15, 12), 100);
  for (unsigned mode = 3; mode <= 5; ++mode)
    EXPECT_GT(render_object(v, prims, same_texture(utex, 1), mode, true, 0)(15, 12), 150) << mode;
  // Modes above 5 draw no textured triangle.
  EXPECT_EQ(count_drawn(render_object(v, prims, same_texture(ftex, 1), 6, true, 0)), 0u);
  auto message = [&](const RavoList<unsigned int> &p, const auto &colours, unsigned mode) -> std::string {
    try {
      render_object(v, p, colours, mode, true, 0);
    } catch (const RavoArgumentException &e) {
      return e.what();
    }
    return "";
  };
  const RavoList<unsigned int> quad = primitives_of({{0, 2, 1, 1, 0, 0, 0, 1, 1, 0, 1, 1}});
  for (unsigned mode = 2; mode <= 5; ++mode) {
    EXPECT_NE(message(prims, RavoList<float>(), mode).find("draw_object3d(): Undefined texture for triangle "
                                                           "primitive [0]."),
              std::string::npos);
    EXPECT_NE(message(quad, same_texture(Ravo<unsigned char>(), 1), mode)
                  .find("Undefined texture for quadrangle primitive [0]."),
              std::string::npos);
    // A texture of two slices is rejected by the rasteriser, and so is a one-channel texture that
    // holds as many values as the target has channels: it is not padded (it would be a plain
    // colour), so it keeps its single channel.
    EXPECT_NE(message(quad, same_texture(Ravo<float>(2, 2, 2, 3, 1.f), 1), mode)
                  .find("draw_triangle(): Invalid specified texture (2,2,2,3,"),
              std::string::npos)
        << mode;
    EXPECT_NE(message(prims, same_texture(Ravo<unsigned char>(3, 1, 1, 1, 1), 1), mode)
                  .find("draw_triangle(): Invalid specified texture (3,1,1,1,"),
              std::string::npos)
        << mode;
  }
  // A grey texture on a three-channel target is padded with zero channels, not rejected.
  const Ravo<float> grey = render_object(v, prims, same_texture(Ravo<float>(2, 2, 1, 1, 90.f), 1), 2, true, 0);
  EXPECT_EQ(grey(15, 12, 0, 0), 90);
  EXPECT_EQ(grey(15, 12, 0, 1), 0);
}

TEST(Render3dObject, TexturedQuadWithACornerBehindTheViewer) {
  // The visibility stage does not test a quadrangle's fourth corner: at or behind the viewer it
  // gives a depth of 0 or less (that half is skipped) or a projection far outside the image;
  // either way the first half is drawn and nothing divides by zero.
  const Ravo<float> tex(4, 4, 1, 3, 80.f);
  for (const float z3 : {-700.f, -699.999f, -800.f}) {
    const Ravo<float> v = vertices_of({0, 0, 0, 20, 0, 0, 20, 20, 0, 0, 20, z3});
    const RavoList<unsigned int> quad = primitives_of({{0, 1, 2, 3, 0, 0, 3, 0, 3, 3, 0, 3}});
    for (unsigned mode = 2; mode <= 5; ++mode)
      for (const bool zb : {false, true}) {
        const Ravo<float> img = mode == 2 ? render_object(v, quad, same_texture(tex, 1), mode, zb, 700)
                                          : render_object(v, quad, same_texture(Ravo<unsigned char>(tex), 1), mode,
                                                          zb, 700);
        EXPECT_NE(img(25, 12), 0) << z3 << " " << mode;  // inside the triangle (0, 1, 2)
      }
  }
}

TEST(Render3dObject, Sprites) {
  // A point whose colour is an image (not a plain colour) is drawn as a sprite centred on it.
  const Ravo<float> v = vertices_of({0, 0, 100});
  const RavoList<unsigned int> point = primitives_of({{0}});
  const Ravo<float> sprite(4, 4, 1, 3, 50.f);
  struct Case {
    float focale, sprite_scale;
    unsigned size;
    const char *expect;
  } cases[] = {
      {0, 1, 32, "8:8-11;9:8-11;10:8-11;11:8-11;"},    // orthographic: its own size, corner (x - 2, y - 2)
      {100, 1, 32, "9:9-10;10:9-10;"},                 // at z 100 with focale 100: half the size
      {-100, 1, 32, "8:8-11;9:8-11;10:8-11;11:8-11;"}, // negative focale: unscaled
      {100, 0.1f, 32, "10:10-10;"},                    // a scaled size of 0 becomes 1
      {0, 2, 32, "6:6-13;7:6-13;8:6-13;9:6-13;10:6-13;11:6-13;12:6-13;13:6-13;"},
      {0, 2, 5, ""},  // 8 > 3 * 5 / 2: not drawn
  };
  for (const Case &c : cases) {
    const Ravo<float> img =
        render_object(v, point, same_texture(sprite, 1), 2, true, c.focale, RavoList<float>(), 10, 10, c.size,
                      c.sprite_scale);
    EXPECT_EQ(runs(img), c.expect) << c.focale << " " << c.sprite_scale << " " << c.size;
  }
  // An opacity image is a mask: a plain colour is drawn as a block through it.
  const Ravo<float> plain(1, 1, 1, 3, 70.f);
  Ravo<float> mask(3, 3, 1, 1, 1.f);
  mask(1, 1) = 0;
  RavoList<float> opacities;
  opacities.insert(mask);
  const Ravo<float> masked = render_object(v, point, same_texture(plain, 1), 2, false, 0, opacities);
  EXPECT_EQ(runs(masked), "9:9-11;10:9-9,11-11;11:9-11;");
  EXPECT_EQ(masked(9, 9, 0, 2), 70);
  // With a plain colour and no mask, a point is one pixel.
  EXPECT_EQ(runs(render_object(v, point, same_texture(plain, 1), 2, true, 0)), "10:10-10;");
}

TEST(Render3dObject, Spheres) {
  // A sphere of diameter 10 (two ends of a diameter): the centre, an outline or a disc by its flag
  // and the mode, the same pixels as the 2D circle, scaled by the perspective, never z-buffered.
  const Ravo<float> v = vertices_of({-5, 0, 100, 5, 0, 100});
  const float col[3] = {200, 200, 200};
  struct Case {
    unsigned mode, flag;
    float focale;
    int radius;  // -1: a point at the centre
    bool filled;
  } cases[] = {{0, 0, 0, -1, false}, {1, 0, 0, 5, false}, {2, 0, 0, 5, true},    {2, 1, 0, 5, false},
               {4, 0, 0, 5, true},   {3, 1, 0, 5, false}, {2, 0, 100, 2, true}, {6, 0, 0, 5, true}};
  for (const Case &c : cases) {
    const RavoList<unsigned int> sphere = primitives_of({{0, 1, c.flag, 0, 0}});
    Ravo<float> img(32, 32, 1, 3, 0.f), zb(32, 32, 1, 1, 0.f);
    const RavoList<float> none;
    img.draw_object3d(zb, 16, 16, 0, v, sphere, none, none, c.mode, false, c.focale, 0, 0, -5e8f, 0.15f, 0.8f, 1);
    Ravo<float> expected(32, 32, 1, 3, 0.f);
    if (c.radius < 0) expected.draw_point(16, 16, 0, col);
    else if (c.filled) expected.draw_circle(16, 16, c.radius, col);
    else expected.draw_circle(16, 16, c.radius, col, 1.f, ~0U);
    EXPECT_EQ(runs(img), runs(expected)) << c.mode << " " << c.flag << " " << c.focale;
    EXPECT_EQ(img(16 + (c.radius > 0 ? c.radius : 0), 16), 200) << c.mode;
    EXPECT_EQ(*std::max_element(zb.begin(), zb.end()), 0) << "spheres ignore the depth buffer";
  }
}
