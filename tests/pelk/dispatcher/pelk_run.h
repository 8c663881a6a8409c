// Runs the pelk program on an argument list, in a fresh temporary folder, and keeps what it wrote
// on its standard error and its exit status (the names of the dispatcher tests over tests/support).
#pragma once
#include "tests/support/files.h"
#include "tests/support/pelk_runner.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <memory>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct PelkResult {
  int status = -1;
  std::string err;
  bool has(const std::string &text) const { return err.find(text) != std::string::npos; }
  std::size_t count(const std::string &text) const {
    std::size_t n = 0;
    for (std::size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + text.size())) ++n;
    return n;
  }
};

inline std::string make_temp_folder() {
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/pelk_dispatch_XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  const char *made = mkdtemp(buffer.data());
  return made ? std::string(made) : std::string();
}

#ifdef PELK_BINARY
// Runs pelk in `folder` (a fresh temporary folder, removed afterwards, when none is given), with
// HOME and TMPDIR pointing there. `path` is the program's PATH, which decides the external tools
// it finds; `extra_env` adds variables of the form "NAME=value".  With file_size_limit_kib, the
// files the program writes are limited to that size, as on a full disk.
inline PelkResult run_pelk(const std::vector<std::string> &args, const std::string &folder = std::string(),
                           const std::string &path = "/usr/bin:/bin",
                           const std::vector<std::string> &extra_env = std::vector<std::string>(),
                           unsigned file_size_limit_kib = 0) {
  std::unique_ptr<test_support::TempFolder> own;
  if (folder.empty()) own = std::make_unique<test_support::TempFolder>("pelk_dispatch");
  test_support::PelkOptions options;
  options.folder = options.home = folder.empty() ? own->path() : folder;
  options.plain_environment = true;
  options.path = path;
  options.extra_environment = extra_env;
  options.file_size_limit = (unsigned long)file_size_limit_kib * 1024;
  const test_support::PelkOutput output = test_support::run_pelk(args, options);
  PelkResult result;
  result.status = output.status;
  result.err = output.err;
  return result;
}
#define REQUIRE_PELK() (void)0
#else
inline PelkResult run_pelk(const std::vector<std::string> &, const std::string & = std::string(),
                           const std::string & = std::string(), const std::vector<std::string> & = {},
                           unsigned = 0) {
  return {};
}
#define REQUIRE_PELK() GTEST_SKIP() << "the pelk program is not built"
#endif

// Runs pelk with `args` followed by "-echo <probe>" (in `dir` when given) and returns the echoed
// text between the angle brackets, or the whole error output when nothing was echoed.
inline std::string echo_after(std::vector<std::string> args, const std::string &probe,
                              const std::string &dir = std::string()) {
  args.push_back("-echo");
  args.push_back("<" + probe + ">");
  const PelkResult r = run_pelk(args, dir);
  const std::size_t at = r.err.rfind("<");
  const std::size_t end = r.err.find(">", at);
  return at == std::string::npos || end == std::string::npos ? "(no echo) " + r.err
                                                             : r.err.substr(at + 1, end - at - 1);
}

// The bytes of a file, or the empty text when it cannot be read.
inline std::string read_bytes(const std::string &path) { return test_support::read_file(path); }
