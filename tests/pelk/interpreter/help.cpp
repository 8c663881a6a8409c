// Help through the real binary: the general help, one command's help, a user's documented
// command, and the description printed after a failing command.
#include "run_pelk.h"

#include <gtest/gtest.h>

using pelk_test::contains;
using pelk_test::run;
using pelk_test::TempDir;

TEST(Help, GeneralAndOneCommand) {
  TempDir home;
  auto r = run({"-h"}, home.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "Usage: pelk")) << r.out;
  EXPECT_TRUE(contains(r.out, "-blur (-b)")) << r.out;
  r = run({"-h", "blur"}, home.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, " -blur std_deviation>=0[%]")) << r.out;
  EXPECT_TRUE(contains(r.out, "Blur the selected images")) << r.out;
  EXPECT_FALSE(contains(r.out, "Usage: pelk"));
  r = run({"--help", "no_such_command"}, home.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "No documentation found for command '-no_such_command'.")) << r.out;
}

TEST(Help, UserCommandsAndCommandFiles) {
  TempDir home;
  pelk_test::write_file(home.file("pelk"), "#@pelk greet : -greet\n#@pelk greet :   Say hello.\ngreet : -echo hi\n");
  auto r = run({"-h", "greet"}, home.path);
  EXPECT_TRUE(contains(r.out, "Say hello.")) << r.out;
  pelk_test::write_file(home.file("more.pelk"), "# more\n#@pelk wave :   Wave a hand.\nwave : -echo hi\n");
  r = run({"-h", "wave", home.file("more.pelk")}, home.path);
  EXPECT_TRUE(contains(r.out, "Wave a hand.")) << r.out;
}

TEST(Help, DescriptionAfterAFailingCommand) {
  TempDir home;
  const auto r = run({"-blur", "x"}, home.path);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(contains(r.err, "\n[pelk] Command '-blur' has the following description: \n")) << r.err;
  EXPECT_TRUE(contains(r.err, "Blur the selected images")) << r.err;
}
