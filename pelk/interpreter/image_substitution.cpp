// Item substitution: the "@" forms (image features, pixel values, interpreter state and the
// status of a command line run on the spot).
#include "pelk/interpreter/substitution.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pelk_substitution;

namespace {

// A digit may come first here, but expand_at_form tries integers before names: "@2x" is image 2
// followed by "x", while "@{2x}" is looked up as a name.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Length of a decimal integer with an optional sign at s, or 0.
std::size_t integer_length(const char *s) {
  // A sign without digits does not count: "-" gives 0, and "-12,w" gives 3.
  std::size_t n = (*s == '-' || *s == '+') ? 1 : 0;
  const std::size_t digits_start = n;
  while (s[n] >= '0' && s[n] <= '9') ++n;
  return n > digits_start ? n : 0;
}

// Nearest integer, halves up, kept inside the int range.
long long round_half_up(double value) {
  // 2.5 becomes 3 and -2.5 becomes -2. The limits are compared as doubles before the cast, because
  // converting an out-of-range double to an integer is undefined.
  const double r = std::floor(value + 0.5);
  return r >= 2147483647.0 ? 2147483647LL : r <= -2147483648.0 ? -2147483648LL : (long long)r;
}

// A coordinate field: a number, or a number followed by "%".
bool read_coordinate(const std::string &field, std::uint32_t axis_size, double &value) {
  if (field.empty() || field.size() > 255) return false;
  // Keeps out spellings that strtod would accept, such as "inf", "nan", "0x10" or leading blanks.
  if (field.find_first_not_of("0123456789.eE%+-") != std::string::npos) return false;
  const bool percent = field.back() == '%';
  const std::string number = percent ? field.substr(0, field.size() - 1) : field;
  if (number.empty()) return false;
  char *end = nullptr;
  const double v = std::strtod(number.c_str(), &end);
  // The whole field must be used up, so "1-2" and "5%%" are refused and the caller can try the
  // feature as something else.
  if (*end || end == number.c_str()) return false;
  // A percentage runs from the first to the last position of the axis: on a width of 101, 50% is
  // 50 and 100% is 100.
  value = percent ? (double)((float)(axis_size ? axis_size - 1 : 0) * (float)v / 100.0f) : v;
  return true;
}

// The pixel-access feature "(x[,y[,z[,c[,boundary]]]])"; false when the feature is not one.
bool pixel_access(const Ravo<float> &image, const std::string &feature, std::string &out) {
  // Writes to `out` only on success, so after false the caller can go on to other readings of the
  // same feature.
  if (feature.size() < 3 || feature[0] != '(' || feature.back() != ')') return false;
  const std::string inside = feature.substr(1, feature.size() - 2);
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = inside.find(',', start);
    // An empty field is kept and then refused by read_coordinate, so "(1,,2)" is not a pixel
    // access.
    fields.push_back(inside.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (fields.size() > 5) return false;
  const std::uint32_t sizes[4] = {image.width, image.height, image.depth, image.spectrum};
  // Coordinates left out stay 0: "(5)" reads x = 5 in the first row, slice and channel.
  double coordinates[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < fields.size() && i < 4; ++i)
    if (!read_coordinate(fields[i], sizes[i], coordinates[i])) return false;
  double boundary = 0;
  if (fields.size() == 5) {
    // With an axis size of 1 a finite percentage comes out as 0, while a plain number is taken as
    // it is.
    if (!read_coordinate(fields[4], 1, boundary)) return false;
  }
  long long position[4];
  bool inside_image = true;
  for (int i = 0; i < 4; ++i) {
    position[i] = round_half_up(coordinates[i]);
    if (position[i] < 0 || position[i] >= (long long)sizes[i]) inside_image = false;
  }
  double value = 0;
  // An image without pixels answers 0 before the buffer is touched. Otherwise a position outside
  // gives 0 too, unless the boundary value is nonzero.
  if (image.has_no_pixels()) value = 0;
  else if (inside_image)
    value = image.buffer[image.offset((std::uint32_t)position[0], (std::uint32_t)position[1],
                                      (std::uint32_t)position[2], (std::uint32_t)position[3])];
  else if (boundary != 0 || std::isnan(boundary)) {
    // Moves each coordinate to the nearest edge: x = 12 on a width of 10 becomes 9. The sizes are
    // not zero here, since the image has pixels.
    for (int i = 0; i < 4; ++i)
      position[i] = position[i] < 0 ? 0 : position[i] >= (long long)sizes[i] ? sizes[i] - 1 : position[i];
    value = image.buffer[image.offset((std::uint32_t)position[0], (std::uint32_t)position[1],
                                      (std::uint32_t)position[2], (std::uint32_t)position[3])];
  }
  append_format(out, "%.16g", value);
  return true;
}

// The name list may be shorter than the image list or hold an entry without a buffer; both give an
// empty name.
std::string name_text(const RavoList<char> &names, unsigned index) {
  return index < names.count && names[index].buffer ? names[index].buffer : "";
}

// The scope entry "*substitute" and the variable scope of a command line run on the spot, closed
// on every way out, so that a failure leaves neither behind for an -onfail that recovers.  When
// the run ended normally below its own entry, the entry it ended in goes too.
class SubstituteScope {
public:
  // The number of exceptions in flight is noted so that the destructor can tell a normal end from
  // unwinding, even if this object is itself made during unwinding.
  explicit SubstituteScope(pelk &p) : p_(p), exceptions_(std::uncaught_exceptions()) {
    p.scope_stack.insert(Ravo<char>("*substitute", 12, 1, 1, 1));
    p.open_variable_scope(counts);
    // Taken after the insertion, so the object's own entry is at index depth_ - 1.
    depth_ = p.scope_stack.count;
  }
  ~SubstituteScope() {
    p_.close_variable_scope(counts);
    // Removes its own entry and whatever the run left above it: with depth_ 3 and 5 entries at the
    // end, indexes 2 to 4 go. If the stack is already shorter, one more entry goes, but only on a
    // normal end.
    if (p_.scope_stack.count >= depth_) p_.scope_stack.remove(depth_ - 1, p_.scope_stack.count - 1);
    else if (p_.scope_stack.count && std::uncaught_exceptions() == exceptions_) p_.scope_stack.remove();
  }
  // A copy would close the same scopes a second time.
  SubstituteScope(const SubstituteScope &) = delete;
  SubstituteScope &operator=(const SubstituteScope &) = delete;

  // Filled by open_variable_scope, handed to the command run, and needed again to close the scope.
  unsigned counts[256];

private:
  pelk &p_;
  int exceptions_;
  unsigned depth_ = 0;
};

} // namespace

namespace pelk_substitution {

// `at` points to the '@'. The replacement is appended to `out`, and the returned pointer is where
// the caller resumes reading. The readings are tried in a fixed order: fixed values, window,
// scope, loops, image by index, image by name, and last a command line to run. An earlier match
// therefore hides the later ones.
const char *expand_at_form(pelk &p, const char *at, std::string &out, RavoList<float> &images,
                           RavoList<char> &names, RavoList<float> &parent_images, RavoList<char> &parent_names,
                           const unsigned *outer_variable_counts) {
  const char second = at[1];
  std::string content;
  bool braces = false;
  const char *form_end = at + 2;
  std::size_t raw_length = 0;
  if (second == '{') {
    const char *const close = match_brace(at + 1);
    // An unclosed brace leaves a plain '@', and the text after it is scanned as usual.
    if (!close) {
      out += '@';
      return at + 1;
    }
    braces = true;
    // Leaves out "@{" and "}": "@{0,w}" has its closing brace 5 characters on, which gives 3.
    raw_length = (std::size_t)(close - at - 2);
    if (raw_length) {
      const std::string raw(at + 2, close);
      // The inside is expanded before it is classified, so a nested form can supply the index, the
      // name or the feature.
      const Ravo<char> expanded =
          p.expand_item(raw.c_str(), images, names, parent_images, parent_names, outer_variable_counts);
      content = expanded.buffer ? expanded.buffer : "";
    }
    form_end = close + 1;
  }
  // 1. Fixed values.
  if (!braces) switch (second) {
    case '#': append_format(out, "%u", images.count); return form_end;
    case '*': {
      // The standard lets hardware_concurrency return 0 when the count is unknown; 1 is printed
      // then.
      const unsigned cpus = std::thread::hardware_concurrency();
      append_format(out, "%u", cpus ? cpus : 1);
      return form_end;
    }
    case '^': append_format(out, "%d", p.verbosity_level); return form_end;
    case '.': append_format(out, "%u", pelk_version); return form_end;
    case '%': append_format(out, "%u", (unsigned)getpid()); return form_end;
    case '|': {
      // The clock restarts at midnight: a run that crosses it adds a day instead of wrapping.
      const std::uint32_t now = ravo::clock_ms();
      // A day is 86400000 ms. With a reference of 86399000 and a clock of 1000, the sum is 2000 ms
      // and "2" is printed; the sum still fits 32 bits.
      const std::uint32_t elapsed = now >= p.reference_time ? now - p.reference_time : now + 86400000U - p.reference_time;
      append_format(out, "%g", (double)elapsed / 1000);
      return form_end;
    }
    case '!': out += '0'; return form_end;
    case '/': append_format(out, "%u", p.scope_stack.count); return form_end;
    case '>':
    case '<': append_format(out, "%u", p.repeat_stack.count); return form_end;
    default: break;
    }
  const std::size_t L = content.size();
  // 2. Display window features.
  if (braces && L && content[0] == '!') {
    const bool digit = L >= 2 && content[1] >= '0' && content[1] <= '9';
    // Takes "!", "!3", "!,x" and "!3,x", with one digit at most, and answers 0 for each. Other
    // texts starting with '!' fall through to the command line at the end.
    if (L == 1 || (content[1] == ',' && L >= 3) || (digit && L == 2) || (digit && L >= 4 && content[2] == ',')) {
      out += '0';
      return form_end;
    }
  }
  // 4. Scope contents.
  if (braces && L && content[0] == '/' && (L == 1 || content[1] == ',')) {
    // A null subset stands for "@{/}" without one. Each chosen entry is followed by '/', the last
    // one included.
    const Ravo<unsigned int> selection =
        p.parse_selection(L == 1 ? nullptr : content.c_str() + 2, p.scope_stack.count, RavoList<char>(),
                          "Item substitution '@{/[,subset]}'", false);
    for (std::uint64_t i = 0; i < (selection.has_no_pixels() ? 0 : selection.size()); ++i) {
      const Ravo<char> &entry = p.scope_stack[selection[i]];
      if (entry.buffer) out += entry.buffer;
      out += '/';
    }
    return form_end;
  }
  // 6. Loop indices.
  if (braces && L && (content[0] == '>' || content[0] == '<') && (L == 1 || content[1] == ',')) {
    const Ravo<unsigned int> selection =
        p.parse_selection(L == 1 ? nullptr : content.c_str() + 2, p.repeat_stack.count, RavoList<char>(),
                          "Item substitution '@{>[,subset]}'", false);
    std::string values;
    for (std::uint64_t i = 0; i < (selection.has_no_pixels() ? 0 : selection.size()); ++i) {
      const Ravo<unsigned int> &loop = p.repeat_stack[selection[i]];
      // '>' prints element 2 of the loop record, and '<' prints element 1 less one, so a 4 there
      // prints 3.
      append_format(values, "%u,", content[0] == '>' ? loop[2] : loop[1] - 1);
    }
    // The values are gathered apart from `out`, so dropping the last comma cannot cut earlier
    // output when the selection is empty.
    if (!values.empty()) values.pop_back();
    out += values;
    return form_end;
  }
  // 7 and 8. An image by index or by name, with an optional feature.
  int index = 0;
  bool have_image = false, have_feature = false;
  std::string feature, written, form_name;
  if (!braces) {
    if (const std::size_t n = integer_length(at + 1)) {
      written.assign(at + 1, n);
      form_end = at + 1 + n;
      index = std::atoi(written.c_str());
      have_image = true;
      form_name = "@indice";
    }
  } else if (const std::size_t n = integer_length(content.c_str())) {
    // The integer must fill the braces or be followed by a comma and some text. "2,w" gives index
    // 2 and feature "w", while "2," is not an image form.
    if (n == L || (content[n] == ',' && L > n + 1)) {
      written = content.substr(0, n);
      index = std::atoi(written.c_str());
      have_image = true;
      have_feature = n < L;
      if (have_feature) feature = content.substr(n + 1);
      form_name = have_feature ? "@{indice,feature}" : "@{indice}";
    }
  }
  if (have_image) {
    // Held in a signed 64-bit type so that adding a negative index works: with 3 images, -1
    // becomes 2 and -4 becomes -1, which is rejected.
    const long long N = images.count;
    if (!N)
      p.raise_error(images, nullptr, nullptr, "Item substitution '%s': Invalid indice '%d' (no image data available).",
                    form_name.c_str(), index);
    const long long i = index < 0 ? index + N : index;
    if (i < 0 || i >= N)
      p.raise_error(images, nullptr, nullptr, "Item substitution '%s': Invalid indice '%d' (not in range -%u...%u).",
                    form_name.c_str(), index, images.count, images.count - 1);
    index = (int)i;
  } else {
    std::string label;
    const char *after = nullptr;
    if (!braces) {
      std::size_t n = 0;
      while (n < 255 && is_name_char(at[1 + n])) ++n;
      if (n) {
        label.assign(at + 1, n);
        // Kept aside until the name is known to match an image; otherwise the characters after '@'
        // must stay in the text.
        after = at + 1 + n;
        form_name = "@name";
      }
    } else {
      std::size_t n = 0;
      while (n < 255 && n < L && is_name_char(content[n])) ++n;
      if (n && (n == L || (content[n] == ',' && L > n + 1))) {
        label = content.substr(0, n);
        have_feature = n < L;
        if (have_feature) feature = content.substr(n + 1);
        form_name = have_feature ? "@{name,feature}" : "@{name}";
      }
    }
    // Without images a name is not looked up, and the form goes on to be literal text or a command
    // line.
    if (!label.empty() && images.count) {
      const std::string command = "Item substitution '" + form_name + "'";
      const Ravo<unsigned int> selection = p.parse_selection(label.c_str(), images.count, names, command.c_str(), true);
      if (!selection.has_no_pixels()) {
        // One form stands for one image, so a name shared by several is an error and not a silent
        // choice.
        if (selection.size() > 1)
          p.raise_error(images, nullptr, nullptr, "Item substitution '%s': Selection [%s] specifies %d items.",
                        form_name.c_str(), label.c_str(), (int)selection.size());
        index = (int)selection[0];
        // Names have no typed index, so the resolved one is stored for the error message further
        // down.
        written = std::to_string(index);
        have_image = true;
        if (!braces) form_end = after;
      }
    }
  }
  if (have_image) {
    const Ravo<float> &image = p.check_image_buffer(images, images[(unsigned)index]);
    const std::string name = name_text(names, (unsigned)index);
    const std::uint64_t n = image.has_no_pixels() ? 0 : image.size();
    if (!have_feature) {
      std::string values;
      // Values are listed in buffer order; an image without pixels adds nothing.
      for (std::uint64_t k = 0; k < n; ++k) append_format(values, "%.16g,", (double)image.buffer[k]);
      if (!values.empty()) values.pop_back();
      out += values;
      return form_end;
    }
    const std::string &F = feature;
    // Features are matched as whole strings, so "w" is the width and does not reach the expression
    // reader. The cast to long in "wh" and "whd" makes the product be computed as long and not in
    // 32 bits.
    if (F == "w") append_format(out, "%d", (int)image.width);
    else if (F == "h") append_format(out, "%d", (int)image.height);
    else if (F == "d") append_format(out, "%d", (int)image.depth);
    else if (F == "s") append_format(out, "%d", (int)image.spectrum);
    else if (F == "wh") append_format(out, "%ld", (long)image.width * image.height);
    else if (F == "whd") append_format(out, "%ld", (long)image.width * image.height * image.depth);
    else if (F == "whds" || F == "#") append_format(out, F == "#" ? "%lu" : "%ld", (unsigned long)image.size());
    else if (F == "r") append_format(out, "%d", image.is_shared ? 1 : 0);
    else if (F == "n") append_escaped(out, name);
    else if (F == "b") {
      // Only the last extension is cut: "dir/cat.tar.gz" becomes "dir/cat.tar" before
      // file_name_part is applied.
      const std::size_t dot = name.rfind('.');
      const std::string body = dot == std::string::npos ? name : name.substr(0, dot);
      append_escaped(out, std::string(file_name_part(body.c_str())));
    } else if (F == "x") {
      const std::size_t dot = name.rfind('.');
      // A name without a dot adds nothing.
      if (dot != std::string::npos) append_escaped(out, name.substr(dot + 1));
    } else if (F == "f") {
      const char *const part = file_name_part(name.c_str());
      append_escaped(out, name.substr(0, (std::size_t)(part - name.c_str())));
    } else if (F == "+" || F == "-" || F == "*" || F == "/") {
      // Works from left to right starting at the first value: 8, 2, 2 gives 4 for "-" and 2 for
      // "/". A single value is returned as it is, and an image without pixels gives 0.
      double value = n ? (double)image.buffer[0] : 0;
      for (std::uint64_t k = 1; k < n; ++k) {
        const double v = image.buffer[k];
        if (F[0] == '+') value += v;
        else if (F[0] == '-') value -= v;
        else if (F[0] == '*') value *= v;
        else value /= v;
      }
      append_format(out, "%.16g", value);
    } else if (F == "m") append_format(out, "%.16g", (double)image.min());
    else if (F == "M") append_format(out, "%.16g", (double)image.max());
    else if (F == "a") append_format(out, "%.16g", image.mean());
    else if (F == "v") {
      // variance_mean also hands back the mean, which is not needed here.
      double mean_unused = 0;
      append_format(out, "%.16g", image.variance_mean(1, mean_unused));
    } else if (F == "c" || F == "C") {
      if (!n) out += "0,0,0,0";
      else {
        const Ravo<double> statistics = image.get_statistics(1);
        // The four coordinates for "c" are read from elements 4 to 7 of the statistics, those for
        // "C" from 8 to 11.
        const int base = F == "c" ? 4 : 8;
        append_format(out, "%u,%u,%u,%u", (unsigned)statistics[base], (unsigned)statistics[base + 1],
                      (unsigned)statistics[base + 2], (unsigned)statistics[base + 3]);
      }
    } else if (F == "t") {
      std::string text;
      for (std::uint64_t k = 0; k < n; ++k) {
        const double v = image.buffer[k];
        // The range is tested first because an out-of-range cast is undefined; NaN fails both
        // tests and gives 0. The low 8 bits are kept, so 321 becomes 65, 'A'. A zero byte ends the
        // text.
        const unsigned char byte =
            (v > -2147483649.0 && v < 2147483648.0) ? (unsigned char)((std::int64_t)v & 0xFF) : 0;
        if (!byte) break;
        text += (char)byte;
      }
      append_escaped(out, text);
    } else if (!pixel_access(image, F, out)) {
      // A subset of value offsets, tried silently; otherwise an expression on the image.
      Ravo<char> saved_status(p.status_text);
      bool is_subset = true;
      Ravo<unsigned int> selection;
      {
        // The guard ends with this block, before the expression is evaluated and a real error can
        // be raised.
        const QuietGuard quiet(p);
        try {
          // parse_selection takes a 32-bit count, so in a larger image only the first 4294967295
          // values can be selected.
          selection = p.parse_selection(F.c_str(), n > 0xFFFFFFFFULL ? 0xFFFFFFFFU : (unsigned)n, RavoList<char>(),
                                        "", false);
        } catch (pelk_exception &) {
          // A failed parse is no error here; it only means that the feature is to be read as an
          // expression.
          is_subset = false;
        }
      }
      saved_status.transfer_to(p.status_text);
      if (is_subset) {
        std::string values;
        for (std::uint64_t k = 0; k < (selection.has_no_pixels() ? 0 : selection.size()); ++k)
          append_format(values, "%.16g,", (double)image.buffer[selection[k]]);
        if (!values.empty()) values.pop_back();
        out += values;
      } else {
        double value = 0;
        try {
          value = image.eval(F.c_str(), 0, 0, 0, 0);
        } catch (RavoException &) {
          // Shows the index as it was typed: "@{-1,...}" is reported with -1 and not with the
          // resolved position.
          p.raise_error(images, nullptr, nullptr, "Item substitution '@{%d,%s}': Invalid argument '%s'.",
                        std::atoi(written.c_str()), F.c_str(), F.c_str());
        }
        append_format(out, "%.16g", value);
      }
    }
    return form_end;
  }
  // 9. Nothing fits.
  if (!braces) {
    // Only the '@' is consumed, so a word that names no image stays in the text unchanged.
    out += '@';
    return at + 1;
  }
  // Tests the length before expansion: "@{}" runs nothing and gives the current status, while
  // braces whose content expands to nothing still go through the run.
  if (raw_length) {
    // Must come before the split, so that the command line is divided by its real characters. Each
    // escape byte is replaced by one character, so the string can be changed in place.
    restore_escaped_characters(content.data());
    const RavoList<char> items = p.split_command_line(content.c_str());
    {
      // The inner block closes the scopes before the status is read below, and also when the run
      // throws.
      SubstituteScope scope(p);
      unsigned position = 0;
      // The images and names are passed on as they are, not as copies, so the run works on the
      // caller's lists.
      p._run_commands(items, position, images, names, parent_images, parent_names, scope.counts, nullptr);
    }
    // A return inside the braces ends only that command line; left set, the flag would still be
    // pending for the caller.
    p.return_pending = false;
  }
  if (p.status_text.buffer) out += p.status_text.buffer;
  return form_end;
}

} // namespace pelk_substitution
