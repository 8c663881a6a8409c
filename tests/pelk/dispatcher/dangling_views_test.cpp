// Shared views whose buffer is gone: every road to the list's images reports them instead of
// reading or writing freed memory.
#include "pelk_run.h"

namespace {
using Args = std::vector<std::string>;
const char *const invalid_view =
    "Image list contains an invalid shared image (4,4,1,1) (references a deallocated buffer).";
} // namespace

TEST(DanglingViews, EveryRoadToAFreedBufferRaisesTheInvalidViewError) {
  REQUIRE_PELK();
  // Each line leaves a view of a removed image in the list, then reaches it one way.
  const Args views_of_a_removed_image[] = {
      {"-input", "4,4", "-pass[0]", "-rm[0]", "-add", "1"},          // selected image (-pass made the view)
      {"-input", "4,4", "-shared[0]", "-remove[0]", "-echo", "{w}"}, // substitution
      {"-input", "4,4", "-shared[0]", "-rm[0]", "-input", "[0]"},    // copy by -input
      {"-input", "4,4", "-input", "4,4", "-shared[0]", "-rm[0]", "-add[0]", "[1]"}, // image operand
      {"-input", "4,4", "-shared[0]", "-rm[0]", "--remove[0]"},      // copies of the get form
      {"-input", "4,4", "-shared[0]", "-rm[0]", "-rand", "[0],[0]"}, // bounds read from an image
      {"-input", "4,4", "-shared[0]", "-rm[0]", "-check", "i>0"},    // expression on the last image
      {"-input", "4,4", "-shared[0]", "-rm[0]", "-pass[0]", "0"},    // -pass copies the view
      {"-input", "4,4", "-shared[0]", "-rm[0]", "-output", "out.png"},
      {"-input", "4,4", "-shared[0]", "-rm[0]", "-resize", "8,8"},
      {"-input", "4,4", "-shared[0]", "-rm[0]"},                     // end-of-run check
      {"-command", "drop : -rm[0]", "-input", "4,4", "-shared[0]", "-drop[0]", "-add", "1"}, // hand-back
  };
  for (const Args &line : views_of_a_removed_image) {
    const PelkResult r = run_pelk(line);
    std::string shown;
    for (const std::string &a : line) shown += a + " ";
    EXPECT_EQ(r.status, 255) << shown << r.err;
    EXPECT_TRUE(r.has(invalid_view)) << shown << r.err;
    EXPECT_FALSE(r.has("AddressSanitizer")) << shown << r.err;
  }
}

TEST(DanglingViews, PrintShowsAnInvalidPointerAndLiveViewsStayUsable) {
  REQUIRE_PELK();
  // -print describes a dangling view without reading it; the error comes at the end of the run.
  const PelkResult printed = run_pelk({"-input", "4,4", "-shared[0]", "-rm[0]", "-print"});
  EXPECT_TRUE(printed.has("data = (invalid pointer) [shared float].")) << printed.err;
  EXPECT_EQ(printed.status, 255) << printed.err;
  // Views of live buffers work as before, and removing the view first leaves no trace.
  const PelkResult live =
      run_pelk({"-input", "4,4", "-shared[0]", "-add[1]", "1", "-rm[1]", "-echo", "@{0,M}", "-rm"});
  EXPECT_EQ(live.status, 0) << live.err;
  EXPECT_TRUE(live.has("./ 1\n")) << live.err;
  // A view into the middle of a buffer stays valid while that buffer lives.
  const PelkResult channel =
      run_pelk({"-input", "4,4,1,3,c", "-shared[0]", "2,2", "-echo", "@{1,m}", "-rm[1]", "-rm"});
  EXPECT_EQ(channel.status, 0) << channel.err;
  EXPECT_TRUE(channel.has("./ 2\n")) << channel.err;
}
