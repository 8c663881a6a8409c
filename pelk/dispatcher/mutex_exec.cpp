// -mutex: 256 process-wide recursive mutexes for scripts; -exec: an external command line.
#include "pelk/dispatcher/parallel.h"

#include "ravo/core/mutex.h"
#include "ravo/core/system.h"

#include <array>
#include <string>
#include <vector>

namespace pelkd {
namespace {

constexpr unsigned exec_mutex = ravo::mutex_index::exec;

// Created together on first use, never destroyed.
std::array<RecursiveLock, 256> &user_mutexes() {
  static std::array<RecursiveLock, 256> table;
  return table;
}

// The user mutexes a thread holds: released when the thread ends, so that the next waiter gets
// a mutex whose owner is gone.
struct HeldMutexes {
  std::vector<unsigned> indices;
  ~HeldMutexes() {
    for (const unsigned index : indices) user_mutexes()[index].release_all();
  }
};
thread_local HeldMutexes held_mutexes;

void run_mutex(Run &r) {
  const char *a = argument(r);
  unsigned index = 0, action = 1;
  if (!read_exactly(a, "%u", &index) && !read_exactly(a, "%u,%u", &index, &action)) invalid_argument(r, "mutex", a);
  if (index > 255 || action > 1) invalid_argument(r, "mutex", a);
  status(r, "%s mutex #%u.", action ? "Lock" : "Unlock", index);
  RecursiveLock &m = user_mutexes()[index];
  if (action) {
    {
      // Waiting for a mutex another job holds must not keep that job from its next item.
      const WaitUnlocked unlocked;
      m.lock();
    }
    held_mutexes.indices.push_back(index);
  } else {
    if (m.held_here()) {
      m.unlock();
      for (auto it = held_mutexes.indices.end(); it != held_mutexes.indices.begin();)
        if (*--it == index) {
          held_mutexes.indices.erase(it);
          break;
        }
    }
  }
  consume_argument(r);
}

void run_exec(Run &r) {
  const char *a = argument(r);
  status(r, "Execute external command '%s'\n", shorten80(a).c_str());
  std::string text = a;
  unescape_backslashes(text.data());
  text.resize(std::strlen(text.c_str()));
  restore_escaped(text.data());
  int result;
  {
    const WaitUnlocked unlocked;
    const ravo::MutexGuard guard(exec_mutex);
    result = ravo::run_command(text.c_str());
  }
  char code[16];
  std::snprintf(code, sizeof code, "%d", result);
  r.p.status_text = text_image(code);
  if (result) status(r, "Command '-exec' returned error code '%d'.", result);
  consume_argument(r);
}

const Command commands[] = {
    {"-mutex", Match::item, run_mutex},
    {"-exec", Match::item, run_exec},
};

} // namespace

extern const CommandFamily family_mutex_exec{"mutex_exec", commands, std::size(commands)};

} // namespace pelkd
