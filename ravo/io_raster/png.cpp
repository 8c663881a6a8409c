// PNG reader and writer through libpng.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

template <typename T> Ravo<T> &Ravo<T>::load_png(const char *) {
  throw RavoIOException(RAVO_IMAGE_PREFIX "load_png(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> Ravo<T> &Ravo<T>::_load_png(std::FILE *, const char *) {
  throw RavoIOException(RAVO_IMAGE_PREFIX "load_png(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> const Ravo<T> &Ravo<T>::save_png(const char *, std::uint32_t) const {
  throw RavoIOException(RAVO_IMAGE_PREFIX "save_png(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> const Ravo<T> &Ravo<T>::_save_png(std::FILE *, const char *, std::uint32_t) const {
  throw RavoIOException(RAVO_IMAGE_PREFIX "save_png(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

RAVO_INSTANTIATE_ALL()
