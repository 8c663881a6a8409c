/*
 * Runs the pelk program on tiny images whose results can be worked out by hand and checks what its
 * value commands produce. The tables go through expect_cases, which gives each row to echo_of;
 * that appends an -echo of a probe expression and cuts the evaluated text out of the captured
 * output. What a probe cannot show, such as messages, rejected arguments and exit status, is
 * checked by calling run_pelk directly and searching its err text. Images are independent between
 * rows, since each row is a run of its own.
 */
#include "pelk_run.h"

namespace {

// Takes the arguments by value, so the added -echo does not reach the caller's list. The angle
// brackets mark the answer inside the other console text: the last "<" and the first ">" after it
// are used, so a probe must not evaluate to text containing either. Without both marks the whole
// output comes back behind "(no echo)", which makes the mismatch show what the program said.
std::string echo_of(std::vector<std::string> args, const std::string &probe) {
  args.push_back("-echo");
  args.push_back("<" + probe + ">");
  const PelkResult r = run_pelk(args);
  const std::size_t at = r.err.rfind("<");
  const std::size_t end = r.err.find(">", at);
  // For "<2/4x3/2>" at the start of the text, at is 0 and end is 8, so 7 characters are returned,
  // without the brackets.
  return at == std::string::npos || end == std::string::npos ? "(no echo) " + r.err : r.err.substr(at + 1, end - at - 1);
}

struct Case {
  std::vector<std::string> args;
  const char *probe, *expected;
};

// EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the joined arguments
// tell which row it was.
void expect_cases(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    std::string shown;
    for (const std::string &a : c.args) shown += a + " ";
    EXPECT_EQ(echo_of(c.args, c.probe), c.expected) << shown;
  }
}

} // namespace

TEST(ValueCommands, MatricesAndStatistics) {
  REQUIRE_PELK();
  // Probes address pixels as (x,y). The chained product gives (2,1;4,3) after the swap matrix and
  // (4,2;8,6) after doubling. The -mse images hold 0, 1 and 2, so entries one apart give 1 and
  // entries two apart give 4. "-sort 2" still sorts upwards, and the 2 becomes an item that adds a
  // second image. "+,y" orders whole rows by their first value: (2,5) moves above (3,1), which
  // sorting each column alone would not give.
  expect_cases({
      // 2 columns x 3 rows times 4 columns x 2 rows.
      {{"-input", "2,3,1,1,1", "-input", "4,2,1,1,1", "-mmul[0]", "[1]"}, "@#/@{0,w}x@{0,h}/@{0,(3,2)}", "2/4x3/2"},
      {{"-input", "(1,2;3,4)", "-input", "(0,1;1,0)", "-input", "(2,0;0,2)", "-mmul[0,1,2]"},
       "@#/@{0,(0,0)},@{0,(1,0)},@{0,(0,1)},@{0,(1,1)}", "1/4,2,8,6"},
      {{"-input", "(1,2;3,4)", "-mmul[0]", "2"}, "@{0,(1,1)}", "8"},
      {{"-input", "(2,0;0,4)", "-input", "(2,0;0,4)", "-mdiv[0]", "[1]"}, "@{0,(0,0)},@{0,(1,1)}", "1,1"},
      {{"-input", "(2;4)", "-input", "(2,0;0,4)", "-solve[0]", "[1]"}, "@{0,(0,0)},@{0,(0,1)}", "1,1"},
      {{"-input", "(2,0;0,4)", "-input", "(1,0;0,1)", "-eigen"}, "@#/@{1,n}/@{2,w}x@{2,h}/@{3,n}",
       "4/(2,0;0,4)~/1x2/(1,0;0,1)~"},
      {{"-input", "(1,2;3,4)", "-svd[0]"}, "@#/@{0,w}x@{0,h}/@{1,w}x@{1,h}", "3/2x2/1x2"},
      {{"-input", "3,1,1,1,0", "-input", "3,1,1,1,1", "-input", "3,1,1,1,2", "-mse[0,1,2]"},
       "@#/@{0,n}/@{0,(1,0)},@{0,(2,0)},@{0,(0,2)},@{0,(1,1)}", "1/[MSE]/1,4,4,0"},
      {{"-input", "3,1,1,1,0", "-input", "3,1,1,1,1", "-input", "3,1,1,1,2", "--mse[0,2]"}, "@#/@{3,n}/@{3,(1,0)}",
       "4/[MSE]/4"},
      {{"-input", "(3,1,2)", "-sort", "-"}, "@{0,(0,0)},@{0,(2,0)}", "3,1"},
      {{"-input", "(3,1,2)", "-sort", "2"}, "@#/@{0,(0,0)}", "2/1"},
      {{"-input", "(3,1;2,5)", "-sort", "+,y"}, "@{0,(0,0)},@{0,(1,0)}", "2,5"},
  });
  // A reference to two images is refused, although both exist; the next run fails because the
  // widths 3 and 2 differ.
  PelkResult r = run_pelk({"-input", "2,2", "-input", "2,2", "-solve[0]", "[0,1]"});
  EXPECT_TRUE(r.has("Command '-solve': Invalid argument '[0,1]'.")) << r.err;
  r = run_pelk({"-input", "3,1", "-input", "2,1", "-mse"});
  EXPECT_TRUE(r.has("MSE(): Instance and specified image")) << r.err;
  // With no selection written, the command takes both images, hence [0,1] and the plural in the
  // message.
  r = run_pelk({"-input", "2,2", "-input", "2,2", "-svd"});
  EXPECT_TRUE(r.has("Compute SVD decompositions of matrices [0,1].")) << r.err;
  r = run_pelk({"-input", "2,2", "-eigen"});
  EXPECT_TRUE(r.has("Compute eigen-values/vectors of symmetric matrix or matrix field [0].")) << r.err;
}

TEST(ValueCommands, ColourSpaces) {
  REQUIRE_PELK();
  // The value 0.5 lies on the linear part of the sRGB curve: 0.5 * 12.92 = 6.46, probed as 646,
  // while 300 is clamped to 255. The round trip is compared after scaling by 1000 and rounding, so
  // small float errors do not matter. In the last row the double dash keeps the white source, and
  // its copy has a value channel of 1, not 255.
  expect_cases({
      {{"-input", "(0,0.5,255,300)", "-rgb2srgb"}, "{round(i(1)*100)},{round(i(2))},{round(i(3))}", "646,255,255"},
      {{"-input", "(0,10,128,255)", "-srgb2rgb", "-rgb2srgb"}, "{round(i(1)*1000)},{round(i(2)*1000)}",
       "10000,128000"},
      {{"-input", "1,1,1,3,255", "--rgb2hsv[0]"}, "@#/@{0,(0,0,0,2)}/@{1,(0,0,0,2)}", "2/255/1"},
  });
  // A 2x2 image has one channel, so the conversion to Lab must end the program with an error and
  // not go on with missing channels.
  const PelkResult r = run_pelk({"-input", "2,2", "-rgb2lab"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("Command '-rgb2lab': [instance(")) << r.err;
  EXPECT_TRUE(r.has("Instance is not a RGB image.")) << r.err;
}

TEST(ValueCommands, ValueRanges) {
  REQUIRE_PELK();
  // Percentages refer to each image's own range: 10%,90% cuts the ramp 0..100 at 90 and the ramp
  // 0..1000 at 100 and 900. Two references take the minimum of the first image and the maximum of
  // the second, here 2 and 7. A constant image normalizes to the lower bound. A value equal to the
  // threshold counts as 1 (50% of 0..20 is 10), and the soft form moves 5 to 3 for a threshold of
  // 2. Arguments that do not fit, such as "-cut 5", stay behind as the next item and add an image.
  expect_cases({
      {{"-input", "101,1,1,1,x", "-input", "1001,1,1,1,x", "-cut", "10%,90%"}, "@{0,M},@{1,m},@{1,M}",
       "90,100,900"},
      {{"-input", "(0,5,9)", "-input", "(2,3)", "-input", "(4,7)", "-cut[0]", "[1],[2]"},
       "@{0,(0,0)},@{0,(2,0)}", "2,7"},
      {{"-input", "(0,5,9)", "-input", "(2,3)", "-cut[0]", "[1]"}, "@{0,(0,0)},@{0,(2,0)}", "2,3"},
      {{"-input", "2,1", "-cut", "5"}, "@#", "2"},
      {{"-input", "2,2,1,1,7", "-normalize", "0,255"}, "@{0,m},@{0,M}", "0,0"},
      {{"-input", "(0,1,2)", "-normalize", "10,20"}, "@{0,(1,0)}", "15"},
      {{"-input", "(0,10,20)", "-threshold", "50%"}, "@{0,(0,0)},@{0,(1,0)}", "0,1"},
      {{"-input", "(1,5)", "-threshold", "2,1"}, "@{0,(0,0)},@{0,(1,0)}", "0,3"},
      {{"-input", "2,1", "-threshold", "10,2"}, "@#", "2"},
      {{"-input", "100,1,1,1,x", "-histogram", "10%"}, "@{0,w}/@{0,(9,0)}", "10/10"},
      {{"-input", "(1,2;3,4)", "-cumulate", "xy"}, "@{0,(1,1)}", "10"},
      {{"-input", "(1,2;3,4)", "-cumulate", "2"}, "@#/@{0,(1,1)}", "2/10"},
      {{"-input", "(1,2;3,4)", "--cumulate", "y"}, "@#/@{1,(1,1)}/@{0,(1,1)}", "2/6/4"},
  });
  PelkResult r = run_pelk({"-input", "2,1", "-cut", "abc"});
  EXPECT_TRUE(r.has("Cut image [0] in interactive mode (skipped, no display support).")) << r.err;
  EXPECT_TRUE(r.has("abc")) << r.err; // runs next, as an item of its own
  // Unlike -cut, -normalize has no form without a range, so the same text is an error here.
  r = run_pelk({"-input", "2,1", "-normalize", "abc"});
  EXPECT_TRUE(r.has("Command '-normalize': Invalid argument 'abc'.")) << r.err;
  r = run_pelk({"-input", "100,1,1,1,x", "-histogram", "1"});
  EXPECT_TRUE(r.has("Compute histogram of image [0], using 1 level in range [0%,100%].")) << r.err;
  r = run_pelk({"-input", "2,1", "-equalize", "0.3"});
  EXPECT_TRUE(r.has("Equalize histogram of image [0], with 256 levels in range [0%,100%].")) << r.err;
  // The percentage stays as written in the message, while the reference is replaced by the value
  // read from the zero-filled image.
  r = run_pelk({"-input", "2,1", "-cut", "10%,[0]"});
  EXPECT_TRUE(r.has("Cut image [0] in range [10%,0].")) << r.err;
  r = run_pelk({"-input", "2,1", "-cumulate", "xy"});
  EXPECT_TRUE(r.has("Cumulate values of image [0] along the 'xy'-axes.")) << r.err;
  r = run_pelk({"-input", "2,1", "-threshold", "5%,1"});
  EXPECT_TRUE(r.has("Soft-threshold image [0] by 5%.")) << r.err;
}

TEST(ValueCommands, PalettesNoiseFillAndSet) {
  REQUIRE_PELK();
  // Index 5 lies outside the palette of three colours: mode 1 takes the last entry, mode 2 wraps
  // to 5 - 3 = 2, and both give 30, while the default gives 0. Filling repeats a short source, so
  // (1,2) over five pixels reads 1,2,1,2,1. For -set, 50% of a 101x51 image is pixel (50,25), and
  // a position outside the image, even 1e30, changes nothing.
  expect_cases({
      {{"-input", "1,1,1,3,255", "-index", "0,0,1"}, "@{0,s}", "3"},
      {{"-input", "(0,1;2,3)", "-map", "[0],2"}, "@#/@{0,s}", "1/1"},
      {{"-input", "(0,5)", "-input", "(10,20,30)", "-map[0]", "[1],1"}, "@{0,(0,0)},@{0,(1,0)}", "10,30"},
      {{"-input", "(0,5)", "-input", "(10,20,30)", "-map[0]", "[1],2"}, "@{0,(1,0)}", "30"},
      {{"-input", "(0,5)", "-input", "(10,20,30)", "-map[0]", "[1]"}, "@{0,(1,0)}", "0"},
      {{"-input", "3,2", "--fill", "7"}, "@#/@{1,w}x@{1,h}/@{1,(2,1)}/@{0,(2,1)}", "2/3x2/7/0"},
      {{"-input", "(1,2)", "-input", "5,1", "-fill[1]", "[0]"}, "@{1,(2,0)},@{1,(3,0)},@{1,(4,0)}", "1,2,1"},
      {{"-input", "3,2", "-fill", "'x+y'"}, "@{0,(2,1)}", "3"},
      {{"-input", "4,1", "-fill", "1,2,3"}, "@{0,(2,0)},@{0,(3,0)}", "3,1"},
      {{"-input", "101,51", "-set", "9,50%,50%"}, "@{0,(50,25)}/@{0,M}", "9/9"},
      {{"-input", "100,1", "-set", "9,200"}, "@{0,M}", "0"},
      {{"-input", "100,1", "-set", "9,1e30"}, "@{0,M}", "0"},
      {{"-input", "3,1", "--set", "4,2"}, "@#/@{1,(2,0)}/@{0,(2,0)}", "2/4/0"},
  });
  // Both images exist in these runs, so "[0,1]" and "[1],3" are refused for their form or mode
  // number and not for a missing image.
  const struct {
    const char *command, *argument;
  } invalid[] = {{"-index", "8"},    {"-index", "[0,1]"}, {"-map", "[1],3"}, {"-map", "8"},
                 {"-noise", "-1"},   {"-noise", "1,5"},   {"-set", "9,x"},   {"-noise", "abc"}};
  for (const auto &c : invalid) {
    const PelkResult r = run_pelk({"-input", "2,2", "-input", "2,2", c.command, c.argument});
    EXPECT_EQ(r.status, 255) << c.command << " " << c.argument;
    EXPECT_TRUE(r.has(std::string("Command '") + c.command + "': Invalid argument '" + c.argument + "'."))
        << c.command << " " << c.argument << "\n"
        << r.err;
  }
  PelkResult r = run_pelk({"-input", "2,2", "-noise", "10%,2"});
  EXPECT_TRUE(r.has("Add salt&pepper noise to image [0], with standard deviation 10%.")) << r.err;
  r = run_pelk({"-input", "2,2", "-index", "0,2"});
  EXPECT_TRUE(r.has("Index values in image [0] by default color LUT, with dithering level 1.")) << r.err;
  r = run_pelk({"-input", "2,2", "-fill", "'x+y'"});
  EXPECT_TRUE(r.has("Fill image [0] with expression 'x+y'.")) << r.err;
  r = run_pelk({"-input", "2,2", "-map", "3,1"});
  EXPECT_TRUE(r.has("Map hot color LUT on image [0], with neumann boundary conditions.")) << r.err;
  // Coordinates left out are reported as 0, and the percentage is shown as given.
  r = run_pelk({"-input", "2,2", "-set", "9,50%,1"});
  EXPECT_TRUE(r.has("Set value 9 in image [0], at coordinates (50%,1,0,0).")) << r.err;
}
