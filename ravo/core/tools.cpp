// Locating external tools on PATH and running programs without a shell.
#include "ravo/core/mutex.h"
#include "ravo/core/system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Finds executables along PATH and starts them with posix_spawn, waiting for the child and turning
// its end into a shell-style exit code. The tool getters share one cache, filled on first use
// under the paths mutex, which also guards the separate string of installed_programs_path. A tool
// that was not found is cached by its bare name; run_program still accepts that name, because it
// searches PATH again for a program without a slash. run_command is the exception that hands its
// line to a shell.
extern char **environ;

namespace ravo {

namespace {

// The regular-file test matters because folders usually carry the execute bit too and would pass
// access() alone.
bool is_executable_file(const std::string &path) {
  struct stat attributes;
  return !stat(path.c_str(), &attributes) && S_ISREG(attributes.st_mode) && !access(path.c_str(), X_OK);
}

// Cached path of a tool (guarded by the paths mutex; never changed once set).
const char *cached_tool_path(const char *name) {
  // Allocated once and not freed, so the returned pointers stay valid even during static
  // destruction. Map nodes do not move, so later insertions leave earlier c_str() results intact.
  static std::map<std::string, std::string> *const cache = new std::map<std::string, std::string>;
  MutexGuard guard(mutex_index::paths);
  const auto found = cache->find(name);
  if (found != cache->end()) return found->second.c_str();
  std::string path = find_on_path(name);
  if (path.empty()) path = name;
  return cache->emplace(name, path).first->second.c_str();
}

} // namespace

std::string find_on_path(const char *name) {
  if (!name || !*name) return std::string();
  if (std::strchr(name, '/')) return is_executable_file(name) ? std::string(name) : std::string();
  const char *const path = std::getenv("PATH");
  if (!path) return std::string();
  for (const char *entry = path; *entry;) {
    const char *const colon = std::strchr(entry, ':');
    const std::string folder(entry, colon ? (std::size_t)(colon - entry) : std::strlen(entry));
    // Relative entries (including the empty one) would search the current folder: skip them.
    if (!folder.empty() && folder[0] == '/') {
      // The separator is added only where the entry lacks one: "/usr/bin" gives "/usr/bin/gzip",
      // while "/" gives "/gzip".
      const std::string candidate = folder + (folder.back() == '/' ? "" : "/") + name;
      if (is_executable_file(candidate)) return candidate;
    }
    if (!colon) break;
    entry = colon + 1;
  }
  return std::string();
}

const char *gzip_tool_path() { return cached_tool_path("gzip"); }
const char *gunzip_tool_path() { return cached_tool_path("gunzip"); }
const char *dcraw_tool_path() { return cached_tool_path("dcraw"); }
const char *imagemagick_tool_path() { return cached_tool_path("convert"); }
const char *graphicsmagick_tool_path() { return cached_tool_path("gm"); }
const char *medcon_tool_path() { return cached_tool_path("medcon"); }
const char *ffmpeg_tool_path() { return cached_tool_path("ffmpeg"); }

// A reset comes first, so reset with a null user_path reads the environment again. An explicit
// path replaces the cached one and keeps at most 1023 characters; the environment is consulted
// only while nothing is set.
const char *installed_programs_path(const char *user_path, bool reset) {
  static std::string *const cache = new std::string;
  static bool set = false;
  MutexGuard guard(mutex_index::paths);
  if (reset) {
    cache->clear();
    set = false;
  }
  if (user_path) {
    cache->assign(user_path, std::strlen(user_path) < 1023 ? std::strlen(user_path) : 1023);
    set = true;
  } else if (!set) {
    const char *const variable = std::getenv("PROGRAMFILES");
    cache->assign(variable ? variable : "");
    if (cache->size() > 259) cache->resize(259);
    set = true;
  }
  return cache->c_str();
}

void to_short_path(char *) {}

// The "./" prefix keeps a relative name that starts with a dash from being read as an option:
// "-a.png" becomes "./-a.png".
std::string tool_argument(const char *filename) {
  if (!filename) return std::string();
  if (filename[0] == '/') return filename;
  return std::string("./") + filename;
}

// Returns the program's own exit code, or 127 when it cannot be found, started or waited for.
int run_program(const std::vector<std::string> &argv, const char *stdin_path, const char *stdout_path, bool quiet) {
  if (argv.empty() || argv[0].empty()) return 127;
  const std::string program = std::strchr(argv[0].c_str(), '/') ? argv[0] : find_on_path(argv[0].c_str());
  if (program.empty()) return 127;
  std::vector<char *> args;
  args.reserve(argv.size() + 1);
  // The pointers refer to the strings of argv, which must stay unchanged until the spawn. The list
  // needs a closing null pointer.
  for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_path) posix_spawn_file_actions_addopen(&actions, 0, stdin_path, O_RDONLY, 0);
  // A stdout file wins over quiet, which then silences only stderr.
  if (stdout_path) posix_spawn_file_actions_addopen(&actions, 1, stdout_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  else if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return 127;
  int status = 0;
  // A signal caught by this process can interrupt the wait, so it is retried; leaving early would
  // lose the exit status.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 127;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by signal 9 gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

int run_command(const char *command_line) {
  if (!command_line) return 127;
  // The shell expands and splits the line, so file names in it must already be quoted.
  return run_program({"/bin/sh", "-c", command_line}, nullptr, nullptr, false);
}

} // namespace ravo
