// PNM (P1-P9) reader and the PNM and PNK writers.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

template <typename T> Ravo<T> &Ravo<T>::load_pnm(const char *) {
  throw RavoIOException(RAVO_IMAGE_PREFIX "load_pnm(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> Ravo<T> &Ravo<T>::_load_pnm(std::FILE *, const char *) {
  throw RavoIOException(RAVO_IMAGE_PREFIX "load_pnm(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> const Ravo<T> &Ravo<T>::save_pnm(const char *, std::uint32_t) const {
  throw RavoIOException(RAVO_IMAGE_PREFIX "save_pnm(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> const Ravo<T> &Ravo<T>::_save_pnm(std::FILE *, const char *, std::uint32_t) const {
  throw RavoIOException(RAVO_IMAGE_PREFIX "save_pnm(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> const Ravo<T> &Ravo<T>::save_pnk(const char *) const {
  throw RavoIOException(RAVO_IMAGE_PREFIX "save_pnk(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> const Ravo<T> &Ravo<T>::_save_pnk(std::FILE *, const char *) const {
  throw RavoIOException(RAVO_IMAGE_PREFIX "save_pnk(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

RAVO_INSTANTIATE_ALL()
