// Status messages, warnings, errors and debug lines, with their scope prefixes.
#include "pelk/interpreter/pelk.h"
#include "ravo/core/mutex.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns printf-style calls into prefixed console lines, and errors into exceptions. A public
// method formats its arguments with prepare_text, gets the scope from describe_scope and passes
// prefix and text to write_line, which holds the console mutex while writing. Messages and
// warnings depend on is_verbose() and debug lines on debug_mode, but raise_error throws even when
// nothing is printed. Lines are written without a closing newline: pending_newlines records what
// the next line owes.
constexpr unsigned console_mutex = ravo::mutex_index::console;

// Formats into a zero-filled buffer of `width` bytes, maps escape bytes back unless
// `keep_escapes`, and marks a text that fills the buffer with "(...)".
std::vector<char> prepare_text(std::size_t width, bool keep_escapes, const char *format, va_list args) {
  std::vector<char> text(width, 0);
  std::vsnprintf(text.data(), width, format, args);
  if (!keep_escapes) restore_escaped_characters(text.data());
  // vsnprintf keeps the last byte for its zero, so byte width - 2 is set only when the text has at
  // least width - 1 characters. With a width of 1024, "(...)" then fills bytes 1017 to 1021 and
  // byte 1022 becomes the end, leaving 1022 characters. The width must be at least 7.
  if (text[width - 2]) {
    std::memcpy(text.data() + width - 7, "(...)", 5);
    text[width - 2] = 0;
  }
  return text;
}

// Writes the owed newlines (unless the line starts with a carriage return), then the line.
void write_line(pelk &p, const char *prefix, const char *message, const char *suffix = "") {
  // Held until the flush, so lines from several threads do not mix and the count of owed newlines
  // changes together with the output.
  ravo::MutexGuard guard(console_mutex);
  std::FILE *const stream = ravo::message_stream();
  // A carriage return is meant to rewrite the current line, which a newline would leave behind.
  // The test looks at the message, not at the prefix written before it.
  if (message[0] != '\r')
    for (std::uint32_t i = 0; i < p.pending_newlines; ++i) std::fputc('\n', stream);
  p.pending_newlines = 1;
  std::fputs(prefix, stream);
  std::fputs(message, stream);
  std::fputs(suffix, stream);
  std::fflush(stream);
}

// Debug lines show escape bytes as backslash sequences.
void write_debug_line(pelk &p, const std::string &prefix, const char *message) {
  std::string line;
  // Each escape byte becomes two characters, so the line can grow longer than the buffer the
  // message was formatted in.
  for (const char *s = message; *s; ++s) switch (*s) {
    case pelk_escape::dollar: line += "\\$"; break;
    case pelk_escape::open_brace: line += "\\{"; break;
    case pelk_escape::close_brace: line += "\\}"; break;
    case pelk_escape::comma: line += "\\,"; break;
    case pelk_escape::double_quote: line += "\\\""; break;
    case pelk_escape::at_sign: line += "\\@"; break;
    default: line += *s;
    }
  write_line(p, prefix.c_str(), line.c_str());
}

// Declared apart from its definition because GCC does not accept the attribute in this place on a
// definition; it lets the compiler check the arguments against the format.
std::string format_text(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string format_text(const char *format, ...) {
  // Results stop at 1535 characters. An error text has at most 1022, which leaves 513 for the
  // scope, file name, line number and fixed words around it.
  char text[1536];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Also serves as the bounds check for command_files, so it must hold before debug_file_name is
// called.
bool debug_file_defined(const pelk &p) { return p.debug_file != ~0U && p.debug_file < p.command_files.count; }
// Stricter than having a file and a line: without has_debug_info the stored position is that of a
// call, which throw_error words as "call from line" and the console lines leave out.
bool debug_position_known(const pelk &p) {
  return p.has_debug_info && debug_file_defined(p) && p.debug_line != ~0U;
}
const char *debug_file_name(const pelk &p) {
  const Ravo<char> &name = p.command_files[p.debug_file];
  return name.buffer ? name.buffer : "";
}

// Sets the status text of an error and throws it.
[[noreturn]] void throw_error(pelk &p, const char *scope, const char *command, const char *message) {
  std::string status;
  if (debug_file_defined(p) && p.debug_line != ~0U)
    status = format_text("*** Error in %s (file '%s', %sline #%u) *** %s", scope, debug_file_name(p),
                         p.has_debug_info ? "" : "call from ", p.debug_line, message);
  else
    status = format_text("*** Error in %s *** %s", scope, message);
  // The status is stored before the throw, so it can still be read from the interpreter once the
  // exception is caught. The extra character is the closing zero.
  p.status_text.assign(status.c_str(), (std::uint32_t)status.size() + 1, 1, 1, 1);
  throw pelk_exception(command, status.c_str());
}

} // namespace

Ravo<char> pelk::describe_scope(const Ravo<unsigned int> *scope_selection, bool is_debug) const {
  std::vector<std::string> entries;
  if (scope_selection) {
    if (scope_selection->has_no_pixels()) return Ravo<char>("./", 3, 1, 1, 1);
    for (std::uint64_t i = 0; i < scope_selection->size(); ++i) {
      const unsigned index = (*scope_selection)[i];
      if (index < scope_stack.count && scope_stack[index].buffer) entries.emplace_back(scope_stack[index].buffer);
    }
  } else
    for (const Ravo<char> &entry : scope_stack) entries.emplace_back(entry.buffer ? entry.buffer : "");
  // Long paths keep four entries at each end. With 12 entries, 0 to 3 and 8 to 11 remain around
  // "(...)", which makes 9 parts.
  if (entries.size() > 9) {
    std::vector<std::string> kept(entries.begin(), entries.begin() + 4);
    kept.emplace_back("(...)");
    kept.insert(kept.end(), entries.end() - 4, entries.end());
    entries.swap(kept);
  }
  std::string text;
  for (std::string &entry : entries) {
    // Entries starting with a star lose everything from their first '#', so "*name#12" shows as
    // "*name"; debug output keeps the full entry.
    if (!is_debug && !entry.empty() && entry[0] == '*') {
      const std::size_t hash = entry.find('#');
      if (hash != std::string::npos) entry.resize(hash);
    }
    text += entry;
    text += '/';
  }
  return Ravo<char>(text.c_str(), (std::uint32_t)text.size() + 1, 1, 1, 1);
}

// Writes a formatted message behind "[pelk]-<image count><scope> <tag>" ("[pelk]<scope> <tag>"
// without an image count); an empty scope selection writes the tag alone.
static void write_tagged(pelk &p, const unsigned *image_count, const Ravo<unsigned int> *scope_selection,
                  std::size_t width, const char *tag, const char *format, va_list args) {
  // The argument list is read once, here; vsnprintf leaves it unusable for a second pass, and the
  // caller still has to end it.
  const std::vector<char> text = prepare_text(width, false, format, args);
  if (scope_selection && scope_selection->has_no_pixels()) {
    write_line(p, tag, text.data());
    return;
  }
  const Ravo<char> scope = p.describe_scope(scope_selection, false);
  const std::string prefix = image_count ? format_text("[pelk]-%u%s %s", *image_count, scope.buffer, tag)
                                         : format_text("[pelk]%s %s", scope.buffer, tag);
  write_line(p, prefix.c_str(), text.data());
}

template <typename T>
pelk &pelk::print_message(const RavoList<T> &images, const Ravo<unsigned int> *scope_selection, const char *format,
                          ...) {
  // Tested before any formatting, so a quiet interpreter does not pay for building the text.
  if (!is_verbose()) return *this;
  va_list args;
  va_start(args, format);
  write_tagged(*this, &images.count, scope_selection, 65536, "", format, args);
  va_end(args);
  return *this;
}

// The null selection passed on means the whole scope stack, unlike an empty selection, which would
// drop the prefix.
template <typename T> pelk &pelk::print_message(const RavoList<T> &images, const char *format, ...) {
  if (!is_verbose()) return *this;
  va_list args;
  va_start(args, format);
  write_tagged(*this, &images.count, nullptr, 65536, "", format, args);
  va_end(args);
  return *this;
}

pelk &pelk::print_message(const char *format, ...) {
  if (!is_verbose()) return *this;
  va_list args;
  va_start(args, format);
  write_tagged(*this, nullptr, nullptr, 65536, "", format, args);
  va_end(args);
  return *this;
}

template <typename T>
pelk &pelk::print_warning(const RavoList<T> &images, const Ravo<unsigned int> *scope_selection, const char *format,
                          ...) {
  if (!is_verbose()) return *this;
  va_list args;
  va_start(args, format);
  // Warnings take the same path as messages but are cut at 1022 characters, where messages may
  // have 65534.
  write_tagged(*this, &images.count, scope_selection, 1024, "*** Warning *** ", format, args);
  va_end(args);
  return *this;
}

template <typename T> pelk &pelk::print_debug(const RavoList<T> &images, const char *format, ...) {
  if (!debug_mode) return *this;
  va_list args;
  va_start(args, format);
  // Escape bytes are kept here because write_debug_line has to see them to show them as backslash
  // sequences.
  const std::vector<char> text = prepare_text(1024, true, format, args);
  va_end(args);
  const Ravo<char> scope = describe_scope(nullptr, true);
  // The line number appears only when the position is that of the running code itself, not of a
  // call.
  const std::string prefix = debug_position_known(*this)
                                 ? format_text("<pelk>-%u%s#%u ", images.count, scope.buffer, debug_line)
                                 : format_text("<pelk>-%u%s ", images.count, scope.buffer);
  write_debug_line(*this, prefix, text.data());
  return *this;
}

pelk &pelk::print_debug(const char *format, ...) {
  if (!debug_mode) return *this;
  va_list args;
  va_start(args, format);
  const std::vector<char> text = prepare_text(1024, true, format, args);
  va_end(args);
  const Ravo<char> scope = describe_scope(nullptr, true);
  const std::string prefix = debug_position_known(*this) ? format_text("<pelk>%s#%u ", scope.buffer, debug_line)
                                                         : format_text("<pelk>%s ", scope.buffer);
  write_debug_line(*this, prefix, text.data());
  return *this;
}

// Prints the error if verbose, then throws in either case, so control does not come back to the
// caller. The command name travels with the exception, where the program entry uses it to show
// that command's help.
template <typename T>
void pelk::raise_error(const RavoList<T> &images, const Ravo<unsigned int> *scope_selection, const char *command,
                       const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::vector<char> text = prepare_text(1024, false, format, args);
  // The argument list is ended before anything below can throw; from here on only the formatted
  // copy is used.
  va_end(args);
  const Ravo<char> scope = describe_scope(scope_selection, false);
  if (is_verbose()) {
    // An empty selection prints the bare text, yet the status and the exception still name the
    // scope, as "./".
    if (scope_selection && scope_selection->has_no_pixels()) write_line(*this, "", text.data());
    else if (debug_position_known(*this))
      write_line(*this,
                 format_text("[pelk]-%u%s *** Error (file '%s', line #%u) *** ", images.count, scope.buffer,
                             debug_file_name(*this), debug_line)
                     .c_str(),
                 text.data());
    else
      write_line(*this, format_text("[pelk]-%u%s *** Error *** ", images.count, scope.buffer).c_str(), text.data());
  }
  throw_error(*this, scope.buffer, command, text.data());
}

void pelk::raise_error(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::vector<char> text = prepare_text(1024, false, format, args);
  va_end(args);
  const Ravo<char> scope = describe_scope(nullptr, false);
  if (is_verbose()) {
    if (debug_position_known(*this))
      write_line(*this,
                 format_text("[pelk]%s *** Error (file '%s', line #%u) *** ", scope.buffer, debug_file_name(*this),
                             debug_line)
                     .c_str(),
                 text.data());
    else
      write_line(*this, format_text("[pelk]%s *** Error *** ", scope.buffer).c_str(), text.data());
  }
  // No command is named, so a handler has only the message to show.
  throw_error(*this, scope.buffer, nullptr, text.data());
}

// The templates are defined in this source and not in a header, so other sources can link only to
// the pixel types instantiated here. A new type needs its own line below, and a new templated
// message method needs an entry in the macro.
#define PELK_INSTANTIATE_MESSAGES_(T)                                                              \
  template pelk &pelk::print_message(const RavoList<T> &, const Ravo<unsigned int> *, const char *, ...);           \
  template pelk &pelk::print_message(const RavoList<T> &, const char *, ...);                                       \
  template pelk &pelk::print_warning(const RavoList<T> &, const Ravo<unsigned int> *, const char *, ...);           \
  template pelk &pelk::print_debug(const RavoList<T> &, const char *, ...);                                         \
  template void pelk::raise_error(const RavoList<T> &, const Ravo<unsigned int> *, const char *, const char *, ...);
PELK_INSTANTIATE_MESSAGES_(float)
PELK_INSTANTIATE_MESSAGES_(double)
PELK_INSTANTIATE_MESSAGES_(char)
PELK_INSTANTIATE_MESSAGES_(unsigned char)
PELK_INSTANTIATE_MESSAGES_(unsigned int)
#undef PELK_INSTANTIATE_MESSAGES_
