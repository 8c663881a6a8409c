// Runs the real pelk program (PELK_BINARY) as a user would, and keeps what it printed on each
// stream and its exit status.
#pragma once
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

namespace test_support {

// The words of a command line joined by blanks, to name a failing case.
inline std::string joined(const std::vector<std::string> &args) {
  std::string shown;
  for (const std::string &a : args) shown += a + " ";
  return shown;
}

// The settings of the sanitizer runtimes and of the OpenMP thread count follow the program into
// a plain environment too, so that a sanitizer build checks the program the way it checks the
// tests (and ThreadSanitizer runs it on one OpenMP thread).
inline void pass_on_runtime_settings(std::vector<std::string> &environment) {
  for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "OMP_NUM_THREADS"}) {
    const std::string prefix = std::string(name) + "=";
    bool given = false;
    for (const std::string &e : environment) given = given || e.rfind(prefix, 0) == 0;
    if (const char *value = std::getenv(name); value && !given) environment.push_back(prefix + value);
  }
}

// A sanitizer report on the program's standard error fails the test, even one that expects the
// program to fail (a sanitizer abort also ends it with a nonzero status).
inline void expect_no_sanitizer_report(const std::vector<std::string> &args, const std::string &err) {
  for (const char *mark :
       {"runtime error:", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer"}) {
    const std::size_t at = err.find(mark);
    if (at != std::string::npos)
      ADD_FAILURE() << "sanitizer report from pelk " << joined(args) << "\n" << err.substr(at > 200 ? at - 200 : 0, 4000);
  }
}

struct PelkOutput {
  int status = -1;
  std::string out, err;
  bool has(const std::string &text) const { return err.find(text) != std::string::npos; }
};

struct PelkOptions {
  std::string folder;             // the current folder of the program (default: unchanged)
  std::string home;               // HOME and APPDATA (default: kept from the test's environment)
  std::string standard_input;     // a file read as standard input (default: /dev/null)
  bool plain_environment = false; // only HOME, TMPDIR (= home), PATH and extra_environment
  std::string path = "/usr/bin:/bin";          // PATH of a plain environment: the tools it finds
  std::vector<std::string> extra_environment;  // more "NAME=value" entries of a plain environment
  unsigned long file_size_limit = 0;           // bytes the program may write per file, as on a full disk
};

inline PelkOutput run_pelk(const std::vector<std::string> &args, const PelkOptions &options = PelkOptions()) {
#ifndef PELK_BINARY
  (void)args;
  (void)options;
  return PelkOutput();
#else
  const TempFolder capture("pelk_capture");
  const std::string out_path = capture.file("out"), err_path = capture.file("err");
  std::vector<std::string> env_texts;
  if (options.plain_environment) {
    env_texts = {"HOME=" + options.home, "PATH=" + options.path, "TMPDIR=" + options.home};
    env_texts.insert(env_texts.end(), options.extra_environment.begin(), options.extra_environment.end());
    pass_on_runtime_settings(env_texts);
  } else {
    for (char **e = environ; *e; ++e) {
      const std::string entry = *e;
      if (!options.home.empty() && (entry.rfind("APPDATA=", 0) == 0 || entry.rfind("HOME=", 0) == 0)) continue;
      env_texts.push_back(entry);
    }
    if (!options.home.empty()) {
      env_texts.push_back("APPDATA=" + options.home);
      env_texts.push_back("HOME=" + options.home);
    }
  }
  std::vector<char *> envp, argv;
  for (std::string &e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string binary = PELK_BINARY;
  argv.push_back(binary.data());
  std::vector<std::string> copies = args;
  for (std::string &a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string input = options.standard_input.empty() ? "/dev/null" : options.standard_input;
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  if (!options.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
  PelkOutput result;
  pid_t pid;
  // The child inherits the limit; the test's own process has it only while spawning.
  rlimit saved{};
  if (options.file_size_limit) {
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = options.file_size_limit;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  if (options.file_size_limit) setrlimit(RLIMIT_FSIZE, &saved);
  if (!spawned) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  expect_no_sanitizer_report(args, result.err);
  return result;
#endif
}

} // namespace test_support
