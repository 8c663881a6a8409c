// Shared helpers of the built-in handlers, and the dispatcher's calls into the interpreter core.
#include "pelk/dispatcher/toolkit.h"

#include "ravo/core/mutex.h"

#include <sys/stat.h>

#include "ravo/core/text.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace pelkd {

namespace {
// vsnprintf into a per-thread buffer (messages of W bytes are cut by the printers themselves).
const char *format_text(const char *format, va_list args) {
  // One buffer per thread serves the printers in this file, so the returned pointer holds its text
  // until the next format_text call on the same thread. Text beyond 65535 bytes is cut by
  // vsnprintf.
  thread_local std::vector<char> buffer(65536);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  return buffer.data();
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Arguments.

const char *argument(Run &r) {
  // The expansion runs once per Run and is kept in r.argument. Later calls, such as the one in
  // invalid_argument, return the same text without expanding it again, so expressions with side
  // effects are not repeated.
  if (!r.argument_expanded) {
    r.argument = expand(r, r.argument_text);
    // An empty expansion has no buffer; an empty string takes its place so that handlers can scan
    // the result without a null test.
    if (!r.argument.buffer) r.argument = text_image("");
    r.argument_expanded = true;
    if (r.p.debug_mode) {
      if (std::strcmp(r.argument_text, r.argument.buffer))
        debug(r, "Command '%s': arguments = '%s' -> '%s'.", r.command_name, r.argument_text, r.argument.buffer);
      else debug(r, "Command '%s': arguments = '%s'.", r.command_name, r.argument_text);
    }
  }
  return r.argument.buffer;
}

void consume_argument(Run &r) {
  // Steps over the argument's item. A handler that does not call this leaves the item to be read
  // next, which is how optional arguments work. With plain_item set, the position does not move.
  if (!r.plain_item) ++r.position;
}

void invalid_argument(Run &r, const char *name_without_dash, const char *shown) {
  error(r, name_without_dash, "Command '-%s': Invalid argument '%s'.", name_without_dash, shorten80(shown).c_str());
}

void invalid_argument(Run &r) {
  const char *a = argument(r);
  // The format in the other overload adds a dash of its own, so a leading one is dropped here:
  // "-blur" is shown as '-blur' and not as '--blur'.
  const char *name = r.command_name[0] == '-' ? r.command_name + 1 : r.command_name;
  invalid_argument(r, name, a);
}

// Other threads (the jobs of -parallel) write these flags: read them atomically.
bool is_cancelled(const pelk &p) {
  // Either flag is enough. abort_target may be null, and then thread_abort alone decides.
  return (p.abort_target && __atomic_load_n(p.abort_target, __ATOMIC_ACQUIRE)) ||
         __atomic_load_n(&p.thread_abort, __ATOMIC_ACQUIRE);
}

// ---------------------------------------------------------------------------------------------
// Status messages.

void status(Run &r, const char *format, ...) {
  // Leaves before formatting when messages are off. The caller's arguments have been evaluated by
  // then, so a selection_text call among them is still made.
  if (!messages_on(r.p)) return;
  va_list args;
  va_start(args, format);
  const char *text = format_text(format, args);
  va_end(args);
  // Passed through "%s" because the finished text may contain percent signs, as in "5%", which
  // would otherwise be read as conversions.
  r.p.print_message(r.images, "%s", text);
}

void structure_status(Run &r, const char *format, ...) {
  // Same path as status, but governed by its own switch.
  if (!structure_messages_on(r.p)) return;
  va_list args;
  va_start(args, format);
  const char *text = format_text(format, args);
  va_end(args);
  r.p.print_message(r.images, "%s", text);
}

void status_suffix(Run &r, const char *format, ...) {
  if (!messages_on(r.p)) return;
  va_list args;
  va_start(args, format);
  const char *text = format_text(format, args);
  va_end(args);
  // Holds the console lock until the text is flushed, so output from other threads that take this
  // lock cannot land inside it. The text goes out as given, with no newline added, and so can
  // continue a line.
  ravo::MutexGuard console(ravo::mutex_index::console);
  std::FILE *out = ravo::message_stream();
  std::fputs(text, out);
  std::fflush(out);
}

// The text lives in a per-thread image that the next call replaces. Two calls within one message
// would therefore both show the later selection; copy the text if it must last.
const char *selection_text(Run &r) {
  thread_local Ravo<char> text;
  text = describe_selection(r, r.selection, r.names, 1);
  return text.buffer ? text.buffer : "";
}

// ---------------------------------------------------------------------------------------------
// Selected images.

Ravo<float> &selected_image(Run &r, unsigned k) {
  // k counts within the selection, not within the image list, and must be below selection_size(r).
  Ravo<float> &img = r.images[r.selection[k]];
  check_image_buffer(r, img);
  return img;
}

// Moves img to the end of the list: after the swap the caller's img is the empty record. The new
// entry is named after the image at source, marked as a copy.
void append_result(Run &r, Ravo<float> &img, unsigned source) {
  r.images.insert(Ravo<float>());
  swap_records(r.images.back(), img);
  Ravo<char> name(r.names[source]);
  mark_as_copy(name);
  r.names.insert(Ravo<char>());
  swap_records(r.names.back(), name);
}

void insert_image(Run &r, Ravo<float> &img, const char *name, unsigned position) {
  // A position past the end means append. The clamped value is used for both lists, so that the
  // image and its name get the same index.
  const unsigned at = position > r.images.count ? r.images.count : position;
  r.images.insert(Ravo<float>(), at);
  swap_records(r.images[at], img);
  append_text(r.names, name, at);
}

// Puts the results of one image into the list. The get form appends them and returns 0; otherwise
// they replace the image at index, and the return value is how far later images have moved. Three
// results return 2. No results return 0 - 1, which wraps in unsigned arithmetic and acts as -1
// when added to an index.
unsigned place_results(Run &r, unsigned index, RavoList<float> &results, unsigned named) {
  if (r.is_get) {
    for (Ravo<float> &result : results) append_result(r, result, index);
    return 0;
  }
  // Both names are built before the removals below, which take away the entry they come from.
  const Ravo<char> name(r.names[index], false);
  Ravo<char> copy_name(name, false);
  mark_as_copy(copy_name);
  r.images.remove(index);
  r.names.remove(index);
  for (unsigned i = 0; i < results.count; ++i) {
    // The result at position named keeps the original name and the others get the copy name. If
    // named is not below results.count, they are all marked as copies.
    const Ravo<char> &shown = i == named ? name : copy_name;
    insert_image(r, results[i], shown.buffer ? shown.buffer : "", index + i);
  }
  return results.count - 1;
}

const char *boundary_word(unsigned boundary) {
  return boundary == 0 ? "dirichlet" : boundary == 1 ? "neumann" : "periodic";
}

namespace {
// Accepts a text only if nothing follows the number and its optional percent sign, so "50%x"
// fails. On failure percent is cleared but value is not restored, so callers should rely on the
// return value first.
template <typename V> bool read_number_or_percent(const char *text, V &value, bool &percent) {
  const char *const rest = read_leading_value(text, value, percent);
  if (rest && !*rest) return true;
  percent = false;
  return false;
}
} // namespace

bool read_coordinate(const char *text, float &value, bool &percent) {
  return read_number_or_percent(text, value, percent);
}
bool read_coordinate(const char *text, double &value, bool &percent) {
  return read_number_or_percent(text, value, percent);
}

namespace detail {
// Counts the conversions of a scanf format that add to the result of sscanf, so the two can be
// compared. "%255[a-z ],%u" gives 2, while "%*d,%f" gives 1.
unsigned stored_fields(const char *format) {
  unsigned count = 0;
  for (const char *p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    // "%%" matches a plain percent sign and stores nothing.
    if (*p == '%') continue;
    const bool stored = *p != '*';
    // A star suppresses storing. It is stepped over so that the width, the length modifiers and
    // the conversion itself are still parsed.
    if (!stored) ++p;
    while (std::isdigit((unsigned char)*p)) ++p;
    while (*p && std::strchr("hlLqjzt", *p)) ++p;
    // The format ended inside a conversion. Leaving here keeps the loop's ++p from stepping past
    // the terminator.
    if (!*p) break;
    if (*p == '[') {
      ++p;
      if (*p == '^') ++p;
      // In a scanf set, a ']' right after '[' or '[^' is a member and does not close the set. For
      // "%[^]]" the scan must go on to the second bracket.
      if (*p == ']') ++p;
      while (*p && *p != ']') ++p;
      if (!*p) break;
    } else if (*p == 'n') {
      // %n does store a value, but sscanf leaves it out of its count.
      continue;
    }
    if (stored) ++count;
  }
  return count;
}
} // namespace detail

// Resolves a selection text against the current images and returns the index, or -1 when it
// selects none or more than one. New labels are not allowed here.
int reference_index(Run &r, const char *selection) {
  Ravo<char> no_label;
  const char *const command = r.command ? r.command->name : r.command_name;
  const Ravo<unsigned> indices = parse_selection(r, selection, r.images.count, r.names, command, true, false, no_label);
  if (!indices.buffer || indices.size() != 1) return -1;
  return (int)indices[0];
}

int image_reference(Run &r, const char *text) {
  char sel[256], end = 0, extra = 0;
  // "[2]" gives two conversions, the inner text and the closing bracket. A character after the
  // bracket, as in "[2]x", raises the count to 3 and is refused.
  if (std::sscanf(text, PELKD_OPEN_REFERENCE "%c%c", sel, &end, &extra) != 2 || end != ']') return -1;
  return reference_index(r, sel);
}

// Gives read access to an image while the selected ones are being changed. An image that is itself
// selected is returned as a copy, so that in-place work does not alter it midway. Another one is
// shared to spare the copy, and the result must not outlive the pixels of that list entry.
Ravo<float> referenced_image(Run &r, unsigned index) {
  Ravo<float> &img = r.images[index];
  check_image_buffer(r, img);
  const unsigned n = selection_size(r);
  for (unsigned k = 0; k < n; ++k)
    if (r.selection[k] == index) return Ravo<float>(img, false);
  return Ravo<float>(img, true);
}

// Maps a percentage to the image's value range: with minimum 10 and maximum 50, 25% gives 10 + 40
// * 25 / 100 = 20. An empty image gives 0.
double percent_value(const Ravo<float> &img, double percent) {
  if (img.has_no_pixels()) return 0;
  double m = img.buffer[0], M = m;
  for (const float *p = img.buffer, *e = img.buffer + img.size(); p < e; ++p) {
    if (*p < m) m = *p;
    if (*p > M) M = *p;
  }
  return m + (M - m) * percent / 100;
}

// ---------------------------------------------------------------------------------------------
// Errors and texts.

void error(Run &r, const char *command, const char *format, ...) {
  va_list args;
  va_start(args, format);
  // Copied out of the per-thread buffer, so that formatting done while the error is raised cannot
  // overwrite the text.
  const std::string text = format_text(format, args);
  va_end(args);
  r.p.raise_error(r.images, nullptr, command, "%s", text.c_str());
}

// Writes src, cut to length characters with "(...)" for the missing part, into dst and returns
// dst. A null src counts as empty. dst needs length + 1 bytes, and at least 6 when length is below
// 5.
char *shorten_with_ellipsis(const char *src, char *dst, unsigned length, bool head_only) {
  const std::size_t len = src ? std::strlen(src) : 0;
  if (length < 5) {
    // The marker alone has 5 characters, so for these small lengths a text of up to 5 characters
    // is copied whole and a longer one becomes just the marker.
    if (len > 5) std::strcpy(dst, "(...)");
    else std::memcpy(dst, src ? src : "", len + 1);
    return dst;
  }
  if (len <= length) {
    std::memcpy(dst, src ? src : "", len + 1);
    return dst;
  }
  const unsigned n = length - 5;
  if (head_only) {
    std::memcpy(dst, src, n);
    // Six bytes include the terminator. The other branch copies five, because the tail follows,
    // and ends the text itself.
    std::memcpy(dst + n, "(...)", 6);
    return dst;
  }
  // For length 80, n is 75: the head gets 38 characters and the tail 37, and 38 + 5 + 37 = 80. An
  // odd character goes to the head.
  const unsigned head = (n + 1) / 2, tail = n / 2;
  std::memcpy(dst, src, head);
  std::memcpy(dst + head, "(...)", 5);
  std::memcpy(dst + head + 5, src + len - tail, tail);
  dst[length] = 0;
  return dst;
}

// The text is returned by value, so shorten80(x).c_str() stays valid until the end of the full
// expression it is used in. ShortText must hold 81 bytes.
ShortText shorten80(const char *src) {
  ShortText s;
  shorten_with_ellipsis(src, s.text, 80, false);
  return s;
}

namespace {
// Memoised edit distance of the tails a[i..] and b[j..] (iterative, so it needs no deep stack).
int levenshtein_table(const char *a, std::size_t la, const char *b, std::size_t lb) {
  // Two rows replace the full table: row[j] is the distance for tails i + 1 and j, next[j] for
  // tails i and j. The work is proportional to la * lb.
  std::vector<int> row(lb + 1), next(lb + 1);
  for (std::size_t j = 0; j <= lb; ++j) row[j] = (int)(lb - j);  // i = la
  for (std::size_t i = la; i-- > 0;) {
    // With nothing left of b, the remaining la - i characters of a must be deleted.
    next[lb] = (int)(la - i);
    for (std::size_t j = lb; j-- > 0;) {
      // Equal characters cost nothing. Otherwise one step is paid for the cheapest of replacing
      // (row[j + 1]), inserting (next[j + 1]) and deleting (row[j]). For "ab" and "b", 'b' matches
      // at cost 0, then 'a' is deleted for 1 + 0 = 1.
      if (a[i] == b[j]) next[j] = row[j + 1];
      else next[j] = 1 + std::min({row[j + 1], next[j + 1], row[j]});
    }
    std::swap(row, next);
  }
  return row[0];
}
} // namespace

int levenshtein_distance(const char *a, const char *b) {
  const std::size_t la = a ? std::strlen(a) : 0, lb = b ? std::strlen(b) : 0;
  // A null or empty text is as far away as the other text is long.
  if (!la) return (int)lb;
  if (!lb) return (int)la;
  return levenshtein_table(a, la, b, lb);
}

namespace {
// Built-in names and shortcuts offered as suggestions, in the order they are preferred.
const char *const suggestion_table[] = {
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v",
    "w", "x", "y", "z", "+", "-", "*", "/", ">", "<", "%", "^", "=", "sh", "mv", "rm", "rv", "<<", ">>", "==", ">=",
    "<=", "//", "**", "!=", "&", "|", "d3d", "+3d", "/3d", "f3d", "j3d", "l3d", "m3d", "*3d", "o3d", "p3d", "r3d",
    "s3d", "-3d", "t3d", "db3d", "md3d", "rv3d", "sl3d", "ss3d", "div3d", "append", "autocrop", "add", "add3d",
    "abs", "and", "atan2", "acos", "asin", "atan", "axes", "blur", "boxfilter", "bsr", "bsl", "bilateral", "break",
    "check", "check3d", "crop", "channels", "columns", "command", "camera", "cut", "cos", "convolve", "correlate",
    "color3d", "col3d", "cosh", "continue", "cumulate", "cursor", "done", "do", "debug", "divide", "distance",
    "dilate", "discard", "double3d", "denoise", "deriche", "dijkstra", "displacement", "display", "display3d",
    "endif", "else", "elif", "endlocal", "endl", "echo", "exec", "error", "endian", "exp", "eq", "ellipse",
    "equalize", "erode", "elevation3d", "eigen", "eikonal", "fill", "flood", "focale3d", "fft", "ge", "gt",
    "gradient", "graph", "guided", "histogram", "hsi2rgb", "hsl2rgb", "hsv2rgb", "hessian", "input", "if", "image",
    "index", "invert", "isoline3d", "isosurface3d", "inpaint", "ifft", "keep", "local", "le", "lt", "log", "log2",
    "log10", "line", "lab2rgb", "label", "light3d", "move", "mirror", "mul", "mutex", "mod", "max", "min", "mmul",
    "mode3d", "moded3d", "map", "median", "mdiv", "mse", "mandelbrot", "mul3d", "name", "normalize", "neq", "noarg",
    "noise", "output", "onfail", "object3d", "or", "opacity3d", "parallel", "pass", "permute", "progress", "print",
    "pow", "point", "polygon", "plasma", "primitives3d", "plot", "quiver", "quit", "remove", "repeat", "resize",
    "reverse", "return", "rows", "rotate", "round", "rand", "rotate3d", "rgb2hsi", "rgb2hsl", "rgb2hsv", "rgb2lab",
    "rgb2srgb", "rol", "ror", "reverse3d", "status", "skip", "set", "split", "shared", "shift", "slices", "srand",
    "sub", "sqrt", "sqr", "sign", "sin", "sort", "solve", "sub3d", "sharpen", "smooth", "split3d", "svd",
    "sphere3d", "specl3d", "specs3d", "sinc", "sinh", "srgb2rgb", "streamline3d", "structuretensors", "select",
    "serialize", "threshold", "tan", "text", "texturize3d", "trisolve", "tanh", "unroll", "uncommand",
    "unserialize", "vanvliet", "verbose", "while", "warn", "window", "warp", "watershed", "wait", "xor", nullptr};
} // namespace

const char *suggest_command(const pelk &p, const char *typed, char *buffer256) {
  // Starting at 4 with a strict comparison admits distances of 3 or less and keeps the first name
  // on a tie. The order of suggestion_table thus decides between equals, and a name from
  // command_names wins only when it is strictly closer.
  int best = 4;
  const char *found = nullptr;
  for (const char *const *s = suggestion_table; *s; ++s) {
    const int d = levenshtein_distance(*s, typed);
    if (d < best) {
      best = d;
      found = *s;
    }
  }
  for (unsigned b = 0; b < 256; ++b) {
    const RavoList<char> &bucket = p.command_names[b];
    for (unsigned k = 0; k < bucket.count; ++k) {
      const char *name = bucket[k].buffer ? bucket[k].buffer : "";
      const int d = levenshtein_distance(name, typed);
      if (d < best) {
        best = d;
        found = name;
      }
    }
  }
  if (!found) return nullptr;
  // typed and the names compared carry no dash, so the result has none either. The caller's buffer
  // must hold 256 bytes; it is left untouched when null is returned.
  std::snprintf(buffer256, 256, "%s", found);
  return buffer256;
}

// shown goes into the messages while filename decides which message is given. A leading dash
// followed by more text is treated as a mistyped command.
void raise_unknown_name(Run &r, const char *shown, const char *filename) {
  const ShortText s = shorten80(shown);
  if (filename[0] == '-' && filename[1]) {
    char typed[4096];
    std::snprintf(typed, sizeof(typed), "%s", filename);
    // The selection is cut off so that it does not count as typing errors: "-blurr[0]" is compared
    // as "blurr". The cut is made in a copy because filename is const.
    if (char *bracket = std::strchr(typed, '[')) *bracket = 0;
    // A doubled dash is dropped whole, so "--blur" is compared as "blur".
    const char *t = typed[1] == '-' ? typed + 2 : typed + 1;
    // A command of the language that this build lacks is no typing mistake.
    const std::string command = "-" + help_topic(typed);
    if (is_unbuilt_command(command.c_str()))
      error(r, nullptr, "Command '%s' is not available in this build.", command.c_str());
    char suggestion[256];
    if (suggest_command(r.p, t, suggestion))
      error(r, nullptr, "Unknown command or filename '%s' (did you mean '-%s' ?).", s.c_str(), suggestion);
    error(r, nullptr, "Unknown command or filename '%s'.", s.c_str());
  }
  // Reached by names without a dash and by a lone "-", which might have been meant as either.
  error(r, nullptr, "Unknown %s '%s'.", filename[0] == '-' ? "command or filename" : "filename", s.c_str());
}

void raise_unknown_item(Run &r, const char *shown, const char *filename) {
  // The bare throw rethrows the exception being handled, so this function must be called from
  // within a catch block; without an active exception, a bare throw ends the program.
  if (std::FILE *f = std::fopen(filename, "rb")) {
    std::fclose(f);
    throw;  // the file exists: its own load error is the one to report
  }
  raise_unknown_name(r, shown, filename);
}

// ---------------------------------------------------------------------------------------------
// Texts and records.

Ravo<char> text_image(const char *text) {
  // The width includes the terminating zero, so buffer can be used as a C string, and an empty
  // text still has one element. text must not be null.
  const std::size_t len = std::strlen(text);
  return Ravo<char>(text, (std::uint32_t)(len + 1), 1, 1, 1);
}

void append_text(RavoList<char> &list, const char *text, unsigned position) {
  const unsigned at = position > list.count ? list.count : position;
  // Built before the insertion, so text may point into the list that is about to grow. A position
  // past the end appends.
  Ravo<char> t = text_image(text);
  list.insert(Ravo<char>(), at);
  swap_records(list[at], t);
}

bool path_exists(const char *path) {
  // stat succeeds for directories as well as files; a null path gives false.
  struct stat info;
  return path && ::stat(path, &info) == 0;
}

void unescape_backslashes(char *text) { ravo::unescape_text(text); }

// ---------------------------------------------------------------------------------------------
// Scope stack.

void push_scope(pelk &p, const char *entry) { append_text(p.scope_stack, entry); }

void push_block_scope(pelk &p, const char *entry) {
  if (p.debug_line != ~0U) {
    char text[64];
    std::snprintf(text, sizeof(text), "%s#%u", entry, p.debug_line);
    push_scope(p, text);
  } else push_scope(p, entry);
}

void pop_scope(pelk &p) {
  if (p.scope_stack.count) p.scope_stack.remove(p.scope_stack.count - 1);
}

// Cuts the scope stack alone. Use unwind_scope when loops may be open, since this leaves
// repeat_stack and do_while_stack as they are.
void trim_scope(pelk &p, unsigned depth) {
  if (p.scope_stack.count > depth) p.scope_stack.remove(depth, p.scope_stack.count - 1);
}

// Removes entries from the top down to depth. One that starts with "*r" also takes the top of
// repeat_stack, and one with "*d" the top of do_while_stack, which keeps these stacks in step with
// the scopes.
void unwind_scope(pelk &p, unsigned depth) {
  while (p.scope_stack.count > depth) {
    const char *top = scope_top(p);
    if (top[0] == '*' && top[1] == 'r' && p.repeat_stack.count) p.repeat_stack.remove(p.repeat_stack.count - 1);
    else if (top[0] == '*' && top[1] == 'd' && p.do_while_stack.count)
      p.do_while_stack.remove(p.do_while_stack.count - 1);
    p.scope_stack.remove(p.scope_stack.count - 1);
  }
}

// An empty stack gives "", so callers can test characters without a null check. The pointer refers
// to the stack's own entry and should not be kept once the stack changes.
const char *scope_top(const pelk &p) {
  if (!p.scope_stack.count) return "";
  const Ravo<char> &top = p.scope_stack[p.scope_stack.count - 1];
  return top.buffer ? top.buffer : "";
}

// ---------------------------------------------------------------------------------------------
// Interpreter services.

Ravo<char> expand(Run &r, const char *text) {
  return r.p.expand_item(text, r.images, r.names, r.parent_images, r.parent_names, r.outer_variable_counts);
}

Ravo<unsigned> parse_selection(Run &r, const char *text, unsigned indice_max, const RavoList<char> &names,
                               const char *command, bool is_selection, bool allow_new_label, Ravo<char> &new_label) {
  return r.p.parse_selection(text, indice_max, names, command, is_selection, allow_new_label, new_label);
}

Ravo<char> describe_selection(Run &r, const Ravo<unsigned> &selection, const RavoList<char> &names, int mode) {
  return r.p.describe_selection(selection, names, (unsigned)mode);
}

void message(Run &r, const Ravo<unsigned> *scope_selection, const char *format, ...) {
  if (!messages_on(r.p)) return;
  va_list args;
  va_start(args, format);
  const char *text = format_text(format, args);
  va_end(args);
  // A null scope_selection picks the print_message overload that takes no selection.
  if (scope_selection) r.p.print_message(r.images, scope_selection, "%s", text);
  else r.p.print_message(r.images, "%s", text);
}

void warning(Run &r, const Ravo<unsigned> *scope_selection, const char *format, ...) {
  if (!messages_on(r.p)) return;
  va_list args;
  va_start(args, format);
  const char *text = format_text(format, args);
  va_end(args);
  r.p.print_warning(r.images, scope_selection, "%s", text);
}

void debug(Run &r, const char *format, ...) {
  if (!r.p.debug_mode) return;
  va_list args;
  va_start(args, format);
  // As in error, the text is copied so that print_debug does not work from the shared per-thread
  // buffer.
  const std::string text = format_text(format, args);
  va_end(args);
  r.p.print_debug(r.images, "%s", text.c_str());
}

void error_scoped(Run &r, const Ravo<unsigned> *scope_selection, const char *command, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  r.p.raise_error(r.images, scope_selection, command, "%s", text.c_str());
}

void error_without_images(pelk &p, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  p.raise_error("%s", text.c_str());
}

void check_image_buffer(Run &r, Ravo<float> &img) { r.p.check_image_buffer(r.images, img); }

void check_parent_image_buffer(Run &r, const Ravo<float> &img) { r.p.check_image_buffer(r.parent_images, img); }

void print_selected_images(Run &r, bool with_header) {
  r.p.print_image_list(r.images, r.names, r.selection, with_header);
}

void show_selected_images(Run &r, const unsigned *point) { r.p.show_images(r.images, r.names, r.selection, point); }

void show_selected_objects3d(Run &r) { r.p.show_objects3d(r.images, r.names, r.selection); }

void plot_images(Run &r, const RavoList<double> &images, const RavoList<char> &names, const Ravo<unsigned> &selection,
                 unsigned plot_type, unsigned vertex_type, double x_min, double x_max, double y_min, double y_max) {
  r.p.plot_images(images, names, selection, plot_type, vertex_type, x_min, x_max, y_min, y_max);
}

void run_nested(pelk &p, const RavoList<char> &items, unsigned &position, RavoList<float> &images,
                RavoList<char> &names, RavoList<float> &parent_images, RavoList<char> &parent_names,
                const unsigned *outer_variable_counts, bool *noarg_flag) {
  p._run_commands(items, position, images, names, parent_images, parent_names, outer_variable_counts, noarg_flag);
}

void print_image_list(Run &r) {
  // One column with an index per image, filled with 0, 1, 2 and so on, so that the printer sees
  // the whole list as selected.
  Ravo<unsigned> all(1, r.images.count);
  for (unsigned i = 0; i < r.images.count; ++i) all[i] = i;
  r.p.print_image_list(r.images, r.names, all, true);
}

void erase_images(Run &r, RavoList<float> &images, RavoList<char> &names, const Ravo<unsigned> &selection,
                  unsigned first, unsigned last) {
  r.p.erase_images(images, names, selection, first, last);
}

RavoList<char> split_command_line(pelk &p, const char *text) { return p.split_command_line(text); }

void restore_escaped(char *text) { restore_escaped_characters(text); }

// The marked text is built as a new image and then moved into name, which replaces the caller's
// text.
void mark_as_copy(Ravo<char> &name) { get_mark_as_copy(name).transfer_to(name); }

void import_commands(pelk &p, const char *text) { p.import_commands(text); }

void import_commands(pelk &p, std::FILE *file, const char *filename) { p.import_commands(file, filename); }

// ---------------------------------------------------------------------------------------------
// Variable store.

unsigned variable_bucket(const char *name) { return pelk::variable_bucket(name); }

unsigned command_bucket(const char *name) { return pelk::command_bucket(name); }

// Fills the 256 counts that close_variable_scope later takes to end the same scope, so the caller
// must keep them unchanged in between.
void snapshot_variables(const pelk &p, unsigned counts[256]) { p.open_variable_scope(counts); }

void close_variable_scope(pelk &p, const unsigned counts[256]) { p.close_variable_scope(counts); }

void assign_variable(Run &r, const char *name, const char *value) {
  // A leading underscore makes the variable global in the message. The outer counts go along with
  // the assignment, so the store can tell this scope's variables from those of outer ones.
  status(r, "Set %s variable %s='%s'.", name[0] == '_' ? "global" : "local", name, value);
  r.p.set_variable(name, value, r.outer_variable_counts);
}

} // namespace pelkd
