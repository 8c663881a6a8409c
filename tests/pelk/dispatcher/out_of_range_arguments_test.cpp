// Arguments that do not fit the integers they become (NaN, infinities, 1e30) give defined
// results or clear errors: NaN counts as 0, values beyond the range as its nearest end.
#include "pelk_run.h"

TEST(OutOfRangeArguments, BecomeTheNearestInteger) {
  REQUIRE_PELK();
  // A shift of 1e30 becomes 2147483647, which is 2 modulo the width 5, so with wrapping borders
  // pixel 0 receives the value 3. A box of huge width sees almost nothing but the repeated border
  // values, hence (0+16)/2 = 8 and not 6, the mean of the row.
  const struct {
    std::vector<std::string> args;
    const char *probe, *expected;
  } cases[] = {
      {{"-i", "4,4", "-rows", "nan"}, "@{0,w}x@{0,h}", "4x1"},
      {{"-i", "2,1", "-i", "3,1", "-move[1]", "nan"}, "@{0,w}", "3"},
      {{"-i", "5,1,1,1,x", "-shift", "1e30,0,0,0,2"}, "@{0,(0,0)}", "3"},
      {{"-i", "5,1,1,1,x", "-split", "x,nan"}, "@#", "5"},
      {{"-i", "5,1,1,1,x*x", "-boxfilter", "inf"}, "@{0,(0,0)},@{0,(4,0)}", "8,8"},
      {{"-i", "5,1,1,1,x*x", "-boxfilter", "1e30"}, "@{0,(2,0)}", "8"},
      {{"-i", "4,2,1,3,x", "-o", "a.tif", "-o", "a.yuv", "-rm", "-i", "a.tif,nan", "-i", "a.yuv,4,2,nan"},
       "@#,@{0,w},@{1,w}", "2,4,4"},
      {{"-verbose", "inf"}, "ok", "ok"},
      {{"-i", "4,4", "-o", "a.jpg,nan"}, "@#", "1"},
  };
  for (const auto &c : cases) EXPECT_EQ(echo_after(c.args, c.probe), c.expected) << c.args.back();
  EXPECT_TRUE(run_pelk({"-srand", "nan"}).has("Set random generator seed to 0."));
  // A negative seed wraps modulo 2^32 and does not go to the nearest end, so -1 gives 2^32-1.
  EXPECT_TRUE(run_pelk({"-srand", "-1"}).has("Set random generator seed to 4294967295."));
}

TEST(OutOfRangeArguments, TooLargeRequestsFailCleanly) {
  REQUIRE_PELK();
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"-i", "4,4", "-resize", "1e30,4"}, {"-i", "4,4", "-resize", "inf,4"},
        {"-i", "4,4", "-columns", "nan,inf"}, {"-i", "4,4", "-i", "[0]xinf"}}) {
    const PelkResult r = run_pelk(args);
    EXPECT_EQ(r.status, 255) << args.back();
    EXPECT_TRUE(r.has("Failed to allocate memory")) << r.err;
  }
  // The position is brought into the int range first and checked against the two-image list
  // afterwards, which is why the message shows 2147483647 and not 1e30.
  EXPECT_TRUE(run_pelk({"-i", "2,1", "-i", "3,1", "-move[0]", "1e30"})
                  .has("Command '-move': Invalid position '2147483647' (not in range -2...1)."));
}
