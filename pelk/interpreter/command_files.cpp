// Command files: parsing definitions into the command tables, and the built-in library that
// the program carries compressed.
#include "pelk/interpreter/pelk.h"
#include "ravo/core/mutex.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// The packed library, generated at build time from pelk/cmdlib/*.pelk.
extern const unsigned char pelk_embedded_library[];
extern const unsigned long pelk_embedded_library_size;

namespace {

// The longest stretch import_commands takes as one line, newline not counted; what is left over is
// handled as a further line.
constexpr std::size_t line_capacity = 262143;

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Recognises "name : body": at most 255 name characters, then optional blanks and ':'.
bool read_definition(const std::string &line, std::string &name, std::string &body) {
  // Body lines without a colon are turned away here before any name is scanned.
  if (line.find(':') == std::string::npos) return false;
  std::size_t i = 0;
  while (i < line.size() && i < 255 && is_name_char(line[i])) ++i;
  // The caller has trimmed the line, so a name must begin at its first character; it may hold
  // digits but not start with one.
  if (!i || (line[0] >= '0' && line[0] <= '9')) return false;
  std::size_t j = i;
  while (j < line.size() && line[j] == ' ') ++j;
  // A name of 256 characters or more fails here too: the scan stops at 255 and finds another name
  // character where ':' or a blank should be.
  if (j >= line.size() || line[j] != ':') return false;
  name.assign(line, 0, i);
  // The body may turn out empty: "foo :" is still a definition, and later lines can add to it.
  ++j;
  while (j < line.size() && line[j] == ' ') ++j;
  body.assign(line, j, std::string::npos);
  return true;
}

// The width counts the terminator, so "ab" makes an image 3 wide whose buffer can be used as a C
// string.
Ravo<char> text_image(const std::string &text) {
  Ravo<char> image((std::uint32_t)text.size() + 1, 1, 1, 1);
  std::memcpy(image.buffer, text.data(), text.size());
  image.buffer[text.size()] = 0;
  return image;
}

} // namespace

// Adds up the bytes modulo 256: "ab" gives 97 + 98 = 195, and "zzz" gives 366 % 256 = 110. Names
// made of the same letters share a bucket, so a bucket has to be searched by full name.
unsigned pelk::command_bucket(const char *name) {
  unsigned sum = 0;
  for (const char *s = name; *s; ++s) sum += (unsigned char)*s;
  return sum % 256;
}

// Looks for the "$" forms that make a command consume arguments: $#, $*, $=, $", $1 to $9, $-1 to
// $-9, and ${ followed by 1 to 9, ^ or -1 to -9. "$0" and "$name" do not count.
bool body_references_arguments(const char *body) {
  if (!body) return false;
  for (const char *s = std::strchr(body, '$'); s; s = std::strchr(s + 1, '$')) {
    // Each later character is read only when the one before it is not the terminator, so a "$" at
    // the end of the body reads nothing past the string.
    const char a = s[1], b = a ? s[2] : 0, c = b ? s[3] : 0;
    if (a == '#' || a == '*' || a == '=' || a == '"' || (a >= '1' && a <= '9')) return true;
    if (a == '-' && b >= '1' && b <= '9') return true;
    if (a == '{' && ((b >= '1' && b <= '9') || b == '^' || (b == '-' && c >= '1' && c <= '9'))) return true;
  }
  return false;
}

// Reads the text line by line into one pending definition, and commits it when the next definition
// or the end of the text is reached. Null or empty text leaves the tables and the file list
// untouched.
pelk &pelk::import_commands(const char *text, const char *filename) {
  if (!text || !*text) return *this;
  if (filename) command_files.insert(text_image(filename));
  // Index of the name just inserted; the debug tags carry it to say which file a line came from.
  const unsigned file_position = command_files.count ? command_files.count - 1 : 0;
  const bool with_file_position = command_files.count > 1;
  // How many definitions this call has put in each bucket, which is also the position for the next
  // one.
  unsigned counters[256] = {0};
  // The definition being built: committed to the tables when the next one starts.
  struct Pending {
    bool active = false;
    unsigned bucket = 0;
    std::string name, body;
    bool takes_arguments = false;
  } pending;
  // The three tables run in parallel: one command has the same bucket and position in each, so
  // they must be changed together. Inserting at the counter places this call's commands in text
  // order ahead of the older ones; two new commands in bucket 195 take positions 0 and 1 and push
  // earlier entries back.
  const auto commit = [&] {
    if (!pending.active) return;
    const unsigned bucket = pending.bucket, position = counters[bucket];
    command_names[bucket].insert(text_image(pending.name), position);
    command_takes_arguments[bucket].insert(Ravo<char>(1, 1, 1, 1, (char)pending.takes_arguments), position);
    command_bodies[bucket].insert(text_image(pending.body), position);
    ++counters[bucket];
    pending.active = false;
  };
  const auto debug_tag = [&](unsigned line_number) {
    char tag[64];
    if (with_file_position) std::snprintf(tag, sizeof tag, "\x01%x,%x ", line_number, file_position);
    else std::snprintf(tag, sizeof tag, "\x01%x ", line_number);
    return std::string(tag);
  };
  bool continuation = false;
  unsigned line_number = 1;
  std::string line, name, body;
  line.reserve(1024);
  const char *s = text;
  while (*s) {
    // One line, or a piece of a line too long for the buffer (same line number).
    const char *const start = s;
    while (*s && *s != '\n' && (std::size_t)(s - start) < line_capacity) ++s;
    line.assign(start, s);
    // Kept before the newline is counted, so that a tag names the line itself and not the one
    // after it.
    const unsigned this_line = line_number;
    if (*s == '\n') {
      ++s;
      ++line_number;
    }
    // Tabs and carriage returns become blanks, which the trimming below can remove. This also
    // keeps byte 1 out of the source text, so in a body it can only come from a debug tag.
    for (char &c : line)
      if (c >= 1 && c <= 31) c = ' ';
    // A '#' opens a comment only in the first column or after a blank, so "a#b" stays whole.
    // Comments go before the backslash test, so a backslash inside one does not continue the line.
    if (!line.empty() && line[0] == '#') line.clear();
    else
      for (std::size_t i = 1; i < line.size(); ++i)
        if (line[i] == '#' && line[i - 1] == ' ') {
          line.resize(i - 1);
          break;
        }
    // Trimming comes before the backslashes are counted, so blanks after a final backslash do not
    // hide it.
    std::size_t end = line.size();
    while (end && line[end - 1] == ' ') --end;
    std::size_t begin = 0;
    while (begin < end && line[begin] == ' ') ++begin;
    line = line.substr(begin, end - begin);
    // Skipping leaves the continuation flag alone, so a blank or comment line may stand between a
    // continued line and its next part.
    if (line.empty()) continue;
    // An odd run of final backslashes ends in a continuation mark, while an even run is all text:
    // three become two and continue, two stay and do not.
    std::size_t backslashes = 0;
    while (backslashes < line.size() && line[line.size() - 1 - backslashes] == '\\') ++backslashes;
    bool continued = false;
    if (backslashes % 2) {
      line.pop_back();
      continued = true;
      if (line.empty()) {
        continuation = true;
        continue;
      }
    }
    // A continued line is joined with no blank and no tag, so "ab\" and "cd" make "abcd". It is
    // not tested as a definition, so "x : y" here is body text.
    if (continuation) {
      if (!pending.active) raise_error("Command '-command': Syntax error in expression '%s'.", line.c_str());
      pending.body += line;
      if (body_references_arguments(line.c_str())) pending.takes_arguments = true;
    } else if (read_definition(line, name, body)) {
      // Must run before the pending fields are overwritten, or the previous definition would be
      // lost.
      commit();
      pending.active = true;
      pending.bucket = command_bucket(name.c_str());
      pending.name = name;
      pending.body = filename ? debug_tag(this_line) + body : body;
      pending.takes_arguments = body_references_arguments(body.c_str());
    } else {
      // Text ahead of the first definition has no command to belong to.
      if (!pending.active) raise_error("Command '-command': Syntax error in expression '%s'.", line.c_str());
      // Unlike a continuation, a new body line is set off by a blank and gets its own tag.
      pending.body += ' ';
      if (filename) pending.body += debug_tag(this_line);
      pending.body += line;
      if (body_references_arguments(line.c_str())) pending.takes_arguments = true;
    }
    continuation = continued;
  }
  // The last definition has no successor to commit it.
  commit();
  if (debug_mode) {
    std::string lengths;
    unsigned minimum = ~0U, maximum = 0;
    double sum = 0, squares = 0;
    for (unsigned b = 0; b < 256; ++b) {
      const unsigned n = command_bodies[b].count;
      lengths += (b ? "," : "") + std::to_string(n);
      minimum = n < minimum ? n : minimum;
      maximum = n > maximum ? n : maximum;
      sum += n;
    }
    const double mean = sum / 256;
    // Dividing by 255, one less than the bucket count, gives the sample standard deviation.
    for (unsigned b = 0; b < 256; ++b) squares += (command_bodies[b].count - mean) * (command_bodies[b].count - mean);
    print_debug("Distribution of command hashes: [ %s ], min = %u, max = %u, mean = %g, std = %g.", lengths.c_str(),
                minimum, maximum, mean, std::sqrt(squares / 255));
  }
  return *this;
}

namespace pelk_files {

// A RavoIOException from loading means that this is no list file, and `text` is then left as it
// was. The stream is not put back, so the caller has to rewind before reading it again.
bool read_list_file_text(std::FILE *file, const char *filename, std::string &text) {
  RavoList<char> list;
  try {
    ravo::SilenceGuard silence;
    list._load_ravo(file, filename);
  } catch (RavoIOException &) {
    return false;
  }
  text.clear();
  for (const Ravo<char> &image : list)
    if (!image.has_no_pixels()) text.append(image.buffer, (std::size_t)image.size());
  return true;
}

// Takes the size by seeking to the end, so a stream that cannot seek gives empty text. A short
// read shrinks the result to the bytes received.
std::string read_raw_text(std::FILE *file) {
  std::string text;
  if (!file || std::fseek(file, 0, SEEK_END)) return text;
  const long size = std::ftell(file);
  std::rewind(file);
  if (size <= 0) return text;
  text.resize((std::size_t)size);
  const std::size_t read = std::fread(text.data(), 1, (std::size_t)size, file);
  text.resize(read);
  return text;
}

std::string read_file_text(const char *path) {
  std::string text;
  if (!path || ravo::is_folder(path)) return text;
  if (std::FILE *const file = std::fopen(path, "rb")) {
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
    std::fclose(file);
  }
  return text;
}

} // namespace pelk_files

// The stream stays open and belongs to the caller.
pelk &pelk::import_commands(std::FILE *file, const char *filename) {
  if (!file) return *this;
  std::string text;
  // Only a stream that is no list file falls back to its raw bytes: a syntax error in the text
  // of a list file is reported as such.
  if (!pelk_files::read_list_file_text(file, filename, text)) {
    std::rewind(file);
    text = pelk_files::read_raw_text(file);
    if (text.empty()) return *this;
  }
  return import_commands(text.c_str(), filename);
}

// Unpacks on the first call and keeps the result in a static image that later calls return
// directly.
const Ravo<char> &pelk::standard_library() {
  static Ravo<char> builtin_command_library;
  if (!builtin_command_library.has_no_pixels()) return builtin_command_library;
  try {
    const Ravo<unsigned char> data(pelk_embedded_library, 1, (std::uint32_t)pelk_embedded_library_size, 1, 1, true);
    RavoList<char> decoded = RavoList<char>::get_unserialize(data);
    // Throwing sends an empty list down the same path as a failed decode.
    if (!decoded.count || decoded[0].has_no_pixels()) throw RavoIOException("Empty library.");
    decoded[0].transfer_to(builtin_command_library);
    // The text must end with its terminator, whatever the packer stored.
    if (builtin_command_library.buffer[builtin_command_library.size() - 1]) {
      const std::uint64_t n = builtin_command_library.size();
      Ravo<char> text((std::uint32_t)n + 1, 1, 1, 1);
      std::memcpy(text.buffer, builtin_command_library.buffer, n);
      text.buffer[n] = 0;
      text.transfer_to(builtin_command_library);
    }
  } catch (...) {
    {
      ravo::MutexGuard guard(ravo::mutex_index::console);
      std::fprintf(ravo::message_stream(),
                   "[pelk] %s*** Warning *** Could not uncompress PELK standard library, ignoring it.%s\n", "", "");
      std::fflush(ravo::message_stream());
    }
    // One zero character is an empty text but still a pixel, so later calls return it instead of
    // unpacking and warning again.
    builtin_command_library.assign(1, 1, 1, 1, (char)0);
  }
  return builtin_command_library;
}
