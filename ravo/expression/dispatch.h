// One evaluation step: the plain operations computed in place, every other one through its
// handler.  The inline arithmetic is exactly the handlers' own.
#pragma once
#include "ravo/expression/math_parser.h"

#include <cmath>

namespace ravo::expression_detail {

enum : std::uint32_t {
  inline_none,
  inline_add,
  inline_sub,
  inline_div,
  inline_mul,      // a multiplication without a block to run
  inline_lazy_mul, // one whose right operand is computed by the block after it
  inline_minus,
  inline_lt,
  inline_le,
  inline_gt,
  inline_ge,
  inline_eq,
  inline_neq,
  inline_sin,
  inline_cos,
  inline_sqrt,
  inline_exp,
  inline_log,
  inline_abs,
};

// Runs the instruction at p.instruction_position and stores its value.
[[gnu::always_inline]] inline void run_instruction(_ravo_math_parser &p, const _ravo_math_parser::instruction *ins, double *mem) {
  const std::uint32_t *const operand = ins->operand;
  double value;
  switch (ins->inline_code) {
  case inline_add: value = mem[operand[0]] + mem[operand[1]]; break;
  case inline_sub: value = mem[operand[0]] - mem[operand[1]]; break;
  case inline_div: value = mem[operand[0]] / mem[operand[1]]; break;
  case inline_mul: {
    const double a = mem[operand[0]];
    value = a == 0 ? 0 : a * mem[operand[1]];
    break;
  }
  case inline_lazy_mul: {
    const double a = mem[operand[0]];
    if (a == 0) {
      p.instruction_position += operand[2];
      value = 0;
    } else {
      p.run_block(operand[2]);
      value = a * mem[operand[1]];
    }
    break;
  }
  case inline_minus: value = -mem[operand[0]]; break;
  case inline_lt: value = mem[operand[0]] < mem[operand[1]] ? 1 : 0; break;
  case inline_le: value = mem[operand[0]] <= mem[operand[1]] ? 1 : 0; break;
  case inline_gt: value = mem[operand[0]] > mem[operand[1]] ? 1 : 0; break;
  case inline_ge: value = mem[operand[0]] >= mem[operand[1]] ? 1 : 0; break;
  case inline_eq: value = mem[operand[0]] == mem[operand[1]] ? 1 : 0; break;
  case inline_neq: value = mem[operand[0]] != mem[operand[1]] ? 1 : 0; break;
  case inline_sin: value = std::sin(mem[operand[0]]); break;
  case inline_cos: value = std::cos(mem[operand[0]]); break;
  case inline_sqrt: value = std::sqrt(mem[operand[0]]); break;
  case inline_exp: value = std::exp(mem[operand[0]]); break;
  case inline_log: value = std::log(mem[operand[0]]); break;
  case inline_abs: value = std::fabs(mem[operand[0]]); break;
  default:
    p.current_instruction = ins;
    value = ins->operation(p);
    break;
  }
  mem[ins->result] = value;
}

} // namespace ravo::expression_detail
