// End-to-end tests of the 3D object commands: builders, operations, merges, splits, checks and
// the Ravo3d round trip through a list file.
#include "pelk_run.h"

#include <filesystem>

namespace {
// The 17-value object of one point at (1,2,3) whose primitive refers to vertex `index`.
std::string point_object(int index) {
  // The semicolons make a single column, so a probe such as @{0,(0,k)} reads value k. Values 0 to
  // 5 are the header, 6 and 7 the vertex and primitive counts, 8 to 10 the point, 11 the size of
  // the primitive, 12 its vertex index, 13 to 15 the colour and 16 the opacity. With one vertex, 0
  // is the only valid index.
  return "(82.5;97.5;118.5;111.5;51.5;100.5;1;1;1;2;3;1;" + std::to_string(index) + ";200;200;200;1)";
}
// The head is taken by value, so a list shared by several checks stays unchanged when commands are
// added to it.
std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string> &tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}
} // namespace

// Each recursion splits a triangle into four, giving 20*4^n triangles and 10*4^n+2 vertices. The
// expected 642/1280 is therefore n = 3, the default when only a radius is given, and 12/20 is the
// icosahedron of n = 0.
TEST(Objects3dCommands, SphereCountsNamesAndArguments) {
  REQUIRE_PELK();
  EXPECT_EQ(echo_after({"-sphere3d", "10"}, "@{0,n}/@{0,(0,6)}/@{0,(0,7)}"), "[3d sphere]/642/1280");
  EXPECT_EQ(echo_after({"-sphere3d", "10,0"}, "@{0,(0,6)}/@{0,(0,7)}/@{0,(0,8)}"), "12/20/8.506507873535156");
  // A fractional recursion count is rounded, not refused: 1.5 becomes 2, which gives 10*16+2 = 162
  // vertices.
  const PelkResult r = run_pelk({"-sphere3d", "10,1.5"});
  EXPECT_TRUE(r.has("Input 3d sphere, with radius 10 and 2 recursions.")) << r.err;
  EXPECT_EQ(echo_after({"-sphere3d", "10,1.5"}, "@{0,(0,6)}"), "162");
  const PelkResult bad = run_pelk({"-sphere3d", "10,-1"});
  EXPECT_NE(bad.status, 0);
  EXPECT_TRUE(bad.has("Command '-sphere3d': Invalid argument '10,-1'.")) << bad.err;
  // Formula and sphere forms ignore the selection and the get form: one object at the end.
  EXPECT_EQ(echo_after({"-input", "2,2", "--sphere3d[0]", "5,0"}, "@#/@{1,n}"), "2/[3d sphere]");
}

TEST(Objects3dCommands, TransformStatusTextsAndValues) {
  REQUIRE_PELK();
  // The point (1,2,3) has three different coordinates, so a mixed-up axis shows. Missing shifts
  // count as 0, so -add3d 10 gives (11,2,3). A single factor scales the three axes, while a second
  // one leaves z at factor 1: -mul3d 2,3 gives y = 6 and z = 3.
  const std::vector<std::string> one = {"-input", point_object(0)};
  // Each case gives the status text, an expression to evaluate on the result and its expected
  // value. One colour value is repeated for the three channels, but after two values the third is
  // 0, hence (255,255,255) against (255,0,0).
  const struct {
    std::vector<std::string> args;
    const char *status;
    const char *probe, *expected;
  } cases[] = {
      {{"-add3d", "10"}, "Shift 3d object [0] by displacement (10,0,0).", "@{0,(0,8)},@{0,(0,9)}", "11,2"},
      {{"-+3d", "1,1,1"}, "Shift 3d object [0] by displacement (1,1,1).", "@{0,(0,10)}", "4"},
      {{"-sub3d", "1,2,3"}, "Shift 3d object [0] with displacement -(1,2,3).", "@{0,(0,8)},@{0,(0,10)}", "0,0"},
      {{"-mul3d", "2"}, "Scale 3d object [0] with factors (2,2,2).", "@{0,(0,10)}", "6"},
      {{"-mul3d", "2,3"}, "Scale 3d object [0] with factors (2,3,1).", "@{0,(0,9)},@{0,(0,10)}", "6,3"},
      {{"-div3d", "2"}, "Scale 3d object [0] with factors (1/2,1/2,1/2).", "@{0,(0,8)}", "0.5"},
      {{"-rotate3d", "0,0,1,0"}, "Rotate 3d object [0] around axis (0,0,1), with angle 0\xC2\xB0.", "@{0,(0,9)}", "2"},
      {{"-reverse3d"}, "Reverse orientation of 3d object [0].", "@{0,h}", "17"},
      {{"-color3d", "255"}, "Set color of 3d object [0] to (255,255,255).", "@{0,(0,13)},@{0,(0,16)}", "255,1"},
      {{"-color3d", "255,0"}, "Set color of 3d object [0] to (255,0,0).", "@{0,(0,14)}", "0"},
      {{"-col3d", "0,0,255,0.5"}, "Set colors of 3d object [0] to (0,0,255), with opacity 0.5.", "@{0,(0,16)}", "0.5"},
      {{"-opacity3d", "0.25"}, "Set opacity of 3d object [0] to 0.25.", "@{0,(0,16)}", "0.25"},
      {{"-primitives3d", "2"}, "Convert primitives of 3d object [0] to no-textures.", "@{0,h}", "17"},
  };
  for (const auto &c : cases) {
    // The same command line runs twice, first for its log and then with the probe echoed, because
    // the status text alone would not show that the values changed.
    const std::vector<std::string> args = with(one, c.args);
    const PelkResult r = run_pelk(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.has(c.status)) << c.args[0] << "\n" << r.err;
    EXPECT_EQ(echo_after(args, c.probe), c.expected) << c.args[0];
  }
  // -opacity3d alone sets 1 and leaves the next item; --3d forms append a copy.
  EXPECT_EQ(echo_after(with(one, {"-opacity3d", "-opacity3d", "0.5", "-opacity3d"}), "@{0,(0,16)}"), "1");
  // The original keeps x = 1 at index 0 and the shifted copy, with x = 6, goes to the end of the
  // list.
  EXPECT_EQ(echo_after(with(one, {"--add3d", "5"}), "@#/@{0,(0,8)}/@{1,(0,8)}"), "2/1/6");
  // Division by zero is not trapped: x = 1 becomes infinity and the run carries on.
  EXPECT_EQ(echo_after(with(one, {"-div3d", "0"}), "@{0,(0,8)}"), "inf");
  // These commands have no fallback for the arguments listed here, so the run must fail and quote
  // the command and the argument as typed.
  for (const std::vector<std::string> &bad : std::vector<std::vector<std::string>>{
           {"-sub3d", "x"}, {"-mul3d", "a"}, {"-rotate3d", "1,2"}, {"-primitives3d", "3"}, {"-texturize3d", "3"}}) {
    const PelkResult r = run_pelk(with(one, bad));
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.has("Command '" + bad[0] + "': Invalid argument '" + bad[1] + "'.")) << r.err;
  }
  // The error names -color3d although the short form -col3d was typed, so this case cannot share
  // the loop above, which expects the typed name.
  const PelkResult col = run_pelk(with(one, {"-col3d", "red"}));
  EXPECT_TRUE(col.has("Command '-color3d': Invalid argument 'red'.")) << col.err;
}

TEST(Objects3dCommands, InvalidObjectsAreReportedByTheGuard) {
  REQUIRE_PELK();
  // An object is stored as a single column, so a 4x4 image is refused on its dimensions alone.
  const PelkResult r = run_pelk({"-input", "4,4", "-rotate3d", "1,0,0,90"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(r.has("Command '-rotate3d': Invalid 3d object [0], in selected image [0] (Ravo3d has invalid "
                    "dimensions (4,4,1,1)).")) << r.err;
  const PelkResult m = run_pelk({"-input", "4,4", "-mul3d", "2"});
  EXPECT_TRUE(m.has("Command '-mul3d': Invalid 3d object [0]")) << m.err;
  // A vertex index out of range passes the fast check only.
  const std::vector<std::string> bad = {"-v", "+", "-input", point_object(5)};
  // The object has one vertex but its primitive refers to vertex 5. The fast check does not follow
  // vertex indices and accepts it.
  const PelkResult fast = run_pelk(with(bad, {"-check3d", "0"}));
  EXPECT_EQ(fast.status, 0) << fast.err;
  EXPECT_TRUE(fast.has("Check validity of 3d object [0] (fast check) -> valid.")) << fast.err;
  // Without an argument -check3d makes the full check, which does read the indices, and an invalid
  // object then ends the run with an error.
  const PelkResult full = run_pelk(with(bad, {"-check3d"}));
  EXPECT_NE(full.status, 0);
  EXPECT_TRUE(full.has("(full check) -> invalid.")) << full.err;
  EXPECT_TRUE(full.has("Command '-check3d': Invalid 3d object [0], in selected image [0] (Ravo3d (1,1) refers to "
                       "invalid vertex indice 5 in point primitive [0]).")) << full.err;
  const PelkResult good = run_pelk({"-v", "+", "-sphere3d", "1,0", "-check3d"});
  EXPECT_TRUE(good.has("Check validity of 3d object [0] (full check) -> valid.")) << good.err;
  // Without the verbosity the check is silent.
  EXPECT_FALSE(run_pelk({"-sphere3d", "1,0", "-check3d"}).has("Check validity"));
  // Merging with an invalid referenced object names the argument.
  const PelkResult merge = run_pelk({"-sphere3d", "1,0", "-input", "3,3", "-add3d[0]", "[1]"});
  // The wording differs from the guard on selected images: here the selected object is valid and
  // the fault lies in the one given as argument, so the message must point to '[1]'.
  EXPECT_TRUE(merge.has("Command '-add3d': Invalid 3d object [1], in specified argument '[1]' (Ravo3d has invalid "
                        "dimensions (3,3,1,1)).")) << merge.err;
}

TEST(Objects3dCommands, MergeForms) {
  REQUIRE_PELK();
  // Each sphere has 12 vertices and 20 triangles at recursion 0, so merged counts are plain
  // multiples: three spheres give 36/60 and two give 24 vertices.
  const std::vector<std::string> three = {"-sphere3d", "1,0", "-sphere3d", "2,0", "-sphere3d", "3,0"};
  const PelkResult all = run_pelk(with(three, {"-add3d"}));
  EXPECT_TRUE(all.has("Merge 3d objects [0,1,2].")) << all.err;
  EXPECT_EQ(echo_after(with(three, {"-add3d"}), "@#/@{0,(0,6)}/@{0,(0,7)}/@{0,n}"), "1/36/60/[3d sphere]");
  // With an object as argument, only the selected object grows, to 24 vertices. The argument keeps
  // its 12 and stays in the list, which still holds three.
  EXPECT_EQ(echo_after(with(three, {"-add3d[1]", "[0]"}), "@#/@{1,(0,6)}/@{0,(0,6)}"), "3/24/12");
  // The get form leaves the three sources alone and appends the merged object at index 3, its name
  // marked with ~ as a copy.
  EXPECT_EQ(echo_after(with(three, {"--add3d[0,2]"}), "@#/@{3,(0,6)}/@{3,n}"), "4/24/[3d sphere~]");
  // An argument that is neither a displacement nor an object: merge, then run it as an item.
  EXPECT_EQ(echo_after(with(three, {"-add3d", "-sphere3d", "1,0"}), "@#"), "2");
  const PelkResult msg = run_pelk(with(three, {"-add3d[2]", "[0]"}));
  EXPECT_TRUE(msg.has("Merge 3d object [2] with 3d object [0].")) << msg.err;
}

TEST(Objects3dCommands, SplitIntoPartsAndBack) {
  REQUIRE_PELK();
  // The recursion counts differ so that the parts can be told apart: 12 vertices for the first
  // sphere and 42 for the second.
  const std::vector<std::string> two = {"-sphere3d", "1,0", "-sphere3d", "2,1"};
  // Each object becomes six images, so the second one starts at index 6 with its six-value header.
  // Image 7 then holds its counts, beginning with 42 vertices. The first part keeps the object's
  // name and the next is marked as a copy.
  EXPECT_EQ(echo_after(with(two, {"-split3d[0,1]"}), "@#/@{0,n}/@{1,n}/@{6,h}/@{7,(0,0)}/@{8,w}"),
            "12/[3d sphere]/[3d sphere~]/6/42/1");
  const PelkResult r = run_pelk(with(two, {"-split3d", "0"}));
  EXPECT_TRUE(r.has("Split 3d objects [0,1] into 6 property vectors and clone shared data.")) << r.err;
  // "2" is no argument of -split3d: it runs next, as an image of width 2.
  EXPECT_EQ(echo_after(with(two, {"-split3d[0]", "2"}), "@#/@{-1,w}"), "8/2");
  // The two originals stay and six parts follow, which makes 8. The first part, at index 2,
  // already carries the copy mark.
  EXPECT_EQ(echo_after(with(two, {"--split3d[1]"}), "@#/@{2,n}"), "8/[3d sphere~]");
  // The parts appended along y give the object back.
  EXPECT_EQ(echo_after({"-sphere3d", "5,1", "--split3d", "-append[1--1]", "y", "-check3d[1]"},
                       "@#/@{1,(0,6)}/@{1,(0,7)}"),
            "2/42/80");
}

TEST(Objects3dCommands, IsolinesAndIsosurfaces) {
  REQUIRE_PELK();
  // A formula over the default range and grid; its object is named after it.
  const PelkResult f = run_pelk({"-isoline3d", "'x*y',1"});
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_TRUE(f.has("Extract 3d isoline 1 from formula 'x*y', in range (-3,-3)-(3,3) with size 256x256.")) << f.err;
  EXPECT_EQ(echo_after({"-isoline3d", "'x*y',1"}, "@{0,n}"), "[3d isoline 1 of 'x*y']");
  // Grid sizes may be percentages and are reported as typed, so 50% and 10 appear side by side in
  // the status.
  const PelkResult p = run_pelk({"-isoline3d", "'x',0,-1,-1,1,1,50%,10"});
  EXPECT_TRUE(p.has("with size 50%x10.")) << p.err;
  // A grid size of 0 is refused. The message puts its own quotes around the argument, which
  // explains the doubled quote before the formula.
  const PelkResult zero = run_pelk({"-isoline3d", "'x',0,-1,-1,1,1,0,10"});
  EXPECT_TRUE(zero.has("Command '-isoline3d': Invalid argument ''x',0,-1,-1,1,1,0,10'.")) << zero.err;
  // A circle x^2+y^2=1 on a 101x101 grid over (-2,-2)-(2,2): a closed line.
  EXPECT_EQ(echo_after({"-isoline3d", "'x^2+y^2',1,-2,-2,2,2,101,101"}, "{@{0,(0,6)}==@{0,(0,7)}}"), "1");
  // Image form: three channels give red, green and blue lines; 10% of 0..200 is 20.
  const std::vector<std::string> ramp = {"-input", "64,64,1,3,x*200/63"};
  const PelkResult image = run_pelk(with(ramp, {"-isoline3d", "10%"}));
  EXPECT_TRUE(image.has("Extract 3d isolines from image [0], using isovalue 10%.")) << image.err;
  // The ramp runs from 0 to 200 over x = 0 to 63, so the value 20 is crossed at x = 6.3 in each of
  // the 64 rows. That makes a line of 64 vertices and 63 segments per channel, hence 192/189 for
  // three channels.
  const std::string colours = echo_after(with(ramp, {"-isoline3d", "10%"}), "@{0,(0,6)}/@{0,(0,7)}");
  EXPECT_EQ(colours, "192/189");
  // After the split the last two images are colours and opacities, so index -2 holds the colours.
  // Its first triple belongs to the line of the first channel.
  EXPECT_EQ(echo_after(with(ramp, {"-isoline3d", "10x", "-s3d"}), "@{-2,(0,0)},@{-2,(0,1)},@{-2,(0,2)}"),
            "255,30,30");
  const PelkResult missing = run_pelk({"-input", "8,8,1,1,1", "-isoline3d", "5"});
  EXPECT_TRUE(missing.has("Command '-isoline3d': Isovalue 5 not found in image [0].")) << missing.err;
  EXPECT_EQ(echo_after({"-input", "8,8,1,1,1", "-isoline3d", "5"}, "@{0,h}"), "8");
  // Isosurfaces: formula object, single-slice warning.
  EXPECT_EQ(echo_after({"-isosurface3d", "'x^2+y^2+z^2',4"}, "@{0,n}"), "[3d isosurface 4 of 'x^2+y^2+z^2']");
  const PelkResult surface = run_pelk({"-isosurface3d", "'x^2+y^2+z^2',4,-3,-3,-3,3,3,3,20,20%,20"});
  EXPECT_TRUE(surface.has("in range (-3,-3,-3)-(3,3,3) with size 20x20%x20.")) << surface.err;
  // An image of depth 1 has no volume to extract a surface from, and the warning states this cause
  // instead of the plain "not found" text.
  const PelkResult flat = run_pelk({"-input", "8,8,1,1,x", "-isosurface3d", "3"});
  EXPECT_TRUE(flat.has("Command '-isosurface3d': Image [0] has a single slice, isovalue 3 not found.")) << flat.err;
  // The image holds the distance to (8,8,8), so isovalue 5 is a sphere that fits inside the
  // 16-wide grid. The -check3d in the chain makes the run fail on a malformed surface, and the
  // threshold of 100 avoids tying the test to an exact count.
  EXPECT_EQ(echo_after({"-input", "16,16,16,1,'sqrt((x-8)^2+(y-8)^2+(z-8)^2)'", "-isosurface3d", "5", "-check3d"},
                       "{@{0,(0,7)}>100}"),
            "1");
}

TEST(Objects3dCommands, StreamlinesAndElevation) {
  REQUIRE_PELK();
  // The expression c==0 is 1 in the first channel and 0 in the second, a uniform field pointing
  // along x.
  const std::vector<std::string> field = {"-input", "101,101,1,2,c==0"};
  // Length 4 with step 1 gives five vertices. The start of 50% on an axis of 101 pixels lands on
  // 50.
  EXPECT_EQ(echo_after(with(field, {"-streamline3d", "50%,50%,0,4,1"}), "@{0,(0,6)}/@{0,(0,8)},@{0,(0,9)}"),
            "5/50,50");
  const PelkResult typed = run_pelk(with(field, {"-streamline3d", "2.4,0,0,4,1"}));
  EXPECT_TRUE(typed.has("Extract 3d streamline from image [0], starting from (2.4,0,0).")) << typed.err;
  // The status above repeats the typed 2.4, but the line itself starts on the whole pixel 2.
  EXPECT_EQ(echo_after(with(field, {"-streamline3d", "2.4,0,0,4,1"}), "@{0,(0,8)}"), "2");
  const PelkResult negative = run_pelk(with(field, {"-streamline3d", "0,0,0,-1"}));
  EXPECT_TRUE(negative.has("Command '-streamline3d': Invalid argument '0,0,0,-1'.")) << negative.err;
  // The same negative length that is refused for an image is accepted in the formula form, which
  // only reports an empty streamline and ends with status 0.
  const PelkResult empty = run_pelk({"-streamline3d", "'x',0,0,0,-1"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_TRUE(empty.has("Command '-streamline3d': Empty streamline starting from (0,0,0) in expression 'x'."))
      << empty.err;
  // Length 1 in steps of 0.5 gives two segments. The object is named after both the expression and
  // the starting point.
  EXPECT_EQ(echo_after({"-streamline3d", "'1',0,0,0,1,0.5"}, "@{0,n}/@{0,(0,7)}"), "[3d streamline of '1' at (0,0,0)]/2");
  // Elevation: alone, by factor, by formula, by a map image.
  const std::vector<std::string> img = {"-input", "3,3,1,1,x+y"};
  // The word after -elevation3d is another command, so it is not taken as a factor and the plain
  // status text is expected.
  const PelkResult alone = run_pelk(with(img, {"-elevation3d", "-sphere3d", "1,0"}));
  EXPECT_TRUE(alone.has("Build 3d elevation of image [0].")) << alone.err;
  // A 3x3 image gives 9 vertices and 4 quadrangles. Coordinates start at value 8, so the height of
  // the last vertex is at 8+8*3+2 = 34: pixel (2,2) holds 4, and 4*0.5 = 2.
  EXPECT_EQ(echo_after(with(img, {"-elevation3d", "0.5"}), "@{0,(0,6)}/@{0,(0,7)}/@{0,(0,34)}"), "9/4/2");
  EXPECT_EQ(echo_after(with(img, {"-elevation3d", "'7'"}), "@{0,(0,10)}"), "7");
  // A map with several channels counts by its norm: two channels of 2 give sqrt(4+4) = 2.828.
  EXPECT_EQ(echo_after(with(img, {"-input", "3,3,1,2,2", "-elevation3d[0]", "[1]"}), "@{0,(0,10)}"), "2.828427076339722");
}

TEST(Objects3dCommands, TexturizeAndConvert) {
  REQUIRE_PELK();
  const std::vector<std::string> quad = {"-elevation3d", "-input", "4,4,1,3,x"};
  const PelkResult r = run_pelk({"-input", "2,2", "-elevation3d", "-input", "4,4,1,3,x", "-texturize3d[0]", "[1]"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("Texturize 3d object [0] with texture [1].")) << r.err;
  // Four vertices fill values 8 to 19, so value 20 is the size of the single primitive. It grows
  // to 12, four indices plus a coordinate pair for each corner. Value 33 is the first one after
  // it, where the colour data begins.
  EXPECT_EQ(echo_after({"-input", "2,2", "-elevation3d", "-input", "4,4,1,3,x", "-texturize3d[0]", "[1]"},
                       "@{0,(0,20)}/@{0,(0,33)}"),
            "12/-128");
  // Segments of a 2x2 grid's one quadrangle: four.
  EXPECT_EQ(echo_after({"-input", "2,2", "-elevation3d", "-p3d", "1"}, "@{0,(0,7)}"), "4");
  // Type 0 turns the quadrangle into its four points. The get form does so on a copy, and the
  // original still has one primitive.
  EXPECT_EQ(echo_after({"-input", "2,2", "-elevation3d", "--p3d", "0"}, "@#/@{1,(0,7)}/@{0,(0,7)}"), "2/4/1");
}

TEST(Objects3dCommands, ListFileRoundTripKeepsEveryFloat) {
  REQUIRE_PELK();
  const std::string dir = make_temp_folder();
  // The rotation by an odd angle gives coordinates with many digits, so a file format that rounded
  // them would show in the comparison below. This run and the reading ones share the folder, as
  // the file name is relative.
  ASSERT_EQ(run_pelk({"-sphere3d", "7.3,2", "-rotate3d", "1,2,3,33", "-output", "s.ravo"}, dir).status, 0);
  const PelkResult r = run_pelk({"-input", "s.ravo"}, dir);
  EXPECT_TRUE(r.has("Input file 's.ravo' at position 0 (162 vertices, 320 primitives).")) << r.err;
  // Both sides print the whole object as text, one read from the file and one rebuilt from the
  // same commands.
  EXPECT_EQ(echo_after({"-input", "s.ravo"}, "@{0}", dir),
            echo_after({"-sphere3d", "7.3,2", "-rotate3d", "1,2,3,33"}, "@{0}"));
  std::filesystem::remove_all(dir);
}

TEST(Objects3dCommands, HugeGridsAreRefusedWithTheAllocationError) {
  REQUIRE_PELK();
  // The sizes are valid numbers, so they pass the argument check and the failure has to come from
  // the library's own allocation error. The surface case below asks for 100000*100000*1000 = 1e13
  // grid points for the same reason.
  const PelkResult line = run_pelk({"-isoline3d", "'x',0,-1,-1,1,1,1e30,1e30"});
  EXPECT_NE(line.status, 0);
  EXPECT_TRUE(line.has("isoline3d(): Failed to allocate memory")) << line.err;
  const PelkResult surface = run_pelk({"-isosurface3d", "'x',0,-1,-1,-1,1,1,1,100000,100000,1000"});
  EXPECT_NE(surface.status, 0);
  EXPECT_TRUE(surface.has("isosurface3d(): Failed to allocate memory")) << surface.err;
}
