// Raw interleaved RGB and RGBA writers.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

template <typename T> const Ravo<T> &Ravo<T>::save_rgb(const char *) const {
  throw RavoIOException(RAVO_IMAGE_PREFIX "save_rgb(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> const Ravo<T> &Ravo<T>::_save_rgb(std::FILE *, const char *) const {
  throw RavoIOException(RAVO_IMAGE_PREFIX "save_rgb(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> const Ravo<T> &Ravo<T>::save_rgba(const char *) const {
  throw RavoIOException(RAVO_IMAGE_PREFIX "save_rgba(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> const Ravo<T> &Ravo<T>::_save_rgba(std::FILE *, const char *) const {
  throw RavoIOException(RAVO_IMAGE_PREFIX "save_rgba(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

RAVO_INSTANTIATE_ALL()
