// Selections and subsets: parsing "[...]"/"{...}" texts into ascending index lists, and the
// short descriptions that messages print after "image".
#include "pelk/interpreter/pelk.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads a whole text as one floating-point number.
bool read_number(const std::string &text, double &value) {
  // strtod would skip leading blanks, so they are refused before the call.
  if (text.empty() || std::isspace((unsigned char)text[0])) return false;
  char *end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // The number must use up the whole text, so "12a" fails; the finite test also refuses "inf",
  // "nan" and values that overflow.
  return end != text.c_str() && !*end && std::isfinite(value);
}

// Reads "a%" (percent true) or "a" as a whole text.
bool read_bound(const std::string &text, double &value, bool &percent) {
  // A lone "%" leaves an empty text, which read_number refuses.
  percent = !text.empty() && text.back() == '%';
  return read_number(percent ? text.substr(0, text.size() - 1) : text, value);
}

// Nearest integer, halves up, kept inside the int range.
int round_half_up(double value) {
  // 2.5 gives 3 and -2.5 gives -2. The limits are tested before the cast because converting an
  // out-of-range double to int is undefined.
  const double r = std::floor(value + 0.5);
  return r >= 2147483647.0 ? 2147483647 : r <= -2147483648.0 ? (-2147483647 - 1) : (int)r;
}

// A leading digit is refused, which keeps labels apart from indices.
bool is_label(const std::string &item) {
  if (item.empty() || item.size() > 255 || std::isdigit((unsigned char)item[0])) return false;
  for (const char c : item)
    if (!std::isalnum((unsigned char)c) && c != '_') return false;
  return true;
}

} // namespace

Ravo<unsigned int> pelk::parse_selection(const char *text, unsigned indice_max, const RavoList<char> &names,
                                         const char *command, bool is_selection) {
  Ravo<char> unused;
  return parse_selection(text, indice_max, names, command, is_selection, false, unused);
}

// Each comma-separated item sets marks in one mask, and the mask is then read in index order, so
// the result is ascending and free of duplicates whatever the order written: "2,0-1,1" over 4
// images gives 0, 1, 2. The result is one column wide, or empty when nothing is selected.
Ravo<unsigned int> pelk::parse_selection(const char *text, unsigned indice_max, const RavoList<char> &names,
                                         const char *command, bool is_selection, bool allow_new_label,
                                         Ravo<char> &new_label) {
  // Null text selects everything, while empty text selects nothing.
  if (!text) {
    if (!indice_max) return Ravo<unsigned int>();
    Ravo<unsigned int> all(1, indice_max, 1, 1);
    for (unsigned i = 0; i < indice_max; ++i) all[i] = i;
    return all;
  }
  if (!*text || !indice_max) return Ravo<unsigned int>();
  const char *const kind = is_selection ? "selection" : "subset";
  const char open = is_selection ? '[' : '{', close = is_selection ? ']' : '}';
  if (!command) command = "";
  // Allocated on the first mark, so that a text that is no selection (such as a formula tried
  // as a subset of the values of a large image) costs nothing.
  std::vector<char> mask;
  const auto mark = [&](std::size_t i) {
    if (mask.empty()) mask.assign(indice_max, 0);
    mask[i] = 1;
  };
  const char *s = text;
  bool inverted = false;
  // The "^" is only noted here; it is applied when the mask is read, after the items have set
  // their marks.
  if (*s == '^') {
    inverted = true;
    ++s;
  }
  std::string rest = s;
  std::size_t start_pos = 0;
  // "^" alone skips the items: the mask stays all zero, and inverting it selects everything.
  const bool no_items = inverted && rest.empty();
  while (!no_items) {
    const std::size_t comma = rest.find(',', start_pos);
    std::string item = rest.substr(start_pos, comma == std::string::npos ? std::string::npos : comma - start_pos);
    int step = 1;
    // The step is cut off first, so that what remains reads as a bound, a range or a label:
    // "0-9:3" becomes "0-9" with step 3 and marks 0, 3, 6, 9.
    const std::size_t colon = item.find(':');
    if (colon != std::string::npos) {
      double value = 0;
      // A step that rounds to 0 would never advance the marking: it is the colon error too.
      if (!read_number(item.substr(colon + 1), value) || !(value > 0) || round_half_up(value) < 1)
        raise_error("Command '%s': Invalid %s %c%s%c (syntax error after colon ':').", command, kind, open, text,
                    close);
      step = value >= 2147483647.0 ? 2147483647 : round_half_up(value);
      item.resize(colon);
    }
    // An empty item is ignored, as in "0,,2", unless an inversion is pending: then it marks
    // everything and cancels the inversion.
    if (item.empty()) {
      if (inverted) {
        mask.assign(indice_max, 1);
        inverted = false;
      }
    } else {
      double a = 0, b = 0;
      bool a_percent = false, b_percent = false, found = false;
      bool is_range = false;
      // A plain number is tried before a range, so "-1" is a single index counted from the end.
      // "-3--1" is no number and splits at its second dash into -3 and -1.
      if (read_number(item, a)) found = true;
      else {
        // a-b: split at a '-' that is not the sign of the first bound nor an exponent sign.
        for (std::size_t i = 1; i < item.size() && !found; ++i)
          if (item[i] == '-' && item[i - 1] != 'e' && item[i - 1] != 'E') {
            double x, y;
            if (read_number(item.substr(0, i), x) && read_number(item.substr(i + 1), y)) {
              a = x;
              b = y;
              found = is_range = true;
            }
          }
      }
      if (!found && is_label(item)) {
        bool any = false;
        // Every image bearing the name is marked, not just the first one.
        for (unsigned i = 0; i < names.count && i < indice_max; ++i)
          if (names[i].buffer && item == names[i].buffer) {
            mark(i);
            any = true;
          }
        if (!any) {
          // A new label stands for the last index. It is accepted once per call, because new_label
          // must still be empty; a second unknown label raises the error.
          if (allow_new_label && new_label.has_no_pixels()) {
            new_label.assign(item.c_str(), (std::uint32_t)item.size() + 1, 1, 1, 1);
            mark(indice_max - 1);
          } else
            raise_error("Command '%s': Invalid %s %c%s%c (undefined label '%s').", command, kind, open, text, close,
                        item.c_str());
        }
        // Labels have set their marks already, so they bypass the bounds computation, and a step
        // has no effect on them.
        goto next_item;
      }
      if (!found) {
        // Percentages come last. In a range one bound may be plain, as in "0-50%", but at least
        // one must carry the "%", since purely numeric ranges were tried above.
        if (read_bound(item, a, a_percent) && a_percent) found = true;
        else
          for (std::size_t i = 1; i < item.size() && !found; ++i)
            if (item[i] == '-' && item[i - 1] != 'e' && item[i - 1] != 'E') {
              double x, y;
              bool xp, yp;
              if (read_bound(item.substr(0, i), x, xp) && read_bound(item.substr(i + 1), y, yp) && (xp || yp)) {
                a = x;
                b = y;
                a_percent = xp;
                b_percent = yp;
                found = is_range = true;
              }
            }
      }
      if (!found) raise_error("Command '%s': Invalid %s %c%s%c.", command, kind, open, text, close);
      {
        const auto to_index = [indice_max](double v, bool percent) -> int {
          if (!percent) return round_half_up(v);
          // Percentages span the first to the last index: with 5 images, 50% gives 2 and 100%
          // gives 4. Negative ones get one less, so -100% gives -5, which wraps to index 0 below.
          const float share = (float)(indice_max - 1) * (float)v / 100.0f;
          return round_half_up(share) - (v < 0 ? 1 : 0);
        };
        const int first = to_index(a, a_percent), second = is_range ? to_index(b, b_percent) : first;
        const long long m = indice_max;
        // Negative bounds count from the end: with 5 images, -1 becomes 4. The sum is done in long
        // long because the image count may exceed the int range.
        const long long u = first < 0 ? first + m : first, v = second < 0 ? second + m : second;
        const long long lo = u < v ? u : v, hi = u < v ? v : u;
        // Error messages show the bound as it was before wrapping, so the user recognises it.
        const int lo_written = u < v ? first : second, hi_written = u < v ? second : first;
        // Only the lower bound needs both tests; the upper one is at least as large, so it cannot
        // be negative.
        if (lo < 0 || lo >= m)
          raise_error("Command '%s': Invalid %s %c%s%c (contains starting indice '%d', not in range -%u...%u).",
                      command, kind, open, text, close, lo_written, indice_max, indice_max - 1);
        if (hi >= m)
          raise_error("Command '%s': Invalid %s %c%s%c (contains ending indice '%d', not in range -%u...%u).",
                      command, kind, open, text, close, hi_written, indice_max, indice_max - 1);
        // Marking starts at the lower bound whichever was written first: "5-1:2" marks 1, 3, 5.
        // The long long counter cannot overflow even with the largest step.
        for (long long i = lo; i <= hi; i += step) mark((std::size_t)i);
      }
    }
  next_item:
    if (comma == std::string::npos) break;
    start_pos = comma + 1;
  }
  // With no mark set, the mask is still unallocated and must exist before the loops below index
  // it.
  if (mask.empty()) mask.assign(indice_max, 0);
  std::uint32_t n = 0;
  // Comparing with inverted flips the meaning of each mark, and the fill loop must use the same
  // test so that it writes exactly n entries.
  for (unsigned i = 0; i < indice_max; ++i) n += (mask[i] != 0) != inverted;
  if (!n) return Ravo<unsigned int>();
  Ravo<unsigned int> result(1, n, 1, 1);
  for (unsigned i = 0, k = 0; i < indice_max; ++i)
    if ((mask[i] != 0) != inverted) result[k++] = i;
  return result;
}

// Modes 0 and 1 list indices, without and with brackets, and start with a blank or a plural "s "
// so that the text can directly follow "image": one index gives " [3]", three give "s [0,1,2]",
// and nine give "s [0,1,2,(...),6,7,8]". Higher modes list names instead.
Ravo<char> pelk::describe_selection(const Ravo<unsigned int> &selection, const RavoList<char> &names,
                                    unsigned mode) {
  // snprintf cuts long name lists to fit this buffer.
  char text[1024] = {0};
  const std::uint32_t n = selection.has_no_pixels() ? 0 : (std::uint32_t)selection.size();
  const unsigned *const s = selection.buffer;
  if (mode < 2) {
    const char *const open = mode ? "[" : "", *const close = mode ? "]" : "";
    if (!n) std::snprintf(text, sizeof text, " %s%s", open, close);
    else if (n == 1) std::snprintf(text, sizeof text, " %s%u%s", open, s[0], close);
    else if (n <= 7) {
      std::string joined;
      for (std::uint32_t i = 0; i < n; ++i) joined += (i ? "," : "") + std::to_string(s[i]);
      std::snprintf(text, sizeof text, "s %s%s%s", open, joined.c_str(), close);
    } else
      std::snprintf(text, sizeof text, "s %s%u,%u,%u,(...),%u,%u,%u%s", open, s[0], s[1], s[2], s[n - 3], s[n - 2],
                    s[n - 1], close);
  } else {
    const auto name = [&](std::uint32_t i) -> const char * {
      const unsigned index = s[i];
      // An index without a name shows as empty text, so file_name_part gets no null here.
      const char *const full = index < names.count && names[index].buffer ? names[index].buffer : "";
      return file_name_part(full);
    };
    switch (n) {
    case 0: break;
    case 1: std::snprintf(text, sizeof text, "%s", name(0)); break;
    case 2: std::snprintf(text, sizeof text, "%s, %s", name(0), name(1)); break;
    case 3: std::snprintf(text, sizeof text, "%s, %s, %s", name(0), name(1), name(2)); break;
    case 4: std::snprintf(text, sizeof text, "%s, %s, %s, %s", name(0), name(1), name(2), name(3)); break;
    // From five names on, only the first and the last are shown.
    default: std::snprintf(text, sizeof text, "%s, (...), %s", name(0), name(n - 1));
    }
  }
  return Ravo<char>(text, (std::uint32_t)std::strlen(text) + 1, 1, 1, 1);
}
