// Writers of the formats that have no library here (MINC2, EXR): a non-empty image goes to the
// external converters.
#include "ravo/core/filename_check.h"
#include "ravo/core/file.h"
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

// No EXR library: a non-empty image goes to the external converters, an empty one gives an
// empty file.
template <typename T> const Ravo<T> &Ravo<T>::save_exr(const char *filename) const {
  ravo::require_filename(*this, filename, "save_exr");
  if (has_no_pixels()) {
    ravo::create_empty_file(nullptr, filename);
    return *this;
  }
  if (depth > 1)
    ravo::print_warning(RAVO_IMAGE_PREFIX "save_exr(): Instance is volumetric, only the first slice will be saved in "
                                          "file '%s'.",
                        RAVO_IMAGE_ARGS(*this), filename);
  return save_other(filename, 100);
}

// No MINC2 library: as for EXR.
template <typename T> const Ravo<T> &Ravo<T>::save_minc2(const char *filename, const char *) const {
  ravo::require_filename(*this, filename, "save_minc2");
  if (has_no_pixels()) {
    ravo::create_empty_file(nullptr, filename);
    return *this;
  }
  return save_other(filename, 100);
}

#define RAVO_NO_LIBRARY_WRITERS_(T)                                                                                    \
  template const Ravo<T> &Ravo<T>::save_exr(const char *) const;                                                      \
  template const Ravo<T> &Ravo<T>::save_minc2(const char *, const char *) const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_NO_LIBRARY_WRITERS_)
#undef RAVO_NO_LIBRARY_WRITERS_
