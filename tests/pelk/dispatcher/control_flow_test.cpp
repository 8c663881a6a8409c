// Conditional blocks, loops, local environments, error recovery and exits, end to end.
#include "pelk_run.h"

namespace {
// The texts that -echo printed, in order ("[pelk]-N<scope> text" lines reduced to text).
std::vector<std::string> echoed(const PelkResult &r, const std::string &marker = "~") {
  std::vector<std::string> out;
  std::istringstream lines(r.err);
  // A last line without a newline is still read, because getline fails only when it extracts
  // nothing.
  for (std::string line; std::getline(lines, line);) {
    // "[pelk]-N<scope> <message>": keep the messages that begin with the marker.
    const std::size_t at = line.find(' ');
    // rfind with position 0 is a prefix test. One character after the first space is compared with
    // the whole marker, so the marker has to be a single character. In "[pelk]-0./ ~b" the space
    // is at index 10, the marker at 11, and the kept text "b" starts at 12, which is at + 2. A
    // line that ends in its space is dropped without an exception, since compare accepts a
    // position equal to the length.
    if (line.rfind("[pelk]", 0) == 0 && at != std::string::npos && line.compare(at + 1, 1, marker) == 0)
      out.push_back(line.substr(at + 2));
  }
  return out;
}
using Texts = std::vector<std::string>;
} // namespace

TEST(Conditionals, BranchesRunAsTheConditionsSay) {
  REQUIRE_PELK();
  struct Case {
    std::vector<std::string> args;
    Texts printed;
  };
  // The second case has two true conditions and prints only "a", so the first true branch wins. In
  // the fourth, the inner -endif belongs to the skipped inner -if; taking it for the end of the
  // outer block would print "y". A condition that is neither a number nor an existing file counts
  // as false, as no_such_file shows.
  const Case cases[] = {
      {{"-if", "0", "-echo", "~a", "-elif", "1", "-echo", "~b", "-else", "-echo", "~c", "-endif"}, {"b"}},
      {{"-if", "1", "-echo", "~a", "-elif", "1", "-echo", "~b", "-endif"}, {"a"}},
      {{"-if", "0", "-echo", "~a", "-else", "-echo", "~c", "-endif", "-echo", "~d"}, {"c", "d"}},
      {{"-if", "0", "-if", "1", "-echo", "~x", "-endif", "-echo", "~y", "-endif"}, {}},
      {{"-if", "nan", "-echo", "~nan-is-true", "-endif"}, {"nan-is-true"}},
      {{"-if", "{1+1}", "-echo", "~expr", "-endif"}, {"expr"}},
      {{"-if", "no_such_file", "-echo", "~x", "-else", "-echo", "~missing", "-endif"}, {"missing"}},
  };
  for (const Case &c : cases) {
    const PelkResult r = run_pelk(c.args);
    // The fourth case expects no text at all, which a run that died early would also give, so the
    // status is checked too.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(echoed(r), c.printed) << r.err;
  }
}

TEST(Conditionals, AFileConditionTestsExistence) {
  REQUIRE_PELK();
  const std::string dir = make_temp_folder();
  { std::ofstream(dir + "/present.txt") << "x"; }
  // The stream above is a temporary, so the file is written and closed before this run looks for
  // it by its relative name in dir.
  const PelkResult r = run_pelk({"-v", "+", "-if", "present.txt", "-echo", "~yes", "-endif"}, dir);
  EXPECT_EQ(echoed(r), Texts{"yes"}) << r.err;
  // The message shows that the branch was taken because the file exists, and not because the text
  // itself counted as true.
  EXPECT_TRUE(r.has("Start '-if..-endif' block -> file 'present.txt' exists.")) << r.err;
  // EXPECT checks do not return from the test, so the folder is removed even after one of them
  // fails.
  std::filesystem::remove_all(dir);
}

TEST(Loops, RepeatCounts) {
  REQUIRE_PELK();
  struct Case {
    const char *count;
    std::size_t runs;
  };
  // Counts go to the nearest integer: 2.5 gives 3 runs, where truncation would give 2, and 0.4
  // gives none, where rounding up would give 1. Negative counts, -inf included, run the body zero
  // times.
  const Case cases[] = {{"3", 3}, {"0", 0}, {"-1", 0}, {"2.5", 3}, {"0.4", 0}, {"-inf", 0}, {"1", 1}};
  for (const Case &c : cases) {
    const PelkResult r = run_pelk({"-repeat", c.count, "-echo", "~x", "-done", "-echo", "~after"});
    EXPECT_EQ(r.status, 0) << c.count << r.err;
    // Parentheses pick the constructor that repeats "x" runs times, giving an empty list for 0.
    // The "after" added next shows that the run went on past -done even when the body was skipped.
    Texts expected(c.runs, "x");
    expected.push_back("after");
    EXPECT_EQ(echoed(r), expected) << c.count;
  }
}

TEST(Loops, NestedRepeatRestartsTheInnerIndex) {
  REQUIRE_PELK();
  // The inner loop must start afresh on each outer pass: 2 passes of 3 give 6 lines, while an
  // index kept from the first pass would give fewer.
  const PelkResult r = run_pelk({"-repeat", "2", "-repeat", "3", "-echo", "~x", "-done", "-done"});
  EXPECT_EQ(echoed(r).size(), 6u) << r.err;
  // Skipping the outer body has to pass over the inner -done and stop at the second one, or "in"
  // could be printed or a -done be left over.
  const PelkResult skip = run_pelk({"-repeat", "0", "-repeat", "2", "-echo", "~in", "-done", "-done", "-echo", "~out"});
  EXPECT_EQ(echoed(skip), Texts{"out"}) << skip.err;
}

TEST(Loops, DoWhileRunsAtLeastOnce) {
  REQUIRE_PELK();
  EXPECT_EQ(echoed(run_pelk({"-do", "-echo", "~x", "-while", "0"})), Texts{"x"});
  // The condition is evaluated after the increment: printing 2 sets i to 3, {3<3} is false and the
  // loop ends.
  const PelkResult counted = run_pelk({"i=0", "-do", "-echo", "~$i", "i={$i+1}", "-while", "{$i<3}"});
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments;
  // lists of one element do not need them.
  EXPECT_EQ(echoed(counted), (Texts{"0", "1", "2"})) << counted.err;
}

TEST(Loops, BreakAndContinue) {
  REQUIRE_PELK();
  // The -break sits inside an open -if, so it has to close that block as well as the loop. It
  // jumps past -done, not just past -endif, which is why "never" is not printed.
  const PelkResult brk = run_pelk(
      {"-repeat", "5", "-if", "1", "-echo", "~in", "-break", "-endif", "-echo", "~never", "-done", "-echo", "~out"});
  EXPECT_EQ(brk.status, 0) << brk.err;
  EXPECT_EQ(echoed(brk), (Texts{"in", "out"})) << brk.err;
  EXPECT_TRUE(brk.has("[pelk]-0./ ~out")) << brk.err;  // both scope entries are gone
  const PelkResult cont = run_pelk({"-repeat", "3", "-echo", "~a", "-continue", "-echo", "~never", "-done"});
  EXPECT_EQ(echoed(cont), (Texts{"a", "a", "a"})) << cont.err;
  // With -while 1 the loop would not end by its condition, so reaching "out" proves that -break
  // skips the condition.
  const PelkResult dobreak = run_pelk({"-do", "-echo", "~a", "-break", "-while", "1", "-echo", "~out"});
  EXPECT_EQ(echoed(dobreak), (Texts{"a", "out"})) << dobreak.err;
  // A -local block can be left by -break like a loop, and the run goes on after -endlocal.
  const PelkResult local = run_pelk({"-local", "-echo", "~a", "-break", "-echo", "~never", "-endlocal", "-echo", "~out"});
  EXPECT_EQ(echoed(local), (Texts{"a", "out"})) << local.err;
  const PelkResult top = run_pelk({"-continue"});
  EXPECT_EQ(top.status, 255);
  EXPECT_TRUE(top.has("[pelk]-0./ Continue")) << top.err;
  EXPECT_TRUE(top.has("Command '-continue': There are no loops or local environment to continue.")) << top.err;
}

TEST(LocalEnvironments, OnfailCatchesAndTheRunContinues) {
  REQUIRE_PELK();
  // The error text is still printed when -onfail catches it; only the status shows that the run
  // recovered.
  const PelkResult r = run_pelk({"-local", "-error", "boom", "-onfail", "-echo", "~caught", "-endlocal", "-echo", "~after"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("*** Error *** boom")) << r.err;
  EXPECT_EQ(echoed(r), (Texts{"caught", "after"})) << r.err;
  // Without an error the branch is skipped.
  const PelkResult ok = run_pelk({"-local", "-echo", "~body", "-onfail", "-echo", "~never", "-endlocal"});
  EXPECT_EQ(echoed(ok), Texts{"body"}) << ok.err;
}

TEST(LocalEnvironments, ErrorsPropagateToTheNearestOnfail) {
  REQUIRE_PELK();
  // The inner -local has no -onfail, so the error leaves it, skips the -echo that follows and
  // lands in the outer branch.
  const PelkResult nested = run_pelk(
      {"-local", "-local", "-error", "x", "-endlocal", "-echo", "~never", "-onfail", "-echo", "~y", "-endlocal"});
  EXPECT_EQ(nested.status, 0) << nested.err;
  EXPECT_EQ(echoed(nested), Texts{"y"}) << nested.err;
  const PelkResult none = run_pelk({"-local", "-error", "lost", "-endlocal", "-echo", "~never"});
  EXPECT_EQ(none.status, 255);
  EXPECT_TRUE(echoed(none).empty()) << none.err;
  // A failing branch raises its own error.
  const PelkResult branch = run_pelk({"-local", "-error", "first", "-onfail", "-error", "second", "-endlocal"});
  EXPECT_EQ(branch.status, 255);
  EXPECT_TRUE(branch.has("*** Error in ./*local/ *** second") || branch.has("second")) << branch.err;
}

TEST(LocalEnvironments, RecoveryDropsTheLoopsLeftOpenByTheError) {
  REQUIRE_PELK();
  // The error strikes while the inner -repeat 2 is open. If recovery left that loop on the stack,
  // the last -done would close it instead of the outer -repeat 3, and "k" would not be printed
  // three times under the right scope.
  const PelkResult r = run_pelk({"-repeat", "3", "-local", "-repeat", "2", "-error", "x", "-done", "-onfail",
                                 "-endlocal", "-echo", "~k", "-done"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(echoed(r), (Texts{"k", "k", "k"})) << r.err;
  // Exactly one *repeat in the path, on all three passes, shows that no scope entry piles up.
  EXPECT_EQ(r.count("[pelk]-0./*repeat/ ~k"), 3u) << r.err;
  // Here the abandoned loops were opened inside a custom command, so recovery must drop the
  // command's scope as well as its -do and -repeat.
  const PelkResult nested = run_pelk({"-command", "fn : -do -repeat 2 -error x -done -while 1", "-repeat", "2",
                                      "-local", "-fn", "-onfail", "-endlocal", "-echo", "~k", "-done"});
  EXPECT_EQ(nested.status, 0) << nested.err;
  EXPECT_EQ(nested.count("[pelk]-0./*repeat/ ~k"), 2u) << nested.err;
}

TEST(LocalEnvironments, LocalVariablesStayAfterTheEnvironment) {
  REQUIRE_PELK();
  // A -local block catches errors but does not limit variables: x outlives it, unlike a variable
  // set inside a custom command.
  const PelkResult r = run_pelk({"-local", "x=5", "-endlocal", "-echo", "~$x"});
  EXPECT_EQ(echoed(r), Texts{"5"}) << r.err;
}

TEST(Exits, CheckSkipReturnAndQuit) {
  REQUIRE_PELK();
  // The value of 1+1 is 2, and any nonzero result passes; the 0 then stops the run.
  const PelkResult check = run_pelk({"-check", "1+1", "-echo", "~passed", "-check", "0"});
  EXPECT_EQ(check.status, 255);
  EXPECT_EQ(echoed(check), Texts{"passed"}) << check.err;
  EXPECT_TRUE(check.has("Command '-check': expression '0' is false.")) << check.err;
  const PelkResult file = run_pelk({"-check", "no/such/file"});
  EXPECT_TRUE(file.has("Command '-check': file 'no/such/file' does not exist.")) << file.err;

  // The first -echo is swallowed as the argument of -skip, so only the second one runs and "next"
  // appears once.
  const PelkResult skip = run_pelk({"-skip", "-echo", "-echo", "~next"});
  EXPECT_EQ(echoed(skip), Texts{"next"}) << skip.err;

  // The -return leaves the open -repeat and the command together: "in" appears once rather than
  // three times, and the caller continues in the root scope.
  const PelkResult ret = run_pelk({"-command", "fn : -repeat 3 -echo ~in -return -done -echo ~never", "-fn", "-echo",
                                   "~caller"});
  EXPECT_EQ(ret.status, 0) << ret.err;
  EXPECT_EQ(echoed(ret), (Texts{"in", "caller"})) << ret.err;
  EXPECT_TRUE(ret.has("[pelk]-0./ ~caller")) << ret.err;

  // A -quit inside a command ends the whole run, caller included, with status 0. The missing End
  // message tells it apart from a normal finish.
  const PelkResult quit = run_pelk({"-command", "fn : -quit -echo ~never", "-fn", "-echo", "~never"});
  EXPECT_EQ(quit.status, 0) << quit.err;
  EXPECT_TRUE(quit.has("Quit PELK interpreter.")) << quit.err;
  EXPECT_TRUE(echoed(quit).empty()) << quit.err;
  EXPECT_FALSE(quit.has("End PELK interpreter.")) << quit.err;
}

TEST(Exits, CheckInsideACustomCommandNamesIt) {
  REQUIRE_PELK();
  const PelkResult r = run_pelk({"-command", "fn : -check 0", "-fn"});
  EXPECT_EQ(r.status, 255);
  // The scope path names the custom command, while the message names the built-in command that
  // failed.
  EXPECT_TRUE(r.has("[pelk]-0./fn/ *** Error *** Command '-check': expression '0' is false.")) << r.err;
}

TEST(Exits, ErrorWithScopeSelection) {
  REQUIRE_PELK();
  // The empty selection prints the message without scope or error prefix. The item holds a
  // backslash and a t, which come out as a real tab.
  const PelkResult bare = run_pelk({"-error[]", "Hello\\tWorld"});
  EXPECT_EQ(bare.status, 255);
  // The text must begin a line, either after a newline or at the very start of the output, so a
  // prefix before it would fail the check.
  EXPECT_TRUE(bare.has("\nHello\tWorld") || bare.err.rfind("Hello\tWorld", 0) == 0) << bare.err;
  EXPECT_FALSE(bare.has("*** Error *** Hello")) << bare.err;
}
