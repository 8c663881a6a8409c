/*
 * Checks geometry commands by the size, name or single pixel values they leave, then by their
 * status lines and refusals. Most results come from one table, where echo_after runs the arguments
 * and returns the probe text with the values filled in. The later tests call run_pelk directly,
 * because they look at messages and exit status.
 */
#include "pelk_run.h"


// Percentages round to the nearest pixel: 25% of 10 is 2.5 and gives 3, while 1% gives 0.1 and is
// raised to 1. Crop percentages apply to the last index instead of the size: for 101 columns they
// give 25 to 75, which is 51 columns, and for 100 columns 24.75 and 74.25 round to 25 and 74,
// which is 50.
TEST(GeometryCommands, ResultsOfEachCommand) {
  REQUIRE_PELK();
  // Crop bounds may come in either order, so "10,5" keeps columns 5 to 10, 6 in all. Bounds
  // outside the image are allowed: from -2 to 6 the result is 9 wide, and with boundary 1 its last
  // column, source x = 6, repeats the edge value 5.
  const struct {
    std::vector<std::string> args;
    // Shifting 5 columns by 50% moves them by 3, and with boundary 2 column 0 takes source column
    // -3, which wraps round to 2. Splitting on the values 2,3 drops both occurrences and leaves 1
    // and 4. Discarding along x keeps one of each run of equal columns, so 10 become 4.
    const char *probe, *expected;
  } cases[] = {
      {{"-input", "10,10", "-resize", "50%"}, "@{0,w}x@{0,h}", "5x10"},
      {{"-input", "10,10", "-resize", "1%,25%"}, "@{0,w}x@{0,h}", "1x3"},
      {{"-input", "10,10", "-resize", "100,100,2"}, "@{0,w}x@{0,h}x@{0,d}", "100x100x2"},
      {{"-input", "4,5", "-input", "9,9", "-resize[1]", "[0]"}, "@{1,w}x@{1,h}/@{0,w}", "4x5/4"},
      {{"-input", "4,5", "-input", "9,9", "-resize[1]", "[0],7"}, "@{1,w}x@{1,h}", "4x7"},
      {{"-input", "4,5", "-input", "9,9", "--resize[1]", "[0]"}, "@#/@{2,w}/@{2,n}", "3/4/[unnamed~]"},
      {{"-input", "101,101", "-crop", "25%,25%,75%,75%"}, "@{0,w}x@{0,h}", "51x51"},
      {{"-input", "100,100", "-crop", "25%,25%,75%,75%"}, "@{0,w}x@{0,h}", "50x50"},
      {{"-input", "5,5,1,1,x+1", "-crop", "-2,-2,6,6,1"}, "@{0,w}/{@{0,(0,0)}}/{@{0,(8,0)}}", "9/1/5"},
      {{"-input", "10,4", "-crop", "10,5"}, "@{0,w}x@{0,h}", "6x4"},
      {{"-input", "3,1,1,1,x", "-input", "5,1,1,1,y", "-append", "y"}, "@#/@{0,w}x@{0,h}/@{0,n}", "1/5x2/[image of 'x']"},
      {{"-input", "3,1", "-input", "2,1", "-append[0]", "[1],x"}, "@#/@{0,w}", "2/5"},
      {{"-input", "10,4,1,1,x", "-split", "x,3"}, "@#/@{0,n}/@{1,n}/@{2,w}", "3/[image of 'x']/[image of 'x'~]/3"},
      {{"-input", "4,4", "-split", "xy,-2"}, "@#/@{0,w}x@{0,h}", "4/2x2"},
      {{"-input", "(1,2,3,2,3,4)", "-split", "-,2,3"}, "@#/@{0,h}/@{1,h}", "2/1/1"},
      {{"-input", "(1,1,2,2,2)", "-split", "(5)"}, "@#", "3"},
      {{"-input", "3,2,1,1,x", "-mirror", "x"}, "{@{0,(0,0)}}", "2"},
      {{"-input", "5,3", "-rotate", "90"}, "@{0,w}x@{0,h}", "3x5"},
      {{"-input", "5,3", "-rotate", "30,1,0,50%,50%"}, "@{0,w}x@{0,h}", "5x3"},
      {{"-input", "5,1,1,1,x", "-shift", "50%,0,0,0,2"}, "{@{0,(0,0)}}", "2"},
      {{"-input", "5,1,1,1,x", "-shift", "1.4"}, "{@{0,(1,0)}}", "0"},
      {{"-input", "4,4", "-input", "4,4,1,2", "-warp[0]", "[1],1,1,1,3"}, "@#/@{0,n}/@{2,n}", "4/[unnamed~]/[unnamed]"},
      {{"-input", "101,4", "-columns", "-25%,50%"}, "@{0,w}/{@{0,(24,0)}}", "76/0"},
      {{"-input", "3,7", "-input", "9,9", "-rows[1]", "0,[0]"}, "@{1,h}", "7"},
      {{"-input", "2,2", "-channels", "0,2"}, "@{0,s}", "3"},
      {{"-input", "2,4,1,1,y", "-rows", "50%"}, "@{0,h}/{@{0,(0,0)}}", "1/2"},
      {{"-input", "3,3,1,1,x", "-unroll", "x"}, "@{0,w}x@{0,h}/{@{0,(4,0)}}", "9x1/1"},
      {{"-input", "3,2", "-permute", "yxzc"}, "@{0,w}x@{0,h}", "2x3"},
      {{"-input", "(1;2;3;4;3;2;1)", "-discard", "2"}, "@{0,h}", "5"},
      {{"-input", "(1,2,2,3,3,3,4,4,4,4)", "-discard", "x"}, "@{0,w}", "4"},
  };
  for (const auto &c : cases) {
    // Several rows share a command, so a failure prints the whole argument list.
    std::string shown;
    for (const std::string &a : c.args) shown += a + " ";
    EXPECT_EQ(echo_after(c.args, c.probe), c.expected) << shown;
  }
}

TEST(GeometryCommands, StatusTextsAndRefusals) {
  REQUIRE_PELK();
  // Axes that are not given appear as 100% in the message.
  PelkResult r = run_pelk({"-input", "10,10", "-resize", "50%"});
  EXPECT_TRUE(r.has("Resize image [0] to 50%x100%x100%x100% , with nearest neighbor interpolation, dirichlet boundary "
                    "conditions and alignment (0,0,0,0)."))
      << r.err;
  r = run_pelk({"-input", "10,10", "-resize", "0.5"});
  EXPECT_TRUE(r.has("Resize image [0] in interactive mode (skipped, no display support).")) << r.err;
  EXPECT_TRUE(r.has("Input file '0.5'")) << r.err; // the refused argument runs as the next item
  // These three numbers are not accepted as crop bounds, so the command falls back to interactive
  // mode as -resize does above.
  r = run_pelk({"-input", "10,10", "-crop", "0,10,2"});
  EXPECT_TRUE(r.has("Crop image [0] in interactive mode (skipped, no display support).")) << r.err;
  r = run_pelk({"-input", "10,10", "-split", "x"});
  EXPECT_TRUE(r.has("Split image [0] along the 'x'-axis.")) << r.err;
  r = run_pelk({"-input", "10,10", "-rotate", "30,1,0,50%,50%"});
  EXPECT_TRUE(r.has("Rotate image [0] of 30°, linear interpolation, dirichlet boundary conditions with center at "
                    "(50%,50%)."))
      << r.err;
  r = run_pelk({"-input", "10,10", "-columns", "2,5"});
  EXPECT_TRUE(r.has("Keep columns 2...5 of image [0].")) << r.err;
  // Two images are loaded for these rows, so "[0-1],x" names existing images; -append refuses it
  // because it wants a single one.
  const struct {
    const char *command, *argument, *word;
  } refused[] = {{"-mirror", "xq", "mirror"},     {"-rotate", "30,3", "rotate"}, {"-append", "q", "append"},
                 {"-append", "[0-1],x", "append"}, {"-columns", "x", "columns"}, {"-columns", "1,2,3", "columns"},
                 {"-discard", "y,a", "discard"},  {"-shift", "1,2,3,4,5", "shift"}};
  for (const auto &c : refused) {
    r = run_pelk({"-input", "4,4", "-input", "4,4", c.command, c.argument});
    EXPECT_EQ(r.status, 255) << c.command;
    EXPECT_TRUE(r.has(std::string("Command '-") + c.word + "': Invalid argument '" + c.argument + "'.")) << r.err;
  }
  // Here the argument passes the command's own check and the library rejects it, so the text
  // differs from the "Invalid argument" form above.
  r = run_pelk({"-input", "4,4", "-permute", "xyz"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("permute_axes(): Invalid specified permutation 'xyz'.")) << r.err;
}

TEST(GeometryCommands, SplitCountsBeyondTheIntRangeMeanTheWholeAxis) {
  REQUIRE_PELK();
  // Blocks of more pixels than the axis holds leave the image whole; the message shows the size.
  PelkResult r = run_pelk({"-input", "10,4", "-split", "x,-4294967295", "-echo", "<{@#},{w}>"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("Split image [0] along the 'x'-axis, into blocs of 4.29497e+09 pixels.")) << r.err;
  EXPECT_TRUE(r.has("<1,10>")) << r.err;
  // As many parts is an error of the library, not an overflow.
  r = run_pelk({"-input", "10,4", "-split", "x,4294967295"});
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_TRUE(r.has("Split image [0] along the 'x'-axis, into 4.29497e+09 parts.")) << r.err;
}
