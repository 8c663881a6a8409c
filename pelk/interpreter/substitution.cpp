// Item substitution: the scanner, brace expressions and the "$" forms.
#include "pelk/interpreter/substitution.h"
#include "ravo/core/mutex.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace pelk_substitution {

// Expects a pointer to the opening brace and counts depth, so for "{a{b}c}" it returns the last
// brace. Escaped braces are other bytes and do not count. Null means no match.
const char *match_brace(const char *open) {
  int depth = 1;
  for (const char *s = open + 1; *s; ++s) {
    if (*s == '{') ++depth;
    else if (*s == '}' && !--depth) return s;
  }
  return nullptr;
}

// The inverse of restore_escaped_characters: the text stays literal if it is scanned again.
void append_escaped(std::string &out, const char *text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) switch (text[i]) {
    case '$': out += pelk_escape::dollar; break;
    case '{': out += pelk_escape::open_brace; break;
    case '}': out += pelk_escape::close_brace; break;
    case ',': out += pelk_escape::comma; break;
    case '"': out += pelk_escape::double_quote; break;
    case '@': out += pelk_escape::at_sign; break;
    default: out += text[i];
    }
}

// Output beyond 255 characters is cut, so this suits numbers rather than free text.
void append_format(std::string &out, const char *format, ...) {
  char scratch[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(scratch, sizeof scratch, format, args);
  va_end(args);
  out += scratch;
}

// Drops everything up to the first ": ", so "eval(): bad" gives "bad". The result points into the
// message and must not outlive it.
const char *error_detail(const char *message) {
  if (!message) return "";
  const char *const colon = std::strstr(message, ": ");
  return colon ? colon + 2 : message;
}

} // namespace pelk_substitution

using namespace pelk_substitution;

namespace {

// Nesting guard: hostile input such as 100000 nested braces must not exhaust the stack.
constexpr int max_nesting = 512;
// Counted per thread, since each thread has its own stack.
thread_local int nesting = 0;
struct NestingGuard {
  NestingGuard() { ++nesting; }
  ~NestingGuard() { --nesting; }
};

// Low byte of a value truncated toward zero; NaN and out-of-range values give 0.
char byte_of(double value) {
  // Written as a negated range test because comparisons with NaN are false. It must precede the
  // cast, which is undefined for values that do not fit. 300 gives 44 and -1 gives 255.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return 0;
  return (char)(unsigned char)((std::int64_t)value & 0xFF);
}

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

// The backquote form: values separated by commas (semicolons are read but do not count).
bool read_byte_sequence(const std::string &inner, std::size_t count, std::string &bytes) {
  static const char allowed[] = " \n\t0123456789.eEinfa+-";
  const char *s = inner.c_str();
  bool separator_after_last = false;
  while (bytes.size() < count && *s) {
    std::size_t run = std::strspn(s, allowed);
    if (run > 16383) run = 16383;
    const std::string field(s, run);
    char *end = nullptr;
    const double value = std::strtod(field.c_str(), &end);
    // No number at this place: the text left over makes the final test fail.
    if (!run || end == field.c_str()) break;
    s += run;
    if (*s == ',' || *s == ';') {
      ++s;
      separator_after_last = true;
    } else if (*s) {
      // A character outside the allowed set ends the reading after its number. "1,2x" passes since
      // both values are in, while "1x,2" fails with one of two.
      bytes += byte_of(value);
      separator_after_last = false;
      break;
    } else
      separator_after_last = false;
    bytes += byte_of(value);
  }
  // Reading fewer values than count is accepted only when the text is used up and does not end
  // with a separator, so "65," is refused.
  return !(bytes.size() < count && (*s || separator_after_last));
}

} // namespace

// Scans the text once from left to right. The content of a brace form is expanded by a recursive
// call before it is interpreted, so inner forms come first, and the value of a variable goes to
// the output without being scanned again.
Ravo<char> pelk::expand_item(const char *text, RavoList<float> &images, RavoList<char> &names,
                             RavoList<float> &parent_images, RavoList<char> &parent_names,
                             const unsigned *outer_variable_counts) {
  if (!text) return Ravo<char>();
  // Constructed before the limit is tested, so the count is given back on the error path too.
  NestingGuard guard;
  if (nesting > max_nesting)
    raise_error(images, nullptr, nullptr, "Item substitution: Too many nested substitutions (more than %d).",
                max_nesting);
  std::string out;
  const char *s = text;
  while (*s) {
    if (*s != '{' && *s != '$' && *s != '@') {
      const std::size_t run = std::strcspn(s, "{$@");
      out.append(s, run);
      s += run;
      continue;
    }
    if (*s == '@') {
      s = expand_at_form(*this, s, out, images, names, parent_images, parent_names, outer_variable_counts);
      continue;
    }
    if (*s == '{') {
      const char *const close = match_brace(s);
      // A brace without a partner is kept as a plain character, and scanning resumes right after
      // it.
      if (!close) {
        out += *s++;
        continue;
      }
      std::string content;
      if (close > s + 1) {
        const std::string raw(s + 1, close);
        const Ravo<char> expanded =
            expand_item(raw.c_str(), images, names, parent_images, parent_names, outer_variable_counts);
        content = expanded.buffer ? expanded.buffer : "";
        // Escaped characters become real ones only now, after the nested expansion, so that they
        // could not trigger a substitution there.
        restore_escaped_characters(content.data());
      }
      s = close + 1;
      // Also reached when the braces held something that expanded to nothing, such as an undefined
      // variable.
      if (content.empty()) raise_error(images, nullptr, nullptr, "Item substitution '{}': empty braces.");
      // Brace expressions refer to the last image of the list, or to an empty image when the list
      // is empty.
      const Ravo<float> &image = images.count ? check_image_buffer(images, images.back()) : Ravo<float>::empty_instance();
      const std::size_t L = content.size();
      // These single letters are answered directly and never reach the expression evaluator.
      if (L == 1 && (content[0] == 'w' || content[0] == 'h' || content[0] == 'd' || content[0] == 's')) {
        const std::uint32_t value = content[0] == 'w' ? image.width
                                    : content[0] == 'h' ? image.height
                                    : content[0] == 'd' ? image.depth
                                                        : image.spectrum;
        append_format(out, "%d", (int)value);
      } else if (L >= 2 && content[0] == '\'' && content[L - 1] == '\'') {
        // Turns quoted text into character codes: {'AB'} gives 65,66 and {''} gives nothing.
        if (L > 2) {
          std::string inner = content.substr(1, L - 2);
          ravo::unescape_text(inner.data());
          // Unescaping works in place and may shorten the text, so the string is cut at its new
          // end.
          inner.resize(std::strlen(inner.c_str()));
          std::string codes;
          for (const char *c = inner.c_str(); *c; ++c) append_format(codes, "%d,", (int)(unsigned char)*c);
          if (!codes.empty()) codes.pop_back();
          out += codes;
        }
      } else if (L >= 2 && content[0] == '`' && content[L - 1] == '`') {
        if (L > 2) {
          const std::string inner = content.substr(1, L - 2);
          // One value more than there are commas: {`65,66`} expects two and gives AB.
          std::size_t count = 1;
          for (const char c : content) count += c == ',';
          std::string bytes;
          if (!read_byte_sequence(inner, count, bytes))
            raise_error(images, nullptr, nullptr,
                        "Item substitution '{`value1,..,valueN`}': Invalid sequence of filling values '%s'.",
                        inner.c_str());
          out += bytes;
        }
      } else if (L >= 4 && content.find("'=='") != std::string::npos) {
        const std::size_t at = content.find("'=='");
        out += content.compare(0, at, content, at + 4, std::string::npos) ? '0' : '1';
      } else if (L >= 4 && content.find("'!='") != std::string::npos) {
        const std::size_t at = content.find("'!='");
        out += content.compare(0, at, content, at + 4, std::string::npos) ? '1' : '0';
      } else {
        // A leading "_" asks for short output: {_1/3} gives 0.333333 and {1/3} gives
        // 0.3333333333333333. A lone "_" is evaluated as it stands.
        const bool short_form = L >= 2 && content[0] == '_';
        const char *const expression = content.c_str() + (short_form ? 1 : 0);
        double value = 0;
        try {
          value = image.eval(expression, 0, 0, 0, 0);
        } catch (RavoException &e) {
          // Evaluator errors are raised again as interpreter errors, keeping only the detail after
          // the first colon.
          raise_error(images, nullptr, nullptr, "Item substitution '%s': %s",
                      short_form ? "{_expression}" : "{expression}", error_detail(e.what()));
        }
        append_format(out, short_form ? "%g" : "%.16g", value);
      }
      continue;
    }
    // "$" forms.
    const char *form_end = nullptr;
    std::string content;
    bool braces = false;
    if (s[1] == '{') {
      const char *const close = match_brace(s + 1);
      // Only the "$" is copied; the brace after it is met again by the next pass.
      if (!close) {
        out += *s++;
        continue;
      }
      braces = true;
      if (close > s + 2) {
        const std::string raw(s + 2, close);
        const Ravo<char> expanded =
            expand_item(raw.c_str(), images, names, parent_images, parent_names, outer_variable_counts);
        content = expanded.buffer ? expanded.buffer : "";
      }
      form_end = close + 1;
    }
    const bool loop_form = braces ? (content == ">" || content == "<") : (s[1] == '>' || s[1] == '<');
    if (loop_form) {
      const char which = braces ? content[0] : s[1];
      if (!repeat_stack.count)
        raise_error(images, nullptr, nullptr, "Item substitution '$%s': There is no loop currently running.",
                    braces ? (which == '>' ? "{>}" : "{<}") : (which == '>' ? ">" : "<"));
      const Ravo<unsigned int> &loop = repeat_stack.back();
      // In the first of 5 iterations ">" gives 0 and "<" gives 4, because the stored remaining
      // count includes the current iteration.
      append_format(out, "%u", which == '>' ? loop[2] : loop[1] - 1);
      s = braces ? form_end : s + 2;
      continue;
    }
    std::string name;
    if (braces) {
      // In braces the whole content is the name and only its first character is checked. Without
      // braces the name is the longest run of name characters, up to 255.
      if (!content.empty() && is_name_start(content[0])) name = content;
    } else if (is_name_start(s[1])) {
      std::size_t n = 1;
      while (n <= 255 && is_name_char(s[n])) ++n;
      name.assign(s + 1, n - 1);
      form_end = s + n;
    }
    // What is not a name keeps its "$", and scanning goes on behind it: "$5" stays as it is, while
    // "${5}" gives "$5" because {5} is then evaluated as an expression.
    if (name.empty()) {
      out += *s++;
      continue;
    }
    s = form_end;
    const unsigned bucket = variable_bucket(name.c_str());
    // Taken before the search and held until the value is copied, so a shared variable cannot
    // change in between; it is released at the end of each pass.
    VariableLock lock(bucket);
    const int position = find_variable(name.c_str(), bucket, outer_variable_counts);
    // A variable with an empty value still ends the search and hides images and environment
    // entries of that name.
    if (position >= 0) {
      const Ravo<char> &value = (*value_lists[bucket])[(unsigned)position];
      if (value.buffer) out += value.buffer;
      continue;
    }
    bool found = false;
    // Searched from the end, so among images with the same name the highest index wins.
    for (unsigned i = names.count; i-- > 0;)
      if (names[i].buffer && name == names[i].buffer) {
        append_format(out, "%d", (int)i);
        found = true;
        break;
      }
    if (found) continue;
    // The environment comes last; a name found nowhere is replaced by nothing.
    if (const char *const environment = std::getenv(name.c_str())) out += environment;
  }
  return Ravo<char>(out.c_str(), (std::uint32_t)out.size() + 1, 1, 1, 1);
}
