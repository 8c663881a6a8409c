// The difference kernels behind get_gradient, callable on their own (the displacement estimation
// runs them on images it keeps across iterations).
#pragma once
#include "ravo/core/ravo.h"

namespace ravo::filtering {

// Writes the derivatives along x and y of every slice of every channel of `img` into
// derivatives.images[0] and [1], which must already have img's sizes.  Neighbours are clamped to
// the image.  scheme: -1 backward, 1 forward, 2 Sobel, 3 rotation invariant, any other centred.
void gradient_2d(const Ravo<float> &img, int scheme, RavoList<float> &derivatives);
// The same along x, y and z (images 0, 1 and 2) with the 3x3x3 neighbourhood: -1 backward,
// 1 forward, any other value centred.
void gradient_3d(const Ravo<float> &img, int scheme, RavoList<float> &derivatives);

} // namespace ravo::filtering
