// The formula form of the pointwise operators: the second operand is a formula evaluated at
// every position, or, when the text is no formula, an image built from the text (a list of
// numbers, or the image file it names).
#pragma once
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/expression/math_parser.h"

#include <cstring>
#include <optional>
#include <string>

namespace ravo::pointwise {

// Whether the formula reads the image at other positions than its own: then it must be
// evaluated against a copy.  Blanks are dropped first, as the evaluator drops them, so that
// "i (x-1)" is recognised too.
inline bool formula_reads_self(const char *text) {
  std::string compact;
  for (const char *p = text; *p; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') compact += *p;
  return ravo::expression_reads_self(compact.c_str());
}

// Stores f(v, r) at every position, r the formula's value there; a leading '<' or '>' selects a
// serial backward or forward walk in which the formula reads the values already replaced.
// Returns false, before any value has changed when the text does not compile, when a library
// error is raised: the caller then runs its fallback.
template <typename F> bool apply_formula(Ravo<float> &img, const char *text, const char *calling_name, F f) {
  const char order = (*text == '<' || *text == '>') ? *text : 0;
  try {
    std::optional<Ravo<float>> copy;
    if (!order && formula_reads_self(text)) copy.emplace(img, false);
    _ravo_math_parser parser(copy ? *copy : img, order ? text + 1 : text, calling_name);
    const std::uint32_t width = img.width, height = img.height, depth = img.depth, spectrum = img.spectrum;
    float *const values = img.buffer;
    if (img.has_no_pixels()) return true;
    if (order == '<') {
      float *value = values + img.size();
      for (std::uint32_t c = spectrum; c-- > 0;)
        for (std::uint32_t z = depth; z-- > 0;)
          for (std::uint32_t y = height; y-- > 0;)
            for (std::uint32_t x = width; x-- > 0;) {
              const float v = *--value;
              *value = f(v, parser.evaluate(x, y, z, c));
            }
      return true;
    }
    const std::uint64_t rows = (std::uint64_t)height * depth * spectrum;
    const bool parallel = !order && width >= 512 && rows >= 2 && std::strlen(text) >= 6;
    parser.parallel_for(rows, parallel, [=](_ravo_math_parser &p, std::uint64_t first_row, std::uint64_t end_row) {
      std::uint32_t y = (std::uint32_t)(first_row % height), z = (std::uint32_t)(first_row / height % depth),
                    c = (std::uint32_t)(first_row / height / depth);
      float *value = values + first_row * width;
      for (std::uint64_t row = first_row; row < end_row; ++row) {
        for (std::uint32_t x = 0; x < width; ++x, ++value) {
          const float v = *value;
          *value = f(v, p.evaluate(x, y, z, c));
        }
        if (++y == height) {
          y = 0;
          if (++z == depth) {
            z = 0;
            ++c;
          }
        }
      }
    });
  } catch (const RavoException &) {
    return false;
  }
  return true;
}

// An empty text names no formula, no value and no file: an error rather than an operand of
// unset values.
inline void check_operand_text(const Ravo<float> &img, const char *text) {
  if (!text || !*text)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "fill(): Invalid sequence of filling values '%s'.",
                                RAVO_IMAGE_ARGS(img), "");
}

// The three ways an operator builds its operand image when the text is no formula.
enum class Fallback { value_list, assignment, fill_or_file };

// The whole formula form: f(v, r) for the formula, image_form(operand) for the fallback.
template <typename F, typename ImageForm>
Ravo<float> &formula_operator(Ravo<float> &img, const char *text, const char *calling_name, Fallback kind, F f,
                              ImageForm image_form) {
  if (img.has_no_pixels()) return img;
  check_operand_text(img, text);
  std::optional<ravo::SilenceGuard> quiet(std::in_place);
  if (apply_formula(img, text, calling_name, f)) return img;
  switch (kind) {
  case Fallback::value_list: {
    quiet.reset();
    const Ravo<float> operand(img.width, img.height, img.depth, img.spectrum, text, true);
    image_form(operand);
  } break;
  case Fallback::assignment: {
    quiet.reset();
    Ravo<float> operand(img.width, img.height, img.depth, img.spectrum);
    operand = text;
    image_form(operand);
  } break;
  case Fallback::fill_or_file: {
    Ravo<float> operand(img.width, img.height, img.depth, img.spectrum);
    try {
      operand.fill(text, true, true);
    } catch (const RavoException &) {
      quiet.reset();
      operand.load(text);
    }
    quiet.reset();
    image_form(operand);
  } break;
  }
  return img;
}

} // namespace ravo::pointwise
