/*
 * Runs the program on blur, box filter, Deriche and Vanvliet commands and judges it from outside,
 * by exit status, message text and the files it leaves. Tests that write files work in a temporary
 * folder, pass it as the working directory and remove it at the end. The tables pair a command
 * with a piece of its status line or with an argument it must refuse.
 */
#include "pelk_run.h"

#include <filesystem>
#include <fstream>
#include <iterator>


// The program's typical request, on a PNG the test makes: three status lines and exit 0.
TEST(BlurCommands, ExampleRunOnPng) {
  REQUIRE_PELK();
  const std::string dir = make_temp_folder();
  // The largest pixel is 63*3+47 = 236, so the ramp fits the 8-bit range of a PNG.
  ASSERT_EQ(run_pelk({"-input", "64,48,1,3,x*3+y", "-output", "in.png"}, dir).status, 0);
  const PelkResult r = run_pelk({"-input", "in.png", "-blur", "3", "-output", "out.png"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("Input file 'in.png' at position 0 (1 image 64x48x1x3).")) << r.err;
  EXPECT_TRUE(r.has("Blur image [0] with standard deviation 3, neumann boundary conditions and quasi-gaussian kernel."))
      << r.err;
  EXPECT_TRUE(r.has("Output image [0] as png file 'out.png' (1 image 64x48x1x3).")) << r.err;
  // A PNG file starts with one non-text byte followed by the letters PNG, hence the offset of 1.
  EXPECT_EQ(read_bytes(dir + "/out.png").substr(1, 3), "PNG");
  std::filesystem::remove_all(dir);
}

TEST(BlurCommands, ZeroSigmaLeavesValuesBitForBit) {
  REQUIRE_PELK();
  const std::string dir = make_temp_folder();
  // Both files come from one run, before and after the blur. The formula gives fractions such as
  // 1/7, so rounding to integers would show up too.
  ASSERT_EQ(run_pelk({"-input", "17,9,2,3,x*y/7+c", "-output", "a.ravo", "-blur", "0", "-output", "b.ravo"}, dir).status,
            0);
  EXPECT_EQ(read_bytes(dir + "/a.ravo"), read_bytes(dir + "/b.ravo"));
  // A third, different image must compare unequal; otherwise a read_bytes that returned the same
  // for any file would satisfy the check above.
  ASSERT_EQ(run_pelk({"-input", "17,9,1,1,x", "-blur", "2", "-output", "c.ravo"}, dir).status, 0);
  EXPECT_NE(read_bytes(dir + "/a.ravo"), read_bytes(dir + "/c.ravo"));
  std::filesystem::remove_all(dir);
}

TEST(BlurCommands, StatusTextsOfEachForm) {
  REQUIRE_PELK();
  // Texts are matched as substrings, so a row may hold only the part that matters to it. Left-out
  // arguments show the defaults, neumann and quasi-gaussian; in "3,0,1" the 0 selects dirichlet
  // and the 1 gaussian.
  const struct {
    std::vector<std::string> args;
    const char *text;
  } cases[] = {
      {{"-blur", "xy,2%"},
       "Blur image [0] along the 'xy'-axes, with standard deviation 2%, neumann boundary conditions and "
       "quasi-gaussian kernel."},
      {{"-blur", "c,2"}, "Blur image [0] along the 'c'-axis, with standard deviation 2,"},
      {{"-blur", "3,0,1"}, "with standard deviation 3, dirichlet boundary conditions and gaussian kernel."},
      {{"-boxfilter", "3,1"}, "Blur image [0] with normalized box filter of size 3, order 1 and neumann boundary "
                              "conditions."},
      {{"-deriche", "2,1,y"}, "Apply 1-order Deriche filter on image [0], along axis 'y' with standard deviation 2 "
                              "and neumann boundary conditions."},
      {{"-vanvliet", "5%,3,x,0"}, "Apply 3-order Vanvliet filter on image [0], along axis 'x' with standard "
                                  "deviation 5% and dirichlet boundary conditions."},
  };
  for (const auto &c : cases) {
    // Three channels give the 'c'-axis case something to blur along.
    std::vector<std::string> args = {"-input", "20,20,1,3,x"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const PelkResult r = run_pelk(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.has(c.text)) << c.args[1] << "\n" << r.err;
  }
}

TEST(BlurCommands, RejectedArguments) {
  REQUIRE_PELK();
  // The refused values sit just outside what is accepted: a boundary of 2, a negative or nan
  // deviation, an order one too high, an upper-case axis.
  const struct {
    const char *command, *argument;
  } cases[] = {{"-blur", "3,2"},      {"-blur", "3,1,2"},     {"-blur", "-1"},       {"-blur", "x3"},
               {"-blur", "nan"},      {"-boxfilter", "3,3"},  {"-deriche", "2,3,x"}, {"-deriche", "2,1,X"},
               {"-vanvliet", "2,4,x"}, {"-vanvliet", "2,1,y,2"}};
  for (const auto &c : cases) {
    const PelkResult r = run_pelk({"-input", "4,4", c.command, c.argument});
    EXPECT_EQ(r.status, 255) << c.command << " " << c.argument;
    const std::string text = std::string("Command '") + c.command + "': Invalid argument '" + c.argument + "'.";
    EXPECT_TRUE(r.has(text)) << text << "\n" << r.err;
  }
  // Order 3 passes here while "2,4,x" fails above, which fixes the upper limit for this filter;
  // for -deriche 3 is already too much.
  EXPECT_EQ(run_pelk({"-input", "4,4", "-vanvliet", "2,3,x"}).status, 0);
}

TEST(BlurCommands, GetFormAppendsMarkedCopies) {
  REQUIRE_PELK();
  // Two inputs and two blurred copies make 4 images. Pixel (1,0) of image 0 is still exactly 1,
  // while in its copy the blur has moved it away from 1.
  const PelkResult r = run_pelk({"-input", "8,8,1,1,x", "-input", "8,8,1,1,y", "--blur", "3", "-echo",
                                 "@#/@{2,n}/@{3,n}/{@{0,(1,0)}==1}/{@{2,(1,0)}!=1}"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("4/[image of 'x'~]/[image of 'y'~]/1/1")) << r.err;
}
