// Construction, runs and destruction of an interpreter.
#include "pelk/interpreter/pelk.h"
#include "ravo/core/mutex.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <unistd.h>

namespace {
// Builds interpreters, prepares their runs and gives the library its verbosity back when they are
// destroyed. The constructors that start from nothing go through initialise, import command text
// and then run; the job constructor copies its parent's state instead and runs nothing. The text
// overload of run_commands splits its line and hands the items to the list overload, which resets
// the state of the run before control enters _run_commands. The library's verbosity belongs to the
// whole process, so it is saved, changed and restored under one mutex.
constexpr unsigned verbosity_mutex = ravo::mutex_index::verbosity;

// The numeric locale is process-wide and racy to change once threads run: main sets it once,
// and later calls only repeat it when it differs, which never happens in practice.
void ensure_numeric_locale() {
  // A null second argument makes setlocale report the current locale without changing it, so the
  // usual path is only a read. A null answer is treated as a difference.
  const char *const current = std::setlocale(LC_NUMERIC, nullptr);
  if (!current || std::strcmp(current, "C")) std::setlocale(LC_NUMERIC, "C");
}

// Turns the library's messages off, keeping the mode to give back when the interpreter goes.
void silence_library(pelk &p) {
  // The guard covers both calls, so another interpreter being built or destroyed on a different
  // thread cannot change the mode between the saving and the silencing.
  ravo::MutexGuard guard(verbosity_mutex);
  p.saved_verbosity_mode = ravo::verbosity_mode(false);
  ravo::verbosity_mode(true);
}

void restore_library_verbosity(const pelk &p) {
  ravo::MutexGuard guard(verbosity_mutex);
  ravo::verbosity_mode(p.saved_verbosity_mode);
}

// A constructor that fails has no destructor run: this gives the library its verbosity back
// when the constructor's body ends by an exception.
class RestoreVerbosityOnFailure {
public:
  // Remembers how many exceptions were already in flight. An interpreter built while another
  // exception unwinds starts with 1: a normal end still sees 1 and restores nothing, while a throw
  // from the constructor's body makes it 2 and triggers the restore.
  explicit RestoreVerbosityOnFailure(const pelk &p) : p_(p), exceptions_(std::uncaught_exceptions()) {}
  ~RestoreVerbosityOnFailure() {
    if (std::uncaught_exceptions() > exceptions_) restore_library_verbosity(p_);
  }
  RestoreVerbosityOnFailure(const RestoreVerbosityOnFailure &) = delete;
  RestoreVerbosityOnFailure &operator=(const RestoreVerbosityOnFailure &) = delete;

private:
  const pelk &p_;
  int exceptions_;
};
} // namespace

// Steps shared by every constructor: tables, locale, silenced library, seed and defaults.
static void initialise(pelk &p, const char *command_line, bool reseed = true) {
  for (unsigned b = 0; b < 256; ++b) {
    p.value_lists[b] = &p.variable_values[b];
    p.name_lists[b] = &p.variable_names[b];
  }
  ensure_numeric_locale();
  silence_library(p);
  const std::uint32_t now = ravo::clock_ms();
  // Adding the process id gives different seeds to processes that read the same clock value.
  if (reseed) ravo::srand((std::uint32_t)getpid() + now);
  p.debug_mode = false;
  p.pending_newlines = 0;
  p.verbosity_level = 0;
  p.settings3d = pelk_settings3d();
  p.start_command_line = command_line;
  p.reference_time = now;
}

pelk::pelk() {
  initialise(*this, nullptr);
  // Must follow initialise, which fills saved_verbosity_mode; the guard would otherwise restore a
  // mode that was never saved.
  const RestoreVerbosityOnFailure restore(*this);
  import_commands(standard_library().buffer);
  assign_variable("_pelk_prerelease", pelk_prerelease);
  RavoList<float> images;
  RavoList<char> names;
  try {
    run_commands(RavoList<char>(), images, names);
  } catch (pelk_exception &) {
    print_message(images, "Abort PELK interpreter.\n");
    throw;
  }
  verbosity_level = 0;
}

pelk::pelk(const char *command_line, RavoList<float> &images, RavoList<char> &names, const char *custom_commands,
           bool include_default, float *progress, bool *abort) {
  setup(command_line, images, names, custom_commands, include_default, progress, abort);
}

pelk::pelk(const char *command_line, const char *custom_commands, bool include_default, float *progress,
           bool *abort) {
  RavoList<float> images;
  RavoList<char> names;
  setup(command_line, images, names, custom_commands, include_default, progress, abort);
}

void pelk::setup(const char *command_line, RavoList<float> &images, RavoList<char> &names,
                 const char *custom_commands, bool include_default, float *progress, bool *abort) {
  initialise(*this, command_line);
  const RestoreVerbosityOnFailure restore(*this);
  if (include_default) import_commands(standard_library().buffer);
  import_commands(custom_commands);
  assign_variable("_pelk_prerelease", pelk_prerelease);
  const RavoList<char> items = split_command_line(command_line);
  try {
    run_commands(items, images, names, progress, abort);
  } catch (pelk_exception &) {
    print_message(images, "Abort PELK interpreter.\n");
    throw;
  }
}

// Builds the interpreter of a job from its parent. It does not go through initialise, so the
// random generator is not reseeded and the numeric locale is left alone.
pelk::pelk(const pelk &parent, const unsigned *parent_counts, unsigned *job_counts, unsigned job_index) {
  // Command definitions: the parent's parsed tables, copied, so that the parent may change its
  // own while the job runs.
  for (unsigned b = 0; b < 256; ++b) {
    command_bodies[b] = parent.command_bodies[b];
    command_names[b] = parent.command_names[b];
    command_takes_arguments[b] = parent.command_takes_arguments[b];
    value_lists[b] = &variable_values[b];
    name_lists[b] = &variable_names[b];
  }
  {
    // Without counts from the parent, sharing works from 256 zeroes; the array lives only until
    // this block ends.
    const unsigned zero_counts[256] = {};
    share_variables_from(parent, parent_counts ? parent_counts : zero_counts, job_counts);
  }
  command_files = parent.command_files;
  scope_stack = parent.scope_stack;
  char entry[32];
  // The longest entry is 7 letters and signs, 10 digits and the closing zero, 18 bytes in all, so
  // it fits the 32.
  std::snprintf(entry, sizeof entry, "*thread%u", job_index);
  scope_stack.insert(Ravo<char>(entry, (std::uint32_t)std::strlen(entry) + 1, 1, 1, 1));
  settings3d = parent.settings3d;
  status_text = parent.status_text;
  own_progress = 0;
  // Progress goes to the job's own field, so jobs do not overwrite the value the parent reports.
  progress_target = &own_progress;
  images_released = parent.images_released;
  debug_mode = parent.debug_mode;
  at_start = return_pending = quit_pending = elif_pending = false;
  has_debug_info = false;
  verbosity_level = parent.verbosity_level;
  own_abort = parent.own_abort;
  // The flag is shared by pointer, so an abort set through it reaches parent and job alike. It may
  // be the parent's own_abort, so the parent must outlive the job.
  abort_target = parent.abort_target;
  thread_abort = false;
  pending_newlines = parent.pending_newlines;
  debug_file = parent.debug_file;
  debug_line = parent.debug_line;
  reference_time = parent.reference_time;
  start_command_line = nullptr;
  // Comes last because this constructor has no restoring guard: if a copy above throws, the
  // destructor does not run, and the library's mode has not been touched yet.
  silence_library(*this);
}

pelk::~pelk() { restore_library_verbosity(*this); }

pelk &pelk::run_commands(const char *command_line, RavoList<float> &images, RavoList<char> &names, float *progress,
                         bool *abort) {
  start_command_line = command_line;
  debug_mode = false;
  // Splitting comes before the list overload resets the run, so an exception here leaves the scope
  // and status of the previous run in place.
  const RavoList<char> items = split_command_line(command_line);
  return run_commands(items, images, names, progress, abort);
}

pelk &pelk::run_commands(const RavoList<char> &items, RavoList<float> &images, RavoList<char> &names,
                         float *progress, bool *abort) {
  unsigned outer_variable_counts[256] = {0};
  unsigned position = 0;
  ensure_numeric_locale();
  scope_stack.assign();
  scope_stack.insert(Ravo<char>(".", 2, 1, 1, 1));
  do_while_stack.assign();
  repeat_stack.assign();
  status_text.assign();
  pending_newlines = 0;
  // The value ~0U stands for no known file or line; the message code tests for it before naming a
  // position.
  debug_file = debug_line = ~0U;
  images_released = true;
  has_debug_info = false;
  debug_mode = false;
  at_start = true;
  quit_pending = false;
  return_pending = false;
  elif_pending = false;
  // Null targets are replaced by the interpreter's own fields, so code can write through
  // progress_target and read abort_target without testing them.
  if (!progress) {
    own_progress = -1;
    progress_target = &own_progress;
  } else
    progress_target = progress;
  if (!abort) {
    own_abort = false;
    abort_target = &own_abort;
  } else
    abort_target = abort;
  thread_abort = false;
  *progress_target = -1;
  // Looks through the whole list before anything runs, so debug output is on from the first item
  // wherever the option stands.
  for (const Ravo<char> &item : items)
    if (item.buffer && !std::strcmp(item.buffer, "-debug")) {
      debug_mode = true;
      break;
    }
  return _run_commands(items, position, images, names, images, names, outer_variable_counts, nullptr);
}
