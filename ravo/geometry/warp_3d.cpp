// The warp loops of 3-channel displacement fields, for every pixel type.
#include "ravo/geometry/warp_kernels.h"

namespace ravo::geometry::warping {

template <typename T> void run_3d(const WarpData<T> &g, unsigned mode, int interpolation, int boundary) {
  run_warp<3>(g, mode, interpolation, boundary);
}

#define RAVO_WARP_INSTANTIATE_(T) template void run_3d<T>(const WarpData<T> &, unsigned, int, int);
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_WARP_INSTANTIATE_)
#undef RAVO_WARP_INSTANTIATE_

} // namespace ravo::geometry::warping
