// The item loop end to end: recognition, shortcuts, unknown items, nesting limits, end checks.
#include "pelk_run.h"

// Finding the three texts is not enough, so their positions are compared as well: the start
// message must come before the echo and the end message after it. The "-0./" in each shows the
// image count and the scope.
TEST(ItemLoop, StartAndEndMessagesFrameTheRun) {
  REQUIRE_PELK();
  const PelkResult r = run_pelk({"-echo", "hello"});
  EXPECT_EQ(r.status, 0);
  const std::size_t start = r.err.find("[pelk]-0./ Start PELK interpreter.");
  const std::size_t hello = r.err.find("[pelk]-0./ hello");
  const std::size_t end = r.err.find("[pelk]-0./ End PELK interpreter.");
  ASSERT_NE(start, std::string::npos) << r.err;
  ASSERT_NE(hello, std::string::npos) << r.err;
  ASSERT_NE(end, std::string::npos) << r.err;
  EXPECT_LT(start, hello);
  EXPECT_LT(hello, end);
}

TEST(ItemLoop, EarlyVerbosityGovernsTheStartMessage) {
  REQUIRE_PELK();
  // The verbosity option takes effect before the start message is printed, so even that line is
  // silenced, and the echo after it too.
  const PelkResult quiet = run_pelk({"-v", "-", "-echo", "hello"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_FALSE(quiet.has("Start PELK interpreter.")) << quiet.err;
  EXPECT_FALSE(quiet.has("hello")) << quiet.err;
  // One level up, the block commands report themselves, which they do not need to do at the
  // default level.
  const PelkResult loud = run_pelk({"-v", "+", "-if", "1", "-endif"});
  EXPECT_TRUE(loud.has("Increment verbosity level (set to 1).")) << loud.err;
  EXPECT_TRUE(loud.has("Start '-if..-endif' block -> boolean '1' is true.")) << loud.err;
  EXPECT_TRUE(loud.has("End 'if..endif' block.")) << loud.err;
  const PelkResult bad = run_pelk({"-verbose", "abc"});
  EXPECT_EQ(bad.status, 255);
  EXPECT_TRUE(bad.has("Command '-verbose': Invalid argument 'abc'.")) << bad.err;
}

TEST(ItemLoop, UnknownItemsAndSuggestions) {
  REQUIRE_PELK();
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // An item with a leading dash is called a command or filename, other items only a filename.
  // "1a=2" falls in the second group, since a name starting with a digit makes no assignment. The
  // suggestion shows a single dash even for "--blurr", and "-zzzzzzzz" is too far from any command
  // to get one.
  const Case cases[] = {
      {{"-blurr", "3"}, "Unknown command or filename '-blurr' (did you mean '-blur' ?)."},
      {{"--blurr"}, "Unknown command or filename '--blurr' (did you mean '-blur' ?)."},
      {{"-zzzzzzzz"}, "Unknown command or filename '-zzzzzzzz'."},
      {{"foo.png"}, "Unknown filename 'foo.png'."},
      {{"1a=2"}, "Unknown filename '1a=2'."},
      // Text after the bracket is no selection: the item is no command.
      {{"-echo[0]x"}, "Unknown command or filename '-echo[0]x' (did you mean '-echo' ?)."},
      // Item shortcuts need an item without selection.
      {{"-q[0]"}, "Unknown command or filename '-q[0]' (did you mean '-q' ?)."},
  };
  for (const Case &c : cases) {
    const PelkResult r = run_pelk(c.args);
    EXPECT_EQ(r.status, 255) << c.args[0];
    EXPECT_TRUE(r.has("*** Error *** " + c.error)) << r.err;
  }
  // A long unknown item is shown shortened to 80 characters: 38, "(...)", 37.
  const std::string long_name = "-" + std::string(99, 'q');
  const PelkResult r = run_pelk({long_name});
  EXPECT_TRUE(r.has("'-" + std::string(37, 'q') + "(...)" + std::string(37, 'q') + "'")) << r.err;
}

TEST(ItemLoop, CustomCommandSuggestionNeedsAStrictlySmallerDistance) {
  REQUIRE_PELK();
  // "blurryy" is one letter from the custom "blurry" but three from the built-in "blur", so the
  // custom command wins.
  const PelkResult r = run_pelk({"-command", "blurry : -skip 0", "-blurryy"});
  EXPECT_TRUE(r.has("(did you mean '-blurry' ?).")) << r.err;
  // "bluz" is at distance 1 from the built-in "blur" and from "blux": the table wins.
  const PelkResult tie = run_pelk({"-command", "blux : -skip 0", "-bluz"});
  EXPECT_TRUE(tie.has("(did you mean '-blur' ?).")) << tie.err;
}

TEST(ItemLoop, ShortcutsReachTheFullCommands) {
  REQUIRE_PELK();
  // The quit shortcut ends the run at once: the echo after it never runs, and the quit message
  // takes the place of the end message.
  const PelkResult echo = run_pelk({"-e", "via shortcut", "-u", "state", "-q", "-echo", "never"});
  EXPECT_EQ(echo.status, 0);
  EXPECT_TRUE(echo.has("[pelk]-0./ via shortcut")) << echo.err;
  EXPECT_TRUE(echo.has("Set status to 'state'.")) << echo.err;
  EXPECT_TRUE(echo.has("Quit PELK interpreter.")) << echo.err;
  EXPECT_FALSE(echo.has("never")) << echo.err;
  EXPECT_FALSE(echo.has("End PELK interpreter.")) << echo.err;
  // "-m" defines a command whose body then runs in its own scope, shown as "hi/". "-m3d" must be
  // recognised as a whole, not as "-m" with something after it.
  const PelkResult m = run_pelk({"-m", "hi : -echo hi-there", "-hi", "-m3d", "2"});
  EXPECT_TRUE(m.has("[pelk]-0./hi/ hi-there")) << m.err;
  EXPECT_TRUE(m.has("Set static 3d rendering mode to flat.")) << m.err;
}

TEST(ItemLoop, RunawayRecursionIsStoppedAtTheScopeLimit) {
  REQUIRE_PELK();
  // The command calls itself with no condition, so only the scope limit can end the run. It must
  // end as a normal error with status 255, not as a crash of the process.
  const PelkResult r = run_pelk({"-command", "rec : -rec", "-rec"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("*** Error *** Scope overflow (infinite recursion ?).")) << r.err;
  // Mutual recursion through arguments and local environments too.
  const PelkResult m = run_pelk({"-command", "aa : -local -bb $1 -endlocal\nbb : -aa $1", "-aa", "1"});
  EXPECT_EQ(m.status, 255);
  EXPECT_TRUE(m.has("Scope overflow (infinite recursion ?).")) << m.err;
}

TEST(ItemLoop, OpenBlocksAtTheEndOfTheRunAreReported) {
  REQUIRE_PELK();
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The first rows open a block and never close it; the next ones close or continue a block that
  // was never opened. "-repeat" has two outcomes: with 1 the body runs and the missing "-done" is
  // noticed at the return point, with 0 the body has to be skipped and the search for "-done"
  // fails at the command itself.
  const Case cases[] = {
      {{"-if", "1"}, "A '-endif' command is missing, before return point."},
      {{"-do", "-echo", "x"}, "A '-while' command is missing, before return point."},
      {{"-repeat", "1", "-echo", "x"}, "A '-done' command is missing, before return point."},
      {{"-local", "-echo", "x"}, "A '-endlocal' command is missing, before return point."},
      {{"-done"}, "Command '-done': Not associated to a '-repeat' command within the same scope."},
      {{"-endif"}, "Command '-endif': Not associated to a '-if' command within the same scope."},
      {{"-else"}, "Command '-else': Not associated to a '-if' command within the same scope."},
      {{"-while", "1"}, "Command '-while': Not associated to a '-do' command within the same scope."},
      {{"-endlocal"}, "Command '-endlocal': Not associated to a '-local' command within the same scope."},
      {{"-onfail"}, "Command '-onfail': Not associated to a '-local' command within the same scope."},
      {{"-repeat", "0", "-echo", "x"}, "Command '-repeat': Missing associated '-done' command."},
      {{"-repeat", "two"}, "Command '-repeat': Invalid argument 'two'."},
  };
  for (const Case &c : cases) {
    const PelkResult r = run_pelk(c.args);
    EXPECT_EQ(r.status, 255) << c.args[0];
    EXPECT_TRUE(r.has(c.error)) << r.err;
  }
}

TEST(ItemLoop, DashAloneIsAValueNotACommand) {
  REQUIRE_PELK();
  // The full stop right after the quote shows that no suggestion is added.
  EXPECT_TRUE(run_pelk({"-"}).has("Unknown command or filename '-'."));
}

TEST(ItemLoop, ASelectionStepThatNeverAdvancesIsRefused) {
  REQUIRE_PELK();
  // As a whole number the step 0.3 comes to 0, and a walk from index 0 in steps of 0 would never
  // reach an end.
  const PelkResult r = run_pelk({"-echo[0:0.3]", "x"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("Command '-echo': Invalid selection [0:0.3] (syntax error after colon ':').")) << r.err;
}

TEST(ItemLoop, LineNumbersOfCommandFilesReachErrors) {
  REQUIRE_PELK();
  const std::string dir = make_temp_folder();
  { std::ofstream(dir + "/defs.pelk") << "foo :\n  -echo first\n  -if 1\n  -error bad\n  -endif\nbar :\n  -if 1\n"; }
  const PelkResult r = run_pelk({"-command", "defs.pelk", "-foo"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.has("[pelk]-0./foo/*if/ *** Error (file 'defs.pelk', line #4) *** bad")) << r.err;
  // The missing "-endif" is only noticed at the end of "bar", but the message gives the line of
  // the "-if" that was left open.
  const PelkResult open = run_pelk({"-command", "defs.pelk", "-bar"}, dir);
  EXPECT_TRUE(open.has("A '-endif' command is missing (for '-if', line #7), before return point.")) << open.err;
  std::filesystem::remove_all(dir);
}

TEST(ItemLoop, CommandsNotBuiltSaySo) {
  // Every command of the language is built now: none of them says it is missing, and a misspelt
  // name still gets its suggestion.
  REQUIRE_PELK();
  // The exit status is left unchecked, as these commands run without images or arguments and may
  // fail for other reasons.
  for (const char *item : {"-object3d", "--object3d[0]", "-j3d"}) {
    const PelkResult r = run_pelk({item});
    EXPECT_FALSE(r.has("is not available in this build")) << item << r.err;
    EXPECT_FALSE(r.has("did you mean")) << r.err;
  }
  EXPECT_TRUE(run_pelk({"-blurr"}).has("(did you mean '-blur' ?)"));
}

// What a selection designates depends on the command, its short name included: the scope stack,
// a new image, windows, the caller's images. The get form of a command that has none selects images.
TEST(ItemLoop, SelectionsDesignateWhatTheCommandWorksOn) {
  REQUIRE_PELK();
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // The range in the message tells what is being counted. At top level the scope stack has one
  // entry, so "-e[1]" is out of range, while inside "-local" there are two and "-warn[1]" works.
  // "-i" counts insertion places, one more than the images: with two images 0 to 2 are valid.
  // "-pass[1]" counts the caller's single image, not the empty local list.
  const Case cases[] = {
      {{"-e[0]", "hi"}, "[pelk]-0./ hi"},
      {{"-e[1]", "hi"}, "Command '-e': Invalid selection [1] (contains starting indice '1', not in range -1...0)."},
      {{"-input", "1", "-local[0]", "-warn[1]", "w", "-endlocal"}, "*** Warning *** w"},
      {{"-i[1]", "3"}, "Command '-i': Invalid selection [1] (contains starting indice '1', not in range -1...0)."},
      {{"-i", "1", "-i", "1", "-i[3]", "1"},
       "Command '-i': Invalid selection [3] (contains starting indice '3', not in range -3...2)."},
      {{"-wait[10]"}, "Command '-wait': Invalid selection [10] (contains starting indice '10', not in range -10...9)."},
      {{"-i", "1", "-local[]", "-pass[1]", "-endlocal"},
       "Command '-pass': Invalid selection [1] (contains starting indice '1', not in range -1...0)."},
      {{"-i", "1", "-i", "1", "--e[1]"}, "Unknown command or filename '--e[1]' (did you mean '-e' ?)."},
  };
  // Some rows succeed and others fail, so only the text is compared. In the last row "[1]" is a
  // valid image index, so the error is about the unknown get form and not about the selection.
  for (const Case &c : cases) {
    const PelkResult r = run_pelk(c.args);
    EXPECT_TRUE(r.has(c.expected)) << c.args[0] << " " << c.args[1] << "\n" << r.err;
  }
}
