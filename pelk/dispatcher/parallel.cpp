// -parallel: pipelines run on threads of their own, each with an interpreter built from its
// parent's, on the parent run's image and name lists; joined at once or when the environment ends.
#include "pelk/dispatcher/parallel.h"

#include "ravo/core/messages.h"
#include "ravo/core/mutex.h"

#include <atomic>
#include <cstring>
#include <string>

namespace pelkd {

// ---------------------------------------------------------------------------------------------
// The list lock.

void RecursiveLock::lock() {
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> guard(mutex_);
  if (depth_ && owner_ == me) {
    ++depth_;
    return;
  }
  free_.wait(guard, [&] { return depth_ == 0; });
  owner_ = me;
  depth_ = 1;
}

void RecursiveLock::unlock() {
  std::unique_lock<std::mutex> guard(mutex_);
  if (!depth_ || owner_ != std::this_thread::get_id()) return;
  if (--depth_ == 0) {
    owner_ = std::thread::id();
    guard.unlock();
    free_.notify_one();
  }
}

unsigned RecursiveLock::release_all() {
  std::unique_lock<std::mutex> guard(mutex_);
  if (!depth_ || owner_ != std::this_thread::get_id()) return 0;
  const unsigned held = depth_;
  depth_ = 0;
  owner_ = std::thread::id();
  guard.unlock();
  free_.notify_one();
  return held;
}

void RecursiveLock::reacquire(unsigned depth) {
  if (!depth) return;
  std::unique_lock<std::mutex> guard(mutex_);
  free_.wait(guard, [&] { return depth_ == 0; });
  owner_ = std::this_thread::get_id();
  depth_ = depth;
}

unsigned RecursiveLock::held_here() {
  std::lock_guard<std::mutex> guard(mutex_);
  return depth_ && owner_ == std::this_thread::get_id() ? depth_ : 0;
}

ListLock &list_lock() {
  static ListLock lock;
  return lock;
}

std::atomic<unsigned> running_jobs{0};

bool in_parallel_job(const pelk &p) {
  for (const Ravo<char> &entry : p.scope_stack)
    if (entry.buffer && !std::strncmp(entry.buffer, "*thread", 7)) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Job groups of one environment.

using Job = parallel_job<float>;
using Group = Ravo<Job>;

struct JobGroups final : EnvironmentState {
  // Guards `groups` against the failing jobs that read it, and the jobs' is_running flags.
  std::mutex job_lock;
  std::vector<std::unique_ptr<Group>> groups;

  void finish(Run &r) override;
  ~JobGroups() override;
  // Joins every job of `group` that still runs; the list lock is given up meanwhile.
  void join(Group &group);
  // Tells every job whose thread has not been joined to stop at its next item.
  void abort_all(const Job *except);
};

namespace {

constexpr std::size_t job_stack_size = std::size_t(64) << 20;  // deep recursion of scripts

void set_flag(bool &flag) { std::atomic_ref<bool>(flag).store(true, std::memory_order_release); }

void *run_parallel_job(void *argument) {
  Job &job = *static_cast<Job *>(argument);
  pelk &p = *job.interpreter;
  p.has_debug_info = false;
  try {
    try {
      unsigned position = 0;
      run_nested(p, job.items, position, *job.images, *job.names, *job.parent_images, *job.parent_names,
                      job.outer_variable_counts.buffer, nullptr);
    } catch (const RavoException &e) {
      throw pelk_exception("", e.what());
    } catch (const std::bad_alloc &) {
      throw pelk_exception("", "Failed to allocate memory.");
    } catch (const std::exception &e) {
      // Nothing may leave the thread: any other failure ends the job with its text.
      throw pelk_exception("", e.what());
    }
  } catch (pelk_exception &e) {
    std::lock_guard<std::mutex> guard(job.job_groups->job_lock);
    job.job_groups->abort_all(&job);
    job.error = e;
    if (!job.error.message.buffer) job.error = pelk_exception(e.command_name(), "");
  }
  return nullptr;
}

// The job's pipeline: escape bytes outside double quotes back to their characters.
void restore_outside_quotes(char *text) {
  bool quoted = false;
  for (char *s = text; *s; ++s) {
    if (*s == '"') quoted = !quoted;
    if (quoted) continue;
    switch (*s) {
    case pelk_escape::dollar: *s = '$'; break;
    case pelk_escape::open_brace: *s = '{'; break;
    case pelk_escape::close_brace: *s = '}'; break;
    case pelk_escape::comma: *s = ','; break;
    case pelk_escape::double_quote: *s = '"'; break;
    case pelk_escape::at_sign: *s = '@'; break;
    default: break;
    }
  }
}

// Pipelines: the maximal non-empty runs between commas, the terminating zero counting as part of
// the last run (so a trailing comma gives one pipeline without items).
std::vector<std::string> split_pipelines(const char *text) {
  std::vector<std::string> pipelines;
  const char *start = text;
  for (const char *s = text;; ++s) {
    if (*s == ',' || !*s) {
      if (!*s || s > start) pipelines.emplace_back(start, s);
      if (!*s) break;
      start = s + 1;
    }
  }
  return pipelines;
}

void set_up_job(Run &r, JobGroups &environment, Job &job, unsigned index, const std::string &pipeline) {
  job.outer_variable_counts.assign(1, 256);
  job.interpreter = std::make_unique<pelk>(r.p, r.outer_variable_counts, job.outer_variable_counts.buffer, index);
  job.images = &r.images;
  job.names = &r.names;
  job.parent_images = &r.parent_images;
  job.parent_names = &r.parent_names;
  job.job_groups = &environment;
  std::string text = pipeline;
  restore_outside_quotes(text.data());
  job.items = split_command_line(*job.interpreter, text.c_str());
  job.is_running = true;
}

// Copies the result of joined jobs into the parent: released flag, and the first error.
const Job *first_failure(Group &group) {
  for (unsigned j = 0; j < group.height; ++j)
    if (group(j).error.message.buffer || group(j).error.command.buffer) return &group(j);
  return nullptr;
}

void run_parallel(Run &r) {
  const char *const expanded = argument(r);
  const char *text = expanded;
  int wait_flag = -1;
  if ((text[0] == '0' || text[0] == '1') && (text[1] == ',' || !text[1])) {
    wait_flag = text[0] - '0';
    text += text[1] ? 2 : 1;
  }
  const bool wait_now = wait_flag != 0;
  const std::vector<std::string> pipelines = split_pipelines(text);
  const unsigned n = (unsigned)pipelines.size();

  JobGroups *const environment = &environment_state<JobGroups>(r);
  {
    auto group = std::make_unique<Group>(1U, n);
    std::lock_guard<std::mutex> guard(environment->job_lock);
    environment->groups.push_back(std::move(group));
  }
  Group &group = *environment->groups.back();

  status(r, "Execute %d command%s '%s' in parallel%s.", (int)n, n > 1 ? "s" : "",
         shorten80(wait_flag >= 0 ? expanded + (expanded[1] ? 2 : 1) : expanded).c_str(),
         wait_now ? " and wait thread termination immediately" : " and wait thread termination when current environment ends");

  for (unsigned j = 0; j < n; ++j) set_up_job(r, *environment, group(j), j, pipelines[j]);

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, job_stack_size);
  for (unsigned j = 0; j < n; ++j) {
    Job &job = group(j);
    running_jobs.fetch_add(1, std::memory_order_acq_rel);
    if (pthread_create(&job.thread_handle, &attributes, run_parallel_job, &job) == 0) job.has_thread = true;
    else {
      // No thread: the job runs nothing, and reports why.
      running_jobs.fetch_sub(1, std::memory_order_acq_rel);
      std::lock_guard<std::mutex> guard(environment->job_lock);
      job.is_running = false;
      job.error = pelk_exception("parallel", "Command '-parallel': Failed to start a thread.");
    }
  }
  pthread_attr_destroy(&attributes);
  consume_argument(r);
  if (!wait_now) return;

  environment->join(group);
  pelk &p = r.p;
  for (unsigned j = 0; j < n; ++j) p.images_released = p.images_released && group(j).interpreter->images_released;
  Ravo<char> &status0 = group(0).interpreter->status_text;
  swap_records(p.status_text, status0);
  status0.assign();
  if (const Job *failed = first_failure(group)) throw pelk_exception(failed->error);
  std::lock_guard<std::mutex> guard(environment->job_lock);
  environment->groups.pop_back();
}

} // namespace

void JobGroups::abort_all(const Job *except) {
  for (const std::unique_ptr<Group> &group : groups)
    for (unsigned j = 0; j < group->height; ++j) {
      Job &job = (*group)(j);
      if (&job != except && job.is_running && job.interpreter) set_flag(job.interpreter->thread_abort);
    }
}

void JobGroups::join(Group &group) {
  for (unsigned j = 0; j < group.height; ++j) {
    Job &job = group(j);
    if (!job.is_running) continue;
    if (job.has_thread) {
      const WaitUnlocked unlocked;
      pthread_join(job.thread_handle, nullptr);
      job.has_thread = false;
      running_jobs.fetch_sub(1, std::memory_order_acq_rel);
    }
    std::lock_guard<std::mutex> guard(job_lock);
    job.is_running = false;
  }
}

void JobGroups::finish(Run &r) {
  for (const std::unique_ptr<Group> &group : groups) {
    join(*group);
    for (unsigned j = 0; j < group->height; ++j)
      if ((*group)(j).interpreter)
        r.p.images_released = r.p.images_released && (*group)(j).interpreter->images_released;
  }
  for (const std::unique_ptr<Group> &group : groups)
    if (const Job *failed = first_failure(*group)) throw pelk_exception(failed->error);
}

JobGroups::~JobGroups() {
  // An error leaves the environment: its jobs stop at their next item, and are joined before
  // their records go.
  {
    std::lock_guard<std::mutex> guard(job_lock);
    abort_all(nullptr);
  }
  for (const std::unique_ptr<Group> &group : groups) join(*group);
}

namespace {
const Command commands[] = {
    {"-parallel", Match::item, run_parallel},
};
} // namespace

extern const CommandFamily family_parallel{"parallel", commands, std::size(commands)};

} // namespace pelkd
