// Runs on real images: the hand-over to custom commands and local environments, the final
// listing, and library errors reported as the command's errors.
#include "pelk_run.h"

namespace {
// The sizes of the final listing, in list order ("2,2,1,1 3,3,1,1 ...").
std::string listed_sizes(const PelkResult &r) {
  std::string out;
  for (std::size_t at = r.err.find("size = ("); at != std::string::npos; at = r.err.find("size = (", at + 1)) {
    const std::size_t end = r.err.find(')', at);
    if (!out.empty()) out += ' ';
    out += r.err.substr(at + 8, end - at - 8);
  }
  return out;
}
} // namespace

TEST(Images, LocalEnvironmentWorksOnItsSelectionOnly) {
  REQUIRE_PELK();
  const PelkResult r = run_pelk({"2,2", "3,3", "4,4", "-local[1]", "-blur", "1", "-endlocal"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("[pelk]-1./*local/ Blur image [0] with standard deviation 1")) << r.err;
  EXPECT_EQ(listed_sizes(r), "2,2,1,1 3,3,1,1 4,4,1,1") << r.err;
  EXPECT_EQ(r.count("End PELK interpreter."), 1u);
}

TEST(Images, CustomCommandResultsGoAfterTheSelectedImage) {
  REQUIRE_PELK();
  const PelkResult r = run_pelk({"2,2", "3,3", "4,4", "-command", "twice : -pass[0] -pass[0]", "-twice[0]"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(listed_sizes(r), "2,2,1,1 2,2,1,1 2,2,1,1 3,3,1,1 4,4,1,1") << r.err;
  const PelkResult get = run_pelk({"2,2", "3,3", "-command", "same : -skip 0", "--same[0]"});
  EXPECT_EQ(listed_sizes(get), "2,2,1,1 3,3,1,1 2,2,1,1") << get.err;
  EXPECT_TRUE(get.has("[2] = '[unnamed~]'")) << get.err;  // the copy's name carries the copy mark
}

TEST(Images, ImagesComeBackWhenTheCommandFails) {
  REQUIRE_PELK();
  const PelkResult r = run_pelk({"2,2", "3,3", "-command", "fails : -pass[0] -error stop", "-local", "-fails[1]",
                                 "-onfail", "-endlocal"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The image that -pass added before the error (a view of image 0) comes back too.
  EXPECT_EQ(listed_sizes(r), "2,2,1,1 3,3,1,1 2,2,1,1") << r.err;
  EXPECT_TRUE(r.has("*** Error *** stop")) << r.err;
}

TEST(Images, QuitSkipsTheFinalListing) {
  REQUIRE_PELK();
  const PelkResult r = run_pelk({"2,2", "-command", "stop : -quit", "-stop"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(listed_sizes(r), "") << r.err;
  EXPECT_TRUE(r.has("Quit PELK interpreter.")) << r.err;
}

TEST(Images, LibraryErrorsNameTheCommand) {
  REQUIRE_PELK();
  const PelkResult r = run_pelk({"2,2", "-output", "no/such/folder/x.png"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("*** Error *** Command '-output': pelk::fopen(): Failed to open file 'no/such/folder/x.png'"))
      << r.err;
}
