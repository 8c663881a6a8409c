// Runs the real pelk binary with arguments and an environment, capturing both streams.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace pelk_test {

struct Result {
  int status = -1;
  std::string out, err;
};

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A private folder for one test, removed at the end.
struct TempDir {
  std::string path;
  TempDir() {
    const char *const base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/pelk_test_XXXXXX";
    path = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  std::string file(const std::string &name) const { return path + "/" + name; }
};

// Runs pelk with `args`; APPDATA points at `appdata` (a folder without command files by default).
// With `folder`, the program runs in that folder.
inline Result run(const std::vector<std::string> &args, const std::string &appdata, const std::string &folder = "") {
  TempDir capture;
  const std::string out_path = capture.file("out"), err_path = capture.file("err");
  std::vector<std::string> env_texts;
  for (char **e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("APPDATA=", 0) == 0 || entry.rfind("HOME=", 0) == 0) continue;
    env_texts.push_back(entry);
  }
  env_texts.push_back("APPDATA=" + appdata);
  env_texts.push_back("HOME=" + appdata);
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
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  Result result;
  pid_t pid;
  if (!posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data())) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

inline bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

} // namespace pelk_test
