// Handlers of the values family, defined in pelk/dispatcher/values*.cpp.
#pragma once
#include "pelk/dispatcher/toolkit.h"

namespace pelkd::values {

// Declares handlers that share one signature, taking the run state by reference and returning
// nothing, so that a command table can hold each of them as a plain function pointer.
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
