// The formula evaluator: compiles a text once into a flat list of operations over a memory of
// doubles, then evaluates that list at any number of points (x, y, z, c).
#pragma once
#include "ravo/core/ravo.h"

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <omp.h>

struct _ravo_math_parser {
  using handler = double (*)(_ravo_math_parser &);

  // One operation: its handler, the slot that receives its value and its operand slots.  Lazy
  // operations end their operands with the instruction counts of the blocks they run or skip;
  // variadic ones hold the argument count and the offset of their slots in `variadic_slots`.
  // inline_code names the few plain operations that evaluation computes without calling their
  // handler (same arithmetic, no call); 0 for every other one.
  struct instruction {
    handler operation;
    std::uint32_t result;
    std::uint32_t operand[6];
    std::uint32_t inline_code;
  };

  // Memory slots with a fixed meaning.
  static constexpr std::uint32_t slot_zero = 0, slot_one = 1, slot_two = 2, slot_width = 3, slot_height = 4,
                                 slot_depth = 5, slot_spectrum = 6, slot_pi = 7, slot_e = 8, slot_x = 9, slot_y = 10,
                                 slot_z = 11, slot_c = 12, first_free_slot = 13;
  static constexpr std::uint32_t unbound = ~0U;
  // Compilation recurses once per operator split and per bracket: hostile texts get an error
  // instead of exhausting the stack.
  static constexpr unsigned max_nesting = 2048;

  std::vector<instruction> code;
  const instruction *current_instruction = nullptr;
  const instruction *instruction_position = nullptr;
  std::vector<std::string> variable_names;
  std::vector<std::uint32_t> nesting;
  std::vector<std::uint32_t> variable_slots;
  std::vector<std::uint32_t> matching; // opening bracket of each closing one (~0 elsewhere)
  std::array<std::uint32_t, 128> name_slots{};
  Ravo<double> memory;
  std::string expression;      // the blank-free text
  std::size_t passed_length = 0; // length of the text as passed, blanks included
  const Ravo<float> &reference;
  Ravo<double> reference_statistics;
  double median_value = 0;
  bool has_median = false;
  std::uint32_t next_slot = 0;
  std::uint32_t result_slot = 0;
  const char *calling_name = "ravo_math_parser";
  std::vector<std::uint32_t> variadic_slots; // argument slots of min, max, med, kth, arg, isin
  std::vector<double> variadic_values;       // scratch of med and kth, sized at compile time
  // evaluate_row's split of `code`: the instructions that depend on nothing that changes along a
  // row (run once per row), and the others, with the block lengths of their lazy operations
  // recounted (run at every x).
  std::vector<instruction> row_setup_code, row_code;
  bool has_assignment = false;

  _ravo_math_parser(const Ravo<float> &reference, const char *expression, const char *calling_name = nullptr);
  _ravo_math_parser(const _ravo_math_parser &other);
  _ravo_math_parser();
  ~_ravo_math_parser();
  _ravo_math_parser &operator=(const _ravo_math_parser &) = delete;

  double evaluate(double x, double y, double z, double c);
  // The formula at (x, y, z, c) for x = 0 to count - 1, each value rounded to float into
  // values[x]: evaluate() along one row, with the row's coordinates stored once.
  void evaluate_row(std::uint32_t count, double y, double z, double c, float *values);

  // Runs body(parser, begin, end) on the thread team (when `parallel`) over static contiguous
  // chunks of [0, n): floor(n/T) indices per thread, the first n mod T threads one more.  The
  // first thread evaluates on this instance, the others on copies taken before anyone starts
  // evaluating.  The first exception of any thread is rethrown after the region.
  template <typename Body> void parallel_for(std::uint64_t n, bool parallel, Body &&body);

  // Compiles expression[begin, end) and returns the slot of its value.  context_end is the end
  // of the enclosing text, shown in messages; depth bounds the recursion.
  std::uint32_t compile_range(std::uint32_t begin, std::uint32_t end, std::uint32_t context_end = ~0U,
                              unsigned depth = 0);

  // Slot and instruction emitters.
  std::uint32_t take_slot();
  std::uint32_t emit0(handler op);
  std::uint32_t emit1(handler op, std::uint32_t a);
  std::uint32_t emit2(handler op, std::uint32_t a, std::uint32_t b);
  std::uint32_t emit3(handler op, std::uint32_t a, std::uint32_t b, std::uint32_t c);
  std::uint32_t emit6(handler op, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t e,
                      std::uint32_t f);

  // Runs the `count` instructions after the current one; leaves the position on the last.
  void run_block(std::uint32_t count);

  // --- operations
  static double op_add(_ravo_math_parser &);
  static double op_sub(_ravo_math_parser &);
  static double op_mul(_ravo_math_parser &);
  static double op_div(_ravo_math_parser &);
  static double op_modulo(_ravo_math_parser &);
  static double op_pow(_ravo_math_parser &);
  static double op_minus(_ravo_math_parser &);
  static double op_abs(_ravo_math_parser &);
  static double op_sign(_ravo_math_parser &);
  static double op_int(_ravo_math_parser &);
  static double op_round(_ravo_math_parser &);
  static double op_sinc(_ravo_math_parser &);
  static double op_atan2(_ravo_math_parser &);
  static double op_log2(_ravo_math_parser &);
  static double op_sqrt(_ravo_math_parser &);
  static double op_exp(_ravo_math_parser &);
  static double op_log(_ravo_math_parser &);
  static double op_log10(_ravo_math_parser &);
  static double op_sin(_ravo_math_parser &);
  static double op_cos(_ravo_math_parser &);
  static double op_tan(_ravo_math_parser &);
  static double op_asin(_ravo_math_parser &);
  static double op_acos(_ravo_math_parser &);
  static double op_atan(_ravo_math_parser &);
  static double op_sinh(_ravo_math_parser &);
  static double op_cosh(_ravo_math_parser &);
  static double op_tanh(_ravo_math_parser &);
  static double op_bitwise_or(_ravo_math_parser &);
  static double op_bitwise_and(_ravo_math_parser &);
  static double op_bitwise_not(_ravo_math_parser &);
  static double op_shift_left(_ravo_math_parser &);
  static double op_shift_right(_ravo_math_parser &);
  static double op_rol(_ravo_math_parser &);
  static double op_ror(_ravo_math_parser &);
  static double op_lt(_ravo_math_parser &);
  static double op_le(_ravo_math_parser &);
  static double op_gt(_ravo_math_parser &);
  static double op_ge(_ravo_math_parser &);
  static double op_eq(_ravo_math_parser &);
  static double op_neq(_ravo_math_parser &);
  static double op_logical_not(_ravo_math_parser &);
  static double op_logical_or(_ravo_math_parser &);
  static double op_logical_and(_ravo_math_parser &);
  static double op_if(_ravo_math_parser &);
  static double op_isnan(_ravo_math_parser &);
  static double op_isinf(_ravo_math_parser &);
  static double op_isint(_ravo_math_parser &);
  static double op_isbool(_ravo_math_parser &);
  static double op_isin(_ravo_math_parser &);
  static double op_min(_ravo_math_parser &);
  static double op_max(_ravo_math_parser &);
  static double op_med(_ravo_math_parser &);
  static double op_kth(_ravo_math_parser &);
  static double op_arg(_ravo_math_parser &);
  static double op_u(_ravo_math_parser &);
  static double op_g(_ravo_math_parser &);
  static double op_im(_ravo_math_parser &);
  static double op_iM(_ravo_math_parser &);
  static double op_ia(_ravo_math_parser &);
  static double op_iv(_ravo_math_parser &);
  static double op_ic(_ravo_math_parser &);
  static double op_xm(_ravo_math_parser &);
  static double op_ym(_ravo_math_parser &);
  static double op_zm(_ravo_math_parser &);
  static double op_cm(_ravo_math_parser &);
  static double op_xM(_ravo_math_parser &);
  static double op_yM(_ravo_math_parser &);
  static double op_zM(_ravo_math_parser &);
  static double op_cM(_ravo_math_parser &);
  static double op_i(_ravo_math_parser &);
  static double op_i_offset(_ravo_math_parser &);
  static double op_j_offset(_ravo_math_parser &);
  static double op_i_at(_ravo_math_parser &);
  static double op_j_at(_ravo_math_parser &);

private:
  void grow_memory();
  void mark_inline_operations();
  void build_row_code();
  void insert_lazy(std::size_t position, handler op, std::uint32_t slot, std::initializer_list<std::uint32_t> operands);
  std::uint32_t literal_slot(double value);
  std::uint32_t compile_call(std::uint32_t begin, std::uint32_t end, unsigned depth, bool &matched);
  std::uint32_t compile_bracket_access(std::uint32_t begin, std::uint32_t end, unsigned depth, bool &matched);
  std::uint32_t name_lookup(std::uint32_t begin, std::uint32_t end, std::uint32_t context_end);
  void bind_name(std::uint32_t begin, std::uint32_t name_end, std::uint32_t value_slot);
  void need_statistics(bool median);
  bool is_literal(std::uint32_t begin, std::uint32_t end, bool allow_percent, double &value) const;
  [[noreturn]] void fail_missing(std::uint32_t context_end) const;
  [[noreturn]] void fail_item(const char *what, std::uint32_t begin, std::uint32_t end,
                              std::uint32_t context_end) const;
  [[noreturn]] void fail_nesting() const;
};

namespace ravo {
// The formula at each (x, y, z, c) quadruple of xyzc, with no reference image (every image item
// sees an image of size 0).
Ravo<double> eval_points(const char *expression, const Ravo<double> &xyzc);
} // namespace ravo

template <typename Body> void _ravo_math_parser::parallel_for(std::uint64_t n, bool parallel, Body &&body) {
  std::exception_ptr first_error;
#pragma omp parallel if (parallel)
  {
    const std::uint64_t thread = (std::uint64_t)omp_get_thread_num();
    const std::uint64_t threads = (std::uint64_t)omp_get_num_threads();
    std::optional<_ravo_math_parser> copy;
    try {
      if (thread) copy.emplace(*this);
    } catch (...) {
#pragma omp critical(ravo_math_parser_error)
      if (!first_error) first_error = std::current_exception();
    }
    // Copies read the shared memory: nobody evaluates before every copy is taken.
#pragma omp barrier
    if (!thread || copy) {
      const std::uint64_t base = n / threads, extra = n % threads;
      const std::uint64_t begin = thread * base + (thread < extra ? thread : extra);
      const std::uint64_t end = begin + base + (thread < extra ? 1 : 0);
      try {
        if (begin < end) body(thread ? *copy : *this, begin, end);
      } catch (...) {
#pragma omp critical(ravo_math_parser_error)
        if (!first_error) first_error = std::current_exception();
      }
    }
  }
  if (first_error) std::rethrow_exception(first_error);
}
