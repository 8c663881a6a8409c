// Filling a float image from a text: a formula (through the evaluator's hook) or a list of numbers.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace ravo {

namespace {
std::atomic<formula_fill_function> installed_formula_fill{nullptr};
}

void set_formula_fill_hook(formula_fill_function hook) { installed_formula_fill.store(hook); }
formula_fill_function formula_fill_hook() { return installed_formula_fill.load(); }

} // namespace ravo

template <typename T>
Ravo<T> &Ravo<T>::fill(const char *text, bool repeat_values, bool allow_formula)
  RAVO_FLOAT_ONLY
{
  if (has_no_pixels() || !text || !*text) return *this;
  // Failures are expected here (a text that is no formula): work silently.
  const unsigned saved_mode = ravo::verbosity_mode(false);
  ravo::verbosity_mode(true);
  struct Restore {
    unsigned mode;
    ~Restore() { ravo::verbosity_mode(mode); }
  } restore{saved_mode};

  std::string formula_error;
  bool formula_tried = false;
  if (allow_formula) {
    if (const ravo::formula_fill_function hook = ravo::formula_fill_hook()) {
      const char order = (*text == '<' || *text == '>') ? *text : 0;
      formula_tried = true;
      if (hook(*this, order ? text + 1 : text, order, formula_error)) return *this;
    }
  }

  // A list of numbers separated by ',' or ';': each item is the longest run of number characters
  // and blanks, read as one number (the rest of the item is skipped, so "1 2" gives 1).
  const std::uint64_t count = size();
  std::uint64_t n = 0;
  const char *p = text;
  char separator = 0;
  const std::unique_ptr<char[]> item(new char[16384]);
  while (*p && n < count) {
    separator = 0;
    item[0] = 0;
    const int scanned = std::sscanf(p, "%16383[ \n\t0-9.eEinfa+-]%c", item.get(), &separator);
    double value;
    if (scanned < 1 || std::sscanf(item.get(), "%lf", &value) != 1) break;
    if (scanned == 2 && separator != ',' && separator != ';') break;
    buffer[n++] = (float)value;
    p += std::strlen(item.get()) + (scanned == 2 ? 1 : 0);
  }
  if (n < count) {
    if (separator || *p) {
      ravo::verbosity_mode(saved_mode);
      if (formula_tried) throw RavoArgumentException("%s", formula_error.c_str());
      throw RavoArgumentException(RAVO_IMAGE_PREFIX "fill(): Invalid sequence of filling values '%s'.",
                                  RAVO_IMAGE_ARGS(*this), text);
    }
    if (repeat_values && n)
      for (std::uint64_t i = n, k = 0; i < count; ++i, ++k) buffer[i] = buffer[k];
  }
  return *this;
}

template Ravo<float> &Ravo<float>::fill(const char *, bool, bool);
