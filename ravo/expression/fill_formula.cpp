// Filling a float image from a formula evaluated at every value: the formula half of
// Ravo<float>::fill, installed into the core's hook.
#include "ravo/core/text.h"
#include "ravo/expression/math_parser.h"

#include <cstring>
#include <string>

namespace {

// Evaluates the formula at every value of the image, in the order the prefix asks for (`<`
// backwards, `>` forwards, none: rows in parallel on large images).
void fill_values(Ravo<float> &image, const Ravo<float> &reference, const char *formula, char order) {
  _ravo_math_parser parser(reference, formula, "fill");
  const std::uint32_t width = image.width, height = image.height, depth = image.depth;
  float *const values = image.buffer;
  if (order == '<') {
    float *value = values + image.size();
    for (std::uint32_t c = image.spectrum; c-- > 0;)
      for (std::uint32_t z = depth; z-- > 0;)
        for (std::uint32_t y = height; y-- > 0;)
          for (std::uint32_t x = width; x-- > 0;) *--value = (float)parser.evaluate(x, y, z, c);
    return;
  }
  const std::uint64_t rows = (std::uint64_t)height * depth * image.spectrum;
  const bool parallel = !order && width >= 512 && rows >= 2 && std::strlen(formula) >= 6;
  parser.parallel_for(rows, parallel, [=](_ravo_math_parser &p, std::uint64_t first_row, std::uint64_t end_row) {
    std::uint64_t row = first_row;
    std::uint32_t y = (std::uint32_t)(row % height), z = (std::uint32_t)(row / height % depth),
                  c = (std::uint32_t)(row / height / depth);
    for (float *value = values + row * width; row < end_row; ++row, value += width) {
      p.evaluate_row(width, y, z, c, value);
      if (++y == height) {
        y = 0;
        if (++z == depth) {
          z = 0;
          ++c;
        }
      }
    }
  });
}

// The hook: false, with the library's message, when the formula does not compile or its
// evaluation fails, so that the caller reads the text as a list of numbers instead.
bool fill_from_formula(Ravo<float> &image, const char *formula, char order, std::string &error) {
  try {
    if (!order && ravo::expression_reads_self(formula)) {
      const Ravo<float> copy(image);
      fill_values(image, copy, formula, order);
    } else {
      fill_values(image, image, formula, order);
    }
  } catch (const RavoException &e) {
    error = e.what();
    return false;
  }
  return true;
}

} // namespace

// Installed before main runs; the parser's constructor refers to this flag, so that every
// program that links the evaluator links the hook too.
namespace ravo::expression_detail {
extern const bool formula_fill_installed;
const bool formula_fill_installed = (ravo::set_formula_fill_hook(&fill_from_formula), true);
} // namespace ravo::expression_detail
