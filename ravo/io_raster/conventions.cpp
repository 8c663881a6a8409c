// Shared helpers of the raster formats: the value range that the writers choose depths from.
#include "ravo/io_raster/conventions.h"

namespace ravo::raster {

template <typename T> void value_range(const Ravo<T> &img, double &min_value, double &max_value) {
  max_value = (double)img.max_min(min_value);
}

#define RAVO_RASTER_RANGE_(T) template void value_range(const Ravo<T> &, double &, double &);
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_RASTER_RANGE_)

} // namespace ravo::raster
