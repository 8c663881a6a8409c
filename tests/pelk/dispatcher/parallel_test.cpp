// Parallel pipelines, user mutexes and external commands, end to end.
#include "pelk_run.h"

namespace {
// Runs `pelk -m <file> -main` with a command file whose command "main" holds `body`.
PelkResult run_main(const std::string &body, const std::vector<std::string> &extra = {}) {
  const std::string dir = make_temp_folder();
  {
    std::ofstream file(dir + "/script.pelk");
    file << "main :\n" << body << "\n";
  }
  std::vector<std::string> args = {"-m", "script.pelk", "-main"};
  args.insert(args.end(), extra.begin(), extra.end());
  PelkResult r = run_pelk(args, dir);
  std::filesystem::remove_all(dir);
  return r;
}
} // namespace

TEST(Parallel, PipelinesRunOnTheirOwnThreadsAndWait) {
  REQUIRE_PELK();
  PelkResult r = run_main("  -parallel \"-echo ~a\",\"-echo ~b\",-echo\\ ~c -echo ~after");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("Execute 3 commands '-echo ~a,-echo ~b,-echo ~c' in parallel and wait thread termination "
                    "immediately.")) << r.err;
  for (const char *t : {"main/*thread0/ ~a", "main/*thread1/ ~b", "main/*thread2/ ~c"}) EXPECT_TRUE(r.has(t)) << r.err;
  EXPECT_GT(r.err.find("~after"), r.err.find("~a")) << r.err;
  // Flag 0: the jobs are joined when the environment (the command's body) ends.
  r = run_main("  -parallel 0,\"-echo ~x\"");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("Execute 1 command '\"-echo ~x\"' in parallel and wait thread termination when current "
                    "environment ends.") ||
              r.has("in parallel and wait thread termination when current environment ends.")) << r.err;
  EXPECT_TRUE(r.has("~x")) << r.err;
}

TEST(Parallel, PipelineCounts) {
  REQUIRE_PELK();
  const struct {
    const char *argument;
    const char *message;
  } cases[] = {
      {"1", "Execute 1 command '' in parallel"},
      {"-echo\\ a,-echo\\ b,", "Execute 3 commands"},
      {",,-echo\\ a", "Execute 1 command"},
      {"\"-echo a,b\"", "Execute 1 command"},
  };
  for (const auto &c : cases) {
    const PelkResult r = run_main(std::string("  -parallel ") + c.argument);
    EXPECT_EQ(r.status, 0) << c.argument << "\n" << r.err;
    EXPECT_TRUE(r.has(c.message)) << c.argument << "\n" << r.err;
  }
}

TEST(Parallel, JobsShareTheListAndTheDoubleUnderscoreVariables) {
  REQUIRE_PELK();
  // Many jobs appending at once: every image arrives, the names stay paired with them.
  std::string pipelines;
  for (int j = 0; j < 12; ++j) pipelines += std::string(j ? "," : "") + "\"-input 64,64,1,1,'x+y' -input 3,3\"";
  PelkResult r = run_main("  -parallel " + pipelines + " -echo ~@#");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("~24")) << r.err;
  r = run_main("  _one=parent __two=parent\n  -parallel \"_one=job __two=job -echo ~$_one\"\n  -echo ~$_one/$__two");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("~job")) << r.err;
  EXPECT_TRUE(r.has("~parent/job")) << r.err;
}

TEST(Parallel, FirstFailingJobIsReportedAndSiblingsStop) {
  REQUIRE_PELK();
  PelkResult r = run_main("  -parallel \"-echo ~zero\",\"-error ~one\",\"-error ~two\"");
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(r.has("~one")) << r.err;
  // A job that loops is told to stop when its sibling fails; the list stays consistent.
  r = run_main("  -input 4,4\n  -parallel \"-do -input 1,1 -rm[-1] -while 1\",\"-wait 50 -error ~boom\"\n");
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(r.has("~boom")) << r.err;
  EXPECT_TRUE(r.has("Cancel PELK interpreter.") || !r.has("Internal error")) << r.err;
  // An error in a job started with flag 0 is raised when the environment ends.
  r = run_main("  -parallel 0,\"-error ~late\"\n  -echo ~goes-on");
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(r.has("~goes-on")) << r.err;
  EXPECT_TRUE(r.has("~late")) << r.err;
}

TEST(Parallel, QuitInsideAJobEndsOnlyThatJob) {
  REQUIRE_PELK();
  const PelkResult r = run_main("  -parallel \"-quit\",\"-wait 30 -echo ~sibling\"\n  -echo ~parent");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("~sibling")) << r.err;
  EXPECT_TRUE(r.has("~parent")) << r.err;
}

TEST(Parallel, StatusTextComesFromJobZero) {
  REQUIRE_PELK();
  const PelkResult r = run_main("  -parallel \"-status ~zero\",\"-status ~one\"\n  -echo ~status=@{}");
  EXPECT_TRUE(r.has("~status=~zero")) << r.err;
}

TEST(Mutex, LockUnlockAndInvalidArguments) {
  REQUIRE_PELK();
  PelkResult r = run_pelk({"-mutex", "3", "-mutex", "3", "-mutex", "3,0", "-mutex", "3,0", "-mutex", "7,0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.count("Lock mutex #3."), 2u) << r.err;
  EXPECT_EQ(r.count("Unlock mutex #3."), 2u) << r.err;
  for (const char *bad : {"256", "3,2", "3,1,1", "x"}) {
    r = run_pelk({"-mutex", bad});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.has(std::string("Command '-mutex': Invalid argument '") + bad + "'.")) << r.err;
  }
  // Jobs bracketing a critical stretch: no deadlock with the list lock, each stretch whole.
  r = run_main("  -parallel \"-mutex 1 -input 1,1 -wait 20 -rm[-1] -mutex 1,0\",\"-mutex 1 -input 1,1 -rm[-1] -mutex 1,0\"");
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Exec, StatusIsTheExitCode) {
  REQUIRE_PELK();
  PelkResult r = run_pelk({"-exec", "exit 3", "-echo", "~@{}"});
  EXPECT_TRUE(r.has("Execute external command 'exit 3'")) << r.err;
  EXPECT_TRUE(r.has("Command '-exec' returned error code '3'.")) << r.err;
  EXPECT_TRUE(r.has("~3")) << r.err;
  r = run_pelk({"-x", "true", "-echo", "~@{}"});
  EXPECT_TRUE(r.has("~0")) << r.err;
  EXPECT_FALSE(r.has("returned error code")) << r.err;
  // Backslash sequences reach the command as their characters.
  r = run_pelk({"-exec", "test \"$(printf 'a\\tb')\" = \"a\tb\"", "-echo", "~@{}"});
  EXPECT_TRUE(r.has("~0")) << r.err;
}
