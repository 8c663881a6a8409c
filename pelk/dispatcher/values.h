// Handlers and argument helpers of the values family, defined in pelk/dispatcher/values*.cpp.
#pragma once
#include "pelk/dispatcher/toolkit.h"

namespace pelkd::values {

// The image that a "[selection]" text names, or -1 when the text is no reference to exactly one
// image (a malformed selection raises the parser's error).
int reference_of(Run &r, const char *text, const char *command);

// Applies `f` to each selected image, or in the get form to an appended copy.
template <typename F> void on_each(Run &r, F &&f) {
  const unsigned n = selection_size(r);
  for (unsigned k = 0; k < n; ++k) {
    Ravo<float> &img = selected_image(r, k);
    if (r.is_get) {
      Ravo<float> copy(img, false);
      f(copy);
      append_result(r, copy, r.selection[k]);
    } else {
      f(img);
    }
  }
  release_images(r, false);
}

double percent_of(const Ravo<float> &img, double value, bool percent);
// A number, or a number followed by "%".
bool read_value(const char *text, double &value, bool &percent);

void run_solve(Run &r);
void run_trisolve(Run &r);
void run_invert(Run &r);
void run_eigen(Run &r);
void run_svd(Run &r);
void run_mse(Run &r);
void run_sort(Run &r);
void run_cut(Run &r);
void run_normalize(Run &r);
void run_threshold(Run &r);
void run_equalize(Run &r);
void run_histogram(Run &r);
void run_cumulate(Run &r);
void run_index(Run &r);
void run_map(Run &r);
void run_noise(Run &r);
void run_fill(Run &r);
void run_set(Run &r);

} // namespace pelkd::values
