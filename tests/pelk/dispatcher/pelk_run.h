// Runs the pelk program on an argument list, in a fresh temporary folder, and keeps what it wrote
// on its standard error and its exit status.
#pragma once
#include <gtest/gtest.h>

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

extern char **environ;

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
// `path` is the program's PATH, which decides the external tools it finds; `extra_env` adds
// variables of the form "NAME=value".
inline PelkResult run_pelk(const std::vector<std::string> &args, const std::string &folder = std::string(),
                           const std::string &path = "/usr/bin:/bin",
                           const std::vector<std::string> &extra_env = std::vector<std::string>()) {
  PelkResult result;
  const std::string dir = folder.empty() ? make_temp_folder() : folder;
  const std::string err_path = dir + "/stderr.txt";
  std::vector<std::string> env_text = {"HOME=" + dir, "PATH=" + path, "TMPDIR=" + dir};
  env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
  std::vector<char *> env;
  for (std::string &e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> argv_text = {PELK_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The program runs in the temporary folder, so relative file names stay inside it.
  const std::string binary = PELK_BINARY;
  pid_t pid = 0;
  const std::string cwd = dir;
  std::vector<char *> shell_argv;
  std::string script = "cd \"$0\" && exec \"$@\"";
  std::vector<std::string> sh_text = {"/bin/sh", "-c", script, cwd};
  sh_text.insert(sh_text.end(), argv_text.begin(), argv_text.end());
  for (std::string &a : sh_text) shell_argv.push_back(a.data());
  shell_argv.push_back(nullptr);
  if (posix_spawn(&pid, "/bin/sh", &actions, nullptr, shell_argv.data(), env.data()) == 0) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(err_path);
  std::stringstream text;
  text << in.rdbuf();
  result.err = text.str();
  if (folder.empty()) std::filesystem::remove_all(dir);
  return result;
}
#define REQUIRE_PELK() (void)0
#else
inline PelkResult run_pelk(const std::vector<std::string> &, const std::string & = std::string(),
                           const std::string & = std::string(), const std::vector<std::string> & = {}) {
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
inline std::string read_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}
