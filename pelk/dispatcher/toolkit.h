// The command dispatcher's shared toolkit: per-level run state, handler registration, and the
// helpers every built-in handler uses (arguments, selections, status messages, the get form).
//
// ==============================================================================================
// Adding a family of built-in commands
// ==============================================================================================
// 1. Write pelk/dispatcher/<id>.cpp, named after the family's id. Each handler is a plain function
//    `void f(pelkd::Run &r)`. A large family spreads its handlers over <id>_<section>.cpp files that
//    share a header <id>.h (see geometry.h, values.h, input.h). At the end of <id>.cpp list the
//    family's commands in one table:
//
//      namespace pelkd {
//      namespace {
//      void run_blur(Run &r) { ... }
//      const Command commands[] = {
//          {"-blur", Match::name, run_blur},        // accepts a selection and the get form
//          {"-camera", Match::item, run_camera},    // no selection, no get form
//      };
//      } // namespace
//      extern const CommandFamily family_filters{"filters", commands, std::size(commands)};
//      } // namespace pelkd
//
// 2. Add one line `PELK_FAMILY(filters)` to pelk/dispatcher/families.def. Nothing else changes:
//    the item loop, the shortcuts (shortcuts.cpp, applied before the lookup) and the suggestions see
//    every registered command. A name must be registered once (duplicate_builtin() reports the
//    first one registered twice; tests/pelk/dispatcher checks it).
//
// Matching (rule R1):
//   Match::item        the whole expanded item must equal the name (no selection, no get form);
//                      an item shortcut ("-q", "-m3d", ...) has already replaced the item.
//   Match::name        the command name as written (selection and "--" get form stripped) is
//                      compared; the handler sees `r.selection` and `r.is_get`.
//   Match::name_no_get as name, but the get form does not match (falls to custom commands).
// Selection: a row's `selects` field (default Selects::images) says what the indices of its
// selection designate, e.g. {"-echo", Match::name_no_get, run_echo, Selects::scope}. An item that
// the row does not run (a get form of a name_no_get row) selects images.
// An item that no built-in matches goes on to the custom commands, then to the plain path.
//
// Writing a handler (rules R2 to R9):
//   const char *a = argument(r);            // R2: expanded argument (cached), with debug lines
//   double sigma; char sep;
//   if (!read_exactly(a, "%lf", &sigma)) invalid_argument(r);   // R3 (never returns)
//   status(r, "Blur image%s with standard deviation %g.", selection_text(r), sigma);  // R4
//   for_each_selected(r, [&](Ravo<float> &img, unsigned) { img.blur(sigma); });     // R5, R6, R8
//   consume_argument(r);                    // R7 (only when the argument was used)
// Library exceptions need no handling (R9): the loop translates them to "Command '%s': %s".
// The selection loop: for_each_selected(r, f) runs f(img) or f(img, index) in place, or in the get
// form on a copy that is then appended; transform_selected(r, in_place, copy) when the copy is
// computed from the source (img.get_resize(...)); replace_selected(r, make) when the result of
// make(img) replaces the image (an object built from it); expand_selected(r, make) when each image
// gives several results (split pieces, frames). Write no loop of your own over r.selection for
// these forms.
// Argument helpers (keep the scanf patterns of the command's forms):
//   first_match(a, {"%f", "%f,%u", "%f,%u,%u"}, &v, &order, &boundary)   // index of the form read
//   PELKD_REFERENCE ",%u" reads "[sel],2"; then reference_index(r, sel) (or image_reference(r, a)
//   on a whole "[sel]") gives the one image it names, or -1.
//   read_coordinate(text, value, percent), percent_or_value(img, value, percent), percent_mark(),
//   boundary_word(), and ravo::round_value / ravo::round_to_int32 for rounding.
// Row descriptors: a table of entries shares one handler through append_rows(); the handler reads
// its entry with descriptor_of<Entry>(r) and never looks its row up by name.
// Optional arguments: when the next item does not read as the argument, do not call
// consume_argument(); it then runs as the next item.
// Interpreter errors: error(r, "blur", "Command '-blur': ...") or invalid_argument(r).
//
// The -input handler (Match::name_no_get, Selects::images_or_new) is also reached from
// the plain path with a file name or value item: then r.plain_item is set, argument(r) is the
// item itself (already expanded), consume_argument() does nothing, r.selection is empty and
// r.is_selection false; r.new_image_name holds a new label of its own selection ("-i[name]").
// When its load fails with a library error, it calls raise_unknown_item(r, shown, filename)
// from inside the catch block (the "Unknown command or filename" errors and suggestions). Until
// such a handler is registered, plain items raise the unknown-item errors directly.
//
// Structure of a run: the scope stack (push_scope/pop_scope/push_block_scope), the loop stacks
// and the per-level state are the item loop's; a command that must act when its environment (the
// current call of the loop) ends, such as -parallel joining its jobs, keeps its own kind of
// EnvironmentState there: environment_state<JobGroups>(r). Two families never share a state.
//
// Every call into the interpreter core goes through the wrappers of section "Interpreter
// services" below, so handlers never depend on its exact signatures.
// ==============================================================================================
#pragma once
#include "pelk/interpreter/pelk.h"
#include "ravo/core/ravo.h"
#include "ravo/core/text.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace pelkd {

struct Run;
// State that a command leaves to the end of its environment (the current call of the item loop),
// such as the jobs of -parallel that were not waited for. An environment holds one state of each
// kind (environment_state<S>(r)): when the loop ends, each finish() runs in the order the states
// were made; the destructors run on every path (errors included).
struct EnvironmentState {
  virtual ~EnvironmentState() = default;
  virtual void finish(Run &r) = 0;
};

// ---------------------------------------------------------------------------------------------
// Per-level state of one call of pelk::_run_commands (each nesting level has its own).
struct Run {
  pelk &p;
  const RavoList<char> &items;
  unsigned &position;
  RavoList<float> &images;
  RavoList<char> &names;
  RavoList<float> &parent_images;
  RavoList<char> &parent_names;
  const unsigned *outer_variable_counts;
  bool *noarg_flag;

  unsigned entry_scope_depth = 0;
  unsigned entry_debug_line = ~0U;
  unsigned pending_debug_line = ~0U;
  unsigned pending_debug_file = ~0U;

  const char *current_item = "";   // raw text of the current item
  const char *argument_text = "";  // raw text of the argument item ("" when there is none)
  Ravo<char> command_text;         // the current item after expansion
  char command_name[256] = {};     // name as written, with its dash ("-blur")
  char selection_text[256] = {};   // text between the brackets
  Ravo<unsigned> selection;        // selected indices, in selection order
  bool is_get = false;             // "--name": work on copies appended to the list
  bool is_selection = false;       // an explicit bracketed selection was written
  Ravo<char> new_image_name;       // label of a new image for -input
  char error_command_name[256] = {};
  bool ended_by_endlocal = false;
  bool stop_loop = false;          // a handler ends this call's loop (-endlocal)
  bool verbosity_adjusted = false;
  int previous_verbosity = 0;      // the level before an early "-v" changed it
  // The -input handler reached from the plain path: the item itself is the argument and is
  // already consumed (consume_argument() then does nothing).
  bool plain_item = false;

  const struct Command *command = nullptr;  // the registered row that runs the current item

  Ravo<char> argument;             // expanded argument, valid when argument_expanded
  bool argument_expanded = false;
  std::vector<std::unique_ptr<EnvironmentState>> environment;  // see environment_state()

  Run(pelk &interpreter, const RavoList<char> &items_, unsigned &position_, RavoList<float> &images_,
      RavoList<char> &names_, RavoList<float> &parent_images_, RavoList<char> &parent_names_,
      const unsigned *outer_counts, bool *noarg)
      : p(interpreter), items(items_), position(position_), images(images_), names(names_),
        parent_images(parent_images_), parent_names(parent_names_), outer_variable_counts(outer_counts),
        noarg_flag(noarg) {}
  Run(const Run &) = delete;
  Run &operator=(const Run &) = delete;

  unsigned item_count() const { return items.count; }
  const char *item(unsigned i) const { return items[i].buffer ? items[i].buffer : ""; }
};

// The state of kind S (an EnvironmentState with a default constructor) of the current
// environment, made on first use.
template <typename S> S &environment_state(Run &r) {
  for (const std::unique_ptr<EnvironmentState> &state : r.environment)
    if (S *found = dynamic_cast<S *>(state.get())) return *found;
  r.environment.push_back(std::make_unique<S>());
  return static_cast<S &>(*r.environment.back());
}

// ---------------------------------------------------------------------------------------------
// Registration of built-in commands.
using Handler = void (*)(Run &);
enum class Match : unsigned char { item, name, name_no_get };
// What the indices of an item's selection "[...]" designate.
enum class Selects : unsigned char {
  images,         // the images of the list
  images_or_new,  // the images, or a new one at the end (also "[label]" names a new image)
  windows,        // the display windows 0 to 9
  scope,          // the entries of the scope stack
  parent_images,  // the images of the caller's list
};
struct Command {
  const char *name;  // full name with its dash
  Match match;
  Handler run;
  Selects selects = Selects::images;
  // Data of the row that its handler reads through descriptor_of<D>(r), so that a handler
  // shared by a table of commands never looks its row up again by name.
  const void *descriptor = nullptr;
};
// Rows of a command table made from a table of entries that carry their command name in
// `name`: each row's descriptor is its entry.
template <typename Entry, std::size_t N>
void append_rows(std::vector<Command> &rows, const Entry (&entries)[N], Match match, Handler run) {
  for (const Entry &entry : entries) rows.push_back(Command{entry.name, match, run, Selects::images, &entry});
}
struct CommandFamily {
  const char *title;
  const Command *commands;
  std::size_t count;
};
// The descriptor of the row that runs the current item.
template <typename D> const D &descriptor_of(const Run &r) { return *static_cast<const D *>(r.command->descriptor); }
// The handler for the current item (after shortcuts), or null.
const Command *find_builtin(const Run &r);
const Command *find_builtin_named(const char *full_name);
// Every registered command, for the suggestion search and the tests; `duplicate` is set to a
// name registered twice (null when none).
const Command *const *all_builtins(std::size_t &count);
const char *duplicate_builtin();

// The commands of the language and their help (pelk/dispatcher/command_index.cpp).
// The full name a short name (with its dash) stands for, or null; the short name of a command.
const char *shortcut_target(const char *short_name);
const char *shortcut_of(const char *full_name);
// A command of the language that no family of this build registers.
bool is_unbuilt_command(const char *full_name);
// Every command of the language, in the order of the help index (null-terminated).
const char *const *language_commands();
// The documentation topic of a name as a user writes it after -h: "-blur", "b", "--b" and
// "blur" all give "blur"; a registered alias ("-endl") gives the command it stands for.
std::string help_topic(const char *name);
// The index of the general help, "#@pelk : -blur (-b)" lines of the registered commands.
std::string command_index_text();

// ---------------------------------------------------------------------------------------------
// Verbosity gates and the cancellation flags polled between items.
bool is_cancelled(const pelk &p);
inline bool messages_on(const pelk &p) { return p.verbosity_level >= 0 || p.debug_mode; }
inline bool structure_messages_on(const pelk &p) { return p.verbosity_level > 0 || p.debug_mode; }

// ---------------------------------------------------------------------------------------------
// Arguments (rules R2, R3, R7).
const char *argument(Run &r);  // expanded argument text, computed once per item
void consume_argument(Run &r);
[[noreturn]] void invalid_argument(Run &r);  // "Command '-%s': Invalid argument '%s'."
[[noreturn]] void invalid_argument(Run &r, const char *name_without_dash, const char *shown);

// sscanf with a trailing "%c" that must stay unfilled: true when every field of `format` was read
// and nothing followed. `format` holds at most 200 characters.
template <typename... Out> bool read_exactly(const char *text, const char *format, Out *...out) {
  char pattern[208];
  const std::size_t n = std::strlen(format);
  if (n > 200) return false;
  std::memcpy(pattern, format, n);
  std::memcpy(pattern + n, "%c", 3);
  char end = 0;
  return std::sscanf(text, pattern, out..., &end) == (int)sizeof...(Out);
}
inline bool read_number(const char *text, double &value) { return read_exactly(text, "%lf", &value); }

namespace detail {
// The number of values a scanf pattern stores ("%%", "%*d" and "%n" store none counted).
unsigned stored_fields(const char *format);
template <typename Tuple, std::size_t... I>
int scan_prefix(const char *text, const char *pattern, const Tuple &out, char *end, std::index_sequence<I...>) {
  return std::sscanf(text, pattern, std::get<I>(out)..., end);
}
// sscanf with the first `k` outputs of `out` then `end`.
template <typename Tuple, std::size_t... K>
int scan_first(const char *text, const char *pattern, unsigned k, const Tuple &out, char *end,
               std::index_sequence<K...>) {
  using Scan = int (*)(const char *, const char *, const Tuple &, char *);
  static constexpr Scan scans[] = {[](const char *t, const char *p, const Tuple &o, char *e) {
    return scan_prefix(t, p, o, e, std::make_index_sequence<K>{});
  }...};
  return scans[k](text, pattern, out, end);
}
} // namespace detail

// The index of the first of `patterns` that reads the whole of `text` (as read_exactly does), or
// -1. Each pattern fills the first of the outputs in order and may use fewer than all of them:
//   first_match(a, {"%f", "%f,%u", "%f,%u,%u"}, &value, &order, &boundary)
template <typename... Out> int first_match(const char *text, std::initializer_list<const char *> patterns, Out *...out) {
  const std::tuple<Out *...> outputs(out...);
  int index = 0;
  for (const char *pattern : patterns) {
    const unsigned k = detail::stored_fields(pattern);
    if (k <= sizeof...(Out)) {
      const std::string with_end = std::string(pattern) + "%c";
      char end = 0;
      if (detail::scan_first(text, with_end.c_str(), k, outputs, &end,
                             std::make_index_sequence<sizeof...(Out) + 1>{}) == (int)k)
        return index;
    }
    ++index;
  }
  return -1;
}

// Token patterns shared by the argument readers: an image reference "[selection]" (the selection
// stored), the same without its closing bracket (to check what follows it), one number or
// percentage as text, and one size as text (a number, a percentage or a reference).
#define PELKD_REFERENCE "[%255[a-zA-Z0-9_.%+-]]"
#define PELKD_OPEN_REFERENCE "[%255[a-zA-Z0-9_.%+-]"
#define PELKD_NUMBER_TEXT "%255[0-9.eE%+-]"
#define PELKD_SIZE_TEXT "%255[][a-zA-Z0-9_.eE%+-]"

// A coordinate or value: a number, or a number followed by "%" (then `percent` is set).
bool read_coordinate(const char *text, float &value, bool &percent);
bool read_coordinate(const char *text, double &value, bool &percent);
// A leading number, or number followed by "%": the text after it (a form's other fields, such as
// ",1,2"), or null when the text starts with no number.
//   const char *rest = read_leading_value(a, sigma, percent);
//   if (!rest || (*rest && !read_exactly(rest, ",%u", &order))) invalid_argument(r);
template <typename V> const char *read_leading_value(const char *text, V &value, bool &percent) {
  static_assert(std::is_same_v<V, float> || std::is_same_v<V, double>);
  int used = 0;
  percent = false;
  if (std::sscanf(text, std::is_same_v<V, float> ? "%f%n" : "%lf%n", &value, &used) != 1) return nullptr;
  text += used;
  if (*text == '%') {
    percent = true;
    ++text;
  }
  return text;
}
// The word of a boundary code in messages: "dirichlet", "neumann" or "periodic".
const char *boundary_word(unsigned boundary);

// ---------------------------------------------------------------------------------------------
// Status messages (rule R4) and their suffixes.
void status(Run &r, const char *format, ...) __attribute__((format(printf, 2, 3)));
void structure_status(Run &r, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Continues the status line (" (1 image %dx%dx%dx%d)."), under the console mutex, when messages print.
void status_suffix(Run &r, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The selection as messages print it after "image": " [0]", "s [0,2]", " []".
const char *selection_text(Run &r);

// ---------------------------------------------------------------------------------------------
// Selected images (rules R5, R6, R8).
Ravo<float> &selected_image(Run &r, unsigned k);  // k-th selected image, buffer checked
// Appends a result of the get form: moves `img` to the end of the list, with the name of image
// `source` marked as a copy.
void append_result(Run &r, Ravo<float> &img, unsigned source);
// Moves `img` into the list at `position` (the end by default) with the given name.
void insert_image(Run &r, Ravo<float> &img, const char *name, unsigned position = ~0U);
// The results that a command made of image `index` (split pieces, frames, decompositions): in the
// get form appended as its copies; in place they replace it, result `named` keeping its name and
// the others taking it marked as a copy. Returns by how much the indices of the images after it
// moved (results - 1 in place, 0 in the get form), for the selected indices still to come.
unsigned place_results(Run &r, unsigned index, RavoList<float> &results, unsigned named = 0);
// (expand_selected, at the end of this file, is their selection loop.)
inline void release_images(Run &r, bool released) { r.p.images_released = released; }
namespace detail {
// f(img, index) when f takes the index, else f(img).
template <typename F, typename Image> decltype(auto) call_on(F &f, Image &img, unsigned index) {
  if constexpr (std::is_invocable_v<F &, Image &, unsigned>) return f(img, index);
  else return f(img);
}
} // namespace detail

// The selection loop: runs f(image) or f(image, index) on each selected image in order; in the
// get form on a copy of it, which is then appended (append_result). Clears images_released.
// transform_selected and replace_selected below are its variants for a copy computed from the
// source.
template <typename F> void for_each_selected(Run &r, F &&f) {
  const unsigned n = r.selection.height * (r.selection.width ? 1 : 0);
  for (unsigned k = 0; k < n; ++k) {
    const unsigned index = r.selection[k];
    Ravo<float> &img = selected_image(r, k);
    if (r.is_get) {
      Ravo<float> copy(img, false);
      detail::call_on(f, copy, index);
      append_result(r, copy, index);
    } else detail::call_on(f, img, index);
  }
  release_images(r, false);
}
inline unsigned selection_size(const Run &r) { return r.selection.width ? r.selection.height : 0; }
// Runs `in_place(img)` on each selected image, or in the get form appends `copy(img)`: for the
// commands whose copy is computed directly from the source (a resized or cropped image) rather
// than by changing a full copy. Both may also take the image's index as a second argument.
template <typename InPlace, typename Copy> void transform_selected(Run &r, InPlace &&in_place, Copy &&copy) {
  const unsigned n = r.selection.width ? r.selection.height : 0;
  for (unsigned k = 0; k < n; ++k) {
    const unsigned index = r.selection[k];
    Ravo<float> &img = selected_image(r, k);
    if (r.is_get) {
      const Ravo<float> &source = img;
      Ravo<float> result = detail::call_on(copy, source, index);
      append_result(r, result, index);
    } else {
      detail::call_on(in_place, img, index);
    }
  }
  release_images(r, false);
}
// Each selected image gives one new image make(img[, index]) (an object built from it): in place
// it replaces the image, in the get form it is appended.
template <typename Make> void replace_selected(Run &r, Make &&make) {
  transform_selected(
      r,
      [&make](Ravo<float> &img, unsigned index) {
        const Ravo<float> &source = img;
        Ravo<float> made = detail::call_on(make, source, index);
        made.transfer_to(img);
      },
      [&make](const Ravo<float> &img, unsigned index) { return detail::call_on(make, img, index); });
}
// The one image reader of references: an argument "[sel]" that must designate exactly one image,
// its index, or -1 when the text is no such reference; raises the selection errors of the parser
// under the command's own name. reference_index reads the selection text without its brackets
// (as PELKD_REFERENCE stores it).
int image_reference(Run &r, const char *text);
int reference_index(Run &r, const char *selection);
// The referenced image, as a deep copy when it is among the selected images, else a shared view.
Ravo<float> referenced_image(Run &r, unsigned index);
// m + (M - m) * p / 100 with m, M the extrema of img (double precision); 0 for an empty image.
double percent_value(const Ravo<float> &img, double percent);
// The mark of a value read as a percentage in messages: "%" or "".
inline const char *percent_mark(bool percent) { return percent ? "%" : ""; }
// A value as read with its "%" mark: a percentage of the image's range, or the value itself.
inline double percent_or_value(const Ravo<float> &img, double value, bool percent) {
  return percent ? percent_value(img, value) : value;
}

// ---------------------------------------------------------------------------------------------
// Errors and texts.
[[noreturn]] void error(Run &r, const char *command, const char *format, ...) __attribute__((format(printf, 3, 4)));
// Writes into dst (room for length + 1) a text of at most length characters standing for src.
char *shorten_with_ellipsis(const char *src, char *dst, unsigned length, bool head_only);
struct ShortText {
  char text[81];
  const char *c_str() const { return text; }
};
ShortText shorten80(const char *src);  // the 80-character form used in every error message
int levenshtein_distance(const char *a, const char *b);
// The unknown-item error of a failed -input load. Call it from the catch block of the library
// error: when `filename` exists the library error is rethrown, otherwise the "Unknown command or
// filename" errors (with a suggestion) are raised.
[[noreturn]] void raise_unknown_item(Run &r, const char *shown, const char *filename);
// Same, with no library error pending (a file that exists gets the "Unknown filename" error).
[[noreturn]] void raise_unknown_name(Run &r, const char *shown, const char *filename);
// The closest suggestion-table or custom-command name (distance below 4), or null.
const char *suggest_command(const pelk &p, const char *typed, char *buffer256);

// Text images and records.
Ravo<char> text_image(const char *text);
void append_text(RavoList<char> &list, const char *text, unsigned position = ~0U);
template <typename T> void swap_records(Ravo<T> &a, Ravo<T> &b) noexcept {
  std::swap(a.width, b.width);
  std::swap(a.height, b.height);
  std::swap(a.depth, b.depth);
  std::swap(a.spectrum, b.spectrum);
  std::swap(a.is_shared, b.is_shared);
  std::swap(a.buffer, b.buffer);
}
bool path_exists(const char *path);
// Backslash sequences (\n, \t, octal, \x hexadecimal, ...) replaced by their bytes, in place.
void unescape_backslashes(char *text);

// ---------------------------------------------------------------------------------------------
// Scope stack.
void push_scope(pelk &p, const char *entry);
// "*if" or "*if#%u" with the current debug line when it is known.
void push_block_scope(pelk &p, const char *entry);
void pop_scope(pelk &p);
void trim_scope(pelk &p, unsigned depth);  // removes the entries above depth
// As trim_scope, also dropping the loop records of the -repeat and -do entries removed (after an
// error left blocks open).
void unwind_scope(pelk &p, unsigned depth);
const char *scope_top(const pelk &p);
inline unsigned scope_depth(const pelk &p) { return p.scope_stack.count; }

// ---------------------------------------------------------------------------------------------
// Interpreter services (the only calls into pelk/interpreter).
Ravo<char> expand(Run &r, const char *text);
Ravo<unsigned> parse_selection(Run &r, const char *text, unsigned indice_max, const RavoList<char> &names,
                               const char *command, bool is_selection, bool allow_new_label,
                               Ravo<char> &new_label);
Ravo<char> describe_selection(Run &r, const Ravo<unsigned> &selection, const RavoList<char> &names, int mode);
void message(Run &r, const Ravo<unsigned> *scope_selection, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void warning(Run &r, const Ravo<unsigned> *scope_selection, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void debug(Run &r, const char *format, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void error_scoped(Run &r, const Ravo<unsigned> *scope_selection, const char *command,
                               const char *format, ...) __attribute__((format(printf, 4, 5)));
[[noreturn]] void error_without_images(pelk &p, const char *format, ...) __attribute__((format(printf, 2, 3)));
void check_image_buffer(Run &r, Ravo<float> &img);
void check_parent_image_buffer(Run &r, const Ravo<float> &img);
void print_image_list(Run &r);
// The console views of the selected images.
void print_selected_images(Run &r, bool with_header);
void show_selected_images(Run &r, const unsigned *point);
void show_selected_objects3d(Run &r);
void plot_images(Run &r, const RavoList<double> &images, const RavoList<char> &names, const Ravo<unsigned> &selection,
                 unsigned plot_type, unsigned vertex_type, double x_min, double x_max, double y_min, double y_max);
// A nested call of the item loop on `images`/`names`, whose caller's list is
// parent_images/parent_names (custom commands, local environments, -parallel jobs).
void run_nested(pelk &p, const RavoList<char> &items, unsigned &position, RavoList<float> &images,
                RavoList<char> &names, RavoList<float> &parent_images, RavoList<char> &parent_names,
                const unsigned *outer_variable_counts, bool *noarg_flag);
void erase_images(Run &r, RavoList<float> &images, RavoList<char> &names, const Ravo<unsigned> &selection,
                  unsigned first, unsigned last);
RavoList<char> split_command_line(pelk &p, const char *text);
void restore_escaped(char *text);
void mark_as_copy(Ravo<char> &name);
void import_commands(pelk &p, const char *text);
void import_commands(pelk &p, std::FILE *file, const char *filename);
// Variable store rules (buckets, assignment, scopes) of the interpreter core.
unsigned variable_bucket(const char *name);
unsigned command_bucket(const char *name);
void snapshot_variables(const pelk &p, unsigned counts[256]);
void close_variable_scope(pelk &p, const unsigned counts[256]);
void assign_variable(Run &r, const char *name, const char *value);

// ---------------------------------------------------------------------------------------------
// The selection loop of the commands that turn an image into several: `make(img)` returns the
// results of each selected image (a RavoList<float>; none removes the image in place), placed by
// place_results.
template <typename Make> void expand_selected(Run &r, Make &&make, unsigned named = 0) {
  const unsigned n = r.selection.width ? r.selection.height : 0;
  unsigned shift = 0;  // images inserted minus images removed before the current one
  for (unsigned k = 0; k < n; ++k) {
    const unsigned index = r.selection[k] + shift;
    Ravo<float> &img = r.images[index];
    check_image_buffer(r, img);
    RavoList<float> results = make(img);
    shift += place_results(r, index, results, named);
  }
  release_images(r, false);
}

} // namespace pelkd
