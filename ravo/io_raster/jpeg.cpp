// JPEG reader and writer through libjpeg.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

template <typename T> Ravo<T> &Ravo<T>::load_jpeg(const char *) {
  throw RavoIOException(RAVO_IMAGE_PREFIX "load_jpeg(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> Ravo<T> &Ravo<T>::_load_jpeg(std::FILE *, const char *) {
  throw RavoIOException(RAVO_IMAGE_PREFIX "load_jpeg(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> const Ravo<T> &Ravo<T>::save_jpeg(const char *, std::uint32_t) const {
  throw RavoIOException(RAVO_IMAGE_PREFIX "save_jpeg(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> const Ravo<T> &Ravo<T>::_save_jpeg(std::FILE *, const char *, std::uint32_t) const {
  throw RavoIOException(RAVO_IMAGE_PREFIX "save_jpeg(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

RAVO_INSTANTIATE_ALL()
