// One sweep of the displacement estimation: a semi-implicit gradient-descent step on the field,
// pixel by pixel in place, returning the energy gathered.
#pragma once
#include "ravo/core/ravo.h"

namespace ravo::features {

struct SweepInputs {
  const Ravo<float> &source, &target;    // the normalised scaled images S and T
  const RavoList<float> &gradient;       // derivatives of the interpolated image (S backward, T forward)
  bool is_backward;
  float alpha, dt;                       // smoothness weight and step
  bool is_anisotropic;
  bool is_serial;                        // one thread (small full-size images)
};

// Updates `field` (2 channels, 3 for volumes: depth > 1) and returns the energy.
float displacement_sweep(Ravo<float> &field, const SweepInputs &in);

} // namespace ravo::features
