// Splitting of a command line into items: blanks, double quotes, backslash escapes and the
// item escape bytes that keep characters literal.
#include "pelk/interpreter/pelk.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Inserts an empty entry at the end and fills it in place. An empty item still gets one byte, its
// final zero.
void append_item(RavoList<char> &items, const std::string &item) {
  items.insert(Ravo<char>(), ~0U);
  Ravo<char> &target = items.back();
  target.assign((std::uint32_t)item.size() + 1, 1, 1, 1);
  std::memcpy(target.buffer, item.data(), item.size());
  target.buffer[item.size()] = 0;
}

// Returns 0 for a character without an escape byte, which callers use as the test.
char escape_byte(char c) {
  switch (c) {
  case '$': return pelk_escape::dollar;
  case '{': return pelk_escape::open_brace;
  case '}': return pelk_escape::close_brace;
  case ',': return pelk_escape::comma;
  case '"': return pelk_escape::double_quote;
  case '@': return pelk_escape::at_sign;
  default: return 0;
  }
}

} // namespace

// Builds one item at a time and closes it at an unquoted blank, so a "b c" d gives three items.
// Special characters that are quoted or follow a backslash are stored as escape bytes, which
// expand_item does not take for substitutions.
RavoList<char> pelk::split_command_line(const char *text) {
  RavoList<char> items;
  if (!text || !*text) return items;
  const char *p = text;
  while (*p == ' ') ++p;
  std::string item;
  item.reserve(std::strlen(p) + 1);
  bool quoted = false;
  for (; *p; ++p) {
    const char c = *p;
    // Tested before the quotes, so an escaped quote neither opens nor closes a quoted part. Before
    // other characters the backslash is kept along with the character.
    if (c == '\\') {
      const char n = p[1];
      if (!n) item += '\\';
      else {
        if (const char e = escape_byte(n)) item += e;
        else if (n == ' ') item += ' ';
        else {
          item += '\\';
          item += n;
        }
        ++p;
      }
    } else if (quoted) {
      // Inside quotes a byte 1 starts a debug token, which is dropped together with the blank
      // after it.
      if (c == '"') quoted = false;
      else if (c == 1) {
        while (p[1] && p[1] != ' ') ++p;
        if (p[1] == ' ') ++p;
      } else if (c != '"' && c != ' ' && escape_byte(c))
        item += escape_byte(c);
      else
        item += c;
    } else {
      if (c == '"') quoted = true;
      else if (c == ' ') {
        // Two quotes alone between blanks give an empty item here; at the end of the line they
        // give none, because the last item is added only when it has text.
        append_item(items, item);
        item.clear();
        while (p[1] == ' ') ++p;
      } else
        item += c;
    }
  }
  if (quoted) {
    // The report names the file and line of the first debug token, without the tokens.
    std::string shown;
    bool position_read = false;
    for (const char *s = text; *s; ++s) {
      if (*s == 1) {
        if (!position_read) {
          unsigned line = 0, file = 0;
          const int n = std::sscanf(s + 1, "%x,%x", &line, &file);
          if (n >= 1) {
            debug_line = line;
            // A token with only a line number refers to file 0.
            debug_file = n == 2 ? file : 0;
            has_debug_info = true;
            position_read = true;
          }
        }
        while (s[1] && s[1] != ' ') ++s;
        if (s[1] == ' ') ++s;
      } else
        shown += *s;
    }
    raise_error("Invalid command line: Double quotes are not closed, in expression '%s'.", shown.c_str());
  }
  if (!item.empty()) append_item(items, item);
  if (debug_mode) {
    print_debug("Decompose command line into %u items: ", items.count);
    for (unsigned i = 0; i < items.count; ++i) {
      const char *const s = items[i].buffer;
      if (s[0] == 1) {
        if (s[1]) print_debug("  item[%u] = (debug info 0x%s)", i, s + 1);
        else print_debug("  item[%u] = (undefined debug info)", i);
      } else
        print_debug("  item[%u] = '%s'", i, s);
    }
  }
  return items;
}
