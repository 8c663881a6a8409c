// PFM reader and writer.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

template <typename T> Ravo<T> &Ravo<T>::load_pfm(const char *) {
  throw RavoIOException(RAVO_IMAGE_PREFIX "load_pfm(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> Ravo<T> &Ravo<T>::_load_pfm(std::FILE *, const char *) {
  throw RavoIOException(RAVO_IMAGE_PREFIX "load_pfm(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> const Ravo<T> &Ravo<T>::save_pfm(const char *) const {
  throw RavoIOException(RAVO_IMAGE_PREFIX "save_pfm(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> const Ravo<T> &Ravo<T>::_save_pfm(std::FILE *, const char *) const {
  throw RavoIOException(RAVO_IMAGE_PREFIX "save_pfm(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

RAVO_INSTANTIATE_ALL()
