// The pelk interpreter object: command and variable tables, scopes, loop stacks, 3D settings,
// run flags and the message, selection, substitution and view services the dispatcher uses.
#pragma once
#include "ravo/core/ravo.h"

#include <cstdint>
#include <cstdio>

// The interpreter's error: the failing command's name (without its dash, possibly empty) and
// the message.  Both are zero-terminated one-row texts.
struct pelk_exception {
  Ravo<char> command;
  Ravo<char> message;

  pelk_exception() = default;
  pelk_exception(const char *command_name, const char *message_text);
  pelk_exception(const pelk_exception &other);
  pelk_exception(pelk_exception &&other) noexcept;
  pelk_exception &operator=(const pelk_exception &other);
  pelk_exception &operator=(pelk_exception &&other) noexcept;
  ~pelk_exception() = default;

  const char *what() const { return message.buffer ? message.buffer : ""; }
  const char *command_name() const { return command.buffer ? command.buffer : ""; }
};

// Item escape bytes: characters held literally inside items.
namespace pelk_escape {
constexpr char dollar = 23, open_brace = 24, close_brace = 25, comma = 26, double_quote = 28, at_sign = 29;
} // namespace pelk_escape

// Maps the escape bytes 23..29 (27 excepted) back to their characters, in place.
char *restore_escaped_characters(char *text);
// Where the file-name part of a name begins (labels in brackets are kept whole).
const char *file_name_part(const char *text);
// Whether a command body refers to the arguments of its command.
bool body_references_arguments(const char *body);

namespace ravo {
// The argument after the first argument equal to `name`, the option itself when it is the
// last one, or null.
const char *command_line_option(const char *name, int argc, const char *const *argv);
} // namespace ravo

// The version of the language and its command library, and the pre-release tag of this build.
inline constexpr unsigned pelk_version = 1620;
inline constexpr const char *pelk_prerelease = "tovu_stable_20150417";

// The 3D rendering settings of an interpreter (-focale3d, -light3d, -specl3d, -specs3d, -mode3d,
// -moded3d, -double3d), copied as a whole into a -parallel job.
struct pelk_settings3d {
  Ravo<unsigned char> light_texture;
  float focale = 700;
  float light_position[3] = {0, 0, -5e8f};
  float specular_lightness = 0.15f;
  float specular_shininess = 0.8f;
  bool double_sided = true;
  int mode = 4;
  int dynamic_mode = -1;
};

struct pelk {
  // --- command tables (bucket = byte sum of the name modulo 256)
  RavoList<char> command_bodies[256];
  RavoList<char> command_names[256];
  RavoList<char> command_takes_arguments[256];
  // --- variable store (buckets 0..253 local, 254 global "_x", 255 shared "__x")
  RavoList<char> variable_values[256];
  RavoList<char> variable_names[256];
  RavoList<char> *value_lists[256];
  RavoList<char> *name_lists[256];

  RavoList<char> command_files;
  RavoList<char> scope_stack;
  RavoList<unsigned int> do_while_stack;
  // One entry per running -repeat block: (position after -repeat, remaining iterations
  // including the current one, 0-based iteration index).
  RavoList<unsigned int> repeat_stack;
  pelk_settings3d settings3d;
  Ravo<char> status_text;
  float own_progress = -1;
  float *progress_target = &own_progress;
  bool images_released = true;
  bool debug_mode = false;
  bool at_start = true;
  bool return_pending = false;
  bool quit_pending = false;
  bool has_debug_info = false;
  bool elif_pending = false;
  int verbosity_level = 0;
  bool own_abort = false;
  bool *abort_target = &own_abort;
  bool thread_abort = false;
  std::uint32_t pending_newlines = 0;
  std::uint32_t debug_file = ~0U;
  std::uint32_t debug_line = ~0U;
  std::uint32_t saved_verbosity_mode = 0;
  std::uint32_t reference_time = 0;
  const char *start_command_line = nullptr;

  // --- lifecycle (lifecycle.cpp)
  pelk();
  pelk(const char *command_line, RavoList<float> &images, RavoList<char> &names,
       const char *custom_commands = nullptr, bool include_default = true, float *progress = nullptr,
       bool *abort = nullptr);
  explicit pelk(const char *command_line, const char *custom_commands = nullptr, bool include_default = true,
                float *progress = nullptr, bool *abort = nullptr);
  // The interpreter of -parallel job number `job_index`, built from its parent's already-parsed
  // state: the command tables, command files, scope stack and settings are copied (the library
  // is not parsed again, the locale is not set, the shared random generator is not reseeded)
  // and its variables are prepared by share_variables_from.
  pelk(const pelk &parent, const unsigned *parent_counts, unsigned *job_counts, unsigned job_index);
  ~pelk();
  pelk(const pelk &) = delete;
  pelk &operator=(const pelk &) = delete;

  void setup(const char *command_line, RavoList<float> &images, RavoList<char> &names,
             const char *custom_commands, bool include_default, float *progress, bool *abort);
  pelk &run_commands(const char *command_line, RavoList<float> &images, RavoList<char> &names,
                     float *progress = nullptr, bool *abort = nullptr);
  pelk &run_commands(const RavoList<char> &items, RavoList<float> &images, RavoList<char> &names,
                     float *progress = nullptr, bool *abort = nullptr);

  // --- command files (command_files.cpp)
  pelk &import_commands(const char *text) { return import_commands(text, (const char *)nullptr); }
  pelk &import_commands(const char *text, const char *filename);
  pelk &import_commands(std::FILE *file, const char *filename);
  static const Ravo<char> &standard_library();
  // Bucket of a command name: its byte sum modulo 256.
  static unsigned command_bucket(const char *name);

  // --- splitting (split.cpp)
  RavoList<char> split_command_line(const char *text);

  // --- substitution (substitution.cpp, features.cpp)
  Ravo<char> expand_item(const char *text, RavoList<float> &images, RavoList<char> &names,
                         RavoList<float> &parent_images, RavoList<char> &parent_names,
                         const unsigned *outer_variable_counts);

  // --- variables (variables.cpp)
  pelk &assign_variable(const char *name, const char *value);
  static unsigned variable_bucket(const char *name);
  // Position in its bucket of the newest visible variable `name`, or -1.  The caller holds
  // the shared-variable mutex for bucket 255 (VariableLock).
  int find_variable(const char *name, unsigned bucket, const unsigned *outer_variable_counts) const;
  // Value of the newest visible variable, or null (same locking rule).
  const Ravo<char> *variable_value(const char *name, const unsigned *outer_variable_counts) const;
  // The assignment item's rule: replace the newest visible entry, else append (takes the
  // shared-variable mutex itself for shared names).
  pelk &set_variable(const char *name, const char *value, const unsigned *outer_variable_counts);
  // Opens a variable scope: counts[b] = current entries of bucket b (256 values).
  void open_variable_scope(unsigned *counts) const;
  // Closes it: removes the local entries created since (buckets 0..253).
  void close_variable_scope(const unsigned *counts);
  // Prepares the store of a -parallel job's interpreter from its parent's.
  void share_variables_from(const pelk &parent, const unsigned *parent_counts, unsigned *job_counts);

  // --- selections (selections.cpp)
  Ravo<unsigned int> parse_selection(const char *text, unsigned indice_max, const RavoList<char> &names,
                                     const char *command, bool is_selection, bool allow_new_label,
                                     Ravo<char> &new_label);
  Ravo<unsigned int> parse_selection(const char *text, unsigned indice_max, const RavoList<char> &names,
                                     const char *command, bool is_selection = true);
  Ravo<char> describe_selection(const Ravo<unsigned int> &selection, const RavoList<char> &names,
                                unsigned mode);

  // --- messages (messages.cpp)
  Ravo<char> describe_scope(const Ravo<unsigned int> *scope_selection, bool is_debug) const;
  template <typename T>
  pelk &print_message(const RavoList<T> &images, const Ravo<unsigned int> *scope_selection, const char *format,
                      ...) __attribute__((format(printf, 4, 5)));
  template <typename T>
  pelk &print_message(const RavoList<T> &images, const char *format, ...) __attribute__((format(printf, 3, 4)));
  pelk &print_message(const char *format, ...) __attribute__((format(printf, 2, 3)));
  template <typename T>
  pelk &print_warning(const RavoList<T> &images, const Ravo<unsigned int> *scope_selection, const char *format,
                      ...) __attribute__((format(printf, 4, 5)));
  template <typename T>
  pelk &print_debug(const RavoList<T> &images, const char *format, ...) __attribute__((format(printf, 3, 4)));
  pelk &print_debug(const char *format, ...) __attribute__((format(printf, 2, 3)));
  template <typename T>
  [[noreturn]] void raise_error(const RavoList<T> &images, const Ravo<unsigned int> *scope_selection,
                                const char *command, const char *format, ...)
      __attribute__((format(printf, 5, 6)));
  [[noreturn]] void raise_error(const char *format, ...) __attribute__((format(printf, 2, 3)));
  // Whether a message at this level would be written.
  bool is_verbose() const { return verbosity_level >= 0 || debug_mode; }

  // --- console views (views.cpp)
  template <typename T> const Ravo<T> &check_image_buffer(const RavoList<T> &images, const Ravo<T> &image);
  pelk &print_image_list(const RavoList<float> &images, const RavoList<char> &names,
                         const Ravo<unsigned int> &selection, bool with_header = true);
  pelk &show_images(const RavoList<float> &images, const RavoList<char> &names,
                    const Ravo<unsigned int> &selection, const unsigned *point = nullptr);
  pelk &plot_images(const RavoList<double> &images, const RavoList<char> &names,
                    const Ravo<unsigned int> &selection, unsigned plot_type = 1, unsigned vertex_type = 1,
                    double x_min = 0, double x_max = 0, double y_min = 0, double y_max = 0);
  pelk &show_objects3d(const RavoList<float> &images, const RavoList<char> &names,
                       const Ravo<unsigned int> &selection);
  pelk &erase_images(RavoList<float> &images, RavoList<char> &names, const Ravo<unsigned int> &selection,
                     unsigned start, unsigned end);

  // Members and state of the item loop and the command handlers, among them
  // _run_commands(items, position, images, names, parent_images, parent_names,
  //               outer_variable_counts, noarg_flag).
#include "pelk/dispatcher/pelk_members.inc"
};

// Turns the interpreter's messages off (verbosity `level`, no debug output) for a step tried only
// to see whether it succeeds, and gives both back on every way out.
class QuietGuard {
public:
  explicit QuietGuard(pelk &p, int level = -1) : p_(p), verbosity_(p.verbosity_level), debug_(p.debug_mode) {
    p.verbosity_level = level;
    p.debug_mode = false;
  }
  ~QuietGuard() {
    p_.verbosity_level = verbosity_;
    p_.debug_mode = debug_;
  }
  QuietGuard(const QuietGuard &) = delete;
  QuietGuard &operator=(const QuietGuard &) = delete;

private:
  pelk &p_;
  int verbosity_;
  bool debug_;
};

// Holds the shared-variable mutex while a shared ("__x") variable is searched and used.
class VariableLock {
public:
  explicit VariableLock(unsigned bucket);
  ~VariableLock();
  VariableLock(const VariableLock &) = delete;
  VariableLock &operator=(const VariableLock &) = delete;

private:
  bool locked_;
};

// The name of a copy: "~" before the extension (or at the end, inside a closing bracket).
Ravo<char> get_mark_as_copy(const Ravo<char> &name);
