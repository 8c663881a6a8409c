// Formula compiler: function calls and image access.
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

// Because the bracket is part of the name, "sin(" cannot match "sinh(", and the order within a
// table does not affect the result.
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

} // namespace

// ---------------------------------------------------------------------------------------------
// Function calls and image access

std::uint32_t _ravo_math_parser::compile_bracket_access(std::uint32_t begin, std::uint32_t end, unsigned depth,
                                                        bool &matched) {
  const char *const text = expression.data();
  // Leaves matched as it was and returns 0, which is no slot here; the caller has to look at
  // matched before using the result.
  if ((text[begin] != 'i' && text[begin] != 'j') || text[begin + 1] != '[') return 0;
  matched = true;
  // An empty pair of brackets, i[] or j[], takes op_i for both letters.
  if (end - begin == 3) return emit0(&op_i);
  // The range leaves out the letter with its opening bracket and the closing bracket.
  const std::uint32_t offset = compile_range(begin + 2, end - 1, end, depth + 1);
  return emit1(text[begin] == 'i' ? &op_i_offset : &op_j_offset, offset);
}

std::uint32_t _ravo_math_parser::compile_call(std::uint32_t begin, std::uint32_t end, unsigned depth, bool &matched) {
  const char *const text = expression.data();
  const std::uint32_t n = end - begin;
  // Commas of inner calls lie deeper and are passed over. In "atan2(y,max(a,b))" the first comma
  // has level 1 and the inner one level 2.
  const std::uint32_t argument_level = nesting[begin] + 1;
  const auto starts_with = [&](const char *name) {
    // The length test keeps a name from matching text that runs past the end of this call.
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
    // Half-open range of text: to is the position just after the part.
    std::uint32_t from, to;
  };
  const auto split_fixed = [&](std::uint32_t from, unsigned max_count, part *parts) {
    unsigned count = 0;
    while (count < max_count) {
      // The last permitted part is not searched for commas, so with three parts "round(a,b,c,d)"
      // leaves "c,d" in the third. Stopping at end - 2 means a comma right before the closing
      // bracket does not separate: "rol(a,)" has the single part "a,".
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
  // Set in advance so that each return below reports a match; only falling through to the end
  // resets it.
  matched = true;

  for (const named_function &f : unary_functions)
    if (starts_with(f.name)) return emit1(f.operation, compile_part(begin + (std::uint32_t)std::strlen(f.name), end - 1));

  if (starts_with("atan2(")) {
    // Without a comma, the second argument is passed on as an empty range.
    const std::uint32_t from = begin + 6, comma = find_comma(from, end - 2);
    const std::uint32_t first = compile_part(from, comma == none ? end - 1 : comma);
    const std::uint32_t second = compile_part(comma == none ? end - 1 : comma + 1, end - 1);
    return emit2(&op_atan2, first, second);
  }

  if (text[begin] == 'i') {
    if (starts_with("if(")) {
      const std::uint32_t from = begin + 3;
      // Searched up to end - 1, so here a comma right before the closing bracket does count as a
      // separator, unlike in split_fixed.
      const std::uint32_t comma1 = find_comma(from, end - 1);
      const std::uint32_t comma2 = comma1 == none ? none : find_comma(comma1 + 1, end - 1);
      const std::uint32_t condition = compile_part(from, comma1 == none ? end - 1 : comma1);
      // Marks the place after the condition's code and before both branches, where op_if has to
      // go.
      const std::size_t noted = code.size();
      const std::uint32_t then_value =
          compile_part(comma1 == none ? end - 1 : comma1 + 1, comma2 == none ? end - 1 : comma2);
      const std::size_t then_count = code.size() - noted;
      const std::uint32_t else_value = compile_part(comma2 == none ? end - 1 : comma2 + 1, end - 1);
      const std::size_t else_count = code.size() - noted - then_count;
      const std::uint32_t slot = take_slot();
      // The lengths were measured before the insertion, so they leave out op_if itself. With a
      // condition of 2 instructions from an empty code, a then branch of 3 and an else branch of
      // 1, op_if lands at index 2 and carries the lengths 3 and 1.
      insert_lazy(noted, &op_if, slot,
                  {condition, then_value, else_value, (std::uint32_t)then_count, (std::uint32_t)else_count});
      return slot;
    }
  } else {
    if (starts_with("round(")) {
      part parts[3];
      const unsigned count = split_fixed(begin + 6, 3, parts);
      const std::uint32_t value = compile_part(parts[0].from, parts[0].to);
      // A missing step is 1 and a missing direction is 0, both read from fixed slots without a new
      // instruction.
      const std::uint32_t step = count > 1 ? compile_part(parts[1].from, parts[1].to) : slot_one;
      const std::uint32_t direction = count > 2 ? compile_part(parts[2].from, parts[2].to) : slot_zero;
      return emit3(&op_round, value, step, direction);
    }
    if (starts_with("u(") || starts_with("?(")) {
      part parts[2];
      unsigned count = split_fixed(begin + 2, 2, parts);
      // split_fixed returns at least one part, so "u()" arrives as one empty part and has to be
      // recognised here. The bounds are then 0 and 1; a single argument a gives 0 and a.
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
    // Missing coordinates fall back to the current y, z and c for i, and to zero offsets for j. So
    // "i(3)" passes 3, y, z, c, 0, 0 and "j(1)" passes 1 followed by five zeros.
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
    // The work buffer is enlarged for med and kth alone and is not shrunk, so later calls with
    // fewer arguments reuse it.
    if ((f.operation == &op_med || f.operation == &op_kth) && variadic_values.size() < count)
      variadic_values.resize(count);
    // The operands are a count and a start index instead of slots, which is why build_row_code
    // treats these handlers separately.
    code.push_back(instruction{f.operation, slot, {count, (std::uint32_t)first}, 0});
    return slot;
  }

  if (starts_with("narg(")) {
    // The arguments are counted and not compiled, so they emit no code. "narg(a,b,c)" has two
    // separators and gives 3.
    const std::uint32_t from = begin + 5;
    if (from == end - 1) return slot_zero;
    std::uint32_t count = 1;
    for (std::uint32_t comma = find_comma(from, end - 1); comma != none; comma = find_comma(comma + 1, end - 1))
      ++count;
    if (count == 1) return slot_one;
    const std::uint32_t slot = take_slot();
    // The count is known now, so it is written into the slot directly and no instruction is
    // needed.
    memory.buffer[slot] = count;
    return slot;
  }

  if (starts_with("isval(")) {
    // Looks at the text and not at a computed value, so the answer is fixed at compile time:
    // "isval(3.5)" gives 1 and "isval(x)" gives 0. Percentages are not allowed, so "isval(50%)"
    // gives 0.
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
    // The third letter tells the two names apart; the shift defaults to 1.
    return emit2(text[begin + 2] == 'l' ? &op_rol : &op_ror, value, shift);
  }

  for (const named_function &f : late_unary_functions)
    if (starts_with(f.name)) return emit1(f.operation, compile_part(begin + (std::uint32_t)std::strlen(f.name), end - 1));

  // No name fitted, so the 0 returned is not a slot and the caller must try another reading of the
  // text.
  matched = false;
  return 0;
}
