// Formula operations: arithmetic, bitwise, comparisons, the lazy operators, the variadic
// functions, random values and the statistics of the reference image.
#include "ravo/core/random.h"
#include "ravo/core/convert.h"
#include "ravo/expression/dispatch.h"
#include "ravo/expression/math_parser.h"

#include <cmath>

namespace {
// The integer views of formula values: int32 truncates (NaN and out of range: -2^31), low32
// keeps the low 32 bits of the 64-bit truncation (NaN and out of range: 0).
inline std::int32_t int32(double v) { return ravo::truncate_to_int32(v); }
// The two views differ outside the int32 range: 4294967295 becomes -2147483648 through int32 but
// stays 4294967295 here, and -1 becomes 4294967295.
inline std::uint32_t low32(double v) { return ravo::truncate_to_uint32(v); }
} // namespace

// Reads the value slot whose index is operand k of the current instruction, so a parser named p
// must be in scope. Operands that hold counts or block lengths are not slot indices and are read
// from the instruction directly.
#define OPERAND(k) p.memory.buffer[p.current_instruction->operand[k]]

namespace {
inline double r15() { return ravo::rand() / 32767.0; }
} // namespace

// --- arithmetic

double _ravo_math_parser::op_add(_ravo_math_parser &p) { return OPERAND(0) + OPERAND(1); }
double _ravo_math_parser::op_sub(_ravo_math_parser &p) { return OPERAND(0) - OPERAND(1); }
double _ravo_math_parser::op_div(_ravo_math_parser &p) { return OPERAND(0) / OPERAND(1); }

// Floored modulo: the result takes the sign of b, unlike std::fmod. For a = -1, b = 3 it is -1 -
// (-1) * 3 = 2, and for a = 5, b = -3 it is 5 - (-2) * (-3) = -1.
double _ravo_math_parser::op_modulo(_ravo_math_parser &p) {
  const double a = OPERAND(0), b = OPERAND(1);
  if (b == 0) return std::nan("");
  return a - std::floor(a / b) * b;
}

double _ravo_math_parser::op_pow(_ravo_math_parser &p) {
  const double a = OPERAND(0), b = OPERAND(1);
  if (b == 0) return 1;
  // For negative infinity sqrt gives NaN where std::pow gives positive infinity, so folding this
  // case into the general call would change results.
  if (b == 0.5) return std::sqrt(a);
  if (b == 1) return a;
  if (b == 2) return a * a;
  if (b == 3) return a * a * a;
  if (b == 4) return a * a * a * a;
  return std::pow(a, b);
}

double _ravo_math_parser::op_minus(_ravo_math_parser &p) { return -OPERAND(0); }
double _ravo_math_parser::op_abs(_ravo_math_parser &p) { return std::fabs(OPERAND(0)); }

double _ravo_math_parser::op_sign(_ravo_math_parser &p) {
  const double a = OPERAND(0);
  return a < 0 ? -1 : a == 0 ? 0 : 1;
}

double _ravo_math_parser::op_int(_ravo_math_parser &p) { return int32(OPERAND(0)); }

// Rounds to a multiple of step: down for a negative operand 2, up for a positive one, to the
// nearest for zero. With v = 7 and step = 5, q is 1.4, so the results are 5, 10 and 5. Halves go
// up, also below zero: -2.5 with step 1 has low = -3 and q - low = 0.5, which gives -2.
double _ravo_math_parser::op_round(_ravo_math_parser &p) {
  const double v = OPERAND(0), step = OPERAND(1);
  // A zero or negative step means no rounding, which also keeps the division below away from zero.
  if (step <= 0) return v;
  const double q = v / step, low = std::floor(q);
  const std::int32_t direction = int32(OPERAND(2));
  const double rounded = direction < 0 ? low : direction > 0 ? std::ceil(q) : (q - low >= 0.5 ? std::ceil(q) : low);
  return rounded * step;
}

double _ravo_math_parser::op_sinc(_ravo_math_parser &p) {
  const double a = OPERAND(0);
  // At zero the quotient would be 0/0, so the limit value 1 is returned instead.
  return a == 0 ? 1 : std::sin(a) / a;
}

double _ravo_math_parser::op_atan2(_ravo_math_parser &p) { return std::atan2(OPERAND(0), OPERAND(1)); }
double _ravo_math_parser::op_log2(_ravo_math_parser &p) { return std::log(OPERAND(0)) / 0.6931471805599453; }
double _ravo_math_parser::op_sqrt(_ravo_math_parser &p) { return std::sqrt(OPERAND(0)); }
double _ravo_math_parser::op_exp(_ravo_math_parser &p) { return std::exp(OPERAND(0)); }
double _ravo_math_parser::op_log(_ravo_math_parser &p) { return std::log(OPERAND(0)); }
double _ravo_math_parser::op_log10(_ravo_math_parser &p) { return std::log10(OPERAND(0)); }
double _ravo_math_parser::op_sin(_ravo_math_parser &p) { return std::sin(OPERAND(0)); }
double _ravo_math_parser::op_cos(_ravo_math_parser &p) { return std::cos(OPERAND(0)); }
double _ravo_math_parser::op_tan(_ravo_math_parser &p) { return std::tan(OPERAND(0)); }
double _ravo_math_parser::op_asin(_ravo_math_parser &p) { return std::asin(OPERAND(0)); }
double _ravo_math_parser::op_acos(_ravo_math_parser &p) { return std::acos(OPERAND(0)); }
double _ravo_math_parser::op_atan(_ravo_math_parser &p) { return std::atan(OPERAND(0)); }
double _ravo_math_parser::op_sinh(_ravo_math_parser &p) { return std::sinh(OPERAND(0)); }
double _ravo_math_parser::op_cosh(_ravo_math_parser &p) { return std::cosh(OPERAND(0)); }
double _ravo_math_parser::op_tanh(_ravo_math_parser &p) { return std::tanh(OPERAND(0)); }

// --- bitwise operations

double _ravo_math_parser::op_bitwise_or(_ravo_math_parser &p) { return low32(OPERAND(0)) | low32(OPERAND(1)); }
double _ravo_math_parser::op_bitwise_and(_ravo_math_parser &p) { return low32(OPERAND(0)) & low32(OPERAND(1)); }
// Bitwise results are unsigned before they become double: the complement of 0 is 4294967295, not
// -1.
double _ravo_math_parser::op_bitwise_not(_ravo_math_parser &p) { return (std::uint32_t)~low32(OPERAND(0)); }

double _ravo_math_parser::op_shift_left(_ravo_math_parser &p) {
  // The shift is done on the unsigned value so that bits may leave the top, then read back as
  // signed: 1 shifted by 31 gives -2147483648. The mask keeps the count in 0..31, so 33 shifts by
  // 1 and -1 by 31.
  return (std::int32_t)((std::uint32_t)int32(OPERAND(0)) << (low32(OPERAND(1)) & 31));
}

// Works on the signed value, so the sign is kept: -8 shifted by 1 gives -4.
double _ravo_math_parser::op_shift_right(_ravo_math_parser &p) { return int32(OPERAND(0)) >> (low32(OPERAND(1)) & 31); }

// The right shifts fill with the sign bit, as the shift operator does.
double _ravo_math_parser::op_rol(_ravo_math_parser &p) {
  const std::int32_t v = int32(OPERAND(0));
  const std::uint32_t k = low32(OPERAND(1));
  if (!k) return v;
  // Masking both counts with 31 keeps each shift below the word size, also for k above 32. With v
  // = -2147483648 and k = 1 the left part is 0 and the sign-filled right part is all ones, so the
  // result is -1.
  return (std::int32_t)(((std::uint32_t)v << (k & 31)) | (std::uint32_t)(v >> ((32 - k) & 31)));
}

double _ravo_math_parser::op_ror(_ravo_math_parser &p) {
  const std::int32_t v = int32(OPERAND(0));
  const std::uint32_t k = low32(OPERAND(1));
  if (!k) return v;
  // Mirror of op_rol with the two counts exchanged: for v = 1 and k = 1 the left part is 1 << 31
  // and the right part 0, giving -2147483648.
  return (std::int32_t)(((std::uint32_t)v << ((32 - k) & 31)) | (std::uint32_t)(v >> (k & 31)));
}

// --- comparisons and logic

double _ravo_math_parser::op_lt(_ravo_math_parser &p) { return OPERAND(0) < OPERAND(1) ? 1 : 0; }
double _ravo_math_parser::op_le(_ravo_math_parser &p) { return OPERAND(0) <= OPERAND(1) ? 1 : 0; }
double _ravo_math_parser::op_gt(_ravo_math_parser &p) { return OPERAND(0) > OPERAND(1) ? 1 : 0; }
double _ravo_math_parser::op_ge(_ravo_math_parser &p) { return OPERAND(0) >= OPERAND(1) ? 1 : 0; }
double _ravo_math_parser::op_eq(_ravo_math_parser &p) { return OPERAND(0) == OPERAND(1) ? 1 : 0; }
double _ravo_math_parser::op_neq(_ravo_math_parser &p) { return OPERAND(0) != OPERAND(1) ? 1 : 0; }
double _ravo_math_parser::op_logical_not(_ravo_math_parser &p) { return OPERAND(0) == 0 ? 1 : 0; }

double _ravo_math_parser::op_isnan(_ravo_math_parser &p) { return std::isnan(OPERAND(0)) ? 1 : 0; }

double _ravo_math_parser::op_isinf(_ravo_math_parser &p) {
  const double a = OPERAND(0);
  // The test is a magnitude limit, so finite values beyond 1.7e308 count as infinite too.
  return !std::isnan(a) && (a < -1.7e308 || a > 1.7e308) ? 1 : 0;
}

double _ravo_math_parser::op_isint(_ravo_math_parser &p) {
  const double a = OPERAND(0);
  // Infinity minus infinity is NaN, which is not equal to 0, so infinities and NaN are reported as
  // not integer.
  return a - std::floor(a) == 0 ? 1 : 0;
}

double _ravo_math_parser::op_isbool(_ravo_math_parser &p) {
  const double a = OPERAND(0);
  return a == 0 || a == 1 ? 1 : 0;
}

// --- lazy operations: the blocks after the instruction run only when their value is needed

void _ravo_math_parser::run_block(std::uint32_t count) {
  double *const mem = memory.buffer;
  // The end is fixed on entry because instruction_position also moves inside the loop, when a
  // nested lazy operation runs or skips its own block. Count therefore includes the instructions
  // of nested blocks. On return the position is on the last instruction of the block, and callers
  // add the length of a following block to it.
  const instruction *const last = instruction_position + count;
  while (instruction_position < last) ravo::expression_detail::run_instruction(*this, ++instruction_position, mem);
}

double _ravo_math_parser::op_logical_or(_ravo_math_parser &p) {
  // Bound to the instruction itself, so its operands stay readable after run_block even if
  // current_instruction has moved on.
  const instruction &self = *p.current_instruction;
  if (p.memory.buffer[self.operand[0]] != 0) {
    // Steps over the right operand's block without running it; its slot is then stale and must not
    // be read. NaN differs from 0 and so counts as true.
    p.instruction_position += self.operand[2];
    return 1;
  }
  p.run_block(self.operand[2]);
  return p.memory.buffer[self.operand[1]] != 0 ? 1 : 0;
}

double _ravo_math_parser::op_logical_and(_ravo_math_parser &p) {
  const instruction &self = *p.current_instruction;
  if (p.memory.buffer[self.operand[0]] == 0) {
    p.instruction_position += self.operand[2];
    return 0;
  }
  p.run_block(self.operand[2]);
  return p.memory.buffer[self.operand[1]] != 0 ? 1 : 0;
}

// Multiplication is lazy as well: when the left factor is 0 the block of the right factor is
// skipped and the result is 0, even if that factor would have been NaN or infinite.
double _ravo_math_parser::op_mul(_ravo_math_parser &p) {
  const instruction &self = *p.current_instruction;
  const double a = p.memory.buffer[self.operand[0]];
  if (a == 0) {
    p.instruction_position += self.operand[2];
    return 0;
  }
  // A length of 0 means there is no block to run, and the right factor is read from its slot as it
  // is.
  if (self.operand[2]) p.run_block(self.operand[2]);
  return a * p.memory.buffer[self.operand[1]];
}

// Two blocks follow the instruction: operand 3 is the length of the first, for a true condition,
// and operand 4 that of the second. Each path runs one and skips the other, so both end at the
// same position: with lengths 3 and 2, five instructions further on.
double _ravo_math_parser::op_if(_ravo_math_parser &p) {
  const instruction &self = *p.current_instruction;
  if (p.memory.buffer[self.operand[0]] != 0) {
    p.run_block(self.operand[3]);
    p.instruction_position += self.operand[4];
    return p.memory.buffer[self.operand[1]];
  }
  p.instruction_position += self.operand[3];
  p.run_block(self.operand[4]);
  return p.memory.buffer[self.operand[2]];
}

// --- variadic functions: operand 0 is the argument count, operand 1 the first argument's
// index in variadic_slots

#define VARIADIC_ARGUMENTS                                                                         \
  const std::uint32_t count = p.current_instruction->operand[0];                                  \
  const std::uint32_t *const argument = p.variadic_slots.data() + p.current_instruction->operand[1]; \
  const double *const mem = p.memory.buffer

namespace {
// The extreme of the arguments: a later argument v replaces the current one r when beats(v, r).
template <typename Beats> double variadic_extreme(_ravo_math_parser &p, Beats beats) {
  VARIADIC_ARGUMENTS;
  // The first argument is read without a check, so count must be at least 1.
  double r = mem[argument[0]];
  for (std::uint32_t k = 1; k < count; ++k) {
    const double v = mem[argument[k]];
    if (beats(v, r)) r = v;
  }
  return r;
}
} // namespace

double _ravo_math_parser::op_min(_ravo_math_parser &p) {
  // The negated comparison lets NaN replace the current value and then be replaced by the next
  // argument: min(1, NaN, 3) ends with 3. Writing v < r instead would change this.
  return variadic_extreme(p, [](double v, double r) { return !(v >= r); });
}

double _ravo_math_parser::op_max(_ravo_math_parser &p) {
  return variadic_extreme(p, [](double v, double r) { return !(r >= v); });
}

double _ravo_math_parser::op_med(_ravo_math_parser &p) {
  VARIADIC_ARGUMENTS;
  // Scratch storage shared by the variadic functions; it must have room for count values.
  double *const values = p.variadic_values.data();
  for (std::uint32_t k = 0; k < count; ++k) values[k] = mem[argument[k]];
  const Ravo<double> vector(values, 1, count, 1, 1, true);
  const double upper = vector.kth_smallest(count / 2);
  // Ranks start at 0, so an odd count has its middle at count / 2, while an even one averages the
  // two middle values: for 1, 2, 3, 10 these are ranks 1 and 2, giving 2.5.
  if (count % 2) return upper;
  return (vector.kth_smallest(count / 2 - 1) + upper) / 2;
}

// Argument 0 is a rank that starts at 1, rounded with halves up; the others are the n values. A
// negative rank counts from the end: with values 5, 2, 9 the rank -1 becomes 3 and selects 9.
// Ranks above n select the largest value, and those still below 1 after the shift the smallest.
double _ravo_math_parser::op_kth(_ravo_math_parser &p) {
  VARIADIC_ARGUMENTS;
  const std::int64_t n = count - 1;
  double *const values = p.variadic_values.data();
  for (std::uint32_t k = 1; k < count; ++k) values[k - 1] = mem[argument[k]];
  const double k_value = mem[argument[0]], k_low = std::floor(k_value);
  std::int64_t rank = int32(k_value - k_low >= 0.5 ? std::ceil(k_value) : k_low);
  if (rank < 0) rank += n + 1;
  if (rank > n) rank = n;
  const Ravo<double> vector(values, 1, (std::uint32_t)n, 1, 1, true);
  return vector.kth_smallest((std::uint32_t)(rank > 1 ? rank - 1 : 0));
}

// Argument 0 selects one of the k that follow, with -1 meaning the last. Number 0 returns argument
// 0 itself, and a number outside the list gives 0.
double _ravo_math_parser::op_arg(_ravo_math_parser &p) {
  VARIADIC_ARGUMENTS;
  const std::int64_t k = count - 1;
  std::int64_t o = int32(mem[argument[0]]);
  if (o < 0) o += k + 1;
  if (o == 0) return mem[argument[0]];
  return o >= 1 && o <= k ? mem[argument[o]] : 0;
}

double _ravo_math_parser::op_isin(_ravo_math_parser &p) {
  VARIADIC_ARGUMENTS;
  // The first argument is sought among the others by exact equality, so NaN is never found.
  const double a = mem[argument[0]];
  for (std::uint32_t k = 1; k < count; ++k)
    if (mem[argument[k]] == a) return 1;
  return 0;
}

// --- random values

double _ravo_math_parser::op_u(_ravo_math_parser &p) {
  const double a = OPERAND(0), b = OPERAND(1);
  // The bounds may come in either order: a random factor of 0 gives a and a factor of 1 gives b.
  return a + r15() * (b - a);
}

double _ravo_math_parser::op_g(_ravo_math_parser &) { return ravo::gaussian_random(); }

// --- statistics of the reference, computed at compile time

#define STATISTIC(NAME, INDEX)                                                                     \
  double _ravo_math_parser::NAME(_ravo_math_parser &p) {                                           \
    return p.reference_statistics.has_no_pixels() ? 0 : p.reference_statistics.buffer[INDEX];      \
  }
// The index is a position in reference_statistics, so this list must keep the order in which that
// buffer is filled. Each function returns 0 when the statistics are empty.
STATISTIC(op_im, 0)
STATISTIC(op_iM, 1)
STATISTIC(op_ia, 2)
STATISTIC(op_iv, 3)
STATISTIC(op_xm, 4)
STATISTIC(op_ym, 5)
STATISTIC(op_zm, 6)
STATISTIC(op_cm, 7)
STATISTIC(op_xM, 8)
STATISTIC(op_yM, 9)
STATISTIC(op_zM, 10)
STATISTIC(op_cM, 11)
#undef STATISTIC

double _ravo_math_parser::op_ic(_ravo_math_parser &p) { return p.has_median ? p.median_value : 0; }
