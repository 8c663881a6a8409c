// One line of samples through the recursive or the box filter, outside any image: the kernels
// the image filters run on every line, exposed for callers that hold a single strided line.
#pragma once

namespace ravo::filtering {

// Third-order recursive filter of the N samples p[0], p[stride], ... with the given coefficients
// (the Van Vliet form); order 0 smooths, 1 and 2 differentiate.
void recursive_line_filter(float *p, const double *coefficients, int N, unsigned stride, unsigned order,
                           bool boundary_conditions);
// Moving average of real width `size` over N strided samples, then `order` differences.
void box_line_filter(float *p, float size, int N, unsigned stride, int order, bool boundary_conditions);

} // namespace ravo::filtering
