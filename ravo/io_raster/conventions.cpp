// Shared helpers of the raster formats: the value range that the writers choose depths from.
#include "ravo/io_raster/conventions.h"

namespace ravo::raster {

template <typename T> void value_range(const Ravo<T> &img, double &min_value, double &max_value) {
  const T *p = img.buffer, *const end = img.buffer + img.size();
  T lo = *p, hi = *p;
  for (++p; p < end; ++p) {
    const T v = *p;
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  min_value = (double)lo;
  max_value = (double)hi;
}

#define RAVO_RASTER_RANGE_(T) template void value_range(const Ravo<T> &, double &, double &);
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_RASTER_RANGE_)

} // namespace ravo::raster
