// Formula compiler: construction of the parser, its slots and emitters, its messages, and the
// literals, names and statistics of a formula (the translation itself is in compiler_*.cpp).
#include "ravo/expression/compiler_detail.h"
#include "ravo/expression/math_parser.h"
#include "ravo/expression/dispatch.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ravo::expression_detail {
extern const bool formula_fill_installed;
}

#define RAVO_PARSER_PREFIX "[_ravo_math_parser] Ravo<%s>::%s(): "

namespace ravo::expression_detail {

namespace {
// Reserved two-letter names, at their entries 1 to 13 of the one-character name table.
struct reserved_name {
  const char *name;
  // Null for pi, which is a constant kept in a slot and has no handler to run.
  _ravo_math_parser::handler operation;
};
// The position in this table is the index into name_slots, so the order matters: the constructor
// puts slot_pi at entry 0 to match "pi".
const reserved_name reserved_names[14] = {
    {"pi", nullptr},
    {"im", &_ravo_math_parser::op_im},
    {"iM", &_ravo_math_parser::op_iM},
    {"ia", &_ravo_math_parser::op_ia},
    {"iv", &_ravo_math_parser::op_iv},
    {"ic", &_ravo_math_parser::op_ic},
    {"xm", &_ravo_math_parser::op_xm},
    {"ym", &_ravo_math_parser::op_ym},
    {"zm", &_ravo_math_parser::op_zm},
    {"cm", &_ravo_math_parser::op_cm},
    {"xM", &_ravo_math_parser::op_xM},
    {"yM", &_ravo_math_parser::op_yM},
    {"zM", &_ravo_math_parser::op_zM},
    {"cM", &_ravo_math_parser::op_cM},
};
} // namespace

// Reads two characters, so the caller must have checked the length. Case counts: "im" gives 1 and
// "iM" gives 2.
int reserved_entry(const char *text) {
  for (int entry = 0; entry < 14; ++entry)
    if (text[0] == reserved_names[entry].name[0] && text[1] == reserved_names[entry].name[1]) return entry;
  return -1;
}

// The entry is not range-checked, so a -1 from reserved_entry must be filtered out first.
_ravo_math_parser::handler reserved_operation(int entry) { return reserved_names[entry].operation; }

} // namespace ravo::expression_detail

namespace {
using ravo::expression_detail::none;
using ravo::expression_detail::reserved_entry;
} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

_ravo_math_parser::_ravo_math_parser(const Ravo<float> &reference_image, const char *text, const char *name)
    : reference(reference_image) {
  // Reading the flag links the fill hook into every program that uses the parser.
  (void)*static_cast<const volatile bool *>(&ravo::expression_detail::formula_fill_installed);
  // Set before the first throw, because the messages print it.
  if (name) calling_name = name;
  if (!text) throw RavoArgumentException(RAVO_PARSER_PREFIX "Empty specified expression.", "float", calling_name);
  try {
    passed_length = std::strlen(text);
    // Positions are kept as 32-bit numbers, which this limit protects. The bad_alloc is caught
    // below and leaves as a RavoInstanceException.
    if (passed_length >= 0x7FFFFFFFU) throw std::bad_alloc();
    expression.reserve(passed_length + 1);
    // Only the space character is dropped, and all later positions refer to the shortened text: "x
    // + 1" becomes "x+1".
    for (const char *p = text; *p; ++p)
      if (*p != ' ') expression.push_back(*p);
    if (expression.empty())
      throw RavoArgumentException(RAVO_PARSER_PREFIX "Empty specified expression.", "float", calling_name);

    // Parentheses and square brackets share one depth.  matching links each closing bracket to
    // its opening one, so that the compiler's scans can step over whole groups.
    nesting.resize(expression.size());
    matching.assign(expression.size(), none);
    std::vector<std::uint32_t> open_brackets;
    std::int64_t level = 0;
    // A bracket gets the level outside it and its contents one more. In "f(a,b)" both brackets
    // have 0 and the comma has 1, which is how compile_call finds its separators.
    for (std::size_t k = 0; k < expression.size() && level >= 0; ++k) {
      const char ch = expression[k];
      if (ch == '(' || ch == '[') {
        nesting[k] = (std::uint32_t)level++;
        open_brackets.push_back((std::uint32_t)k);
      } else if (ch == ')' || ch == ']') {
        // An extra closing bracket takes the level to -1, which ends the loop.
        nesting[k] = (std::uint32_t)--level;
        if (level >= 0) {
          matching[k] = open_brackets.back();
          open_brackets.pop_back();
        }
      } else nesting[k] = (std::uint32_t)level;
    }
    // Catches both cases: a positive level means a bracket left open, and -1 means one closed too
    // early.
    if (level)
      throw RavoArgumentException(RAVO_PARSER_PREFIX
                                  "Unbalanced parentheses/brackets in specified expression '%s'.",
                                  "float", calling_name, expression.c_str());

    // Every slot starts at 0, so a variable bound inside a branch that never ran reads 0.
    memory.assign(512, 1, 1, 1, 0.0);
    // Valid until the slots next grow, so it must not be used after compile_range, which may take
    // new slots and move the buffer.
    double *const mem = memory.buffer;
    mem[slot_zero] = 0;
    mem[slot_one] = 1;
    mem[slot_two] = 2;
    mem[slot_width] = reference.width;
    mem[slot_height] = reference.height;
    mem[slot_depth] = reference.depth;
    mem[slot_spectrum] = reference.spectrum;
    mem[slot_pi] = 3.141592653589793;
    mem[slot_e] = 2.718281828459045;
    // Results and literals are numbered from here on, leaving the fixed slots above untouched.
    next_slot = first_free_slot;
    variable_slots.reserve(8);
    // A one-character name is looked up by its character code, and unbound marks the codes that
    // have no slot.
    name_slots.fill(unbound);
    name_slots['w'] = slot_width;
    name_slots['h'] = slot_height;
    name_slots['d'] = slot_depth;
    name_slots['s'] = slot_spectrum;
    name_slots[0] = slot_pi;
    name_slots['e'] = slot_e;
    name_slots['x'] = slot_x;
    name_slots['y'] = slot_y;
    name_slots['z'] = slot_z;
    name_slots['c'] = slot_c;

    const std::uint32_t length = (std::uint32_t)expression.size();
    result_slot = compile_range(0, length, length, 0);
    // This must run before build_row_code, which copies the instructions together with their
    // inline codes.
    mark_inline_operations();
    build_row_code();
  } catch (const std::bad_alloc &) {
    // Only allocation failures are translated; the syntax errors thrown above pass through
    // unchanged.
    throw RavoInstanceException(RAVO_PARSER_PREFIX "Failed to allocate memory for specified expression.", "float",
                                calling_name);
  }
}

// ---------------------------------------------------------------------------------------------
// Slots and emitters

// Twice the slots; the values stay at the start and the new half is 0.
void _ravo_math_parser::grow_memory() { memory.resize(-200, 1, 1, 1, 0); }

// Slots are handed out in rising order and not reused. Growing may move the buffer, so code has to
// hold slot numbers and not pointers across this call.
std::uint32_t _ravo_math_parser::take_slot() {
  if (next_slot >= memory.width) grow_memory();
  return next_slot++;
}

// The emitters append one instruction and return its result slot, which later instructions take as
// an operand. Operands not given stay 0.
std::uint32_t _ravo_math_parser::emit0(handler op) {
  const std::uint32_t slot = take_slot();
  code.push_back(instruction{op, slot, {}, 0});
  return slot;
}

std::uint32_t _ravo_math_parser::emit1(handler op, std::uint32_t a) {
  const std::uint32_t slot = take_slot();
  code.push_back(instruction{op, slot, {a}, 0});
  return slot;
}

// For op_mul the third operand stays 0 here, which marks a multiplication without a skippable
// block.
std::uint32_t _ravo_math_parser::emit2(handler op, std::uint32_t a, std::uint32_t b) {
  const std::uint32_t slot = take_slot();
  code.push_back(instruction{op, slot, {a, b}, 0});
  return slot;
}

std::uint32_t _ravo_math_parser::emit3(handler op, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  const std::uint32_t slot = take_slot();
  code.push_back(instruction{op, slot, {a, b, c}, 0});
  return slot;
}

std::uint32_t _ravo_math_parser::emit6(handler op, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                                       std::uint32_t e, std::uint32_t f) {
  const std::uint32_t slot = take_slot();
  code.push_back(instruction{op, slot, {a, b, c, d, e, f}, 0});
  return slot;
}

// Gives each instruction a small code for its handler, or inline_none when the handler is not in
// the list.
void _ravo_math_parser::mark_inline_operations() {
  using namespace ravo::expression_detail;
  for (instruction &ins : code) {
    const handler op = ins.operation;
    // The third operand of op_mul is the length of its block, so a non-zero value selects the lazy
    // form.
    ins.inline_code = op == &op_add ? inline_add
                      : op == &op_sub ? inline_sub
                      : op == &op_div ? inline_div
                      : op == &op_mul ? (ins.operand[2] ? inline_lazy_mul : inline_mul)
                      : op == &op_minus ? inline_minus
                      : op == &op_lt ? inline_lt
                      : op == &op_le ? inline_le
                      : op == &op_gt ? inline_gt
                      : op == &op_ge ? inline_ge
                      : op == &op_eq ? inline_eq
                      : op == &op_neq ? inline_neq
                      : op == &op_sin ? inline_sin
                      : op == &op_cos ? inline_cos
                      : op == &op_sqrt ? inline_sqrt
                      : op == &op_exp ? inline_exp
                      : op == &op_log ? inline_log
                      : op == &op_abs ? inline_abs
                                      : inline_none;
  }
}

// Splits code in two, keeping the order within each part: row_setup_code gets what does not depend
// on x, and row_code the rest. For cos(y)+x, an op_cos that reads only slot_y goes to the setup,
// while an op_add that reads slot_x stays. Block lengths are then recounted, since blocks may have
// lost instructions.
void _ravo_math_parser::build_row_code() {
  const std::size_t n = code.size();
  const auto is_lazy = [](handler op) {
    return op == &op_logical_or || op == &op_logical_and || op == &op_mul || op == &op_if;
  };
  const auto is_variadic = [](handler op) {
    return op == &op_min || op == &op_max || op == &op_med || op == &op_kth || op == &op_arg || op == &op_isin;
  };
  // Draws, image reads (the image may be the one being filled) and the operations that may
  // raise stay at every point.
  const auto stays = [](handler op) {
    return op == &op_u || op == &op_g || op == &op_i || op == &op_i_offset || op == &op_j_offset ||
           op == &op_i_at || op == &op_j_at || op == &op_med || op == &op_kth;
  };
  // Block lengths of a lazy instruction (a multiplication without a block has none).
  const auto blocks = [&](const instruction &ins, std::uint32_t &first, std::uint32_t &second) {
    // op_if has two blocks, with lengths in operands 3 and 4; the other lazy operations have one,
    // with its length in operand 2.
    first = second = 0;
    if (ins.operation == &op_if) {
      first = ins.operand[3];
      second = ins.operand[4];
    } else if (is_lazy(ins.operation)) {
      first = ins.operand[2];
    }
  };
  std::vector<std::uint32_t> inside(n + 1, 0); // number of blocks enclosing each instruction
  for (std::size_t k = 0; k < n; ++k) {
    std::uint32_t m1, m2;
    blocks(code[k], m1, m2);
    if (m1 + m2) {
      // Marks where the blocks begin and end, to be summed below. An op_if at 2 with lengths 3 and
      // 1 adds one at 3 and takes one off at 7, so instructions 3 to 6 count as inside. The extra
      // element of the vector serves a block that ends with the last instruction.
      ++inside[k + 1];
      --inside[k + 1 + m1 + m2];
    }
  }
  // The running sum turns the marks into nesting counts; an unsigned wrap from the decrement
  // cancels out here.
  for (std::size_t k = 1; k <= n; ++k) inside[k] += inside[k - 1];

  std::vector<bool> varies(next_slot, false), instruction_varies(n, false);
  // x is the only input marked as changing along a row, so y, z and c count as fixed.
  varies[slot_x] = true;
  for (std::size_t k = 0; k < n; ++k) {
    const instruction &ins = code[k];
    // A slot written inside a block is seen by a variable only where the block ran: with
    // assignments, block instructions stay where they are.
    bool v = is_lazy(ins.operation) || stays(ins.operation) || (inside[k] && has_assignment);
    if (is_variadic(ins.operation)) {
      // The operands here are a count and a start index, so the real argument slots come from
      // variadic_slots.
      for (std::uint32_t a = 0; a < ins.operand[0] && !v; ++a) v = varies[variadic_slots[ins.operand[1] + a]];
    } else {
      // Lazy instructions already have v set and skip this loop, which matters because some of
      // their operands are block lengths and not slots.
      for (std::uint32_t a = 0; a < 6 && !v; ++a) v = varies[ins.operand[a]];
    }
    instruction_varies[k] = v;
    // One forward pass is enough as long as operands are written earlier in the code than they are
    // read.
    if (v) varies[ins.result] = true;
  }

  row_setup_code.clear();
  row_code.clear();
  // Position in row_code of every kept instruction, to recount the blocks afterwards.
  std::vector<std::size_t> kept_at(n + 1, 0);
  // kept_at[k] is the number of kept instructions before k, so the difference of two entries
  // counts those kept in between. An instruction moved out of a block runs in the setup whether or
  // not its block would have run.
  for (std::size_t k = 0; k < n; ++k) {
    kept_at[k] = row_code.size();
    (instruction_varies[k] ? row_code : row_setup_code).push_back(code[k]);
  }
  kept_at[n] = row_code.size();
  for (std::size_t k = 0; k < n; ++k) {
    if (!instruction_varies[k]) continue;
    std::uint32_t m1, m2;
    blocks(code[k], m1, m2);
    if (!(m1 + m2)) continue;
    instruction &kept = row_code[kept_at[k]];
    // If one of three instructions in the first block moved to the setup, the new length is 2.
    // With the old length, a skip would jump past instructions that do not belong to the block.
    const std::uint32_t kept1 = (std::uint32_t)(kept_at[k + 1 + m1] - kept_at[k + 1]);
    const std::uint32_t kept2 = (std::uint32_t)(kept_at[k + 1 + m1 + m2] - kept_at[k + 1 + m1]);
    if (kept.operation == &op_if) {
      kept.operand[3] = kept1;
      kept.operand[4] = kept2;
    } else {
      kept.operand[2] = kept1;
      // Everything in the block has moved, so there is nothing left to skip and the plain
      // multiplication applies.
      if (kept.operation == &op_mul && !kept1) kept.inline_code = ravo::expression_detail::inline_mul;
    }
  }
}

// Puts a lazy instruction in front of blocks that are already compiled, once their lengths are
// known. Blocks are stored as lengths and not as positions, so lazy instructions further on stay
// correct when the insertion shifts them.
void _ravo_math_parser::insert_lazy(std::size_t position, handler op, std::uint32_t slot,
                                    std::initializer_list<std::uint32_t> operands) {
  instruction lazy{op, slot, {}, 0};
  std::uint32_t k = 0;
  for (const std::uint32_t operand : operands) lazy.operand[k++] = operand;
  code.insert(code.begin() + (std::ptrdiff_t)position, lazy);
}

// 0, 1 and 2 share fixed slots, and -0.0 also compares equal to 0 and becomes +0. Any other value,
// NaN included, gets a new slot at each use.
std::uint32_t _ravo_math_parser::literal_slot(double value) {
  if (value == 0) return slot_zero;
  if (value == 1) return slot_one;
  if (value == 2) return slot_two;
  const std::uint32_t slot = take_slot();
  // The buffer is read after take_slot, which may have replaced it.
  memory.buffer[slot] = value;
  return slot;
}

// ---------------------------------------------------------------------------------------------
// Messages

void _ravo_math_parser::fail_missing(std::uint32_t context_end) const {
  const std::string context = expression.substr(0, context_end);
  throw RavoArgumentException(RAVO_PARSER_PREFIX "Missing item in specified expression '%s'.", "float", calling_name,
                              context.c_str());
}

void _ravo_math_parser::fail_item(const char *name_text, std::uint32_t begin, std::uint32_t end,
                                  std::uint32_t context_end) const {
  // Shows up to 8 characters before the item: for begin 20 the context starts at 12. At exactly 8
  // it starts at 0, so no leading dots are needed.
  const std::uint32_t from = begin >= 8 ? begin - 8 : 0;
  // The comparison keeps the unsigned subtraction from wrapping.
  const std::string context = expression.substr(from, context_end > from ? context_end - from : 0);
  const char *const before = begin > 8 ? "..." : "";
  const char *const after = end < passed_length ? "..." : "";
  if (name_text)
    throw RavoArgumentException(RAVO_PARSER_PREFIX "Invalid variable name '%s' in specified expression '%s%s%s'.",
                                "float", calling_name, name_text, before, context.c_str(), after);
  const std::string item = expression.substr(begin, end - begin);
  throw RavoArgumentException(RAVO_PARSER_PREFIX "Invalid item '%s' in specified expression '%s%s%s'.\n", "float",
                              calling_name, item.c_str(), before, context.c_str(), after);
}

void _ravo_math_parser::fail_nesting() const {
  throw RavoArgumentException(RAVO_PARSER_PREFIX
                              "Specified expression nested too deeply (more than %u levels): '%.64s%s'.",
                              "float", calling_name, max_nesting, expression.c_str(),
                              expression.size() > 64 ? "..." : "");
}

// ---------------------------------------------------------------------------------------------
// Literals, names and statistics

bool _ravo_math_parser::is_literal(std::uint32_t begin, std::uint32_t end, bool allow_percent, double &value) const {
  const std::uint32_t n = end - begin;
  if (!n) return false;
  // Every number the scan accepts starts with one of these (after optional white space).
  const unsigned char first = (unsigned char)expression[begin];
  // A cheap filter that spares most names and operators the number scan; the letters admit inf and
  // nan.
  if (!std::isdigit(first) && !std::isspace(first) && !std::strchr("+-.iInN", first)) return false;
  // The scan runs on the whole text; only when the number runs on past this sub-text is the
  // sub-text scanned on its own.
  const char *const start = expression.c_str() + begin;
  char *stop = nullptr;
  double parsed = std::strtod(start, &stop);
  std::size_t used = (std::size_t)(stop - start);
  // For the sub-text "1" of "1e5" the scan takes three characters instead of one, so "1" is
  // scanned alone.
  if (used > n) {
    const std::string text = expression.substr(begin, n);
    parsed = std::strtod(text.c_str(), &stop);
    used = (std::size_t)(stop - text.c_str());
  }
  if (!used) return false;
  if (used == n) {
    value = parsed;
    return true;
  }
  // "50%" has two characters used out of three and gives 0.5. When the function returns false,
  // value is left alone.
  if (allow_percent && used + 1 == n && start[n - 1] == '%') {
    value = parsed / 100;
    return true;
  }
  return false;
}

// Computed on first need and then kept. The median has its own flag, so a formula that does not
// ask for it does not pay for it.
void _ravo_math_parser::need_statistics(bool median) {
  if (reference_statistics.has_no_pixels()) reference_statistics = reference.get_statistics(1);
  if (median && !has_median && !reference.has_no_pixels()) {
    median_value = reference.median();
    has_median = true;
  }
}

// Returns the slot bound last to the name. One character goes through the table, longer names
// through a linear search, and an unknown name ends in fail_item, which throws.
std::uint32_t _ravo_math_parser::name_lookup(std::uint32_t begin, std::uint32_t end, std::uint32_t context_end) {
  const std::uint32_t n = end - begin;
  if (n == 1) {
    const unsigned char ch = (unsigned char)expression[begin];
    if (ch < 128 && name_slots[ch] != unbound) return name_slots[ch];
  } else {
    for (std::size_t k = 0; k < variable_names.size(); ++k)
      if (variable_names[k].size() == n && !std::memcmp(variable_names[k].data(), expression.data() + begin, n))
        return variable_slots[k];
  }
  fail_item(nullptr, begin, end, context_end);
}

// Binding emits no copy; it points the name at the slot that already holds the value. Instructions
// emitted earlier keep the old slot when a name is bound again.
void _ravo_math_parser::bind_name(std::uint32_t begin, std::uint32_t name_end, std::uint32_t value_slot) {
  const std::uint32_t n = name_end - begin;
  const char *const name = expression.data() + begin;
  if (n == 1) {
    name_slots[(unsigned char)name[0]] = value_slot;
    return;
  }
  if (n == 2) {
    const int entry = reserved_entry(name);
    if (entry >= 0) {
      // Reserved names are kept in the table under their entry and not in variable_names.
      name_slots[entry] = value_slot;
      return;
    }
  }
  for (std::size_t k = 0; k < variable_names.size(); ++k)
    if (variable_names[k].size() == n && !std::memcmp(variable_names[k].data(), name, n)) {
      variable_slots[k] = value_slot;
      return;
    }
  // Room is made before the name is added, so the following push_back cannot fail and leave the
  // two parallel vectors with different lengths. The constructor's reserve keeps the capacity from
  // being 0 here.
  if (variable_slots.size() == variable_slots.capacity()) variable_slots.reserve(variable_slots.capacity() * 2);
  variable_names.emplace_back(name, n);
  variable_slots.push_back(value_slot);
}
