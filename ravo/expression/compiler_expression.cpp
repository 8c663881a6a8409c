// Formula compiler: the recursive translation of the text into operations (operators and their
// precedence, names, assignment).
#include "ravo/expression/compiler_detail.h"
#include "ravo/expression/math_parser.h"
#include "ravo/expression/dispatch.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

using ravo::expression_detail::none;
using ravo::expression_detail::reserved_entry;

// Binary operator levels, from the lowest precedence.
struct operator_level {
  char first, second; // second is 0 for a one-character operator
  _ravo_math_parser::handler operation;
  bool lazy;
};
// The index is both the precedence level and the key under which compile_range stores a position,
// so moving a row means changing the fixed indices in its scan (8 for '<', 12 for '+', 14 for
// '*'). "||", "&&", "<=" and ">=" must come before '|', '&', '<' and '>': in "a||b" the scan
// records a position for both '|' and "||", and the lower index is split first.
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

// The cast matters because std::isalpha is undefined for a negative char, which a byte above 127
// can be.
bool is_name_start(char ch) { return std::isalpha((unsigned char)ch) || ch == '_'; }
bool is_name_char(char ch) { return std::isalnum((unsigned char)ch) || ch == '_'; }

} // namespace

// ---------------------------------------------------------------------------------------------
// The recursive compiler

std::uint32_t _ravo_math_parser::compile_range(std::uint32_t begin, std::uint32_t end, std::uint32_t context_end,
                                               unsigned depth) {
  if (context_end == ~0U) context_end = end;
  if (depth > max_nesting) fail_nesting();
  const char *const text = expression.data();

  // An empty range, as left by "()" or a lone ";", stops here with an error, so the code below may
  // read text[begin] and text[end - 1].
  if (begin >= end) fail_missing(context_end);
  if (text[end - 1] == ';') return compile_range(begin, end - 1, end, depth + 1);

  double value = 0;
  if (is_literal(begin, end, true, value)) return literal_slot(value);

  const std::uint32_t n = end - begin;
  if (n == 1) {
    const char ch = text[begin];
    switch (ch) {
    // Same operation as an unbound u, but '?' cannot start a name, so no assignment can rebind it.
    case '?': return emit2(&op_u, slot_zero, slot_one);
    case 'x': case 'y': case 'z': case 'c': case 'w': case 'h': case 'd': case 's': case 'e':
      return name_slots[(unsigned char)ch];
    // g, i and u are read from a slot once one is bound to them. Until then each occurrence emits
    // its own instruction, so two u in a formula run op_u separately.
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
      return emit0(ravo::expression_detail::reserved_operation(entry));
    }
  }

  // One right-to-left pass over the characters of this depth finds the splitting position of
  // the sequence, assignment, every operator level and the power.
  const std::uint32_t level = nesting[begin];
  std::uint32_t sequence_at = none, assignment_at = none, power_at = none;
  std::uint32_t operator_at[17];
  for (std::uint32_t &position : operator_at) position = none;
  if (n >= 3) {
    // Starting at the last character lets a closing bracket there skip its whole group, though no
    // split is accepted at that position. The first character is left out as well, so a leading
    // sign is kept for the prefix switch further down.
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
        // Without a test for none, an earlier '=' replaces a later one and the leftmost wins:
        // "a=b=3" splits into a and "b=3". The neighbour tests keep out "==", "<=", ">=" and "!=".
        if (next != '=' && prev != '<' && prev != '=' && prev != '>' && prev != '!') assignment_at = s;
        break;
      case '^':
        // The rightmost '^' is kept, so powers group from the left: "2^3^2" is (2^3)^2 = 64.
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
        // A sign right after one of these operators belongs to the operand: "a*-b" splits at '*'
        // only. The second test keeps an exponent whole, as in "2e-3*x", while "e-3" still
        // subtracts 3 from the constant because nothing precedes the e.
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
        // A '%' directly before '^' stays with the left operand of the power: "5%^2" splits at '^'
        // and leaves "5%" to be tried as a percent literal.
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

  // The left part is compiled first, so names it binds are known to the right part. Its slot is
  // dropped, and the last part gives the value of the sequence.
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
    // The value is compiled before the name is bound, so in "a=a+1" the a on the right still has
    // its earlier meaning.
    const std::uint32_t value_slot = compile_range(assignment_at + 1, end, end, depth + 1);
    bind_name(begin, name_end, value_slot);
    has_assignment = true;
    return value_slot;
  }

  // The lowest level present splits the range, so "1+2*x" becomes 1 and "2*x". As the recorded
  // position is the rightmost one, equal operators group from the left: "8-3-2" is (8-3)-2 = 3.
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
    // The right operand becomes a block that evaluation can skip. Its instructions are emitted
    // first, then the operation is inserted in front of them with their count: if the left side
    // ends at 3 instructions and the right side brings the code to 5, the operation goes to index
    // 3 with a block length of 2.
    const std::size_t noted = code.size();
    const std::uint32_t right = compile_range(s + width, end, end, depth + 1);
    const std::uint32_t slot = take_slot();
    insert_lazy(noted, op.operation, slot, {left, right, (std::uint32_t)(code.size() - noted)});
    return slot;
  }

  // Prefix operators are reached only when no binary level splits the range, and before the power
  // is. They therefore bind tighter than '*' but looser than '^': "-x^2" at x = 3 is -(3^2) = -9.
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

  // The helpers report through matched whether they recognised the text; if not, it falls through
  // to the name lookup at the end.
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
