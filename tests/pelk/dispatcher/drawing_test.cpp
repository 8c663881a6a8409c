// End-to-end tests of the drawing commands: forms, status texts, conversions and argument errors.
#include "pelk_run.h"

#include <cstdlib>
#include <filesystem>

using test_support::joined;

// Runs each command once and looks for its status text in the output. The texts are matched as
// substrings, so the outlined ellipse and the x^2 graph can give only the part that matters to
// them.
TEST(DrawingCommands, StatusTexts) {
  REQUIRE_PELK();
  // The rows show how optional arguments are told apart. A 0x item after the opacity is a line
  // pattern, and it alone turns a filled polygon or ellipse into an outlined one, even when it is
  // 0xFFFFFFFF. Whatever numbers are left form the color, and with none left the text says
  // (default). A single ellipse radius serves for both axes, so 10% is reported as (10%,10%). The
  // sixth -mandelbrot value switches the text from mandelbrot to julia.
  const struct {
    std::vector<std::string> args;
    const char *text;
  } cases[] = {
      {{"-point", "50%,50%"}, "Draw point (50%,50%,0) on image [0], with opacity 1 and color (default)."},
      {{"-point", "10,10,0,0.5,255"}, "Draw point (10,10,0) on image [0], with opacity 0.5 and color (255)."},
      {{"-line", "0,0,10,10,1,255"},
       "Draw line (0,0) - (10,10) on image [0], with opacity 1, pattern 0xffffffff and color (255)."},
      {{"-line", "0,0,100%,100%,1,0xF0F0F0F0"}, "Draw line (0,0) - (100%,100%) on image [0], with opacity 1, pattern "
                                                "0xf0f0f0f0 and color (default)."},
      {{"-polygon", "3,10,10,50,10,30,40"},
       "Draw 3-vertices filled polygon on image [0], with opacity 1 and color (default)."},
      {{"-polygon", "3,10,10,50,10,30,40,0.5,0xF0F0F0F0,200"},
       "Draw 3-vertices outlined polygon on image [0], with opacity 0.5, pattern 0xf0f0f0f0 and color (200)."},
      {{"-ellipse", "50%,50%,10%"}, "Draw filled ellipse at (50%,50%) with radii (10%,10%) on image [0], with "
                                    "orientation 0°, opacity 1 and color (default)."},
      {{"-ellipse", "50%,50%,10%,5%,0,1,0xFFFFFFFF"}, "Draw outlined ellipse at (50%,50%) with radii (10%,5%)"},
      {{"-flood", "0,0,0,10,1,1,255"}, "Flood fill image [0] from (0,0,0), with tolerance 10, high "
                                       "connectivity,opacity 1 and color (255)."},
      {{"-text", "Hello,10,10,20%,1,255,0,0"}, "Draw text 'Hello' at position (10,10) on image [0], with font height "
                                               "20%, opacity 1 and color (255,0,0)."},
      {{"-axes", "0,100,0,1"}, "Draw xy-axes on image [0], with x-range (0,100), y-range (0,1), font height 13, "
                               "opacity 1, pattern 0xffffffff and color (default)."},
      {{"-graph", "'sin(x)'"}, "Draw graph of formula 'sin(x)' on image [0], with resolution 65536, linear contours, "
                               "dot vertices, x-range = (0,0), y-range = (0,0), opacity 1, pattern 0xffffffff and "
                               "color (default)."},
      {{"-graph", "'x^2',100,0,0"}, "with resolution 100, linear contours, no vertices,"},
      {{"-plasma", "0.5,0.5,4"}, "Draw plasma fractal on image [0], with alpha 0.5, beta 0.5 and scale 4."},
      {{"-mandelbrot", "-2,-2,2,2"}, "Draw mandelbrot fractal on image [0], from complex area (-2,-2)-(2,2) with c0 "
                                     "= (0,0) and 100 iterations."},
      {{"-mandelbrot", "-2,-2,2,2,50,1,0.3,0.5"}, "Draw julia fractal on image [0], from complex area (-2,-2)-(2,2) "
                                                  "with c0 = (0.3,0.5) and 50 iterations."},
  };
  // Each case starts from a new image of 101x101 pixels with 3 channels, so no drawing leaks into
  // the next case.
  for (const auto &c : cases) {
    std::vector<std::string> args = {"-input", "101,101,1,3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const PelkResult r = run_pelk(args);
    EXPECT_EQ(r.status, 0) << joined(args) << "\n" << r.err;
    EXPECT_TRUE(r.has(c.text)) << joined(args) << "\n" << r.err;
  }
}

// Covers the commands that read a second image: a sprite with its mask, a dataset and a vector
// field.
TEST(DrawingCommands, ReferenceStatusTexts) {
  REQUIRE_PELK();
  const struct {
    std::vector<std::string> args;
    const char *text;
  } cases[] = {
      {{"-image[0]", "[1]"}, "Draw image [1] at (0,0,0,0) on image [0], with opacity 1."},
      {{"-image[0]", "[1],0,0,0,0,0.5,[2],255"}, "Draw image [1] at (0,0,0,0) on image [0], with opacity 0.5 and mask [2]."},
      {{"-graph[0]", "[1],3,0,0,255"}, "Draw graph of dataset [1] on image [0], with bar contours, no vertices, "
                                       "y-range = (0,255), opacity 1, pattern 0xffffffff and color (default)."},
      {{"-quiver[0]", "[2],10,5,0"}, "Draw 2d vector field [2] on image [0], with sampling 10, factor 5, arrows "
                                     "disabled, opacity 1, pattern 0xffffffff and color (default)."},
  };
  for (const auto &c : cases) {
    // Image [0] is the canvas, [1] serves as sprite and dataset, and [2] has two channels because
    // a vector field needs them. The cases select [0] explicitly, so the operands are not drawn on
    // themselves.
    std::vector<std::string> args = {"-input", "40,40,1,3", "-input", "8,8,1,3,x", "-input", "8,8,1,2,1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const PelkResult r = run_pelk(args);
    EXPECT_EQ(r.status, 0) << joined(args) << "\n" << r.err;
    EXPECT_TRUE(r.has(c.text)) << joined(args) << "\n" << r.err;
  }
}

// Checks real pixel values after each drawing. A probe usually pairs a pixel that must change with
// a neighbour that must not, which pins the edge of the shape to one pixel.
TEST(DrawingCommands, PixelsAndConversions) {
  REQUIRE_PELK();
  // Percentages are taken of the size minus one: 50% of 101 pixels is 50, and a sprite at 50% on 9
  // pixels has its corner at 4, not its centre. Opacity blends, so 255 at 0.5 over 100 gives
  // 177.5. Short colors repeat over the channels, so 255,0 on three channels gives 255/0/255. The
  // pattern 0xF0F0F0F0 draws four pixels and skips four, hence 5/0/5 at 3, 4 and 8. Polygon
  // vertices are rounded, so 10.6 starts at 11.
  const struct {
    // Drawing image [0] onto itself one pixel to the right needs a copy of the source. With the
    // ramp 0,1,2,3 pixel 3 must become 2; reading pixels already overwritten would carry the 0
    // along. A mask value is divided by the mask maximum: 1 of 1 at opacity 0.5 turns 8 into 4,
    // and 255 of 255 leaves 8. Text drawn on the image made by -input 0 sizes it: two lines of
    // height 23 give 46 rows, and three color values give 3 channels.
    std::vector<std::string> args;
    // With the y-range 0,1 the graph puts value 0 in the top row, while the range 0,0 is computed
    // from the data and puts the smallest value at the bottom. The quiver arrow starts at 12 and
    // is 10 long, so 22 is drawn and 23 is not. In the 4x4 fractal pixel 2 maps to -2+2*4/4 = 0,
    // which does not escape and gives 0. Plasma varies, so only a difference between maximum and
    // minimum is required. The -blur after a bare -plasma must run as a command, not be taken as
    // its argument.
    const char *probe, *expected;
  } cases[] = {
      {{"-input", "101,101,1,3,9", "-point", "50%,50%"}, "{@{0,(50,50,0,2)}}/{@{0,(49,50,0,0)}}", "0/9"},
      {{"-input", "20,20,1,1,100", "-point", "10,10,0,0.5,255"}, "{@{0,(10,10)}}", "177.5"},
      {{"-input", "5,5,1,3", "-point", "2,2,0,1,255,0"}, "{@{0,(2,2,0,0)}}/{@{0,(2,2,0,1)}}/{@{0,(2,2,0,2)}}",
       "255/0/255"},
      {{"-input", "11,11", "-line", "0,0,100%,100%,1,0xF0F0F0F0,5"}, "{@{0,(3,3)}}/{@{0,(4,4)}}/{@{0,(8,8)}}", "5/0/5"},
      {{"-input", "30,30", "-polygon", "2,10.6,0,20,0,1,1"}, "{@{0,(10,0)}}/{@{0,(11,0)}}", "0/1"},
      {{"-input", "60,60", "-polygon", "3,10,10,50,10,30,40,1,7"}, "{@{0,(30,20)}}/{@{0,(5,5)}}", "7/0"},
      {{"-input", "60,60", "-polygon", "4,10,10,50,10,50,40,10,40,0.5,0xF0F0F0F0,200"},
       "{@{0,(10,10)}}/{@{0,(30,25)}}", "100/0"},
      {{"-input", "100,100", "-ellipse", "50,50,20,20,30,1,3"}, "{@{0,(50,70)}}/{@{0,(50,71)}}", "3/0"},
      {{"-input", "30,40", "-ellipse", "50%,50%,10%,10%,0,1,2"}, "{@{0,(14,25)}}/{@{0,(14,26)}}", "2/0"},
      {{"-input", "30,30", "-ellipse", "15,15,10,5,0,1,0xFFFFFFFF,4"}, "{@{0,(15,15)}}/@{0,M}", "0/4"},
      {{"-input", "9,9", "-input", "3,3,1,1,5", "-image[0]", "[1],50%,50%"}, "{@{0,(4,4)}}/{@{0,(3,3)}}", "5/0"},
      {{"-input", "4,4", "-input", "2,2,1,1,8", "-input", "2,2,1,1,1", "-image[0]", "[1],0,0,0,0,0.5,[2]"},
       "{@{0,(1,1)}}", "4"},
      {{"-input", "4,4", "-input", "2,2,1,1,8", "-input", "2,2,1,1,255", "-image[0]", "[1],0,0,0,0,1,[2],255"},
       "{@{0,(1,1)}}", "8"},
      {{"-input", "4,4,1,1,x", "-image[0]", "[0],1,0"}, "{@{0,(1,0)}}/{@{0,(3,0)}}", "0/2"},
      {{"-input", "4,4,1,1,x", "--image[0]", "[0],1,0"}, "@#/{@{1,(3,0)}}/{@{0,(3,0)}}", "2/2/3"},
      {{"-input", "5,5", "-flood", "0,0,0,0,0,1,3"}, "@{0,M}/@{0,m}", "3/3"},
      {{"-input", "5,5,1,1,x>2", "-flood", "0,0,0,0,0,1,3"}, "{@{0,(2,4)}}/{@{0,(3,0)}}", "3/1"},
      {{"-input", "40,40", "-text", "Hello,0,0,13,1,255"}, "@{0,M}", "255"},
      {{"-input", "0", "-text", "Hi"}, "{@{0,w}>4}x@{0,h}x@{0,s}", "1x13x1"},
      {{"-input", "0", "-text", "Hi\\nthere,0,0,23,1,1,2,3"}, "@{0,h}/@{0,s}/@{0,M}", "46/3/3"},
      {{"-input", "100,100", "-text", "A,0,0,50%,1,9"}, "@{0,M}", "9"},
      {{"-input", "100,50", "-graph", "'x',2,1,0,0,1,0,1,1,5"}, "{@{0,(0,0)}}/{@{0,(99,49)}}", "5/5"},
      {{"-input", "20,20", "-input", "(0,1,2,3)", "-graph[0]", "[1],1,0,0,0,1,7"}, "{@{0,(0,19)}}/{@{0,(19,0)}}",
       "7/7"},
      {{"-input", "100,100", "-axes", "-1,1,-1,1,13,1,9"}, "{@{0,(49,10)}}/{@{0,(10,49)}}", "9/9"},
      {{"-input", "50,50", "-input", "50,50,1,2,10*(c==0)", "-quiver[0]", "[1],25,1,1,1,7"},
       "{@{0,(12,12)}}/{@{0,(22,12)}}/{@{0,(23,12)}}", "7/7/0"},
      {{"-input", "4,4", "-mandelbrot", "-2,-2,2,2"}, "{round(@{0,(1,1)},0.0001)}/{@{0,(2,2)}}", "3.7967/0"},
      {{"-input", "4,4", "--mandelbrot", "-2,-2,2,2"}, "@#/{@{0,(1,1)}}", "2/0"},
      {{"-input", "16,16", "-plasma"}, "{@{0,M}!=@{0,m}}", "1"},
      {{"-input", "16,16", "-plasma", "-blur", "1"}, "@#", "1"},
  };
  // The expected values are compared as text, so the number format matters too: 177.5, not 177.50.
  for (const auto &c : cases) EXPECT_EQ(echo_after(c.args, c.probe), c.expected) << joined(c.args);
}

// A double dash draws on a copy: the list grows to 2 images, and the maximum and minimum of [0]
// must both still be 1.
TEST(DrawingCommands, GetFormsAppendCopies) {
  REQUIRE_PELK();
  for (const char *command : {"--point", "--line", "--polygon", "--ellipse", "--flood", "--text", "--axes"}) {
    // The std::string makes the comparisons below compare text; on the const char pointers, ==
    // would compare addresses. The chain picks a short valid argument for each command, and its
    // last value is for --axes.
    const std::string c = command;
    const std::string arg = c == "--point"     ? "1,1"
                            : c == "--line"    ? "0,0,5,5"
                            : c == "--polygon" ? "3,1,1,5,1,1,5"
                            : c == "--ellipse" ? "5,5,3"
                            : c == "--flood"   ? "0,0"
                            : c == "--text"    ? "a"
                                               : "0,1,0,1";
    EXPECT_EQ(echo_after({"-input", "10,10,1,1,1", command, arg}, "@#/@{0,M}/@{0,m}"), "2/1/1") << command;
  }
}

// A rejected argument is quoted whole in the message, which is why the graph row shows two quotes
// in a row: the formula brings its own.
TEST(DrawingCommands, ArgumentErrors) {
  REQUIRE_PELK();
  // The rows break one rule each: the pattern prefix must be a lower-case 0x, a polygon of 3
  // vertices needs 6 coordinates and got 4, a vertex count of 0 is refused, and so are a negative
  // tolerance and a sampling of 0. The last two rows have valid syntax and fail later, one because
  // the image has the wrong number of channels for a vector field, the other because [9] is not in
  // the list.
  const struct {
    std::vector<std::string> args;
    const char *text;
  } cases[] = {
      {{"-line", "0,0,10,10,1,0XF0F0F0F0"}, "Command '-line': Invalid argument '0,0,10,10,1,0XF0F0F0F0'."},
      {{"-line", "0,0,10"}, "Command '-line': Invalid argument '0,0,10'."},
      {{"-point", "a,b"}, "Command '-point': Invalid argument 'a,b'."},
      {{"-polygon", "3,10,10,50,10"}, "Command '-polygon': Invalid argument '3,10,10,50,10'."},
      {{"-polygon", "0,1,1"}, "Command '-polygon': Invalid argument '0,1,1'."},
      {{"-ellipse", "1,2"}, "Command '-ellipse': Invalid argument '1,2'."},
      {{"-image", "[1],x,0"}, "Command '-image': Invalid argument '[1],x,0'."},
      {{"-flood", "0,0,0,-1"}, "Command '-flood': Invalid argument '0,0,0,-1'."},
      {{"-text", "a,b"}, "Command '-text': Invalid argument 'a,b'."},
      {{"-graph", "'x',0"}, "Command '-graph': Invalid argument ''x',0'."},
      {{"-axes", "1"}, "Command '-axes': Invalid argument '1'."},
      {{"-quiver", "[0],0"}, "Command '-quiver': Invalid argument '[0],0'."},
      {{"-mandelbrot", "-2,-2,2,2,50,2"}, "Command '-mandelbrot': Invalid argument '-2,-2,2,2,50,2'."},
      {{"-quiver", "[0]"}, "draw_quiver(): Invalid dimensions of specified flow"},
      {{"-image", "[9]"}, "-image"},
  };
  for (const auto &c : cases) {
    // Three channels are needed for the bare -quiver [0] row, which expects a dimension error.
    std::vector<std::string> args = {"-input", "20,20,1,3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const PelkResult r = run_pelk(args);
    // Any nonzero status will do here; the message check tells which error it was.
    EXPECT_NE(r.status, 0) << joined(args);
    EXPECT_TRUE(r.has(c.text)) << joined(args) << "\n" << r.err;
  }
}

TEST(DrawingCommands, HostileValuesDoNotCrash) {
  REQUIRE_PELK();
  // Values such as 1e30 lie far outside the 32-bit and 64-bit integer ranges, where a plain
  // conversion from floating point is undefined in C++, so coordinates, radii and sizes have to be
  // limited before they become pixel positions. The commands all draw on image [0] in one run, and
  // image [1] supplies the two-channel field for -quiver.
  const std::vector<std::string> args = {
      "-input", "30,30,1,3", "-input", "30,30,1,2,x", "-line[0]", "-1e30,-1e30,1e30,1e30,1,9", "-point[0]", "1e30,-1e30", "-polygon[0]",
      "4,-1e20,0,1e20,0,1e20,1e20,0,1e20,0.5", "-ellipse[0]", "1e9,1e9,1e9,3", "-ellipse[0]", "15,15,1e30,2,0,1",
      "-flood[0]", "1e20,0", "-image[0]", "[0],1e20,-1e20", "-graph[0]", "'1e30*x'", "-axes[0]", "-1e30,1e30,1e30,-1e30",
      "-quiver[0]", "[1],1e9", "-quiver[0]", "[1],1,1e30", "-mandelbrot[0]", "-2,-2,2,2,1e3,0,0,0,0.5", "-text[0]", "x,1e30,-1e30", "-plasma[0]", "1,1,1e9"};
  const PelkResult r = run_pelk(args);
  EXPECT_EQ(r.status, 0) << r.err;
  // A font height of 100000000 is a valid number but asks for too much memory, and the run must
  // end with an error message instead of a crash.
  const PelkResult big = run_pelk({"-input", "10,10", "-text", "A,0,0,100000000"});
  EXPECT_NE(big.status, 0);
  EXPECT_TRUE(big.has("Failed to allocate memory")) << big.err;
}

// Pictures for a person to look at once: text, axes, a graph and a filled polygon (written when
// PELK_DRAW_SHEETS names a folder).
TEST(DrawingCommands, Pictures) {
  REQUIRE_PELK();
  const char *folder = std::getenv("PELK_DRAW_SHEETS");
  // Skipping also returns from the test, so the null pointer does not reach the std::string built
  // from folder below.
  if (!folder) GTEST_SKIP() << "PELK_DRAW_SHEETS is not set";
  // In the polygon item, 5 is the vertex count, the next ten numbers are its points, then come
  // opacity 0.6 and the color 0,128,255.
  const PelkResult r = run_pelk({"-input", "500,400,1,3,255", "-axes", "-4,4,1.2,-1.2,13,1,0,0,0", "-graph",
                                 "'sin(x)',400,1,0,-4,4,-1.2,1.2,1,255,0,0", "-polygon",
                                 "5,300,40,460,80,420,160,330,150,360,90,0.6,0,128,255", "-text",
                                 "Hello_pelk!\\nThe_quick_brown_fox_jumps_over_the_lazy_dog.,10,330,23,1,0,90,0",
                                 "-ellipse", "100,80,40,20,30,0.5,255,128,0", "-output",
                                 std::string(folder) + "/drawing_commands.png"});
  // Only the status is checked; whether the picture is right is left to the person looking at it.
  EXPECT_EQ(r.status, 0) << r.err;
}
