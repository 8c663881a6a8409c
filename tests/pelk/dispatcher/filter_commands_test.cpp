/*
 * Runs the pelk program with its convolution, morphology, median, sharpening and derivative
 * commands and checks the printed status, the refusals and some pixel values worked out by hand.
 * Two helpers carry the tables: expect_statuses wants exit status 0 and a given text,
 * expect_invalid wants 255 and the refusal message. Both put a 3x3 image of ones at index 1 as a
 * mask, behind an ordinary image at index 0. Tests of values build their own inputs and print
 * pixels with -echo.
 */
#include "pelk_run.h"

#include <string>
#include <vector>

namespace {

// The command, with its argument if it takes one, and a text that the output must contain. At
// least the command must be there, since the failure message reads args[0].
struct Case {
  std::vector<std::string> args;
  const char *text;
};

void expect_statuses(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    // A command without a selection acts on both inputs, so its expected text names images [0,1];
    // a row that concerns one image must select it.
    std::vector<std::string> args = {"-input", "12,10,1,3,x+y*c", "-input", "3,3,1,1,1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const PelkResult r = run_pelk(args);
    EXPECT_EQ(r.status, 0) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "") << "\n" << r.err;
    EXPECT_TRUE(r.has(c.text)) << c.text << "\n" << r.err;
  }
}

// Each row needs exactly two strings, as both are read without a length check. The command must be
// written without a selection, because the expected message is built from it and the program
// leaves the selection out.
void expect_invalid(const std::vector<std::vector<std::string>> &cases) {
  for (const auto &c : cases) {
    const PelkResult r = run_pelk({"-input", "6,6", "-input", "3,3,1,1,1", c[0], c[1]});
    EXPECT_EQ(r.status, 255) << c[0] << " " << c[1];
    const std::string text = "Command '" + c[0] + "': Invalid argument '" + c[1] + "'.";
    EXPECT_TRUE(r.has(text)) << text << "\n" << r.err;
  }
}

} // namespace

// Mask [-1] counts from the end of the list and so names image 1. Sizes are rounded, 2.5 to 3 and
// 2.4 to 2, and with two sizes the depth is 1. The boundary is neumann unless 0 is given, and a
// normalization of 3 counts as on.
TEST(MaskCommands, StatusTexts) {
  REQUIRE_PELK();
  expect_statuses({
      {{"-convolve[0]", "[1]"},
       "Convolve image [0] with mask [1] and neumann boundary conditions, without normalization."},
      {{"-correlate[0]", "[1],0,1"},
       "Correlate image [0] with mask [1] and dirichlet boundary conditions, with normalization."},
      {{"-erode[0]", "[-1],1"}, "Erode image [0] with mask [1] and neumann boundary conditions, without normalization."},
      {{"-dilate[0]", "[1],1,3"}, "Dilate image [0] with mask [1] and neumann boundary conditions, with normalization."},
      {{"-erode", "3"}, "Erode images [0,1] with mask of size 3 and neumann boundary conditions."},
      {{"-dilate", "2.5"}, "Dilate images [0,1] with mask of size 3 and neumann boundary conditions."},
      {{"-erode", "3,5"}, "Erode images [0,1] with 3x5x1 mask and neumann boundary conditions."},
      {{"-dilate", "1,2.4,7.5"}, "Dilate images [0,1] with 1x2x8 mask and neumann boundary conditions."},
  });
}

// The boundary must be 0 or 1, and the mask one image with nothing after the bracket. A bare size
// such as 3 is refused by -convolve, although -erode and -dilate accept it.
TEST(MaskCommands, RejectedArguments) {
  REQUIRE_PELK();
  expect_invalid({{"-convolve", "[1],2"}, {"-convolve", "3"}, {"-correlate", "[0,1]"}, {"-erode", "-1"},
                  {"-dilate", "3,-1"}, {"-erode", "nan"}, {"-dilate", "[1],2"}, {"-convolve", "[1]x"}});
}

TEST(MaskCommands, MaskTakenBeforeTheImagesChange) {
  REQUIRE_PELK();
  // Both images are convolved with image 1 as it was: the 3x3 mask of ones sums the neighbourhood.
  const PelkResult r = run_pelk({"-input", "3,3,1,1,1", "-input", "3,3,1,1,1", "-convolve", "[1]", "-echo",
                                 "@{0,(1,1)}/@{1,(1,1)}/@{1,(0,0)}"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The corner also gives 9 because neumann conditions repeat the ones beyond the border; with
  // zeros outside, the sum would be 4.
  EXPECT_TRUE(r.has("9/9/9")) << r.err;
  // The mask of width 2 adds a pixel and its right neighbour. At x = 3 that neighbour lies outside
  // and counts as 0 under dirichlet conditions, so the result is 3+0 = 3.
  const PelkResult g = run_pelk({"-input", "4,4,1,1,x", "-input", "2,1,1,1,1", "--correlate[0]", "[1],0", "-echo",
                                 "@#/@{2,n}/@{2,(3,0)}/@{0,(3,0)}"});
  EXPECT_EQ(g.status, 0) << g.err;
  EXPECT_TRUE(g.has("3/[image of 'x'~]/3/3")) << g.err;
}

TEST(MaskCommands, BoxAndMaskMorphologyValues) {
  REQUIRE_PELK();
  // On the row 0..4, size 3 takes the minimum of a pixel and both neighbours: 0 at x = 1 and 3 at
  // x = 4. The even size 2 looks to the right only, so x = 0 gives max(0,1) = 1.
  const PelkResult r = run_pelk({"-input", "5,1,1,1,x", "-input", "5,1,1,1,x", "-erode[0]", "3", "-dilate[1]", "2",
                                 "-echo", "@{0,(0,0)},@{0,(1,0)},@{0,(4,0)}/@{1,(0,0)},@{1,(4,0)}"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("0,0,3/1,4")) << r.err;
}

TEST(MedianSharpenCommands, StatusTextsAndErrors) {
  REQUIRE_PELK();
  expect_statuses({
      {{"-median", "2.5"}, "Apply median filter of size 3, on images [0,1]."},
      {{"-median", "3,0"}, "Apply median filter of size 3, on images [0,1]."},
      {{"-median[0]", "5,10"}, "Apply median filter of size 5 with threshold 10, on image [0]."},
  });
  expect_invalid({{"-median", "-1"}, {"-median", "3,-2"}, {"-median", "x"}, {"-median", "nan"}});
  // A window of size 2 has no middle value, so the two are averaged: the first pixel becomes
  // (1+5)/2 = 3.
  const PelkResult r = run_pelk({"-input", "(1,5,2,8)", "--median", "2", "-echo", "@{1,(0,0)},@{1,(3,0)}"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("3,8")) << r.err;
}

TEST(DerivativeCommands, StatusTexts) {
  REQUIRE_PELK();
  expect_statuses({
      {{"-gradient[0]", "xy,2"}, "Compute gradient of image [0] along axes 'xy', with sobel scheme."},
      {{"-gradient[0]", "x,-1"}, "Compute gradient of image [0] along axes 'x', with backward differences scheme."},
      {{"-gradient[0]", "z,5"}, "Compute gradient of image [0] along axes 'z', with vanvliet scheme."},
      {{"-g[1]"}, "Compute gradient of image [1], with rotation invariant scheme."},
      {{"-hessian[0]", "xxyy"}, "Compute Hessian of image [0] along axes 'xxyy'."},
      {{"-hessian[0]"}, "Compute Hessian of image [0]."},
  });
}

TEST(DerivativeCommands, PlacementAndOptionalArgument) {
  REQUIRE_PELK();
  // In place: image 0 becomes its x derivative, the y derivative follows it, and image 1 (now 2)
  // is processed too.
  const PelkResult r = run_pelk({"-input", "4,4,1,1,x", "-name", "a", "-input", "4,4,1,1,y", "-name[1]", "b", "-gradient",
                                 "-echo", "@#/@{0,n}/@{1,n}/@{2,n}/@{3,n}"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("4/a/a~/b/b~")) << r.err;
  // xy,7 is no argument: the gradient runs with its defaults and xy,7 is read as the next item.
  const PelkResult bad = run_pelk({"-input", "4,4", "-gradient", "xy,7"});
  EXPECT_EQ(bad.status, 255) << bad.err;
  EXPECT_TRUE(bad.has("Compute gradient of image [0], with rotation invariant scheme.")) << bad.err;
  EXPECT_TRUE(bad.has("Input file 'xy'")) << bad.err;
  // A volume has six distinct second derivatives (xx, xy, xz, yy, yz, zz), which with the kept
  // input make 7 images.
  const PelkResult get = run_pelk({"-input", "4,4,2,1,x", "--hessian", "-echo", "count=@#"});
  EXPECT_EQ(get.status, 0) << get.err;
  EXPECT_TRUE(get.has("count=7")) << get.err;
  // Here xyz is accepted as the argument and refused later by the library, since second
  // derivatives need their axes in pairs.
  const PelkResult odd = run_pelk({"-input", "4,4", "-hessian", "xyz"});
  EXPECT_EQ(odd.status, 255) << odd.err;
  EXPECT_TRUE(odd.has("get_hessian(): Invalid specified axes 'xyz'.")) << odd.err;
  // Scheme 0 takes centred differences: (3-1)/2 = 1 inside, and (1-0)/2 = 0.5 at the border, where
  // the edge pixel is repeated.
  const PelkResult values = run_pelk({"-input", "5,5,1,1,x", "-gradient", "x,0", "-echo", "@{0,(0,2)},@{0,(2,2)}"});
  EXPECT_EQ(values.status, 0) << values.err;
  EXPECT_TRUE(values.has("0.5,1")) << values.err;
}

// A second value, the edge, switches to shock filters, except that -1 acts as if it were left out.
// Other negative edges are refused, and so is a fifth value.
TEST(MedianSharpenCommands, SharpenForms) {
  REQUIRE_PELK();
  expect_statuses({
      {{"-sharpen", "100"}, "Sharpen images [0,1] with inverse diffusion and amplitude 100."},
      {{"-sharpen[0]", "100,0.5"}, "Sharpen image [0] with shock filters, amplitude 100, edge 0.5, alpha 0 and sigma 0."},
      {{"-sharpen[0]", "10,1,2,3"}, "Sharpen image [0] with shock filters, amplitude 10, edge 1, alpha 2 and sigma 3."},
      {{"-sharpen[0]", "10,-1"}, "Sharpen image [0] with inverse diffusion and amplitude 10."},
  });
  expect_invalid({{"-sharpen", "100,-0.5"}, {"-sharpen", "-1"}, {"-sharpen", "nan"}, {"-sharpen", "1,2,3,4,5"}});
  // Inverse diffusion subtracts the amplitude times the second difference. At x = 1 that is
  // 1-0.5*(0-2+3) = 0.5, and at x = 2 it is 3-0.5*(1-6+4) = 3.5.
  const PelkResult r = run_pelk({"-input", "(0,1,3,4)", "--sharpen", "0.5", "-echo", "@{1,(1,0)},@{1,(2,0)}"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("0.5,3.5")) << r.err;
}
