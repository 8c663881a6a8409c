// Operator commands (-add, -sub, ..., -ge, -atan2) and pointwise function commands (-cos, ...,
// -abs, -round, -rand).
#include "pelk/dispatcher/toolkit.h"
#include "ravo/core/convert.h"
#include "ravo/core/text.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace pelkd {
namespace {

// One operator: its three operand forms and its four messages.  Operand-first messages ("Add %g%s
// to image%s.") take the operand before the selection; the others take the selection first.
struct Operator {
  // The table is matched on this text; run_operator gets the whole entry back through
  // descriptor_of, so one handler serves every operator.
  const char *name;
  // The number arrives already resolved: for an argument such as 50% run_operator passes the
  // result of percent_or_value for the image at hand, not 50. The entries then narrow it to float,
  // or to a 32-bit unsigned integer for the two rotations.
  void (*with_value)(Ravo<float> &, double);
  void (*with_image)(Ravo<float> &, const Ravo<float> &);
  void (*with_formula)(Ravo<float> &, const char *);
  // These are printf-style formats, so their placeholders must agree with operand_first. With
  // true, the value form is read as number, percent mark, selection (%g%s then %s); with false, as
  // selection, number, percent mark (%s then %g%s). A mismatch would hand a string to %g. The
  // sequential message takes the selection alone.
  const char *value_message, *image_message, *formula_message, *sequential_message;
  bool operand_first;
};

// Expands to the three function pointers of an entry, in member order, as lambdas without
// captures. The expressions given by an entry must use the parameter names fixed here: img with v,
// op or f. NAME does not reach the expansion, so words such as and, or and xor, which are C++
// operator tokens, can stand there.
#define PELK_OPERATOR_(NAME, VALUE, IMAGE, FORMULA)                                                                    \
  [](Ravo<float> &img, double v) { VALUE; }, [](Ravo<float> &img, const Ravo<float> &op) { IMAGE; },                   \
      [](Ravo<float> &img, const char *f) { FORMULA; }

// An entry's value, image and formula forms need not use the same kind of call: -mul and -div call
// mul() and div() for an image operand, because *= and /= with an image are the matrix operations
// that -mmul and -mdiv use. -pow narrows its exponent to float and widens it again, so 0.1 is used
// at float precision as in the other entries.
const Operator operators[] = {
    {"-add", PELK_OPERATOR_(add, img += (float)v, img += op, img += f), "Add %g%s to image%s.",
     "Add image [%d] to image%s.", "Add expression %s to image%s.", "Add image%s.", true},
    {"-sub", PELK_OPERATOR_(sub, img -= (float)v, img -= op, img -= f), "Subtract %g%s to image%s.",
     "Subtract image [%d] to image%s.", "Subtract expression %s to image%s.", "Subtract image%s.", true},
    {"-mul", PELK_OPERATOR_(mul, img *= (float)v, img.mul(op), img *= f), "Multiply image%s by %g%s.",
     "Multiply image%s by image [%d].", "Multiply image%s by expression %s.", "Multiply image%s.", false},
    {"-div", PELK_OPERATOR_(div, img /= (float)v, img.div(op), img /= f), "Divide image%s by %g%s.",
     "Divide image%s by image [%d].", "Divide image%s by expression %s.", "Divide image%s.", false},
    {"-pow", PELK_OPERATOR_(pow, img.pow((double)(float)v), img.pow(op), img.pow(f)),
     "Compute image%s to the power of %g%s.", "Compute image%s to the power of image [%d].",
     "Compute image%s to the power of expression %s.", "Compute sequential power of image%s.", false},
    {"-mod", PELK_OPERATOR_(mod, img %= (float)v, img %= op, img %= f), "Compute pointwise modulo of image%s by %g%s.",
     "Compute pointwise modulo of image%s by image [%d].", "Compute pointwise modulo of image%s by expression %s.",
     "Compute sequential pointwise modulo of image%s.", false},
    {"-min", PELK_OPERATOR_(min, img.min((float)v), img.min(op), img.min(f)),
     "Compute pointwise minimum between image%s and %g%s.", "Compute pointwise minimum between image%s and image [%d].",
     "Compute pointwise minimum between image%s and expression %s.", "Compute pointwise minimum of image%s.", false},
    {"-max", PELK_OPERATOR_(max, img.max((float)v), img.max(op), img.max(f)),
     "Compute pointwise maximum between image%s and %g%s.", "Compute pointwise maximum between image%s and image [%d].",
     "Compute pointwise maximum between image%s and expression %s.",
     "Compute pointwise maximum of all image%s together.", false},
    {"-and", PELK_OPERATOR_(and, img &= (float)v, img &= op, img &= f), "Compute bitwise AND of image%s by %g%s.",
     "Compute bitwise AND of image%s by image [%d].", "Compute bitwise AND of image%s by expression %s.",
     "Compute sequential bitwise AND of image%s.", false},
    {"-or", PELK_OPERATOR_(or, img |= (float)v, img |= op, img |= f), "Compute bitwise OR of image%s by %g%s.",
     "Compute bitwise OR of image%s by image [%d].", "Compute bitwise OR of image%s by expression %s.",
     "Compute sequential bitwise OR of image%s.", false},
    {"-xor", PELK_OPERATOR_(xor, img ^= (float)v, img ^= op, img ^= f), "Compute bitwise XOR of image%s by %g%s.",
     "Compute bitwise XOR of image%s by image [%d].", "Compute bitwise XOR of image%s by expression %s.",
     "Compute sequential bitwise XOR of image%s.", false},
    {"-bsl", PELK_OPERATOR_(bsl, img <<= (float)v, img <<= op, img <<= f),
     "Compute bitwise left shift of image%s by %g%s.", "Compute bitwise left shift of image%s by image [%d].",
     "Compute bitwise left shift of image%s by expression %s.", "Compute sequential bitwise left shift of image%s.",
     false},
    {"-bsr", PELK_OPERATOR_(bsr, img >>= (float)v, img >>= op, img >>= f),
     "Compute bitwise right shift of image%s by %g%s.", "Compute bitwise right shift of image%s by image [%d].",
     "Compute bitwise right shift of image%s by expression %s.", "Compute sequential bitwise right shift of image%s.",
     false},
    {"-rol", PELK_OPERATOR_(rol, img.rol(ravo::truncate_to_uint32(v)), img.rol(op), img.rol(f)),
     "Compute bitwise left rotation of image%s by %g%s.", "Compute bitwise left rotation of image%s by image [%d].",
     "Compute bitwise left rotation of image%s by expression %s.",
     "Compute sequential bitwise left rotation of image%s.", false},
    {"-ror", PELK_OPERATOR_(ror, img.ror(ravo::truncate_to_uint32(v)), img.ror(op), img.ror(f)),
     "Compute bitwise right rotation of image%s by %g%s.", "Compute bitwise right rotation of image%s by image [%d].",
     "Compute bitwise right rotation of image%s by expression %s.",
     "Compute sequential bitwise right rotation of image%s.", false},
    {"-eq", PELK_OPERATOR_(eq, img.operator_eq((float)v), img.operator_eq(op), img.operator_eq(f)),
     "Compute boolean equality between image%s and %g%s.", "Compute boolean equality between image%s and image [%d].",
     "Compute boolean equality between image%s and expression %s.", "Compute boolean equality between image%s.",
     false},
    {"-neq", PELK_OPERATOR_(neq, img.operator_neq((float)v), img.operator_neq(op), img.operator_neq(f)),
     "Compute boolean inequality between image%s and %g%s.",
     "Compute boolean inequality between image%s and image [%d].",
     "Compute boolean inequality between image%s and expression %s.", "Compute boolean inequality between image%s.",
     false},
    {"-lt", PELK_OPERATOR_(lt, img.operator_lt((float)v), img.operator_lt(op), img.operator_lt(f)),
     "Compute boolean 'less than' between image%s and %g%s.",
     "Compute boolean 'less than' between image%s and image [%d].",
     "Compute boolean 'less than' between image%s and expression %s.",
     "Compute boolean 'less than' between image%s.", false},
    {"-le", PELK_OPERATOR_(le, img.operator_le((float)v), img.operator_le(op), img.operator_le(f)),
     "Compute boolean 'less or equal than' between image%s and %g%s.",
     "Compute boolean 'less or equal than' between image%s and image [%d].",
     "Compute boolean 'less or equal than' between image%s and expression %s.",
     "Compute boolean 'less or equal than' between image%s.", false},
    {"-gt", PELK_OPERATOR_(gt, img.operator_gt((float)v), img.operator_gt(op), img.operator_gt(f)),
     "Compute boolean 'greater than' between image%s and %g%s.",
     "Compute boolean 'greater than' between image%s and image [%d].",
     "Compute boolean 'greater than' between image%s and expression %s.",
     "Compute boolean 'greater than' between image%s.", false},
    {"-ge", PELK_OPERATOR_(ge, img.operator_ge((float)v), img.operator_ge(op), img.operator_ge(f)),
     "Compute boolean 'greater or equal than' between image%s and %g%s.",
     "Compute boolean 'greater or equal than' between image%s and image [%d].",
     "Compute boolean 'greater or equal than' between image%s and expression %s.",
     "Compute boolean 'greater or equal than' between image%s.", false},
    // Matrix product and division: the value and formula forms are pointwise.
    {"-mmul", PELK_OPERATOR_(mmul, img *= (float)v, img *= op, img *= f), "Multiply matrix/vector%s by %g%s.",
     "Multiply matrix/vector%s by matrix/vector image [%d].", "Multiply matrix/vector%s by expression %s.",
     "Multiply matrix/vector%s.", false},
    {"-mdiv", PELK_OPERATOR_(mdiv, img /= (float)v, img /= op, img /= f), "Divide matrix/vector%s by %g%s.",
     "Divide matrix/vector%s by matrix/vector image [%d].", "Divide matrix/vector%s by expression %s.",
     "Divide matrix/vector%s.", false},
};
#undef PELK_OPERATOR_

// Tries the argument as a number, a percentage, an image reference and a quoted formula, in that
// order; the first match applies the operator to the selection, consumes the argument and returns.
// An argument that fits none of these is left unconsumed and the command works as if it had no
// argument.
void run_operator(Run &r) {
  const Operator &op = descriptor_of<Operator>(r);
  const char *const a = argument(r);
  const char *const sel = selection_text(r);
  double value = 0;
  char sign = 0, end = 0, inner[4096] = {};
  const unsigned n = selection_size(r);

  // The percent form is tried only after the plain number fails, and its last character must be
  // checked by hand: "50%" gives value 50 and sign '%', while "50x" also fills both variables but
  // is refused.
  const bool is_value = read_exactly(a, "%lf", &value);
  const bool is_percent = !is_value && read_exactly(a, "%lf%c", &value, &sign) && sign == '%';
  if (is_value || is_percent) {
    if (op.operand_first)
      status(r, op.value_message, value, percent_mark(is_percent), sel);
    else
      status(r, op.value_message, sel, value, percent_mark(is_percent));
    // percent_or_value runs inside the loop because it takes the image: the same percentage can
    // stand for a different number in each selected image.
    for_each_selected(r, [&](Ravo<float> &img) { op.with_value(img, percent_or_value(img, value, is_percent)); });
    consume_argument(r);
    return;
  }
  if (const int index = image_reference(r, a); index >= 0) {
    if (op.operand_first) status(r, op.image_message, index, sel);
    else status(r, op.image_message, sel, index);
    // The operand is obtained once, before the loop changes any image, since the referenced image
    // may itself be part of the selection.
    const Ravo<float> operand = referenced_image(r, (unsigned)index);
    for_each_selected(r, [&](Ravo<float> &img) { op.with_image(img, operand); });
    consume_argument(r);
    return;
  }
  // Both %c write to end, so a result of exactly 2 means one character followed the text and
  // nothing came after it. 'x+1' gives inner = x+1 and end = the closing quote; 'x'y gives 3 and
  // is refused. An empty pair of quotes gives 0, because %[ needs at least one character. The
  // width 4095 leaves room for the terminator in inner.
  if (std::sscanf(a, "'%4095[^']%c%c", inner, &end, &end) == 2 && end == '\'') {
    restore_escaped(inner);
    // The message shows the argument as typed, quotes included. The text is held in a std::string
    // so that it lasts until the status call, whatever the lifetime of the object that shorten80
    // returns.
    const std::string shown = shorten80(a).c_str();
    if (op.operand_first) status(r, op.formula_message, shown.c_str(), sel);
    else status(r, op.formula_message, sel, shown.c_str());
    for_each_selected(r, [&](Ravo<float> &img) { op.with_formula(img, inner); });
    consume_argument(r);
    return;
  }

  // No argument: the selected images are combined in order into the first.
  status(r, op.sequential_message, sel);
  // The steps below take selected image 0 as their starting point, so an empty selection ends
  // here, after the message.
  if (!n) return;
  // The get form leaves the selected images alone: it folds into a separate image, built with
  // sharing off, and appends that. With a single selected image the loop does not run and the
  // result is just that image.
  if (r.is_get) {
    Ravo<float> result(selected_image(r, 0), false);
    for (unsigned k = 1; k < n; ++k) op.with_image(result, selected_image(r, k));
    append_result(r, result, r.selection[0]);
  } else if (n > 1) {
    // The fold goes from left to right, and each step works on the previous result. For -sub with
    // pixels 10, 3 and 2 the first image becomes 7, then 5. For the comparisons this means that
    // the outcome of the first test, not the original pixel, is compared with the third image.
    Ravo<float> &first = selected_image(r, 0);
    for (unsigned k = 1; k < n; ++k) op.with_image(first, selected_image(r, k));
    // Selection positions 1 to n-1 are removed once their pixels have been used, which leaves the
    // first image holding the result. The reference first points into the image list, so it must
    // not be used after this call.
    erase_images(r, r.images, r.names, r.selection, 1, n - 1);
  }
  release_images(r, false);
}

// The selected images supply the y values and the referenced image the x values. Unlike the table
// operators, this command has no number, formula or sequential form, so an argument that is not an
// image reference is an error.
void run_atan2(Run &r) {
  const char *const a = argument(r);
  const int index = image_reference(r, a);
  // The code below relies on invalid_argument not returning: a negative index cast to unsigned
  // would become a huge image number.
  if (index < 0) invalid_argument(r);
  status(r, "Compute pointwise oriented arc-tangent of image%s, with x-argument [%u].", selection_text(r),
         (unsigned)index);
  const Ravo<float> operand = referenced_image(r, (unsigned)index);
  for_each_selected(r, [&](Ravo<float> &img) { img.atan2(operand); });
  consume_argument(r);
}

// -------------------------------------------------------------------------------------------------
// Pointwise functions.

struct Function {
  const char *name;
  // The two member pointers are the same function in two forms: this one overwrites the image, and
  // copy returns a new one and leaves its source const. run_function hands both to
  // transform_selected.
  Ravo<float> &(Ravo<float>::*in_place)();
  Ravo<float> (Ravo<float>::*copy)() const;
  const char *message;
};

// Builds the command name and both member pointers from one word: cos gives "-cos",
// &Ravo<float>::cos and &Ravo<float>::get_cos. A new entry therefore needs a method and a get_
// method with exactly these names and the signatures declared in Function.
#define PELK_FUNCTION_(NAME, TEXT) {"-" #NAME, &Ravo<float>::NAME, &Ravo<float>::get_##NAME, TEXT}
const Function functions[] = {
    PELK_FUNCTION_(cos, "Compute pointwise cosine of image%s."),
    PELK_FUNCTION_(sin, "Compute pointwise sine of image%s."),
    PELK_FUNCTION_(tan, "Compute pointwise tangent of image%s."),
    PELK_FUNCTION_(acos, "Compute pointwise arc-cosine of image%s."),
    PELK_FUNCTION_(asin, "Compute pointwise arc-sine of image%s."),
    PELK_FUNCTION_(atan, "Compute pointwise arc-tangent of image%s."),
    PELK_FUNCTION_(cosh, "Compute pointwise hyperbolic cosine of image%s."),
    PELK_FUNCTION_(sinh, "Compute pointwise hyperpolic sine of image%s."),
    PELK_FUNCTION_(tanh, "Compute pointwise hyperbolic tangent of image%s."),
    PELK_FUNCTION_(exp, "Compute pointwise exponential of image%s."),
    PELK_FUNCTION_(log, "Compute pointwise base-e logarithm of image%s."),
    PELK_FUNCTION_(log2, "Compute pointwise base-2 logarithm of image%s."),
    PELK_FUNCTION_(log10, "Compute pointwise base-10 logarithm of image%s."),
    PELK_FUNCTION_(sqrt, "Compute pointwise square root of image%s."),
    PELK_FUNCTION_(sqr, "Compute pointwise square function of image%s."),
    PELK_FUNCTION_(sign, "Compute pointwise sign of image%s."),
    PELK_FUNCTION_(sinc, "Compute pointwise sinc function of image%s."),
    PELK_FUNCTION_(abs, "Compute pointwise absolute value of image%s."),
};
#undef PELK_FUNCTION_

// These commands take no argument, so none is read or consumed. The lambdas capture the pointer f
// by value, and it refers to an entry of the static table. The parentheses around
// img.*(f->in_place) are required, since a call binds tighter than the .* operator.
void run_function(Run &r) {
  const Function *const f = &descriptor_of<Function>(r);
  status(r, f->message, selection_text(r));
  transform_selected(
      r, [f](Ravo<float> &img) { (img.*(f->in_place))(); }, [f](const Ravo<float> &img) { return (img.*(f->copy))(); });
}

// The argument is optional: "0.5,1" rounds forward in steps of 0.5, "0.5" rounds to nearest, and
// anything that cannot be read or is out of range falls back to step 1, nearest, and stays
// unconsumed.
void run_round(Run &r) {
  const char *const a = argument(r);
  double step = 1;
  int type = 0;
  bool consumed = read_exactly(a, "%lf", &step) || read_exactly(a, "%lf,%d", &step, &type);
  // Written as a negated test so that a step that is not a number is refused too: NaN >= 0 is
  // false. A negative step such as -2 and a type outside -1 to 1 are refused in the same way.
  if (consumed && !(step >= 0 && type >= -1 && type <= 1)) consumed = false;
  // Needed even though these are the initial values, because a failed or refused read can already
  // have stored something in step or type.
  if (!consumed) step = 1, type = 0;
  status(r, "Round values of image%s by %g and %s rounding.", selection_text(r), step,
         type < 0 ? "backward" : type > 0 ? "forward" : "nearest");
  for_each_selected(r, [&](Ravo<float> &img) { img.round(step, type); });
  if (consumed) consume_argument(r);
}

// A bound of -rand: a reference to one image (its index), a percentage or a number.
bool read_rand_bound(Run &r, const char *text, double &value, bool &percent, int &reference) {
  // Both outputs are reset before parsing, so a caller can rely on reference being -1 for a number
  // or percentage, and on percent being false for a reference. A false result means the text is
  // not a usable bound.
  char inner[256] = {}, end = 0;
  percent = false;
  reference = -1;
  // As in run_operator, a count of exactly 2 together with the closing bracket in end means that
  // nothing follows the reference.
  if (std::sscanf(text, PELKD_OPEN_REFERENCE "%c%c", inner, &end, &end) == 2 && end == ']') {
    reference = reference_index(r, inner);
    return reference >= 0;
  }
  return read_coordinate(text, value, percent);
}

// Accepts two bounds separated by a comma, or one image whose own extremes give the range. Both
// forms store their result in b and pc, which fill_all reads by reference, so these must be final
// before fill_all is called.
void run_rand(Run &r) {
  const char *const a = argument(r);
  char t0[256] = {}, t1[256] = {};
  double b[2] = {0, 0};
  bool pc[2] = {false, false};
  int ref[2] = {-1, -1};
  const auto fill_all = [&] {
    // The bounds are worked out separately for each image, so that a percentage is taken relative
    // to the image being filled.
    const auto low = [&](const Ravo<float> &img) { return (float)percent_or_value(img, b[0], pc[0]); };
    const auto high = [&](const Ravo<float> &img) { return (float)percent_or_value(img, b[1], pc[1]); };
    transform_selected(
        r, [&](Ravo<float> &img) { img.rand(low(img), high(img)); },
        [&](const Ravo<float> &img) { return img.get_rand(low(img), high(img)); });
    consume_argument(r);
  };
  if (read_exactly(a, PELKD_SIZE_TEXT "," PELKD_SIZE_TEXT, t0, t1) &&
      read_rand_bound(r, t0, b[0], pc[0], ref[0]) && read_rand_bound(r, t1, b[1], pc[1], ref[1])) {
    // The referenced buffers are checked before min() and max() read their pixels.
    for (int i = 0; i < 2; ++i)
      if (ref[i] >= 0) check_image_buffer(r, r.images[ref[i]]);
    // The side decides which extreme is taken: a reference as first bound gives that image's
    // minimum, one as second bound its maximum. Both become plain numbers before any filling
    // starts, so filling the referenced image itself does not shift the range for the images after
    // it.
    if (ref[0] >= 0) b[0] = r.images[ref[0]].min();
    if (ref[1] >= 0) b[1] = r.images[ref[1]].max();
    status(r, "Fill image%s with random values, in range [%g%s,%g%s].", selection_text(r), b[0], percent_mark(pc[0]),
           b[1], percent_mark(pc[1]));
    fill_all();
    return;
  }
  {
    // Reached when the argument is not two readable bounds; the whole text is then tried as a
    // reference to one image.
    const int index = image_reference(r, a);
    if (index >= 0) {
      Ravo<float> &range = r.images[index];
      check_image_buffer(r, range);
      // The failed attempt above may have left a percent flag set, which would make fill_all scale
      // the extremes found here.
      pc[0] = pc[1] = false;
      // An image without pixels has no extremes to read, so the range becomes 0 to 0.
      if (range.has_no_pixels()) b[0] = b[1] = 0;
      else {
        float m = 0;
        // One call yields both extremes: the maximum is returned and the minimum is stored in m.
        const float M = range.max_min(m);
        b[0] = m;
        b[1] = M;
      }
      status(r, "Fill image%s with random values, in range [%g,%g] from image [%d].", selection_text(r), b[0], b[1],
             index);
      fill_all();
      return;
    }
  }
  invalid_argument(r);
}

// The operators and the functions each pass their entry to the shared handler.
std::vector<Command> command_rows() {
  // The rows point to the shared handlers run_operator and run_function for the two tables, while
  // -atan2, -round and -rand each have a handler of their own and need no table entry.
  std::vector<Command> rows;
  append_rows(rows, operators, Match::name, run_operator);
  rows.push_back({"-atan2", Match::name, run_atan2});
  append_rows(rows, functions, Match::name, run_function);
  rows.push_back({"-round", Match::name, run_round});
  rows.push_back({"-rand", Match::name, run_rand});
  return rows;
}
// Must stay above family_operators: objects in one source file are initialized in order of
// definition, and the family takes its pointer and count from this vector. Being const, the vector
// cannot grow, so that pointer stays valid.
const std::vector<Command> commands = command_rows();

} // namespace

// A const object at namespace scope is local to its file by default; extern makes this one visible
// to the rest of the program.
extern const CommandFamily family_operators{"operators and pointwise functions", commands.data(), commands.size()};

} // namespace pelkd
