// Construction, runs and destruction of an interpreter.
#include "pelk/interpreter/pelk.h"
#include "ravo/core/mutex.h"

#include <clocale>
#include <cstring>
#include <unistd.h>

namespace {
constexpr unsigned verbosity_mutex = ravo::mutex_index::verbosity;

// The numeric locale is process-wide and racy to change once threads run: main sets it once,
// and later calls only repeat it when it differs, which never happens in practice.
void ensure_numeric_locale() {
  const char *const current = std::setlocale(LC_NUMERIC, nullptr);
  if (!current || std::strcmp(current, "C")) std::setlocale(LC_NUMERIC, "C");
}
} // namespace

// Steps shared by every constructor: tables, locale, silenced library, seed and defaults.
static void initialise(pelk &p, const char *command_line, bool reseed = true) {
  for (unsigned b = 0; b < 256; ++b) {
    p.value_lists[b] = &p.variable_values[b];
    p.name_lists[b] = &p.variable_names[b];
  }
  ensure_numeric_locale();
  {
    ravo::MutexGuard guard(verbosity_mutex);
    p.saved_verbosity_mode = ravo::verbosity_mode(false);
    ravo::verbosity_mode(true);
  }
  const std::uint32_t now = ravo::clock_ms();
  if (reseed) ravo::srand((std::uint32_t)getpid() + now);
  p.debug_mode = false;
  p.double_sided3d = true;
  p.pending_newlines = 0;
  p.verbosity_level = 0;
  p.render3d_mode = 4;
  p.render3d_dynamic_mode = -1;
  p.focale3d = 700;
  p.light3d_texture.assign();
  p.start_command_line = command_line;
  p.light3d_position[0] = 0;
  p.light3d_position[1] = 0;
  p.light3d_position[2] = -5e8f;
  p.specular_lightness = 0.15f;
  p.specular_shininess = 0.8f;
  p.reference_time = now;
}

pelk::pelk() {
  initialise(*this, nullptr);
  try {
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
  } catch (...) {
    // The object is not constructed: give the library its verbosity back.
    ravo::MutexGuard guard(verbosity_mutex);
    ravo::verbosity_mode(saved_verbosity_mode);
    throw;
  }
  verbosity_level = 0;
}

pelk::pelk(const pelk &parent, job_tag) {
  initialise(*this, nullptr, false);
  try {
    for (unsigned b = 0; b < 256; ++b) {
      command_names[b] = parent.command_names[b];
      command_bodies[b] = parent.command_bodies[b];
      command_takes_arguments[b] = parent.command_takes_arguments[b];
    }
    command_files = parent.command_files;
    RavoList<float> images;
    RavoList<char> names;
    run_commands(RavoList<char>(), images, names);
  } catch (...) {
    ravo::MutexGuard guard(verbosity_mutex);
    ravo::verbosity_mode(saved_verbosity_mode);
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
  try {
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
  } catch (...) {
    // The object is not constructed: give the library its verbosity back.
    ravo::MutexGuard guard(verbosity_mutex);
    ravo::verbosity_mode(saved_verbosity_mode);
    throw;
  }
}

pelk::~pelk() {
  ravo::MutexGuard guard(verbosity_mutex);
  ravo::verbosity_mode(saved_verbosity_mode);
}

pelk &pelk::run_commands(const char *command_line, RavoList<float> &images, RavoList<char> &names, float *progress,
                         bool *abort) {
  start_command_line = command_line;
  debug_mode = false;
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
  debug_file = debug_line = ~0U;
  images_released = true;
  has_debug_info = false;
  debug_mode = false;
  at_start = true;
  quit_pending = false;
  return_pending = false;
  elif_pending = false;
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
  for (const Ravo<char> &item : items)
    if (item.buffer && !std::strcmp(item.buffer, "-debug")) {
      debug_mode = true;
      break;
    }
  return _run_commands(items, position, images, names, images, names, outer_variable_counts, nullptr);
}
