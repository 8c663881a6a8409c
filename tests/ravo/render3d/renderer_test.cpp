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
