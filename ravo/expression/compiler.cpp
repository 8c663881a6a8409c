// Formula compiler: construction of the parser and the recursive translation of the text into
// operations (literals, names, operators and their precedence, assignment).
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

namespace {

constexpr std::uint32_t none = ~0U;

// Reserved two-letter names, at their entries 1 to 13 of the one-character name table.
struct reserved_name {
  const char *name;
  _ravo_math_parser::handler operation;
};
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

// Entry of a two-character reserved name, or -1.
int reserved_entry(const char *text) {
  for (int entry = 0; entry < 14; ++entry)
    if (text[0] == reserved_names[entry].name[0] && text[1] == reserved_names[entry].name[1]) return entry;
  return -1;
}

// Binary operator levels, from the lowest precedence.
struct operator_level {
  char first, second; // second is 0 for a one-character operator
  _ravo_math_parser::handler operation;
  bool lazy;
};
const operator_level operator_levels[17] = {
    {'|', '|', &_ravo_math_parser::op_logical_or, true},
    {'&', '&', &_ravo_math_parser::op_logical_and, true},
    {'|', 0, &_ravo_math_parser::op_bitwise_or, false},
    {'&', 0, &_ravo_math_parser::op_bitwise_and, false},
    {'!', '=', &_ravo_math_parser::op_neq, false},
    {'=', '=', &_ravo_math_parser::op_eq, false},
    {'<', '=', &_ravo_math_parser::op_le, false},
    {'>', '=', &_ravo_math_parser::op_ge, false},
    {'<', 0, &_ravo_math_parser::op_lt, false},
    {'>', 0, &_ravo_math_parser::op_gt, false},
    {'<', '<', &_ravo_math_parser::op_shift_left, false},
    {'>', '>', &_ravo_math_parser::op_shift_right, false},
    {'+', 0, &_ravo_math_parser::op_add, false},
    {'-', 0, &_ravo_math_parser::op_sub, false},
    {'*', 0, &_ravo_math_parser::op_mul, true},
    {'/', 0, &_ravo_math_parser::op_div, false},
    {'%', 0, &_ravo_math_parser::op_modulo, false},
};

struct named_function {
  const char *name; // with its opening bracket
  _ravo_math_parser::handler operation;
};
const named_function unary_functions[] = {
    {"sin(", &_ravo_math_parser::op_sin},     {"cos(", &_ravo_math_parser::op_cos},
    {"tan(", &_ravo_math_parser::op_tan},     {"asin(", &_ravo_math_parser::op_asin},
    {"acos(", &_ravo_math_parser::op_acos},   {"atan(", &_ravo_math_parser::op_atan},
    {"sinh(", &_ravo_math_parser::op_sinh},   {"cosh(", &_ravo_math_parser::op_cosh},
    {"tanh(", &_ravo_math_parser::op_tanh},   {"log10(", &_ravo_math_parser::op_log10},
    {"log2(", &_ravo_math_parser::op_log2},   {"log(", &_ravo_math_parser::op_log},
    {"exp(", &_ravo_math_parser::op_exp},     {"sqrt(", &_ravo_math_parser::op_sqrt},
    {"sign(", &_ravo_math_parser::op_sign},   {"abs(", &_ravo_math_parser::op_abs},
};
const named_function variadic_functions[] = {
    {"min(", &_ravo_math_parser::op_min}, {"max(", &_ravo_math_parser::op_max},
    {"med(", &_ravo_math_parser::op_med}, {"kth(", &_ravo_math_parser::op_kth},
    {"arg(", &_ravo_math_parser::op_arg}, {"isin(", &_ravo_math_parser::op_isin},
};
const named_function predicate_functions[] = {
    {"isnan(", &_ravo_math_parser::op_isnan},
    {"isinf(", &_ravo_math_parser::op_isinf},
    {"isint(", &_ravo_math_parser::op_isint},
    {"isbool(", &_ravo_math_parser::op_isbool},
};
const named_function late_unary_functions[] = {
    {"sinc(", &_ravo_math_parser::op_sinc},
    {"int(", &_ravo_math_parser::op_int},
};

bool is_name_start(char ch) { return std::isalpha((unsigned char)ch) || ch == '_'; }
bool is_name_char(char ch) { return std::isalnum((unsigned char)ch) || ch == '_'; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

_ravo_math_parser::_ravo_math_parser(const Ravo<float> &reference_image, const char *text, const char *name)
    : reference(reference_image) {
  // Reading the flag links the fill hook into every program that uses the parser.
  (void)*static_cast<const volatile bool *>(&ravo::expression_detail::formula_fill_installed);
  if (name) calling_name = name;
  if (!text) throw RavoArgumentException(RAVO_PARSER_PREFIX "Empty specified expression.", "float", calling_name);
  try {
    passed_length = std::strlen(text);
    if (passed_length >= 0x7FFFFFFFU) throw std::bad_alloc();
    expression.reserve(passed_length + 1);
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
    for (std::size_t k = 0; k < expression.size() && level >= 0; ++k) {
      const char ch = expression[k];
      if (ch == '(' || ch == '[') {
        nesting[k] = (std::uint32_t)level++;
        open_brackets.push_back((std::uint32_t)k);
      } else if (ch == ')' || ch == ']') {
        nesting[k] = (std::uint32_t)--level;
        if (level >= 0) {
          matching[k] = open_brackets.back();
          open_brackets.pop_back();
        }
      } else nesting[k] = (std::uint32_t)level;
    }
    if (level)
      throw RavoArgumentException(RAVO_PARSER_PREFIX
                                  "Unbalanced parentheses/brackets in specified expression '%s'.",
                                  "float", calling_name, expression.c_str());

    // Every slot starts at 0, so a variable bound inside a branch that never ran reads 0.
    memory.assign(512, 1, 1, 1, 0.0);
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
    next_slot = first_free_slot;
    variable_slots.reserve(8);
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
    mark_inline_operations();
    build_row_code();
  } catch (const std::bad_alloc &) {
    throw RavoInstanceException(RAVO_PARSER_PREFIX "Failed to allocate memory for specified expression.", "float",
                                calling_name);
  }
}

// ---------------------------------------------------------------------------------------------
// Slots and emitters

// Twice the slots; the values stay at the start and the new half is 0.
void _ravo_math_parser::grow_memory() { memory.resize(-200, 1, 1, 1, 0); }

std::uint32_t _ravo_math_parser::take_slot() {
  if (next_slot >= memory.width) grow_memory();
  return next_slot++;
}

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

void _ravo_math_parser::mark_inline_operations() {
  using namespace ravo::expression_detail;
  for (instruction &ins : code) {
    const handler op = ins.operation;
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
      ++inside[k + 1];
      --inside[k + 1 + m1 + m2];
    }
  }
  for (std::size_t k = 1; k <= n; ++k) inside[k] += inside[k - 1];

  std::vector<bool> varies(next_slot, false), instruction_varies(n, false);
  varies[slot_x] = true;
  for (std::size_t k = 0; k < n; ++k) {
    const instruction &ins = code[k];
    // A slot written inside a block is seen by a variable only where the block ran: with
    // assignments, block instructions stay where they are.
    bool v = is_lazy(ins.operation) || stays(ins.operation) || (inside[k] && has_assignment);
    if (is_variadic(ins.operation)) {
      for (std::uint32_t a = 0; a < ins.operand[0] && !v; ++a) v = varies[variadic_slots[ins.operand[1] + a]];
    } else {
      for (std::uint32_t a = 0; a < 6 && !v; ++a) v = varies[ins.operand[a]];
    }
    instruction_varies[k] = v;
    if (v) varies[ins.result] = true;
  }

  row_setup_code.clear();
  row_code.clear();
  // Position in row_code of every kept instruction, to recount the blocks afterwards.
  std::vector<std::size_t> kept_at(n + 1, 0);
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
    const std::uint32_t kept1 = (std::uint32_t)(kept_at[k + 1 + m1] - kept_at[k + 1]);
    const std::uint32_t kept2 = (std::uint32_t)(kept_at[k + 1 + m1 + m2] - kept_at[k + 1 + m1]);
    if (kept.operation == &op_if) {
      kept.operand[3] = kept1;
      kept.operand[4] = kept2;
    } else {
      kept.operand[2] = kept1;
      if (kept.operation == &op_mul && !kept1) kept.inline_code = ravo::expression_detail::inline_mul;
    }
  }
}

void _ravo_math_parser::insert_lazy(std::size_t position, handler op, std::uint32_t slot,
                                    std::initializer_list<std::uint32_t> operands) {
  instruction lazy{op, slot, {}, 0};
  std::uint32_t k = 0;
  for (const std::uint32_t operand : operands) lazy.operand[k++] = operand;
  code.insert(code.begin() + (std::ptrdiff_t)position, lazy);
}

std::uint32_t _ravo_math_parser::literal_slot(double value) {
  if (value == 0) return slot_zero;
  if (value == 1) return slot_one;
  if (value == 2) return slot_two;
  const std::uint32_t slot = take_slot();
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
  const std::uint32_t from = begin >= 8 ? begin - 8 : 0;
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
  if (!std::isdigit(first) && !std::isspace(first) && !std::strchr("+-.iInN", first)) return false;
  // The scan runs on the whole text; only when the number runs on past this sub-text is the
  // sub-text scanned on its own.
  const char *const start = expression.c_str() + begin;
  char *stop = nullptr;
  double parsed = std::strtod(start, &stop);
  std::size_t used = (std::size_t)(stop - start);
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
  if (allow_percent && used + 1 == n && start[n - 1] == '%') {
    value = parsed / 100;
    return true;
  }
  return false;
}

void _ravo_math_parser::need_statistics(bool median) {
  if (reference_statistics.has_no_pixels()) reference_statistics = reference.get_statistics(1);
  if (median && !has_median && !reference.has_no_pixels()) {
    median_value = reference.median();
    has_median = true;
  }
}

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
      name_slots[entry] = value_slot;
      return;
    }
  }
  for (std::size_t k = 0; k < variable_names.size(); ++k)
    if (variable_names[k].size() == n && !std::memcmp(variable_names[k].data(), name, n)) {
      variable_slots[k] = value_slot;
      return;
    }
  if (variable_slots.size() == variable_slots.capacity()) variable_slots.reserve(variable_slots.capacity() * 2);
  variable_names.emplace_back(name, n);
  variable_slots.push_back(value_slot);
}

// ---------------------------------------------------------------------------------------------
// The recursive compiler

std::uint32_t _ravo_math_parser::compile_range(std::uint32_t begin, std::uint32_t end, std::uint32_t context_end,
                                               unsigned depth) {
  if (context_end == ~0U) context_end = end;
  if (depth > max_nesting) fail_nesting();
  const char *const text = expression.data();

  if (begin >= end) fail_missing(context_end);
  if (text[end - 1] == ';') return compile_range(begin, end - 1, end, depth + 1);

  double value = 0;
  if (is_literal(begin, end, true, value)) return literal_slot(value);

  const std::uint32_t n = end - begin;
  if (n == 1) {
    const char ch = text[begin];
    switch (ch) {
    case '?': return emit2(&op_u, slot_zero, slot_one);
    case 'x': case 'y': case 'z': case 'c': case 'w': case 'h': case 'd': case 's': case 'e':
      return name_slots[(unsigned char)ch];
    case 'g': return name_slots['g'] != unbound ? name_slots['g'] : emit0(&op_g);
    case 'i': return name_slots['i'] != unbound ? name_slots['i'] : emit0(&op_i);
    case 'u': return name_slots['u'] != unbound ? name_slots['u'] : emit2(&op_u, slot_zero, slot_one);
    default: return name_lookup(begin, end, context_end);
    }
  }

  if (n == 2) {
    const int entry = reserved_entry(text + begin);
    if (entry == 0) return name_slots[0];
    if (entry > 0) {
      need_statistics(entry == 5);
      if (name_slots[entry] != unbound) return name_slots[entry];
      return emit0(reserved_names[entry].operation);
    }
  }

  // One right-to-left pass over the characters of this depth finds the splitting position of
  // the sequence, assignment, every operator level and the power.
  const std::uint32_t level = nesting[begin];
  std::uint32_t sequence_at = none, assignment_at = none, power_at = none;
  std::uint32_t operator_at[17];
  for (std::uint32_t &position : operator_at) position = none;
  if (n >= 3) {
    for (std::uint32_t s = end - 1; s > begin; --s) {
      // A bracketed group of this depth is stepped over as a whole.
      if ((text[s] == ')' || text[s] == ']') && nesting[s] == level && matching[s] != none) {
        if (matching[s] <= begin) break;
        s = matching[s];
      }
      if (s > end - 2 || nesting[s] != level) continue;
      const char ch = text[s], prev = text[s - 1], next = text[s + 1];
      switch (ch) {
      case ';':
        if (sequence_at == none) sequence_at = s;
        break;
      case '=':
        if (next != '=' && prev != '<' && prev != '=' && prev != '>' && prev != '!') assignment_at = s;
        break;
      case '^':
        if (power_at == none) power_at = s;
        break;
      case '<':
        if (operator_at[8] == none && prev != '<' && next != '<') operator_at[8] = s;
        break;
      case '>':
        if (operator_at[9] == none && prev != '>' && next != '>') operator_at[9] = s;
        break;
      case '|':
        if (operator_at[2] == none) operator_at[2] = s;
        break;
      case '&':
        if (operator_at[3] == none) operator_at[3] = s;
        break;
      case '+':
      case '-':
        if (operator_at[ch == '+' ? 12 : 13] == none && !std::strchr("^~!|-/*+%&", prev) &&
            !(prev == 'e' && s - 1 > begin && (std::isdigit((unsigned char)text[s - 2]) || text[s - 2] == '.')))
          operator_at[ch == '+' ? 12 : 13] = s;
        break;
      case '*':
        if (operator_at[14] == none) operator_at[14] = s;
        break;
      case '/':
        if (operator_at[15] == none) operator_at[15] = s;
        break;
      case '%':
        if (operator_at[16] == none && next != '^') operator_at[16] = s;
        break;
      default: break;
      }
      // Two-character operators need one more character after them.
      if (n >= 4 && s <= end - 3 && std::strchr("|&!=<>", ch)) {
        for (int k : {0, 1, 4, 5, 6, 7, 10, 11})
          if (operator_at[k] == none && ch == operator_levels[k].first && next == operator_levels[k].second)
            operator_at[k] = s;
      }
    }
  }

  if (sequence_at != none) {
    compile_range(begin, sequence_at, end, depth + 1);
    return compile_range(sequence_at + 1, end, end, depth + 1);
  }

  if (assignment_at != none) {
    const std::uint32_t name_end = assignment_at;
    bool valid = is_name_start(text[begin]);
    for (std::uint32_t k = begin + 1; valid && k < name_end; ++k) valid = is_name_char(text[k]);
    if (!valid) {
      const std::string name = expression.substr(begin, name_end - begin);
      fail_item(name.c_str(), begin, end, context_end);
    }
    const std::uint32_t value_slot = compile_range(assignment_at + 1, end, end, depth + 1);
    bind_name(begin, name_end, value_slot);
    has_assignment = true;
    return value_slot;
  }

  for (int k = 0; k < 17; ++k) {
    const std::uint32_t s = operator_at[k];
    if (s == none) continue;
    const operator_level &op = operator_levels[k];
    const std::uint32_t width = op.second ? 2 : 1;
    const std::uint32_t left = compile_range(begin, s, end, depth + 1);
    if (!op.lazy) {
      const std::uint32_t right = compile_range(s + width, end, end, depth + 1);
      return emit2(op.operation, left, right);
    }
    const std::size_t noted = code.size();
    const std::uint32_t right = compile_range(s + width, end, end, depth + 1);
    const std::uint32_t slot = take_slot();
    insert_lazy(noted, op.operation, slot, {left, right, (std::uint32_t)(code.size() - noted)});
    return slot;
  }

  switch (text[begin]) {
  case '+': return compile_range(begin + 1, end, end, depth + 1);
  case '-': return emit1(&op_minus, compile_range(begin + 1, end, end, depth + 1));
  case '!': return emit1(&op_logical_not, compile_range(begin + 1, end, end, depth + 1));
  case '~': return emit1(&op_bitwise_not, compile_range(begin + 1, end, end, depth + 1));
  default: break;
  }

  if (power_at != none) {
    const std::uint32_t left = compile_range(begin, power_at, end, depth + 1);
    const std::uint32_t right = compile_range(power_at + 1, end, end, depth + 1);
    return emit2(&op_pow, left, right);
  }

  bool matched = false;
  if (text[end - 1] == ']') {
    const std::uint32_t slot = compile_bracket_access(begin, end, depth, matched);
    if (matched) return slot;
  } else if (text[end - 1] == ')') {
    if (text[begin] == '(') return compile_range(begin + 1, end - 1, end, depth + 1);
    const std::uint32_t slot = compile_call(begin, end, depth, matched);
    if (matched) return slot;
  }
  return name_lookup(begin, end, context_end);
}

// ---------------------------------------------------------------------------------------------
// Function calls and image access

std::uint32_t _ravo_math_parser::compile_bracket_access(std::uint32_t begin, std::uint32_t end, unsigned depth,
                                                        bool &matched) {
  const char *const text = expression.data();
  if ((text[begin] != 'i' && text[begin] != 'j') || text[begin + 1] != '[') return 0;
  matched = true;
  if (end - begin == 3) return emit0(&op_i);
  const std::uint32_t offset = compile_range(begin + 2, end - 1, end, depth + 1);
  return emit1(text[begin] == 'i' ? &op_i_offset : &op_j_offset, offset);
}

std::uint32_t _ravo_math_parser::compile_call(std::uint32_t begin, std::uint32_t end, unsigned depth, bool &matched) {
  const char *const text = expression.data();
  const std::uint32_t n = end - begin;
  const std::uint32_t argument_level = nesting[begin] + 1;
  const auto starts_with = [&](const char *name) {
    const std::size_t length = std::strlen(name);
    return length <= n && !std::memcmp(text + begin, name, length);
  };
  // First separating comma of the call in [from, limit), or none.
  const auto find_comma = [&](std::uint32_t from, std::uint32_t limit) {
    for (std::uint32_t p = from; p < limit; ++p)
      if (text[p] == ',' && nesting[p] == argument_level) return p;
    return none;
  };
  const auto compile_part = [&](std::uint32_t from, std::uint32_t to) { return compile_range(from, to, end, depth + 1); };
  // Fixed-arity splitting: commas are looked for before the second-last character, and the
  // last expected argument keeps any text after it.
  struct part {
    std::uint32_t from, to;
  };
  const auto split_fixed = [&](std::uint32_t from, unsigned max_count, part *parts) {
    unsigned count = 0;
    while (count < max_count) {
      const std::uint32_t comma = count + 1 < max_count ? find_comma(from, end - 2) : none;
      if (comma == none) {
        parts[count++] = {from, end - 1};
        break;
      }
      parts[count++] = {from, comma};
      from = comma + 1;
    }
    return count;
  };
  matched = true;

  for (const named_function &f : unary_functions)
    if (starts_with(f.name)) return emit1(f.operation, compile_part(begin + (std::uint32_t)std::strlen(f.name), end - 1));

  if (starts_with("atan2(")) {
    const std::uint32_t from = begin + 6, comma = find_comma(from, end - 2);
    const std::uint32_t first = compile_part(from, comma == none ? end - 1 : comma);
    const std::uint32_t second = compile_part(comma == none ? end - 1 : comma + 1, end - 1);
    return emit2(&op_atan2, first, second);
  }

  if (text[begin] == 'i') {
    if (starts_with("if(")) {
      const std::uint32_t from = begin + 3;
      const std::uint32_t comma1 = find_comma(from, end - 1);
      const std::uint32_t comma2 = comma1 == none ? none : find_comma(comma1 + 1, end - 1);
      const std::uint32_t condition = compile_part(from, comma1 == none ? end - 1 : comma1);
      const std::size_t noted = code.size();
      const std::uint32_t then_value =
          compile_part(comma1 == none ? end - 1 : comma1 + 1, comma2 == none ? end - 1 : comma2);
      const std::size_t then_count = code.size() - noted;
      const std::uint32_t else_value = compile_part(comma2 == none ? end - 1 : comma2 + 1, end - 1);
      const std::size_t else_count = code.size() - noted - then_count;
      const std::uint32_t slot = take_slot();
      insert_lazy(noted, &op_if, slot,
                  {condition, then_value, else_value, (std::uint32_t)then_count, (std::uint32_t)else_count});
      return slot;
    }
  } else {
    if (starts_with("round(")) {
      part parts[3];
      const unsigned count = split_fixed(begin + 6, 3, parts);
      const std::uint32_t value = compile_part(parts[0].from, parts[0].to);
      const std::uint32_t step = count > 1 ? compile_part(parts[1].from, parts[1].to) : slot_one;
      const std::uint32_t direction = count > 2 ? compile_part(parts[2].from, parts[2].to) : slot_zero;
      return emit3(&op_round, value, step, direction);
    }
    if (starts_with("u(") || starts_with("?(")) {
      part parts[2];
      unsigned count = split_fixed(begin + 2, 2, parts);
      if (count == 1 && parts[0].from == parts[0].to) count = 0;
      if (!count) return emit2(&op_u, slot_zero, slot_one);
      const std::uint32_t a = compile_part(parts[0].from, parts[0].to);
      if (count == 1) return emit2(&op_u, slot_zero, a);
      const std::uint32_t b = compile_part(parts[1].from, parts[1].to);
      return emit2(&op_u, a, b);
    }
  }

  if (starts_with("i(") || starts_with("j(")) {
    const bool absolute = text[begin] == 'i';
    if (n == 3) return emit0(&op_i);
    part parts[6];
    const unsigned count = split_fixed(begin + 2, 6, parts);
    std::uint32_t slots[6] = {slot_zero, absolute ? slot_y : slot_zero, absolute ? slot_z : slot_zero,
                              absolute ? slot_c : slot_zero, slot_zero, slot_zero};
    for (unsigned k = 0; k < count; ++k) slots[k] = compile_part(parts[k].from, parts[k].to);
    return emit6(absolute ? &op_i_at : &op_j_at, slots[0], slots[1], slots[2], slots[3], slots[4], slots[5]);
  }

  for (const named_function &f : variadic_functions) {
    if (!starts_with(f.name)) continue;
    const std::uint32_t slot = take_slot();
    const std::size_t first = variadic_slots.size();
    std::uint32_t from = begin + (std::uint32_t)std::strlen(f.name);
    for (;;) {
      const std::uint32_t comma = find_comma(from, end - 1);
      const std::uint32_t argument = compile_part(from, comma == none ? end - 1 : comma);
      variadic_slots.push_back(argument);
      if (comma == none) break;
      from = comma + 1;
    }
    const std::uint32_t count = (std::uint32_t)(variadic_slots.size() - first);
    if ((f.operation == &op_med || f.operation == &op_kth) && variadic_values.size() < count)
      variadic_values.resize(count);
    code.push_back(instruction{f.operation, slot, {count, (std::uint32_t)first}, 0});
    return slot;
  }

  if (starts_with("narg(")) {
    const std::uint32_t from = begin + 5;
    if (from == end - 1) return slot_zero;
    std::uint32_t count = 1;
    for (std::uint32_t comma = find_comma(from, end - 1); comma != none; comma = find_comma(comma + 1, end - 1))
      ++count;
    if (count == 1) return slot_one;
    const std::uint32_t slot = take_slot();
    memory.buffer[slot] = count;
    return slot;
  }

  if (starts_with("isval(")) {
    double value = 0;
    return is_literal(begin + 6, end - 1, false, value) ? slot_one : slot_zero;
  }

  for (const named_function &f : predicate_functions)
    if (starts_with(f.name)) return emit1(f.operation, compile_part(begin + (std::uint32_t)std::strlen(f.name), end - 1));

  if (starts_with("rol(") || starts_with("ror(")) {
    part parts[2];
    const unsigned count = split_fixed(begin + 4, 2, parts);
    const std::uint32_t value = compile_part(parts[0].from, parts[0].to);
    const std::uint32_t shift = count > 1 ? compile_part(parts[1].from, parts[1].to) : slot_one;
    return emit2(text[begin + 2] == 'l' ? &op_rol : &op_ror, value, shift);
  }

  for (const named_function &f : late_unary_functions)
    if (starts_with(f.name)) return emit1(f.operation, compile_part(begin + (std::uint32_t)std::strlen(f.name), end - 1));

  matched = false;
  return 0;
}
