// The warp loops of 2-channel displacement fields, for every pixel type.
#include "ravo/geometry/warp_kernels.h"

namespace ravo::geometry::warping {

template <typename T> void run_2d(const WarpData<T> &g, unsigned mode, int interpolation, int boundary) {
  run_warp<2>(g, mode, interpolation, boundary);
}

#define RAVO_WARP_INSTANTIATE_(T) template void run_2d<T>(const WarpData<T> &, unsigned, int, int);
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_WARP_INSTANTIATE_)
#undef RAVO_WARP_INSTANTIATE_

} // namespace ravo::geometry::warping
