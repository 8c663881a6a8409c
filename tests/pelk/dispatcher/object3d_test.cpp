// -object3d end to end: status text, defaults, percentages, opacity, the get form and errors.
#include "pelk_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>


TEST(Object3dCommand, StatusWithDefaultsAndArguments) {
  REQUIRE_PELK();
  const PelkResult r = run_pelk({"64,64,1,3", "-sphere3d", "10", "-object3d[0]", "[1]"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("Draw 3d object [1] at (0,0,0) on image [0], with opacity 1, gouraud-shaded rendering, "
                    "double-sided mode, z-buffer, focale 700, 3d light at (0,0,-5e+08) and specular properties "
                    "(0.15,0.8)"))
      << r.err;
  const PelkResult s = run_pelk({"64,64", "-sphere3d", "10", "-j3d[0]", "[1],50%,50%,0,0.5,2,0,0,300,1,2,3,0.5,1"});
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_TRUE(s.has("Draw 3d object [1] at (50%,50%,0) on image [0], with opacity 0.5, flat rendering, simple-sided "
                    "mode, no z-buffer, focale 300, 3d light at (1,2,3) and specular properties (0.5,1)"))
      << s.err;
  EXPECT_TRUE(run_pelk({"64,64", "-mode3d", "-1", "-sphere3d", "10", "-object3d[0]", "[1]"}).has("dot rendering"));
}

TEST(Object3dCommand, DrawsCentredShadedSphere) {
  REQUIRE_PELK();
  // Gouraud shading lit from the viewer: bright in the middle, darker towards the rim, nothing
  // outside the disc.
  const std::string v = echo_after({"101,101", "-sphere3d", "30", "-object3d[0]", "[1],50%,50%", "-rm[1]"},
                                   "@{0,(50,50)},@{0,(50,75)},@{0,(2,2)}");
  float centre = 0, rim = 0, outside = -1;
  ASSERT_EQ(std::sscanf(v.c_str(), "%f,%f,%f", &centre, &rim, &outside), 3) << v;
  EXPECT_GT(centre, 200);
  EXPECT_LT(rim, centre);
  EXPECT_GT(rim, 0);
  EXPECT_EQ(outside, 0);
  // Flat at half opacity blends each layer (back faces, then front faces and shared edges) over
  // the last; at full opacity the colour is exact.
  const float half = std::stof(echo_after({"64,64", "-sphere3d", "10", "-object3d[0]", "[1],32,32,0,0.5,2", "-rm[1]"},
                                          "@{0,(32,32)}"));
  EXPECT_GE(half, 100);
  EXPECT_LT(half, 200);
  EXPECT_EQ(echo_after({"64,64", "-sphere3d", "10", "-object3d[0]", "[1],32,32,0,1,2", "-rm[1]"}, "@{0,(32,32)}"),
            "200");
  // Every mode draws something.
  for (const char *mode : {"0", "1", "2", "3", "4"})
    EXPECT_EQ(echo_after({"64,64", "-sphere3d", "20", "-object3d[0]", std::string("[1],32,32,0,1,") + mode, "-rm[1]"},
                         "@{0,M}"),
              mode[0] <= '2' ? "200" : mode[0] == '3' ? "241.705078125" : "243.828125")
        << mode;
}

TEST(Object3dCommand, PhongWithComputedAndGivenLightTextures) {
  REQUIRE_PELK();
  const PelkResult r = run_pelk({"64,64", "-sphere3d", "20", "-object3d[0]", "[1],32,32,0,1,5"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("phong-shaded rendering")) << r.err;
  const float peak = std::stof(echo_after({"64,64", "-sphere3d", "20", "-object3d[0]", "[1],32,32,0,1,5", "-rm[1]"},
                                          "@{0,M}"));
  EXPECT_GT(peak, 230);
  // A light texture of 255 (-light3d from an image) leaves the colour as it is.
  EXPECT_EQ(echo_after({"16,16,1,1,255", "-light3d", "[0]", "-rm[0]", "64,64", "-sphere3d", "20", "-object3d[0]",
                        "[1],32,32,0,1,5", "-rm[1]"},
                       "@{0,M}"),
            "200");
}

TEST(Object3dCommand, GetFormAndIsosurfaceRoad) {
  REQUIRE_PELK();
  EXPECT_EQ(echo_after({"32,32", "32,32", "-sphere3d", "8", "--object3d[0,1]", "[2],16,16,0,1,2"},
                       "@{0,M}/@{1,M}/@#/@{3,(16,16)}/@{4,(16,16)}"),
            "0/0/5/200/200");
  const std::string v = echo_after({"128,128,1,3", "-isosurface3d", "'x^2+y^2+z^2',4", "-*3d[1]", "20",
                                    "-object3d[0]", "[1],50%,50%", "-rm[1]"},
                                   "@{0,(64,64)},@{0,(1,1)}");
  float centre = 0, corner = -1;
  ASSERT_EQ(std::sscanf(v.c_str(), "%f,%f", &centre, &corner), 2) << v;
  EXPECT_GT(centre, 100);
  EXPECT_EQ(corner, 0);
}

TEST(Object3dCommand, Errors) {
  REQUIRE_PELK();
  for (const char *arg : {"[1],0,0,0,1,6", "[1],0,0,0,1,-1", "[1],0,0,0,1,4,2", "[1],0,0,0,1,4,1,2", "[1],a",
                          "[1],1,2,3,4,5,6,7,8,9,10"}) {
    const PelkResult r = run_pelk({"16,16", "-sphere3d", "4", "-object3d[0]", arg});
    EXPECT_EQ(r.status, 255) << arg;
    EXPECT_TRUE(r.has(std::string("Command '-object3d': Invalid argument '") + arg + "'.")) << arg << r.err;
  }
  const PelkResult bad = run_pelk({"16,16", "16,16", "-object3d[0]", "[1]"});
  EXPECT_EQ(bad.status, 255);
  EXPECT_TRUE(bad.has("Command '-object3d': Invalid 3d object [1], specified in argument '[1]' (")) << bad.err;
}

TEST(Object3dCommand, TexturedElevationSurfaceInFilledModes) {
  REQUIRE_PELK();
  for (const char *mode : {"2", "3", "4", "5"}) {
    // A flat 21 x 21 textured elevation grid seen orthographically: every one of its pixels is
    // written (no holes between adjacent triangles) and nothing around it.
    EXPECT_EQ(echo_after({"32,32,1,3,40+x+y", "21,21", "-elevation3d[1]", "1", "-texturize3d[1]", "[0]", "64,64,1,3",
                          "-object3d[2]", std::string("[1],10,10,0,1,") + mode + ",1,1,0", "-rm[0,1]", "-ge", "1",
                          "[0]", "-crop[1]", "10,10,30,30"},
                         "@{0,a}/@{1,m}"),
              "0.107666015625/1")
        << mode;
    // A wavy surface in perspective, tilted: textured with a constant texture of 200 it gives the
    // same image, pixel for pixel, as the untextured surface in colour 200.
    EXPECT_EQ(echo_after({"32,32,1,3,200", "21,21,1,1,3*cos(x/3)*sin(y/4)", "-elevation3d[1]", "1", "-color3d[1]",
                          "200,200,200", "-sub3d[1]", "10,10,0", "-rotate3d[1]", "1,0.5,0,-40", "[1]",
                          "-texturize3d[2]", "[0]", "96,96,1,3", "96,96,1,3", "-object3d[3]",
                          std::string("[1],48,48,0,1,") + mode, "-object3d[4]", std::string("[2],48,48,0,1,") + mode,
                          "-rm[0-2]", "-sub[0]", "[1]", "-abs[0]", "-gt[1]", "0"},
                         "@{0,M}/@{1,a}"),
              "0/0.03765190972222222")
        << mode;
  }
}
