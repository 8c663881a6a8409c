// Control flow: conditional blocks, loops, local environments with error recovery, and exits.
#include "pelk/dispatcher/internal.h"
#include "pelk/dispatcher/parallel.h"

#include <cmath>
#include <cstring>

namespace pelkd {
namespace {

// ---------------------------------------------------------------------------------------------
// Conditions: one number (true when not 0, NaN true), else the existence of a file or folder.

struct Condition {
  // True when the text was read as a number, false when value comes from the path lookup. Only the
  // wording of messages depends on it; the branches test value alone.
  bool is_boolean;
  bool value;
};

// The number is tried first, so a text that reads as one is never looked up as a file: "0.5" is
// true and "0" is false, whatever files exist.
Condition evaluate_condition(const char *text) {
  float number = 0;
  if (read_exactly(text, "%f", &number)) return {true, number != 0 || std::isnan(number)};
  std::string path = text;
  // Works in place on a copy, so the caller's argument keeps its escaped form for the messages.
  restore_escaped(path.data());
  return {false, path_exists(path.c_str())};
}

const char *condition_kind(const Condition &c) { return c.is_boolean ? "boolean" : "file"; }
const char *condition_result(const Condition &c) {
  return c.is_boolean ? (c.value ? "is true" : "is false") : (c.value ? "exists" : "does not exist");
}

// Block entries on the scope stack start with '*', and their second letter gives the kind: "*if"
// is 'i', "*do" is 'd', "*repeat" is 'r' and "*local" is 'l'. Closers use this to refuse a block
// they do not belong to.
bool top_is(const pelk &p, char kind) {
  const char *top = scope_top(p);
  return top[0] == '*' && top[1] == kind;
}

// Debug-info items met while skipping set the position applied at the next turn of the loop.
bool skip_debug_info(Run &r, const char *item) {
  if (!is_debug_info(item)) return false;
  unsigned line = ~0U, file = ~0U;
  if (read_debug_info(item, line, file)) {
    r.pending_debug_line = line;
    r.pending_debug_file = file;
    r.p.has_debug_info = true;
  }
  // Returned even when the item could not be read, so the caller still passes over it and keeps
  // the earlier pending position.
  return true;
}

// The scans count nesting with this, so it has to accept each spelling that opens an environment,
// selections such as "-l[0]" included. The prefix tests include the bracket; without it "-label"
// or "-line" would count as openers.
bool is_local_opener(const char *item) {
  return !std::strcmp(item, "-local") || !std::strcmp(item, "-l") || !std::strcmp(item, "--local") ||
         !std::strcmp(item, "--l") || !std::strncmp(item, "-local[", 7) || !std::strncmp(item, "-l[", 3) ||
         !std::strncmp(item, "--local[", 8) || !std::strncmp(item, "--l[", 4);
}
bool is_local_closer(const char *item) { return !std::strcmp(item, "-endlocal") || !std::strcmp(item, "-endl"); }

// ---------------------------------------------------------------------------------------------
// -if, -elif, -else, -endif.

// Moves over the items of the current -if block, nested blocks included, and stops at its -endif
// or at the first item of the block's own level for which stop_at(item) is true.
template <typename Stop> void scan_if_block(Run &r, Stop &&stop_at) {
  // Starts at 1 because the scan begins inside the block. When no -endif follows, the position
  // ends at the item count.
  unsigned depth = 1;
  const unsigned n = r.item_count();
  for (; r.position < n; ++r.position) {
    const char *item = r.item(r.position);
    if (skip_debug_info(r, item)) continue;
    if (!std::strcmp(item, "-if")) ++depth;
    else if (!std::strcmp(item, "-endif")) {
      if (depth == 1) return;
      --depth;
    } else if (depth == 1 && stop_at(item)) {
      return;
    }
  }
}

// A false branch: skip to the matching -else (after it), -elif (at it) or -endif (at it).
void skip_false_branch(Run &r) {
  scan_if_block(r, [&r](const char *item) {
    if (!std::strcmp(item, "-else")) {
      // Steps past -else so that its body runs next. Stopping at it would run run_else, which
      // skips that body.
      ++r.position;
      return true;
    }
    if (!std::strcmp(item, "-elif")) {
      // Tells run_elif that no branch was taken so far, so it evaluates its condition. With the
      // flag clear, -elif was reached by running off the end of a taken branch and skips to
      // -endif.
      r.p.elif_pending = true;
      return true;
    }
    return false;
  });
}

// Shared by -if and a pending -elif. In "-if 0 A -elif 1 B -else C -endif", the 0 moves the
// position to -elif with the flag set; the 1 is then consumed and B runs, and -else skips C.
void conditional(Run &r, bool opens_block) {
  pelk &p = r.p;
  const char *a = argument(r);
  p.elif_pending = false;
  const Condition c = evaluate_condition(a);
  // An -elif pushes nothing: the entry pushed by -if serves the whole block, and -endif pops it
  // once.
  if (opens_block) push_block_scope(p, "*if");
  if (structure_messages_on(p))
    message(r, nullptr, opens_block ? "Start '-if..-endif' block -> %s '%s' %s." : "Reach '-elif' block -> %s '%s' %s.",
            condition_kind(c), shorten80(a).c_str(), condition_result(c));
  if (c.value) consume_argument(r);
  else skip_false_branch(r);
}

void run_if(Run &r) { conditional(r, true); }

// -else, or -elif after a branch that was taken: skip the rest of the block, up to -endif.
void skip_to_endif(Run &r) {
  pelk &p = r.p;
  if (!top_is(p, 'i'))
    error(r, nullptr, "Command '%s': Not associated to a '-if' command within the same scope.", r.command_text.buffer);
  p.elif_pending = false;
  structure_status(r, "Reach '-else' block.");
  // Accepts no item, so further -elif and -else branches are passed over. The position stays at
  // -endif, which runs next and pops the scope.
  scan_if_block(r, [](const char *) { return false; });
}

void run_elif(Run &r) {
  if (r.p.elif_pending) conditional(r, false);
  else skip_to_endif(r);
}

void run_else(Run &r) { skip_to_endif(r); }

void run_endif(Run &r) {
  pelk &p = r.p;
  if (!top_is(p, 'i')) error(r, nullptr, "Command '-endif': Not associated to a '-if' command within the same scope.");
  structure_status(r, "End 'if..endif' block.");
  p.elif_pending = false;
  pop_scope(p);
}

// ---------------------------------------------------------------------------------------------
// -do/-while and -repeat/-done.

void push_record(RavoList<unsigned> &stack, unsigned a, unsigned b = 0, unsigned c = 0, unsigned size = 1) {
  stack.insert(Ravo<unsigned>());
  // Refers to the element stored in the list, so the record is sized and filled in place.
  Ravo<unsigned> &record = stack.back();
  record.assign(size, 1, 1, 1);
  record[0] = a;
  if (size > 1) record[1] = b;
  if (size > 2) record[2] = c;
}

void pop_record(RavoList<unsigned> &stack) {
  if (stack.count) stack.remove(stack.count - 1);
}

void run_do(Run &r) {
  push_block_scope(r.p, "*do");
  structure_status(r, "Start '-do..-while' block.");
  // The position is already past -do, so the jump back from -while starts at the body and does not
  // push a second scope and record.
  push_record(r.p.do_while_stack, r.position);
}

void run_while(Run &r) {
  pelk &p = r.p;
  const char *a = argument(r);
  if (!top_is(p, 'd')) error(r, nullptr, "Command '-while': Not associated to a '-do' command within the same scope.");
  const Condition c = evaluate_condition(a);
  if (structure_messages_on(p))
    message(r, nullptr, "Reach '-while' command -> %s '%s' %s.", condition_kind(c), shorten80(a).c_str(),
            condition_result(c));
  if (c.value) {
    // The scope entry and the record stay for the next turn. The condition is not consumed, since
    // the position is replaced.
    r.position = p.do_while_stack.back()[0];
    return;
  }
  structure_status(r, "End 'do..while' block.");
  // A loop's record and scope entry are pushed and popped together; run_while relies on this when
  // it reads the last record after checking only the scope.
  pop_record(p.do_while_stack);
  pop_scope(p);
  consume_argument(r);
}

void run_repeat(Run &r) {
  pelk &p = r.p;
  const char *a = argument(r);
  float value = 0;
  if (!read_exactly(a, "%f", &value)) invalid_argument(r, "repeat", a);
  unsigned count;
  // Every value of 0 or less (minus infinity too) runs nothing; only plus infinity is unbounded.
  if (std::isnan(value) || value <= 0) count = 0;
  else if (value > 3.4e38f) count = ~0U;
  else {
    const double rounded = ravo::round_value(value);
    // Compared as a double before the cast, since converting a value beyond the range of unsigned
    // is undefined: 1e10 becomes 4294967295. A small positive value can round to 0 and then takes
    // the skipping path below.
    count = rounded >= 4294967295.0 ? ~0U : (unsigned)rounded;
  }
  if (!count) {
    structure_status(r, "Skip 'repeat..done' block (0 iteration).");
    // Skips to just past the matching -done. That -done must not run, because no scope entry or
    // record was pushed for this loop.
    unsigned depth = 1;
    const unsigned n = r.item_count();
    for (; r.position < n; ++r.position) {
      const char *item = r.item(r.position);
      if (!std::strcmp(item, "-repeat")) ++depth;
      else if (!std::strcmp(item, "-done") && !--depth) {
        ++r.position;
        return;
      }
    }
    error(r, nullptr, "Command '-repeat': Missing associated '-done' command.");
  }
  push_block_scope(p, "*repeat");
  structure_status(r, "Start '-repeat..-done' block (%u iteration%s).", count, count == 1 ? "" : "s");
  // The position is still at the count, so the body starts one item later: with the count at item
  // 5, the record keeps 6. This has to come before the argument is consumed.
  push_record(p.repeat_stack, r.position + 1, count, 0, 3);
  consume_argument(r);
}

void run_done(Run &r) {
  pelk &p = r.p;
  if (!top_is(p, 'r'))
    error(r, nullptr, "Command '-done': Not associated to a '-repeat' command within the same scope.");
  Ravo<unsigned> &record = p.repeat_stack.back();
  // Counts down in the stored record. With a count of 3 the first two -done leave 2 and 1 and jump
  // back, and the third reaches 0 and ends the loop, so the body runs three times.
  if (!--record[1]) {
    structure_status(r, "End 'repeat..done' block.");
    pop_record(p.repeat_stack);
    pop_scope(p);
    return;
  }
  // Number of finished iterations: 0 during the first pass, 1 during the second.
  ++record[2];
  r.position = record[0];
}

// -break and -continue: leave or restart the innermost loop, or jump to the end of a local
// environment.
void leave_or_restart(Run &r, bool is_break) {
  pelk &p = r.p;
  const char *const word = is_break ? "Break" : "Continue";
  const char *const name = is_break ? "break" : "continue";
  // One past the entry being looked at. Enclosing -if blocks are passed over, and the bottom entry
  // is never examined: with a bottom entry, "*repeat", "*if", "*if", e goes from 4 to 2 and the
  // loop is entry 1.
  unsigned e = p.scope_stack.count;
  while (e > 1) {
    const char *entry = p.scope_stack[e - 1].buffer;
    if (!(entry[0] == '*' && entry[1] == 'i')) break;
    --e;
  }
  char kind = 0;
  if (e > 1) {
    const char *entry = p.scope_stack[e - 1].buffer;
    // An entry without '*' leaves kind at 0 and leads to the error below, so the search does not
    // reach a loop that lies beneath such an entry.
    if (entry && entry[0] == '*') kind = entry[1];
  }
  if (e <= 1 || (kind != 'r' && kind != 'd' && kind != 'l')) {
    message(r, nullptr, "%s", word);
    error(r, nullptr, "Command '-%s': There are no loops or local environment to %s.", name, name);
  }
  const unsigned loop_index = e - 1;  // index of the loop's entry in the scope stack
  const unsigned n = r.item_count();
  const char *opener = kind == 'r' ? "-repeat" : "-do";
  const char *closer = kind == 'r' ? "-done" : "-while";
  if (kind == 'l') {
    structure_status(r, "%s %scurrent local environment.", word, is_break ? "" : "to end of ");
    unsigned depth = 1;
    for (; r.position < n; ++r.position) {
      const char *item = r.item(r.position);
      if (is_local_opener(item)) ++depth;
      else if (is_local_closer(item) && !--depth) break;
    }
    if (r.position >= n) error(r, nullptr, "Command '-%s': Missing associated '-%s' command.", "local", "endlocal");
    // Drops the -if entries above the environment but keeps "*local" on top, which run_endlocal
    // requires.
    trim_scope(p, loop_index + 1);
    return;  // the closer runs next and ends the environment
  }
  structure_status(r, "%s %scurrent '%s' block.", word, is_break ? "" : "to next iteration of ",
                   kind == 'r' ? "repeat..done" : "do..while");
  // Only loops of the same kind are counted; a -repeat inside a -do does not matter when looking
  // for -while.
  unsigned depth = 1;
  for (; r.position < n; ++r.position) {
    const char *item = r.item(r.position);
    if (!std::strcmp(item, opener)) ++depth;
    else if (!std::strcmp(item, closer) && !--depth) break;
  }
  if (r.position >= n)
    error(r, nullptr, "Command '-%s': Missing associated '-%s' command.", opener + 1, closer + 1);
  // r.position is at the closer.
  if (!is_break) {
    // For -continue the closer itself runs next, and counts down or tests its condition as usual.
    // The loop's entry must therefore be on top again, with its record untouched.
    trim_scope(p, loop_index + 1);
    return;
  }
  // For -break the closer never runs, so its cleanup is done here: the loop's own scope entry goes
  // too, then its record.
  trim_scope(p, loop_index);
  if (kind == 'r') {
    pop_record(p.repeat_stack);
    ++r.position;
  } else {
    pop_record(p.do_while_stack);
    r.position += 2;  // past -while and its condition
    // A -while that is the last item has no condition after it, and adding 2 would pass the end:
    // with n = 8 and -while at 7, 9 is brought back to 8.
    if (r.position > n) r.position = n;
  }
}

void run_break(Run &r) { leave_or_restart(r, true); }
void run_continue(Run &r) { leave_or_restart(r, false); }

// ---------------------------------------------------------------------------------------------
// -local ... -onfail ... -endlocal.

void run_local(Run &r) {
  pelk &p = r.p;
  push_block_scope(p, "*local");
  // Measured after the push, so unwinding to this depth keeps the "*local" entry. The -onfail
  // branch needs it for its own -endlocal, and the single pop at the end removes it.
  const unsigned depth = scope_depth(p);
  if (structure_messages_on(p)) message(r, nullptr, "Start '-local..-endlocal' block, with image%s.", selection_text(r));
  HandOver h;
  hand_over_selection(r, h, true);
  // ~0U means that no position is pending. A pending one is applied before the nested run starts.
  if (r.pending_debug_line != ~0U) p.debug_line = r.pending_debug_line;
  if (r.pending_debug_file != ~0U) p.debug_file = r.pending_debug_file;

  bool failed = false;
  pelk_exception saved;
  try {
    run_nested(p, r.items, r.position, h.images, h.names, r.images, r.names, r.outer_variable_counts, r.noarg_flag);
  } catch (pelk_exception &caught) {
    // Look for the -onfail branch of this environment.
    const unsigned n = r.item_count();
    // Counts the environments opened after the failing item, so an -onfail or closer of an inner
    // one is not taken for this one's.
    unsigned nesting = 1;
    bool resolved = false;
    for (; r.position < n && !resolved; ++r.position) {
      const char *item = r.item(r.position);
      if (skip_debug_info(r, item)) continue;
      if (is_local_opener(item)) ++nesting;
      else if (is_local_closer(item)) {
        if (nesting == 1) {
          unwind_scope(p, depth);
          // Kept rather than thrown here, so that the selection is given back first. The loop's
          // increment then moves the position past the closer.
          saved = caught;
          failed = true;
          resolved = true;
        } else --nesting;
      } else if (nesting == 1 && !std::strcmp(item, "-onfail")) {
        unwind_scope(p, depth);
        structure_status(r, "Reach '-onfail' block.");
        ++r.position;
        resolved = true;
        try {
          run_nested(p, r.items, r.position, h.images, h.names, r.parent_images, r.parent_names,
                          r.outer_variable_counts, r.noarg_flag);
        } catch (pelk_exception &branch_error) {
          // An error inside the -onfail branch replaces the one that led to it.
          saved = branch_error;
          failed = true;
        }
        break;
      }
    }
    // The items ended without a closer or an -onfail of this level, so the first error goes on to
    // the caller.
    if (!resolved) {
      unwind_scope(p, depth);
      saved = caught;
      failed = true;
    }
  }
  // Common to success and failure: the scope is brought back to "*local", that entry is popped and
  // the images are taken back, and only then is a saved error thrown.
  unwind_scope(p, depth);
  pop_scope(p);
  take_back_selection(r, h, false);
  if (failed) throw saved;
}

void run_endlocal(Run &r) {
  if (!top_is(r.p, 'l'))
    error(r, nullptr, "Command '-endlocal': Not associated to a '-local' command within the same scope.");
  structure_status(r, "End 'local..endlocal' block.");
  // Only stops the nested run. The scope entry is left for run_local, which pops it once the run
  // has returned.
  r.ended_by_endlocal = true;
  r.stop_loop = true;
}

// Reached only when the body ran without an error, since run_local steps past -onfail after a
// failure. The branch is skipped and the position stays at -endlocal, which runs next.
void run_onfail(Run &r) {
  if (!top_is(r.p, 'l'))
    error(r, nullptr, "Command '-onfail': Not associated to a '-local' command within the same scope.");
  unsigned depth = 1;
  const unsigned n = r.item_count();
  for (; r.position < n; ++r.position) {
    const char *item = r.item(r.position);
    if (skip_debug_info(r, item)) continue;
    if (is_local_opener(item)) ++depth;
    else if (is_local_closer(item)) {
      if (depth == 1) return;
      --depth;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// -error, -check, -return, -quit, -skip.

void run_error(Run &r) {
  std::string text = argument(r);
  unescape_backslashes(text.data());
  // The text goes through "%s" so that percent signs in it are printed and not read as formats.
  error_scoped(r, r.is_selection ? &r.selection : nullptr, nullptr, "%s", text.c_str());
}

// Evaluates an expression on an image through the expression evaluator, when it is built.
template <typename Image> bool evaluate_expression(Image &img, const char *expression, double &result) {
  // Decided at compile time, from whether the image type has an eval method. Being a template lets
  // the unused branch stay uncompiled.
  if constexpr (requires(Image &i, const char *e) { i.eval(e); }) {
    try {
      result = (double)img.eval(expression);
      return true;
    } catch (const RavoException &) {
      // A failed evaluation is not an error here: false makes run_check treat the text as a file
      // name.
      return false;
    }
  } else {
    return read_number(expression, result);
  }
}

void run_check(Run &r) {
  pelk &p = r.p;
  std::string text = argument(r);
  restore_escaped(text.data());
  Ravo<float> empty;
  // The expression is evaluated on the last image of the list, or on an empty one when the list
  // has none.
  Ravo<float> &img = r.images.count ? r.images.back() : empty;
  check_image_buffer(r, img);
  double value = 0;
  const bool is_expression = evaluate_expression(img, text.c_str(), value);
  // NaN differs from 0, so an expression that gives NaN passes, as it does for -if.
  const bool ok = is_expression ? value != 0 : path_exists(text.c_str());
  const ShortText shown = shorten80(text.c_str());
  if (structure_messages_on(p))
    message(r, nullptr, "Check %s '%s' -> %s.", is_expression ? "expression" : "file", shown.c_str(),
            is_expression ? (ok ? "true" : "false") : (ok ? "found" : "not found"));
  if (ok) {
    consume_argument(r);
    return;
  }
  const char *top = scope_top(p);
  // Names a command in the error only when the top entry is one. Directly inside a block the top
  // is an entry such as "*if", and null is passed.
  const char *command = p.scope_stack.count >= 2 && top[0] != '*' ? top : nullptr;
  error(r, command, "Command '-check': %s '%s' %s.", is_expression ? "expression" : "file", shown.c_str(),
        is_expression ? "is false" : "does not exist");
}

void run_return(Run &r) {
  pelk &p = r.p;
  structure_status(r, "Return.");
  // Nothing after -return runs, so the closers of the open blocks will not either. The loop below
  // does their cleanup, down to the nearest command entry, environment or '*s' entry, which stays.
  r.position = r.item_count();
  while (p.scope_stack.count) {
    const char *top = scope_top(p);
    if (top[0] != '*' || top[1] == 'l' || top[1] == 's') break;
    if (top[1] == 'd') pop_record(p.do_while_stack);
    else if (top[1] == 'r') pop_record(p.repeat_stack);
    pop_scope(p);
  }
  p.return_pending = true;
}

void run_quit(Run &r) {
  pelk &p = r.p;
  message(r, nullptr, "Quit PELK interpreter.\n");
  p.do_while_stack.assign();
  p.repeat_stack.assign();
  r.position = r.item_count();
  p.quit_pending = true;
  p.images_released = true;
  // Inside a -parallel job, -quit ends only that job.
  if (p.abort_target && !in_parallel_job(p)) __atomic_store_n(p.abort_target, true, __ATOMIC_RELEASE);
}

void run_skip(Run &r) {
  const char *a = argument(r);
  if (structure_messages_on(r.p)) message(r, nullptr, "Skip argument '%s'.", shorten80(a).c_str());
  consume_argument(r);
}

// The skipping scans above compare items with these names literally, so a new alias for a block
// command has to be added there as well, as "-endl" is in is_local_closer.
const Command commands[] = {
    {"-if", Match::item, run_if},
    {"-elif", Match::item, run_elif},
    {"-else", Match::item, run_else},
    {"-endif", Match::item, run_endif},
    {"-do", Match::item, run_do},
    {"-while", Match::item, run_while},
    {"-repeat", Match::item, run_repeat},
    {"-done", Match::item, run_done},
    {"-break", Match::item, run_break},
    {"-continue", Match::item, run_continue},
    {"-local", Match::name, run_local},
    {"-endlocal", Match::item, run_endlocal},
    {"-endl", Match::item, run_endlocal},
    {"-onfail", Match::item, run_onfail},
    {"-error", Match::name_no_get, run_error, Selects::scope},
    {"-check", Match::item, run_check},
    {"-return", Match::item, run_return},
    {"-quit", Match::item, run_quit},
    {"-skip", Match::item, run_skip},
};

} // namespace

// A const object at namespace scope is local to its source file by default; extern lets other
// files refer to this one.
extern const CommandFamily family_control_flow{"control flow", commands, std::size(commands)};

} // namespace pelkd
