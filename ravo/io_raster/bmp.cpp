// BMP reader and 24-bit BMP writer.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

template <typename T> Ravo<T> &Ravo<T>::load_bmp(const char *) {
  throw RavoIOException(RAVO_IMAGE_PREFIX "load_bmp(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> Ravo<T> &Ravo<T>::_load_bmp(std::FILE *, const char *) {
  throw RavoIOException(RAVO_IMAGE_PREFIX "load_bmp(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> const Ravo<T> &Ravo<T>::save_bmp(const char *) const {
  throw RavoIOException(RAVO_IMAGE_PREFIX "save_bmp(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> const Ravo<T> &Ravo<T>::_save_bmp(std::FILE *, const char *) const {
  throw RavoIOException(RAVO_IMAGE_PREFIX "save_bmp(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

RAVO_INSTANTIATE_ALL()
