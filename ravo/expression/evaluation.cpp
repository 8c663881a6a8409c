// Formula evaluation: the parser's copies and placeholder, the evaluation loop, and the
// evaluation of a formula once or at a list of points.
#include "ravo/expression/dispatch.h"
#include "ravo/expression/math_parser.h"

#include <cstring>
#include <new>

namespace {
// The reference of placeholders and of formulas evaluated without an image; never written.
const Ravo<float> &empty_reference() {
  // Built on the first call and kept until the program ends, so a parser that stores this
  // reference never outlives the image through normal use.
  static const Ravo<float> empty;
  return empty;
}
} // namespace

_ravo_math_parser::_ravo_math_parser() : reference(empty_reference()) {}

// The copy refers to the same image as the original, so that image must outlive both. The two
// instruction pointers are not copied, since they point into the other parser's code; they start
// null and are set again by evaluation. Having its own memory and scratch values is what lets each
// thread of parallel_for evaluate on its own copy.
_ravo_math_parser::_ravo_math_parser(const _ravo_math_parser &other)
    : variable_names(), reference(other.reference), calling_name(other.calling_name) {
  try {
    code = other.code;
    variable_names = other.variable_names;
    nesting = other.nesting;
    variable_slots = other.variable_slots;
    matching = other.matching;
    name_slots = other.name_slots;
    memory.assign(other.memory);
    expression = other.expression;
    passed_length = other.passed_length;
    reference_statistics.assign(other.reference_statistics);
    median_value = other.median_value;
    has_median = other.has_median;
    next_slot = other.next_slot;
    result_slot = other.result_slot;
    variadic_slots = other.variadic_slots;
    variadic_values = other.variadic_values;
    row_setup_code = other.row_setup_code;
    row_code = other.row_code;
    has_assignment = other.has_assignment;
  } catch (const std::bad_alloc &) {
    throw RavoInstanceException("[_ravo_math_parser] Ravo<%s>::%s(): Failed to allocate memory for a copy.", "float",
                                calling_name);
  }
}

_ravo_math_parser::~_ravo_math_parser() = default;

double _ravo_math_parser::evaluate(double x, double y, double z, double c) {
  double *const mem = memory.buffer;
  if (!mem) return 0;
  mem[slot_x] = x;
  mem[slot_y] = y;
  mem[slot_z] = z;
  mem[slot_c] = c;
  const instruction *const last = code.data() + code.size();
  // The handler of a lazy operation moves the position past its blocks.
  for (instruction_position = code.data(); instruction_position < last; ++instruction_position)
    ravo::expression_detail::run_instruction(*this, instruction_position, mem);
  return mem[result_slot];
}

// The instructions in row_setup_code run once, then row_code runs for each x and reads the slots
// they filled, so the setup must come first. With count = 3, that is one setup pass and three
// passes of row_code, at x = 0, 1 and 2.
void _ravo_math_parser::evaluate_row(std::uint32_t count, double y, double z, double c, float *values) {
  double *const mem = memory.buffer;
  if (!mem) {
    for (std::uint32_t x = 0; x < count; ++x) values[x] = 0;
    return;
  }
  // Only evaluation writes the coordinate slots: y, z and c stay for the whole row, and so do
  // the values computed from them alone.
  mem[slot_x] = 0;
  mem[slot_y] = y;
  mem[slot_z] = z;
  mem[slot_c] = c;
  const instruction *const setup_last = row_setup_code.data() + row_setup_code.size();
  for (instruction_position = row_setup_code.data(); instruction_position < setup_last; ++instruction_position)
    ravo::expression_detail::run_instruction(*this, instruction_position, mem);
  const instruction *const first = row_code.data(), *const last = first + row_code.size();
  for (std::uint32_t x = 0; x < count; ++x) {
    mem[slot_x] = x;
    for (instruction_position = first; instruction_position < last; ++instruction_position)
      ravo::expression_detail::run_instruction(*this, instruction_position, mem);
    values[x] = (float)mem[result_slot];
  }
}

template <typename T>
double Ravo<T>::eval(const char *expression, double x, double y, double z, double c) const
  RAVO_FLOAT_ONLY
{
  // The text is compiled anew on each call; for many points the overload below compiles it once.
  if (!expression) return 0;
  _ravo_math_parser parser(*this, expression, "eval");
  return parser.evaluate(x, y, z, c);
}

template <typename T>
Ravo<double> Ravo<T>::eval(const char *expression, const Ravo<double> &xyzc) const
  RAVO_FLOAT_ONLY
{
  // Integer division ignores an incomplete last quadruple: 10 values give 2 points.
  const std::uint64_t points = xyzc.size() / 4;
  Ravo<double> result;
  // With no points the result stays empty; with a null expression it keeps one zero per point.
  if (points) result.assign(1, (std::uint32_t)points, 1, 1, 0.0);
  if (!expression) return result;
  _ravo_math_parser parser(*this, expression, "eval");
  const double *const source = xyzc.buffer;
  double *const target = result.buffer;
  // Small lists and very short formulas stay on one thread. The chunks do not overlap and each
  // thread writes only target[k] for its own k, so the results need no lock: 1000 points on 3
  // threads are shared out as 334, 333 and 333.
  parser.parallel_for(points, points >= 512 && std::strlen(expression) >= 6,
                      [source, target](_ravo_math_parser &p, std::uint64_t begin, std::uint64_t end) {
                        for (std::uint64_t k = begin; k < end; ++k) {
                          // The coordinates of a point lie next to each other: point 2 reads
                          // values 8 to 11 as x, y, z and c.
                          const double *const q = source + 4 * k;
                          target[k] = p.evaluate(q[0], q[1], q[2], q[3]);
                        }
                      });
  return result;
}

Ravo<double> ravo::eval_points(const char *expression, const Ravo<double> &xyzc) {
  return empty_reference().eval(expression, xyzc);
}

// The template bodies are defined in a source file, so other translation units can link only to
// the instantiations made here, which are for float images.
template double Ravo<float>::eval(const char *, double, double, double, double) const;
template Ravo<double> Ravo<float>::eval(const char *, const Ravo<double> &) const;
