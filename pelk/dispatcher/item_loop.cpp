// The item loop: expands each item, recognises its command and selection, and runs it.
#include "pelk/dispatcher/internal.h"
#include "pelk/dispatcher/parallel.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <new>

namespace pelkd {

// "Ravo"/"ravo" become "pelk" where they name the library itself ("Ravo<float>::", "ravo::",
// "RavoList", "[Ravo]", ...); a file name or text that happens to hold the word is left alone.
void rename_library(char *text) {
  for (char *s = text; (s = std::strpbrk(s, "Rr"));) {
    if ((s[0] == 'R' || s[0] == 'r') && s[1] == 'a' && s[2] == 'v' && s[3] == 'o') {
      const char *t = s + 4;
      const bool library = *t == '<' || *t == ']' || !std::strncmp(t, "::", 2) || !std::strncmp(t, "List", 4) ||
                           !std::strncmp(t, "Display", 7) || !std::strncmp(t, "3d", 2) ||
                           !std::strncmp(t, "Exception", 9) || !std::strncmp(t, "_math_parser", 12);
      if (library) {
        std::memcpy(s, "pelk", 4);
        s += 4;
        continue;
      }
    }
    ++s;
  }
}

namespace {

constexpr const char *bug_tracker = "https://github.com/pelk-project/pelk/issues";
constexpr unsigned max_scope_depth = 64;

void apply_pending_debug(Run &r) {
  if (r.pending_debug_line != ~0U) r.p.debug_line = r.pending_debug_line;
  if (r.pending_debug_file != ~0U) r.p.debug_file = r.pending_debug_file;
}

// Characters allowed inside the brackets of an item's selection.
bool is_selection_char(unsigned char c) {
  return std::isalnum(c) || c == '_' || c == '.' || c == '%' || c == '^' || c == ',' || c == ':' || c == '+' ||
         c == '-';
}

// What the selection of the command written `name` (a short name stands for its command)
// designates: the domain of the row that will run the item, images otherwise.
Selects selection_domain(const Run &r, const char *name) {
  const char *const target = shortcut_target(name);
  const Command *const c = find_builtin_named(target ? target : name);
  if (!c || c->match == Match::item || (c->match == Match::name_no_get && r.is_get)) return Selects::images;
  return c->selects;
}

// Splits "name[selection]" the way "%255[^[]%c%255[a-zA-Z_0-9.eE%^,:+-]%c%c" reads it, without
// the cost of sscanf on every item.
void recognise_command(Run &r, const char *text) {
  std::size_t n1 = 0;
  while (n1 < 255 && text[n1] && text[n1] != '[') ++n1;
  const char separator = text[n1];
  int fields = n1 ? 1 : 0;
  std::size_t n3 = 0, after = 0;
  char closing = 0;
  if (fields && separator) {
    fields = 2;
    const char *sel = text + n1 + 1;
    while (n3 < 255 && is_selection_char((unsigned char)sel[n3])) ++n3;
    if (n3) {
      fields = 3;
      closing = sel[n3];
      if (closing) {
        fields = 4;
        after = n1 + 1 + n3 + 1;
        if (text[after]) fields = 5;
      }
    }
  }
  const unsigned count = r.images.count;
  if (fields == 1) {
    std::memcpy(r.command_name, text, n1);
    r.command_name[n1] = 0;
    r.selection.assign(count ? 1U : 0U, count);
    for (unsigned i = 0; i < count; ++i) r.selection[i] = i;
    r.is_selection = false;
    return;
  }
  if (fields == 2 && separator == '[' && text[n1 + 1] == ']') {
    std::memcpy(r.command_name, text, n1);
    r.command_name[n1] = 0;
    r.selection.assign();
    r.is_selection = true;
    return;
  }
  if (fields == 4 && separator == '[' && closing == ']') {
    std::memcpy(r.command_name, text, n1);
    r.command_name[n1] = 0;
    std::memcpy(r.selection_text, text + n1 + 1, n3);
    r.selection_text[n3] = 0;
    r.is_selection = true;
    const char *const name = r.command_name;
    switch (selection_domain(r, name)) {
    case Selects::windows:
      r.selection = parse_selection(r, r.selection_text, 10, RavoList<char>::empty_instance(), name, true, false,
                                    r.new_image_name);
      break;
    case Selects::images_or_new:
      r.selection = parse_selection(r, r.selection_text, count + 1, r.names, name, true, true, r.new_image_name);
      break;
    case Selects::scope:
      r.selection = parse_selection(r, r.selection_text, r.p.scope_stack.count, RavoList<char>::empty_instance(),
                                    name, true, false, r.new_image_name);
      break;
    case Selects::parent_images:
      r.selection = parse_selection(r, r.selection_text, r.parent_images.count, r.parent_names, name, true, false,
                                    r.new_image_name);
      break;
    case Selects::images:
      r.selection = parse_selection(r, r.selection_text, count, r.names, name, true, false, r.new_image_name);
      break;
    }
    return;
  }
  const std::size_t whole = std::strlen(text);
  const std::size_t cut = whole < 255 ? whole : 255;
  std::memcpy(r.command_name, text, cut);
  r.command_name[cut] = 0;
  r.selection_text[0] = 0;
  r.selection.assign();
  r.is_selection = false;
}

// Step 9: end of a run.
void finish_run(Run &r) {
  pelk &p = r.p;
  for (const std::unique_ptr<EnvironmentState> &state : r.environment) state->finish(r);
  r.environment.clear();
  const ItemLock shared_lists;  // jobs of enclosing runs may still work on these lists
  if (r.images.count != r.names.count)
    error_without_images(p, "Internal error: Images (%u) and images names (%u) have different size, at return point.",
                         r.images.count, r.names.count);
  if (!p.scope_stack.count) error_without_images(p, "Internal error: Scope is empty, at return point.");
  if (p.quit_pending || p.return_pending) trim_scope(p, r.entry_scope_depth);
  else {
    const char *top = scope_top(p);
    const char kind = top[0] == '*' ? top[1] : 0;
    if (kind == 'd' || kind == 'i' || kind == 'r' || (kind == 'l' && !r.ended_by_endlocal)) {
      const char *closing = kind == 'd' ? "while" : kind == 'i' ? "endif" : kind == 'r' ? "done" : "endlocal";
      const char *opening = kind == 'd' ? "do" : kind == 'i' ? "if" : kind == 'r' ? "repeat" : "local";
      unsigned line = 0;
      if (std::sscanf(top, "*%*[a-z]#%u", &line) == 1)
        error(r, nullptr, "A '-%s' command is missing (for '-%s', line #%u), before return point.", closing, opening,
              line);
      error(r, nullptr, "A '-%s' command is missing, before return point.", closing);
    }
  }
  for (unsigned i = 0; i < r.images.count; ++i) check_image_buffer(r, r.images[i]);
  if (!p.images_released && p.scope_stack.count == 1 && r.images.count) {
    print_image_list(r);
    p.images_released = true;
  }
  if (p.debug_mode) debug(r, "%sExit scope '%s/'.%s\n", "", scope_top(p), "");
  if (!p.quit_pending && p.scope_stack.count == 1) {
    message(r, nullptr, "End PELK interpreter.\n");
    p.quit_pending = true;
  }
  if (r.ended_by_endlocal) apply_pending_debug(r);
  p.debug_line = r.entry_debug_line;
}

void debug_item(Run &r, const char *raw) {
  const char *shown = r.is_get ? raw + 1 : raw;
  const Ravo<char> described = describe_selection(r, r.selection, r.names, 1);
  const char *sel = described.buffer ? described.buffer : "";
  if (std::strcmp(shown, r.command_text.buffer) && std::strcmp(raw, r.command_text.buffer))
    debug(r, "Item '%s' -> '%s', indice%s.", shown, r.command_text.buffer, sel);
  else debug(r, "Item '%s', indice%s.", shown, sel);
}

// Step 5.2: "-v"/"-verbose" change the level before anything else, so that it governs the start
// message too.
void adjust_verbosity_early(Run &r) {
  pelk &p = r.p;
  r.previous_verbosity = p.verbosity_level;
  const char *raw = r.argument_text;
  if (!std::strcmp(raw, "-")) --p.verbosity_level;
  else if (!std::strcmp(raw, "+")) ++p.verbosity_level;
  else {
    const char *a = argument(r);
    double level = 0;
    if (!std::strcmp(a, "-")) --p.verbosity_level;
    else if (!std::strcmp(a, "+")) ++p.verbosity_level;
    else if (read_exactly(a, "%lf", &level)) p.verbosity_level = ravo::round_to_int32(level);
    else invalid_argument(r, "verbose", a);
  }
  r.verbosity_adjusted = true;
}

void run_items(Run &r) {
  pelk &p = r.p;
  const unsigned n = r.item_count();
  for (;;) {
    if (r.position >= n || p.quit_pending || p.return_pending || r.stop_loop) break;
    // While -parallel jobs run, a whole turn holds the lock of the shared lists.
    const ItemLock shared_lists;
    apply_pending_debug(r);
    r.pending_debug_line = r.pending_debug_file = ~0U;
    while (r.position < n && is_debug_info(r.item(r.position))) {
      unsigned line = ~0U, file = ~0U;
      if (read_debug_info(r.item(r.position), line, file)) {
        p.has_debug_info = true;
        p.debug_line = line;
        p.debug_file = file;
      }
      ++r.position;
    }
    if (r.position >= n) break;
    if (r.images.count != r.names.count)
      error_without_images(p,
                           "PELK encountered a fatal error (images (%u) and images names (%u) have different "
                           "size). Please submit a bug report, at: %s",
                           r.images.count, r.names.count, bug_tracker);
    if (!p.scope_stack.count)
      error_without_images(p, "PELK encountered a fatal error (scope is empty). Please submit a bug report, at: %s",
                           bug_tracker);
    if (p.scope_stack.count > max_scope_depth) error_without_images(p, "Scope overflow (infinite recursion ?).");

    const char *const raw = r.item(r.position);
    unsigned next = r.position + 1;
    while (next < n && is_debug_info(r.item(next))) {
      unsigned line = ~0U, file = ~0U;
      if (read_debug_info(r.item(next), line, file)) {
        p.has_debug_info = true;
        r.pending_debug_line = line;
        r.pending_debug_file = file;
      }
      ++next;
    }
    r.argument_text = next < n ? r.item(next) : "";
    r.current_item = raw;

    // Recognition of the item.
    r.argument_expanded = false;
    r.plain_item = false;
    r.command = nullptr;
    r.verbosity_adjusted = false;
    r.command_text = expand(r, raw);
    if (!r.command_text.buffer) r.command_text = text_image("");
    r.command_name[0] = 0;
    r.selection_text[0] = 0;
    r.selection.assign();
    r.new_image_name.assign();
    r.is_get = false;
    r.is_selection = false;
    char *const text = r.command_text.buffer;
    const bool command_form = text[0] == '-' && text[1] && text[1] != '.';
    if (!command_form) {
      const std::size_t len = std::strlen(text);
      const std::size_t cut = len < 255 ? len : 255;
      std::memcpy(r.command_name, text, cut);
      r.command_name[cut] = 0;
    } else {
      const char *name_text = text;
      if (text[1] == '-' && text[2] && text[2] != '[' && std::strncmp(text, "--3d", 4)) {
        r.is_get = true;
        ++name_text;
      }
      restore_escaped(text);
      recognise_command(r, name_text);
    }
    r.position = next;
    if (r.command_name[0] == '-') std::strcpy(r.error_command_name, r.command_name);
    else r.error_command_name[0] = 0;

    if (p.debug_mode) debug_item(r, raw);
    if (!std::strcmp(text, "-v") || !std::strcmp(text, "-verbose")) adjust_verbosity_early(r);

    if (p.at_start) {
      message(r, nullptr, "Start PELK interpreter.");
      p.at_start = false;
    }
    if (is_cancelled(p)) {
      if (structure_messages_on(p)) message(r, nullptr, "Cancel PELK interpreter.\n");
      p.do_while_stack.assign();
      p.repeat_stack.assign();
      r.position = n;
      p.quit_pending = true;
      p.images_released = true;
      break;
    }

    // Dispatch: built-ins, then custom commands, then the plain path.
    if (command_form) {
      apply_shortcuts(r);
      if (const Command *c = find_builtin(r)) {
        r.command = c;
        c->run(r);
        continue;
      }
      const char second = r.command_name[1];
      if (std::strcmp(r.command_name, "-input") && (std::isalpha((unsigned char)second) || second == '_') &&
          call_custom_command(r))
        continue;
    }
    if (run_assignment(r)) continue;
    run_plain_input(r);
  }
}

} // namespace
} // namespace pelkd

pelk &pelk::_run_commands(const RavoList<char> &items, unsigned &position, RavoList<float> &images,
                          RavoList<char> &names, RavoList<float> &parent_images, RavoList<char> &parent_names,
                          const unsigned *outer_variable_counts, bool *noarg_flag) {
  using namespace pelkd;
  if (!items.count || position >= items.count) {
    if (debug_mode) print_debug(images, "Return from empty scope '%s/'.", scope_top(*this));
    return *this;
  }
  // The per-level state lives on the heap: deep recursion of custom commands keeps little stack.
  const auto run = std::make_unique<Run>(*this, items, position, images, names, parent_images, parent_names,
                                         outer_variable_counts, noarg_flag);
  Run &r = *run;
  r.entry_scope_depth = scope_stack.count;
  r.entry_debug_line = debug_line;
  {
    const ItemLock shared_lists;  // a job's run starts on lists its siblings change
    if (names.count > images.count) names.remove(images.count, names.count - 1);
    while (names.count < images.count) append_text(names, "[unnamed]");
  }

  if (debug_mode) {
    if (at_start) {
      message(r, nullptr, "Start PELK interpreter (in debug mode).");
      debug(r, "Initial command line: '%s'.", start_command_line ? start_command_line : "");
      pelkd::split_command_line(*this, start_command_line ? start_command_line : "");
    }
    pending_newlines = 2;
    debug(r, "%sEnter scope '%s/'.%s", "", scope_top(*this), "");
    at_start = false;
  }
  try {
    run_items(r);
  } catch (const RavoException &e) {
    // Library errors leave the handler that ran: report them as the command's error.
    const std::size_t len = std::strlen(e.what());
    std::unique_ptr<char[]> text(new char[len + 1]);
    std::memcpy(text.get(), e.what(), len + 1);
    rename_library(text.get());
    if (std::strlen(r.error_command_name) >= 2)
      error(r, r.error_command_name + 1, "Command '%s': %s", r.error_command_name, text.get());
    error(r, nullptr, "%s", text.get());
  } catch (const std::bad_alloc &) {
    // A script that makes texts grow without bound gets an error, not an abort.
    if (std::strlen(r.error_command_name) >= 2)
      error(r, r.error_command_name + 1, "Command '%s': Failed to allocate memory.", r.error_command_name);
    error(r, nullptr, "Failed to allocate memory.");
  }
  finish_run(r);
  return *this;
}
