/*
 * Checks how the Fourier commands group images into complex pairs, where results are placed and
 * named, and what remains after a failure. Selected images are taken two at a time as real and
 * imaginary parts, and a last one without partner gets 0 as its imaginary part. Expected values
 * are small enough to work out by hand.
 */
#include "pelk_run.h"

TEST(FourierCommands, StatusLinesWithPairs) {
  REQUIRE_PELK();
  // The wording follows the selection: "images" and "pairs" turn singular for one, and an empty
  // selection still succeeds. With an axis its text ends in "pair()" without a space, and the
  // match is exact.
  const struct {
    std::vector<std::string> args;
    const char *text;
  } cases[] = {
      {{"-fft"}, "Compute fourier transform of images [0,1,2] with complex pairs ([0],[1]), ([2],0)."},
      {{"-ifft[0,1]"}, "Compute inverse fourier transform of images [0,1] with complex pair ([0],[1])."},
      {{"-fft[0]", "xy"}, "Compute fourier transform of image [0] along the 'xy'-axes with complex pair ([0],0)."},
      {{"-ifft[0]", "x"}, "Compute inverse fourier transform of image [0] along the 'x'-axis with complex pair ([0],0)."},
      {{"-fft[]"}, "Compute fourier transform of image [] with complex pair ()."},
      {{"-fft[]", "z"}, "Compute fourier transform of image [] along the 'z'-axis with complex pair()."},
  };
  for (const auto &c : cases) {
    // Three inputs leave image 2 without a partner, which yields the pair ([2],0).
    std::vector<std::string> args = {"-input", "4,4,1,1,x", "-input", "4,4,1,1,y", "-input", "4,4,1,1,1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const PelkResult r = run_pelk(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.has(c.text)) << c.text << "\n" << r.err;
  }
}

TEST(FourierCommands, PlacementNamesAndRoundTrip) {
  REQUIRE_PELK();
  // The input is 1,0,0,0, whose transform is 1 at every frequency, so the last column reads 1. The
  // new imaginary part follows as image 1 with the copy mark.
  const PelkResult one = run_pelk({"-input", "4,1,1,1,x==0", "-name", "a", "-fft", "-echo", "@#/@{0,n}/@{1,n}/@{0,(3,0)}"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_TRUE(one.has("2/a/a~/1")) << one.err;
  // The get form leaves image 0 alone, still 1 at x = 1, and appends both parts, so 3 images
  // result.
  const PelkResult get = run_pelk({"-input", "4,1,1,1,x", "-name", "a", "--fft", "-echo", "@#/@{0,(1,0)}/@{1,n}/@{2,n}"});
  EXPECT_EQ(get.status, 0) << get.err;
  EXPECT_TRUE(get.has("3/1/a~/a~")) << get.err;
  // At (4,2) the inputs hold 4*2+1 = 9 and 4-2 = 2. The probe rounds because the two transforms
  // leave small floating-point errors.
  const PelkResult round = run_pelk({"-input", "5,3,1,1,x*y+1", "-input", "5,3,1,1,x-y", "-fft", "-ifft", "-echo",
                                     "{round(@{0,(4,2)})}/{round(@{1,(4,2)})}"});
  EXPECT_EQ(round.status, 0) << round.err;
  EXPECT_TRUE(round.has("9/2")) << round.err;
  // w is no axes text: the whole transform runs and w is read as the next item.
  const PelkResult w = run_pelk({"-input", "4,4", "-fft", "w"});
  EXPECT_EQ(w.status, 255);
  EXPECT_TRUE(w.has("Compute fourier transform of image [0] with complex pair ([0],0).")) << w.err;
}

TEST(FourierCommands, MismatchedPairKeepsItsImages) {
  REQUIRE_PELK();
  const PelkResult r = run_pelk({"-input", "4,4,1,1,x", "-input", "3,3", "-fft"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("have different dimensions.")) << r.err;
  // The error is caught by -onfail, so the run reaches the echo, which shows both images with
  // their old widths 4 and 3.
  const PelkResult kept = run_pelk({"-input", "4,4,1,1,x", "-input", "3,3", "-local", "-fft", "-onfail", "-endlocal",
                                    "-echo", "kept=@#/@{0,w}/@{1,w}"});
  EXPECT_TRUE(kept.has("kept=2/4/3")) << kept.err;
}
