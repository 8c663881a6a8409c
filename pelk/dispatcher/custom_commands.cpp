// Custom commands: calling them with their arguments, defining and discarding them, and the
// image hand-over to nested runs.
#include "pelk/dispatcher/internal.h"
#include "ravo/io_external/network.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace pelkd {

// ---------------------------------------------------------------------------------------------
// Debug-info items: byte 1, then "%x,%x" (line, command-file index).

bool is_debug_info(const char *item) { return item[0] == 1; }

bool read_debug_info(const char *item, unsigned &line, unsigned &file) {
  unsigned l = 0, f = 0;
  const int n = std::sscanf(item + 1, "%x,%x", &l, &f);
  if (n < 1) return false;
  line = l;
  file = n >= 2 ? f : 0;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Hand-over of the selected images to a nested run, and their return.

void hand_over_selection(Run &r, HandOver &h, bool mark_copies_now) {
  // Fills h with one image and one name per selected position, in selection order, so that
  // h.images[k] stays paired with r.selection[k] for take_back_selection. Shared images stay in
  // their place even outside a get run; an image that is not shared is swapped out and leaves a
  // mark.
  const unsigned n = selection_size(r);
  for (unsigned k = 0; k < n; ++k) {
    const unsigned i = r.selection[k];
    Ravo<float> &img = r.images[i];
    Ravo<char> name(r.names[i], false);
    if (r.is_get) {
      check_image_buffer(r, img);
      h.images.insert(img, ~0U, false);
      if (mark_copies_now) mark_as_copy(name);
    } else if (img.is_shared) h.images.insert(img, ~0U, false);
    else {
      h.images.insert(Ravo<float>());
      swap_records(h.images.back(), img);
      // The vacated place remembers which buffer left, so that -pass can find the image.
      img.buffer = h.images.back().buffer;
      // The mark counts as shared because the buffer now belongs to the record in h and must not
      // be released from here. An empty image has no buffer and gets no flag.
      img.is_shared = img.buffer != nullptr;
    }
    h.names.insert(Ravo<char>());
    swap_records(h.names.back(), name);
  }
}

// Brings the results back whatever their number. A get run appends them to the list and leaves the
// originals alone; otherwise they go pairwise into the selected places, and then surplus places
// are erased or surplus results inserted.
void take_back_selection(Run &r, HandOver &h, bool mark_copies_on_return) {
  if (r.is_get) {
    for (unsigned k = 0; k < h.images.count; ++k) {
      r.images.insert(Ravo<float>());
      swap_records(r.images.back(), h.images[k]);
      Ravo<char> name;
      swap_records(name, h.names[k]);
      if (mark_copies_on_return) mark_as_copy(name);
      r.names.insert(Ravo<char>());
      swap_records(r.names.back(), name);
    }
    return;
  }
  const unsigned selected = selection_size(r);
  // With 3 places and 5 results m is 3 and two images are inserted below; with 3 places and 1
  // result m is 1 and two places are erased.
  const unsigned m = h.images.count < selected ? h.images.count : selected;
  for (unsigned k = 0; k < m; ++k) {
    const unsigned i = r.selection[k];
    Ravo<float> &place = r.images[i];
    // A view whose buffer the nested run freed has nothing to write into: the result takes its place.
    if (is_vacated(place) || !place.is_shared || !ravo::has_readable_values(place)) {
      // Emptying the place first keeps the swap from moving a stale mark into h.images.
      place.assign();
      swap_records(place, h.images[k]);
    } else h.images[k].transfer_to(place);
    swap_records(r.names[i], h.names[k]);
  }
  if (m < selected) {
    // The places of images that the nested run removed are marks: drop them.
    for (unsigned k = m; k < selected; ++k) {
      Ravo<float> &place = r.images[r.selection[k]];
      if (is_vacated(place)) place.assign();
    }
    erase_images(r, r.images, r.names, r.selection, m, selected - 1);
  } else if (h.images.count > m) {
    // Surplus results follow the last selected image, or go to the end of the list when nothing is
    // selected. With selection 1,4 they land at 5, 6 and so on, and the names take the same
    // indices to keep both lists aligned.
    unsigned at = selected ? r.selection[selected - 1] + 1 : r.images.count;
    for (unsigned k = m; k < h.images.count; ++k, ++at) {
      r.images.insert(Ravo<float>(), at);
      swap_records(r.images[at], h.images[k]);
      r.names.insert(Ravo<char>(), at);
      swap_records(r.names[at], h.names[k]);
    }
  }
}

namespace {

// ---------------------------------------------------------------------------------------------
// Custom-command calls.

// The body shortened for debug listings, without its debug-info markers.
std::string displayed_body(const char *body) {
  std::string text = body;
  // The first 128 and last 130 characters around the five of "(...)" make 263, so a text that was
  // cut stays below the 264 that triggers the cut.
  if (text.size() >= 264) text = text.substr(0, 128) + "(...)" + text.substr(text.size() - 130);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == 1) {
      while (i < text.size() && text[i] != ' ') ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

// Argument values by position, 0 being the command name. A position up to given can still be
// undefined, like the second in "a,,c", so readers ask is_defined before they use a value.
struct Arguments {
  std::vector<std::string> values;
  std::vector<bool> defined;
  unsigned given = 0;  // n

  void ensure(unsigned k) {
    // Both vectors start at 32 entries and double until k fits, so position 32 makes them 64.
    // Their sizes must stay equal, because is_defined checks the size of values and then reads
    // defined.
    if (k >= values.size()) {
      std::size_t size = values.size() ? values.size() : 32;
      while (size <= k) size *= 2;
      values.resize(size);
      defined.resize(size, false);
    }
  }
  bool is_defined(long k) const { return k >= 0 && (std::size_t)k < values.size() && defined[k]; }
  void set(unsigned k, const std::string &v) {
    ensure(k);
    values[k] = v;
    defined[k] = true;
  }
};

const char *plural(unsigned n) { return n == 1 ? "" : "s"; }

// Position just past the brace that matches the one at s[0], or null.
const char *matching_brace(const char *s) {
  // The result points at the closing brace itself, so the caller takes the text before it as the
  // inside and resumes at close + 1. Nested pairs are counted; null means that the text ended
  // first.
  int depth = 0;
  for (const char *t = s; *t; ++t) {
    if (*t == '{') ++depth;
    else if (*t == '}' && !--depth) return t;
  }
  return nullptr;
}

// With a null buffer and size 0, snprintf just returns the length it would need, sign included:
// -12 gives 3. The caller uses it to step over an index it has parsed.
std::size_t decimal_length(int v) { return (std::size_t)std::snprintf(nullptr, 0, "%d", v); }

// Replaces the positional-argument forms of a command body.
std::string substitute_arguments(Run &r, const char *name, const char *body, Arguments &args,
                                 const std::string &expanded, bool &arguments_used) {
  // Scans the body once from left to right and appends to out. Inserted values are not scanned
  // again, so a '$' inside an argument is not expanded here. The order of the tests matters, as
  // the later forms are more general; what matches none keeps its '$' as literal text.
  std::string out;
  out.reserve(std::strlen(body) + expanded.size());
  const char *s = body;
  while (*s) {
    if (*s != '$') {
      const char *e = std::strchr(s, '$');
      if (!e) e = s + std::strlen(s);
      out.append(s, e);
      s = e;
      continue;
    }
    const char *const close = s[1] == '{' ? matching_brace(s + 1) : nullptr;
    if (s[1] == '{' && !close) {
      out += '$';
      ++s;
      continue;
    }
    // This form describes the selection and reads no argument, so arguments_used stays as it is.
    if (s[1] == '?') {
      const Ravo<char> d = describe_selection(r, r.selection, r.names, 1);
      if (d.buffer) out += d.buffer;
      s += 2;
      continue;
    }
    if (s[1] == '#') {
      out += std::to_string(args.given);
      arguments_used = true;
      s += 2;
      continue;
    }
    if (s[1] == '*') {
      out += expanded;
      arguments_used = true;
      s += 2;
      continue;
    }
    if (s[1] == '"' && s[2] == '*' && s[3] == '"') {
      // Undefined positions still produce a pair of quotes, which keeps the count intact: "a,,b"
      // becomes "a","","b".
      for (unsigned k = 1; k <= args.given; ++k) {
        if (k > 1) out += ',';
        out += '"';
        if (args.is_defined(k)) out += args.values[k];
        out += '"';
      }
      arguments_used = true;
      s += 4;
      continue;
    }
    char variable[256];
    if (s[1] == '=' && std::sscanf(s + 2, "%255[a-zA-Z0-9_]", variable) == 1 &&
        !std::isdigit((unsigned char)variable[0])) {
      // Starts at 0, so the command name is assigned too. For a command foo called with 5, the
      // form $=x yields x0="foo" and x1="5", each with a blank on both sides so that they split
      // into separate items.
      for (unsigned k = 0; k <= args.given; ++k) {
        out += ' ';
        out += variable;
        out += std::to_string(k);
        out += "=\"";
        if (args.is_defined(k)) out += args.values[k];
        out += "\" ";
      }
      arguments_used = true;
      s += 2 + std::strlen(variable);
      continue;
    }
    int i = 0, j = 0;
    char c = 0;
    const bool braced_index = std::sscanf(s, "${%d%c", &i, &c) == 2 && c == '}';
    if (braced_index || (s[1] != '{' && std::sscanf(s, "$%d", &i) == 1)) {
      // Negative indices count from the end: with 3 arguments, $-1 gives 3 + 1 - 1 = 3, the last
      // one. $-4 would give 0, the command name, and is refused below.
      const long k = i >= 0 ? i : (long)args.given + 1 + i;
      if ((i < 0 && k <= 0) || !args.is_defined(k))
        error(r, name, "Command '-%s': Undefined argument '$%d', in expression '$%s%d%s' (for %u argument%s specified).",
              name, i, braced_index ? "{" : "", i, braced_index ? "}" : "", args.given, plural(args.given));
      out += args.values[k];
      // $0 alone does not count as using the arguments, so the following item is left on the
      // command line.
      if (k) arguments_used = true;
      s += 1 + decimal_length(i) + (braced_index ? 2 : 0);
      continue;
    }
    // Default taken from another argument. The value is stored, not just printed, so later forms
    // in the body see position i as defined, and given grows to i, which also changes $# and
    // negative indices from there on.
    if (std::sscanf(s, "${%d=$%d%c", &i, &j, &c) == 3 && c == '}' && i > 0) {
      if (!args.is_defined(i)) {
        const long k = j >= 0 ? j : (long)args.given + 1 + j;
        if (k < 1 || !args.is_defined(k))
          error(r, name, "Command '-%s': Undefined argument '$%d', in expression '${%d=$%d}' (for %u argument%s specified).",
                name, j, i, j, args.given, plural(args.given));
        args.set(i, args.values[k]);
        if ((unsigned)i > args.given) args.given = i;
      }
      out += args.values[i];
      arguments_used = true;
      s += 5 + decimal_length(i) + decimal_length(j);
      continue;
    }
    // The default is the argument count before this position is added: with one argument, ${2=$#}
    // stores "1" and then raises given to 2.
    if (std::sscanf(s, "${%d=$#%c", &i, &c) == 2 && c == '}' && i > 0) {
      if (!args.is_defined(i)) {
        args.set(i, std::to_string(args.given));
        if ((unsigned)i > args.given) args.given = i;
      }
      out += args.values[i];
      arguments_used = true;
      s += 6 + decimal_length(i);
      continue;
    }
    if (close) {
      // The inside runs to the matching brace, so a literal default may itself contain balanced
      // braces.
      const std::string inside(s + 2, close);
      if (std::sscanf(inside.c_str(), "%d%c", &i, &c) == 2 && c == '=' && i > 0) {
        if (!args.is_defined(i)) {
          args.set(i, inside.substr(inside.find('=') + 1));
          if ((unsigned)i > args.given) args.given = i;
        }
        out += args.values[i];
        arguments_used = true;
        s = close + 1;
        continue;
      }
      // A name in braces is not an argument form. Just the '$' is copied and scanning goes on at
      // the brace, so an argument form nested inside is still replaced.
      if (!inside.empty() && (std::isalpha((unsigned char)inside[0]) || inside[0] == '_')) {
        out += '$';
        ++s;
        continue;
      }
      if (!inside.empty()) {
        // A subset of the arguments: parsed silently, it is literal text when it does not parse.
        Ravo<unsigned> subset;
        bool parsed = true;
        {
          const QuietGuard quiet(r.p, -16384);
          try {
            Ravo<char> no_label;
            // The limit is given + 1 because position 0 takes part, which makes given the last
            // valid index.
            subset = parse_selection(r, inside.c_str(), args.given + 1, RavoList<char>::empty_instance(), "", false,
                                     false, no_label);
          } catch (const pelk_exception &) {
            parsed = false;
          }
        }
        if (parsed) {
          // A subset that parses but selects nothing expands to no text and still counts as using
          // the arguments.
          const unsigned count = subset.buffer ? (unsigned)subset.size() : 0;
          for (unsigned k = 0; k < count; ++k) {
            const unsigned index = subset[k];
            if (!args.is_defined(index))
              error(r, name, "Command '-%s': Undefined argument '$%u', in expression '${%s}'.", name, index,
                    inside.c_str());
            if (k) out += ',';
            out += args.values[index];
          }
          arguments_used = true;
          s = close + 1;
          continue;
        }
      }
    }
    out += '$';
    ++s;
  }
  return out;
}

// Escape bytes outside double-quoted parts become their characters again.
void restore_outside_quotes(std::string &text) {
  // Byte 28 becomes a quote character without toggling the state, since the test for a real quote
  // comes first and looks at the byte before it is changed.
  bool quoted = false;
  for (char &ch : text) {
    if (ch == '"') quoted = !quoted;
    else if (!quoted) {
      switch (ch) {
      case 23: ch = '$'; break;
      case 24: ch = '{'; break;
      case 25: ch = '}'; break;
      case 26: ch = ','; break;
      case 28: ch = '"'; break;
      case 29: ch = '@'; break;
      default: break;
      }
    }
  }
}

} // namespace

// Runs the custom command named by the current item, or returns false when none has that name. The
// images travel to a nested run of the expanded body and come back even when that run fails.
bool call_custom_command(Run &r) {
  pelk &p = r.p;
  const char *const name = r.command_name + 1;
  const unsigned bucket = command_bucket(name);
  const RavoList<char> &names = p.command_names[bucket];
  unsigned found = ~0U;
  // The first entry with the name wins, and run_uncommand removes by the same search, so an older
  // definition further down the bucket comes back into use.
  for (unsigned k = 0; k < names.count; ++k)
    if (names[k].buffer && !std::strcmp(names[k].buffer, name)) {
      found = k;
      break;
    }
  if (found == ~0U) return false;
  // The body is a pointer into the stored definitions, which the nested run may change. It is
  // therefore read for the last time during substitution, and the run works on items split from
  // line.
  const char *const body = p.command_bodies[bucket][found].buffer ? p.command_bodies[bucket][found].buffer : "";
  const Ravo<char> &flag = p.command_takes_arguments[bucket][found];
  const bool takes_arguments = flag.buffer && flag.buffer[0];
  if (p.debug_mode)
    debug(r, "Found custom command '%s: %s' (%s).", name, displayed_body(body).c_str(),
          takes_arguments ? "takes arguments" : "takes no arguments");

  Arguments args;
  args.set(0, name);
  std::string expanded;
  if (takes_arguments) {
    expanded = argument(r);
    const char *s = expanded.c_str();
    unsigned number = 1;
    // An empty field counts but stays undefined: "a,,c" sets 1 and 3 and gives 3 arguments, so
    // ${2=x} can supply the second. A trailing comma adds nothing, so "a," gives 1.
    for (;;) {
      const char *comma = std::strchr(s, ',');
      if (!comma) {
        if (*s) {
          args.set(number, s);
          args.given = number;
        }
        break;
      }
      if (comma > s) args.set(number, std::string(s, comma));
      args.given = number;
      ++number;
      s = comma + 1;
    }
    if (p.debug_mode) {
      debug(r, "Found %d given argument%s for command '%s'%s", (int)args.given, plural(args.given), name,
            args.given ? ":" : ".");
      for (unsigned k = 1; k <= args.given; ++k)
        if (args.is_defined(k)) debug(r, "  $%d = '%s'", (int)k, args.values[k].c_str());
        else debug(r, "  $%d = (undefined)", (int)k);
    }
  }
  bool arguments_used = false;
  std::string line = substitute_arguments(r, name, body, args, expanded, arguments_used);
  // Must follow the substitution: an escaped '$' restored earlier would be taken for the start of
  // an argument form.
  restore_outside_quotes(line);
  if (p.debug_mode)
    debug(r, "Expand command line for command '%s' to: '%s'.", name, displayed_body(line.c_str()).c_str());
  const RavoList<char> body_items = split_command_line(p, line.c_str());

  unsigned snapshot[256];
  snapshot_variables(p, snapshot);
  HandOver h;
  hand_over_selection(r, h, false);
  // The depth is taken before the push so that unwinding returns to the caller's level, whatever
  // the nested run left on top.
  const unsigned depth = scope_depth(p);
  push_scope(p, name);
  p.has_debug_info = false;
  bool noarg = false;
  bool failed = false;
  // Holds the exception while the images, variables and scope are restored; throwing straight from
  // the handler would skip those steps and leave the caller with marks in place of its images.
  pelk_exception saved(nullptr, nullptr);
  try {
    unsigned nested = 0;
    run_nested(p, body_items, nested, h.images, h.names, r.images, r.names, snapshot, &noarg);
  } catch (pelk_exception &e) {
    saved = e;
    failed = true;
  }
  take_back_selection(r, h, true);
  close_variable_scope(p, snapshot);
  unwind_scope(p, depth);
  // Cleared so that a return inside the body ends this command and not the caller's command line
  // as well.
  p.return_pending = false;
  // The item after the command is consumed just when the body used it and the nested run did not
  // set noarg.
  if (arguments_used && !noarg) ++r.position;
  if (failed) throw saved;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Assignment and the plain path.

bool run_assignment(Run &r) {
  // Accepts name=value where the name holds letters, digits and underscores and does not begin
  // with a digit. Any other item gives false, so "2=3" is not an assignment. The value starts
  // after the first '=' and may contain more of them.
  const char *text = r.command_text.buffer;
  const char *eq = std::strchr(text, '=');
  if (!eq) return false;
  char name[256], sep = 0;
  if (std::sscanf(text, "%255[a-zA-Z0-9_]%c", name, &sep) != 2 || sep != '=' ||
      std::isdigit((unsigned char)name[0]))
    return false;
  assign_variable(r, name, text + std::strlen(name) + 1);
  return true;
}

void run_plain_input(Run &r) {
  // -input takes the item itself as its argument; the item is already consumed.
  Ravo<char> item = r.command_text;
  // Sets up the run as if -input had been written with this item as its argument. The argument is
  // marked as expanded and the selection cleared before the handler is called.
  r.argument_text = r.current_item;
  swap_records(r.argument, item);
  r.argument_expanded = true;
  r.plain_item = true;
  std::strcpy(r.command_name, "-input");
  r.selection.assign();
  r.is_selection = false;
  r.is_get = false;
  if (const Command *input = find_builtin_named("-input")) {
    r.command = input;
    input->run(r);
    return;
  }
  // No input command in this build: the item can only be a mistyped command or a missing file.
  raise_unknown_name(r, r.argument.buffer, r.argument.buffer);
}

// ---------------------------------------------------------------------------------------------
// -command and -uncommand.

namespace {

// Summed over the buckets afresh; the two commands below derive their reported numbers from it.
unsigned count_commands(const pelk &p) {
  unsigned total = 0;
  for (unsigned b = 0; b < 256; ++b) total += p.command_names[b].count;
  return total;
}

void run_command(Run &r) {
  pelk &p = r.p;
  const char *a = argument(r);
  ShortText shown = shorten80(a);
  std::string source = a;
  restore_escaped(source.data());
  bool with_debug_info = true;
  // A leading "0," or "1," switches debug info and is cut off: "0,my.txt" imports my.txt without
  // it.
  if (source.size() >= 2 && (source[0] == '0' || source[0] == '1') && source[1] == ',') {
    with_debug_info = source[0] != '0';
    source.erase(0, 2);
    shown = shorten80(a + 2);
  }
  const unsigned before = count_commands(p);
  const char *const no_debug = with_debug_info ? "" : " without debug info";
  // The argument is tried as a readable file, then as a network address, and is otherwise taken as
  // the definitions themselves. An existing file therefore wins over the other readings.
  if (std::FILE *file = std::fopen(source.c_str(), "rb")) {
    status(r, "Import custom commands from file '%s'%s", shown.c_str(), no_debug);
    // Closes the file on leaving the block, also when the import throws.
    struct Closer {
      std::FILE *f;
      ~Closer() { std::fclose(f); }
    } closer{file};
    import_commands(p, file, with_debug_info ? source.c_str() : nullptr);
  } else if (!strncasecmp(source.c_str(), "http://", 7) || !strncasecmp(source.c_str(), "https://", 8)) {
    status(r, "Import custom commands from URL '%s'%s", shown.c_str(), no_debug);
    // Command definitions are code: they are fetched over https only (certificates verified by
    // the network layer); a plain http address is refused like an unreachable one.
    char local[256] = {0};
    bool downloaded = false;
    if (!strncasecmp(source.c_str(), "https://", 8)) {
      // A failed download is turned into a flag so that it ends in the same error as a refused
      // address or a file that cannot be opened.
      try {
        ravo::SilenceGuard silence;
        ravo::load_network(source.c_str(), local);
        downloaded = local[0] != 0;
      } catch (const RavoException &) {
        downloaded = false;
      }
    }
    // Deletes the downloaded file on the way out, also after an error. It is declared before the
    // closer, and destruction runs in reverse, so the file is closed before it is removed.
    struct Removal {
      const char *path;
      ~Removal() {
        if (path[0]) std::remove(path);
      }
    } removal{local};
    std::FILE *file = downloaded ? std::fopen(local, "rb") : nullptr;
    if (!file)
      error(r, "command", "Command '-command': Unable to reach custom commands file '%s' from network.",
            shown.c_str());
    struct Closer {
      std::FILE *f;
      ~Closer() { std::fclose(f); }
    } closer{file};
    // The address is passed as the source name, since the local copy is gone after this block.
    import_commands(p, file, with_debug_info ? source.c_str() : nullptr);
  } else {
    status(r, "Import custom commands from expression '%s'", shown.c_str());
    import_commands(p, source.c_str());
  }
  if (messages_on(p)) {
    const unsigned after = count_commands(p);
    // Guards the unsigned subtraction in case the import leaves fewer definitions than before.
    const unsigned added = after > before ? after - before : 0;
    status_suffix(r, " (added %u command%s, total %u).", added, added > 1 ? "s" : "", after);
  }
  consume_argument(r);
}

void run_uncommand(Run &r) {
  pelk &p = r.p;
  const char *a = argument(r);
  if (!std::strcmp(a, "*")) {
    const unsigned removed = count_commands(p);
    // Names, bodies and flags are parallel lists matched by index, so they have to be emptied
    // together.
    for (unsigned b = 0; b < 256; ++b) {
      p.command_names[b].assign();
      p.command_bodies[b].assign();
      p.command_takes_arguments[b].assign();
    }
    status(r, "Discard definitions of all custom commmands (%u command%s discarded).", removed,
           removed < 2 ? "" : "s");
    consume_argument(r);
    return;
  }
  const std::string list = a;
  status(r, "Discard last definition of custom command%s '%s'", list.find(',') != std::string::npos ? "s" : "",
         shorten80(a).c_str());
  unsigned found = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Escapes are restored after the split, so a comma that this brings back does not cut the name
    // in two.
    restore_escaped(name.data());
    const unsigned bucket = command_bucket(name.c_str());
    RavoList<char> &names = p.command_names[bucket];
    // Removes one definition per listed name, so naming a command twice drops two of its
    // definitions. Names that are not found are skipped and show up just in the count.
    for (unsigned k = 0; k < names.count; ++k)
      if (names[k].buffer && name == names[k].buffer) {
        names.remove(k);
        p.command_bodies[bucket].remove(k);
        p.command_takes_arguments[bucket].remove(k);
        ++found;
        break;
      }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (messages_on(p)) {
    const unsigned left = count_commands(p);
    status_suffix(r, " (%u found, %u command%s left).", found, left, left > 1 ? "s" : "");
  }
  consume_argument(r);
}

const Command commands[] = {
    {"-command", Match::item, run_command},
    {"-uncommand", Match::item, run_uncommand},
};

} // namespace

// A const object at namespace scope is local to its source file by default; extern makes the table
// visible to the rest of the program.
extern const CommandFamily family_custom_commands{"custom commands", commands, std::size(commands)};

} // namespace pelkd
