/*
 * Checks how temporary names, folders and files are made, how external tools are found, and how
 * programs are run. The cases work on the real system: they create files, start processes and
 * change the environment and the working directory. Because that state belongs to the whole
 * process, they restore it at the end or change it only in a child process. A folder from
 * fresh_folder must be emptied before rmdir can remove it.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// mkdtemp creates the folder and overwrites the six X characters in place, hence the writable
// string. An unset or empty TMPDIR falls back to /tmp.
std::string fresh_folder() {
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/ravo_sys_XXXXXX";
  return mkdtemp(pattern.data());
}
} // namespace

TEST(TemporaryFiles, RandomNamesDiffer) {
  std::set<std::string> names;
  for (int i = 0; i < 200; ++i) {
    const std::string name = ravo::random_filename();
    ASSERT_EQ(name.size(), 8u);
    for (const char ch : name) EXPECT_TRUE(std::isalnum((unsigned char)ch)) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 200u); // no two in a row are equal, even within one millisecond
  // Takes the first number after seeding as the expected one, seeds again and draws a name in
  // between; the next number must still be the first of the sequence.
  ravo::srand(5);
  const int expected = ravo::rand();
  ravo::srand(5);
  (void)ravo::random_filename();
  EXPECT_EQ(ravo::rand(), expected); // drawing a name leaves the shared generator alone
}

// The folder is searched once per process: each case runs in a child process of its own.
TEST(TemporaryFilesDeathTest, FolderFromTheEnvironment) {
  // The threadsafe style starts the test program anew for each child, so no folder found earlier
  // is carried over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string folder = fresh_folder();
  // The exit code carries both checks: the path equals TMPDIR, and ls -A, which lists hidden names
  // too, prints nothing.
  EXPECT_EXIT(
      {
        setenv("TMPDIR", folder.c_str(), 1);
        const bool same = std::string(ravo::temporary_path()) == folder;
        // The probe file is removed again.
        const bool clean = std::system(("test -z \"$(ls -A '" + folder + "')\"").c_str()) == 0;
        std::exit(same && clean ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        setenv("TMPDIR", (folder + "/missing").c_str(), 1);
        std::exit(std::string(ravo::temporary_path()) == "/tmp" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // With TMPDIR unset, the usable folder in TEMP must be chosen although TMP names one that does
  // not exist.
  EXPECT_EXIT(
      {
        unsetenv("TMPDIR");
        setenv("TEMP", folder.c_str(), 1);
        setenv("TMP", "/nonexistent", 1);
        std::exit(std::string(ravo::temporary_path()) == folder ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  rmdir(folder.c_str());
}

TEST(TemporaryFiles, CreatedExclusively) {
  const std::string a = ravo::create_temporary_file("pelk_", ".png"), b = ravo::create_temporary_file("pelk_", ".png");
  EXPECT_NE(a, b);
  struct stat info;
  ASSERT_EQ(stat(a.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
  EXPECT_EQ(a.substr(a.size() - 4), ".png");
  // The slash in the pattern ties the prefix to the start of the file name.
  EXPECT_NE(a.find("/pelk_"), std::string::npos);
  std::remove(a.c_str());
  std::remove(b.c_str());
}

TEST(ExternalTools, FoundOnPathOnly) {
  const std::string folder = fresh_folder();
  const std::string fake = folder + "/gzip";
  std::ofstream(fake) << "#!/bin/sh\nexit 0\n";
  chmod(fake.c_str(), 0755);
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
  // The executable fake must lie in the current directory before the tool is looked up, or the
  // checks below would prove nothing.
  ASSERT_EQ(chdir(folder.c_str()), 0);
  const std::string path = ravo::gzip_tool_path();
  EXPECT_NE(path, "./gzip");
  EXPECT_NE(path, fake);
  EXPECT_EQ(path[0], '/'); // the system's gzip, found on PATH
  // Copied into a string because setenv may invalidate the pointer from getenv.
  const std::string saved_path = std::getenv("PATH");
  // An empty PATH entry and "." both mean the current directory; neither may lead to the fake.
  setenv("PATH", (std::string(":.:") + saved_path).c_str(), 1);
  EXPECT_NE(ravo::find_on_path("gzip"), fake);
  EXPECT_EQ(ravo::find_on_path("no-such-tool-here"), "");
  setenv("PATH", saved_path.c_str(), 1);
  ASSERT_EQ(chdir(previous), 0);
  std::remove(fake.c_str());
  rmdir(folder.c_str());
  EXPECT_STREQ(ravo::gzip_tool_path(), path.c_str()); // cached
  // The "./" keeps a leading dash from reading as an option and "png:" from reading as a format
  // prefix; absolute paths need none.
  EXPECT_EQ(ravo::tool_argument("-name.png"), "./-name.png");
  EXPECT_EQ(ravo::tool_argument("name.png"), "./name.png");
  EXPECT_EQ(ravo::tool_argument("png:x"), "./png:x");
  EXPECT_EQ(ravo::tool_argument("/abs/x.png"), "/abs/x.png");
  char short_path[] = "/some/path";
  ravo::to_short_path(short_path);
  EXPECT_STREQ(short_path, "/some/path");
}

TEST(ExternalTools, RunWithoutShell) {
  EXPECT_EQ(ravo::run_program({"true"}), 0);
  EXPECT_EQ(ravo::run_program({"false"}), 1);
  EXPECT_EQ(ravo::run_program({"no-such-program-anywhere"}), 127);
  const std::string folder = fresh_folder(), in = folder + "/in.txt", out = folder + "/out.txt";
  // The temporary stream closes at the end of this statement, so the text is on disk before cat
  // reads it.
  std::ofstream(in) << "hello $HOME `x`";
  EXPECT_EQ(ravo::run_program({"cat"}, in.c_str(), out.c_str()), 0);
  std::string copied;
  std::getline(std::ifstream(out), copied);
  EXPECT_EQ(copied, "hello $HOME `x`");
  // Arguments reach the program as they are, shell characters included.
  EXPECT_EQ(ravo::run_program({"sh", "-c", "test \"$0\" = 'a;b $c'", "a;b $c"}), 0);
  EXPECT_EQ(ravo::run_command("exit 3"), 3);
  std::remove(in.c_str());
  std::remove(out.c_str());
  rmdir(folder.c_str());
}
