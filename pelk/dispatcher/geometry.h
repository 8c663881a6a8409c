// The handlers of the geometry family, defined in pelk/dispatcher/geometry_<section>.cpp and
// listed in the family's table in geometry.cpp.
#pragma once
#include "pelk/dispatcher/toolkit.h"

namespace pelkd::geometry {

void run_resize(Run &r);
void run_crop(Run &r);
void run_autocrop(Run &r);
void run_append(Run &r);
void run_split(Run &r);
void run_mirror(Run &r);
void run_rotate(Run &r);
void run_shift(Run &r);
void run_warp(Run &r);
void run_rows(Run &r);
void run_columns(Run &r);
void run_slices(Run &r);
void run_channels(Run &r);
void run_unroll(Run &r);
void run_permute(Run &r);
void run_discard(Run &r);

} // namespace pelkd::geometry
