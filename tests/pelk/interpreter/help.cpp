// Help through the real binary: the general help, one command's help, a user's documented
// command, and the description printed after a failing command.
#include "run_pelk.h"

#include <gtest/gtest.h>

using pelk_test::contains;
using pelk_test::run;
using pelk_test::TempDir;

// Asks the binary for help and checks what it prints. Requested help goes to standard output with
// status 0, whereas the description that follows a failing command goes to standard error with
// status 255. Each test passes its own new folder as APPDATA and adds documented commands by
// writing command files there before the run.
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
  // Help on one command must leave out the general usage text.
  EXPECT_FALSE(contains(r.out, "Usage: pelk"));
  r = run({"--help", "no_such_command"}, home.path);
  // An unknown name is answered with a message and does not count as a failure.
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "No documentation found for command '-no_such_command'.")) << r.out;
}

TEST(Help, UserCommandsAndCommandFiles) {
  TempDir home;
  pelk_test::write_file(home.file("pelk"), "#@pelk greet : -greet\n#@pelk greet :   Say hello.\ngreet : -echo hi\n");
  auto r = run({"-h", "greet"}, home.path);
  EXPECT_TRUE(contains(r.out, "Say hello.")) << r.out;
  pelk_test::write_file(home.file("more.pelk"), "# more\n#@pelk wave :   Wave a hand.\nwave : -echo hi\n");
  // A file named after the command is searched for documentation as well, although it is not the
  // user file.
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

TEST(Help, ShortcutsAndDashedNamesAnswerForTheirCommand) {
  TempDir home;
  const std::string blur = run({"-h", "blur"}, home.path).out;
  ASSERT_TRUE(contains(blur, "Blur the selected images")) << blur;
  // The whole output is compared, so each spelling has to lead to exactly the same help text as
  // the full name.
  for (const char *written : {"b", "-b", "-blur", "--blur", "--b"})
    EXPECT_EQ(run({"-h", written}, home.path).out, blur) << written;
  EXPECT_TRUE(contains(run({"-h", "-endl"}, home.path).out, "End a local environment.")) << "registered alias";
  EXPECT_TRUE(contains(run({"-h", "q"}, home.path).out, "Quit the interpreter.")) << "item shortcut";
}

TEST(Help, IndexListsExactlyTheRegisteredCommands) {
  TempDir home;
  const std::string index = run({"-h"}, home.path).out;
  // The leading blank and the newline pin down a whole entry, so " -rol\n" would not match a
  // longer name or one with a shortcut behind it.
  for (const char *listed : {" -blur (-b)\n", " -endlocal (-endl)\n", " -window (-w)\n", " -rol\n", " -cumulate\n"})
    EXPECT_TRUE(contains(index, listed)) << listed;
  // Names the language does not define, and aliases, are no entries of their own.
  for (const char *absent : {" -quantize", " -psnr", " -det", " -diagonal", " -transpose", " -grid", " -w0", " -endl\n"})
    EXPECT_FALSE(contains(index, absent)) << absent;
}

TEST(Help, RotateAndResizeTellTheirArguments) {
  TempDir home;
  const std::string rotate = run({"-h", "rotate"}, home.path).out;
  EXPECT_TRUE(contains(rotate, "-rotate angle,_interpolation={ 0=none | 1=linear | 2=cubic },_boundary=")) << rotate;
  const std::string resize = run({"-h", "r"}, home.path).out;
  for (const char *code : {"-1=raw", "0=none", "1=nearest neighbour", "2=moving average", "3=linear", "4=grid",
                           "5=cubic", "6=lanczos"})
    EXPECT_TRUE(contains(resize, code)) << code << "\n" << resize;
}

TEST(Help, DescriptionAfterAFailingShortcut) {
  TempDir home;
  const auto r = run({"-i", "4,1", "-o", "a.yuv"}, home.path);
  EXPECT_EQ(r.status, 255);
  // The report names the command as it was typed, -o, yet the description found is that of the
  // command behind the shortcut.
  EXPECT_TRUE(contains(r.err, "[pelk] Command '-o' has the following description: \n")) << r.err;
  EXPECT_TRUE(contains(r.err, "Write the selected images into a file.")) << r.err;
}
