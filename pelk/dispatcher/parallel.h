// Threads of -parallel: the job record, and the lock that serialises access to the image and
// name lists while jobs share them.
//
// Locking rule. While any job runs, every turn of the item loop (expansion, recognition and the
// handler) holds the list lock, so no handler ever sees the list array or a record move under
// it. The lock is recursive (nested runs lock again) and is given up in full only around
// waits that another thread must be able to end (joining jobs, -mutex, -wait, -exec), and by a
// handler that does long pixel work on an image it holds outside the list (ListWork, below).
#pragma once
#include "pelk/dispatcher/toolkit.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

template <typename T> struct parallel_job;

namespace pelkd {

// A recursive lock owned by one thread at a time, which its owner can give up in full and take back
// at the same depth; an unlock by a thread that does not own it changes nothing.
class RecursiveLock {
public:
  void lock();
  void unlock();
  // Releases every level this thread holds; returns how many (0 when it holds none).
  unsigned release_all();
  void reacquire(unsigned depth);
  // Levels held by the calling thread.
  unsigned held_here();

private:
  std::mutex mutex_;
  std::condition_variable free_;
  std::thread::id owner_;
  unsigned depth_ = 0;
};

// The one lock of the shared lists, and the number of job threads started and not yet joined.
using ListLock = RecursiveLock;
ListLock &list_lock();
extern std::atomic<unsigned> running_jobs;

// Held by each turn of the item loop while jobs run (a no-op otherwise).
class ItemLock {
public:
  ItemLock() : locked_(running_jobs.load(std::memory_order_acquire) != 0) {
    if (locked_) list_lock().lock();
  }
  ~ItemLock() {
    if (locked_) list_lock().unlock();
  }
  ItemLock(const ItemLock &) = delete;
  ItemLock &operator=(const ItemLock &) = delete;

private:
  bool locked_;
};

// Gives the list lock up in full for a wait that other threads must be able to end, and takes
// it back at the same depth on every exit.
class WaitUnlocked {
public:
  WaitUnlocked() : depth_(list_lock().release_all()) {}
  ~WaitUnlocked() { list_lock().reacquire(depth_); }
  WaitUnlocked(const WaitUnlocked &) = delete;
  WaitUnlocked &operator=(const WaitUnlocked &) = delete;

private:
  unsigned depth_;
};

// For a handler's pixel work on an image it holds outside the list (a new image before it is
// appended, for instance): the lock is given up while the object lives, but only when this
// thread holds it once (a handler of a run's own level), so that no enclosing run of the same
// thread has list positions in hand. The handler must not touch the lists meanwhile.
class ListWork {
public:
  ListWork() : depth_(list_lock().held_here() == 1 ? list_lock().release_all() : 0) {}
  ~ListWork() {
    if (depth_) list_lock().reacquire(depth_);
  }
  ListWork(const ListWork &) = delete;
  ListWork &operator=(const ListWork &) = delete;

private:
  unsigned depth_;
};

// Whether the interpreter runs a -parallel job (its scope stack holds a "*thread" entry).
bool in_parallel_job(const pelk &p);

// The groups of jobs that -parallel started in one environment.
struct JobGroups;

} // namespace pelkd

// One pipeline of -parallel and its thread.
template <typename T> struct parallel_job {
  RavoList<char> *names = nullptr;
  RavoList<char> *parent_names = nullptr;
  RavoList<char> items;
  pelkd::JobGroups *job_groups = nullptr;
  RavoList<T> *images = nullptr;
  RavoList<T> *parent_images = nullptr;
  Ravo<unsigned int> outer_variable_counts;
  bool is_running = false;
  pelk_exception error;
  // Built at set-up from the parent's state (never by the full default construction).
  std::unique_ptr<pelk> interpreter;
  pthread_t thread_handle{};
  bool has_thread = false;
};
