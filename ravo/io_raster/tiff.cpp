// TIFF readers and writers through libtiff, for images and lists.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

template <typename T> Ravo<T> &Ravo<T>::load_tiff(const char *, std::uint32_t, std::uint32_t, std::uint32_t, float *, Ravo<char> *) {
  throw RavoIOException(RAVO_IMAGE_PREFIX "load_tiff(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> Ravo<T> &Ravo<T>::_load_tiff(struct tiff *, std::uint32_t, float *, Ravo<char> *) {
  throw RavoIOException(RAVO_IMAGE_PREFIX "load_tiff(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> const Ravo<T> &Ravo<T>::save_tiff(const char *, std::uint32_t, const float *, const char *) const {
  throw RavoIOException(RAVO_IMAGE_PREFIX "save_tiff(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> const Ravo<T> &Ravo<T>::_save_tiff(struct tiff *, std::uint32_t, std::uint32_t, const float *, const char *) const {
  throw RavoIOException(RAVO_IMAGE_PREFIX "save_tiff(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> RavoList<T> &RavoList<T>::load_tiff(const char *, std::uint32_t, std::uint32_t, std::uint32_t, float *, Ravo<char> *) {
  throw RavoIOException(RAVO_LIST_PREFIX "load_tiff(): Not available in this build.", RAVO_LIST_ARGS(*this));
}

template <typename T> const RavoList<T> &RavoList<T>::save_tiff(const char *, std::uint32_t, const float *, const char *) const {
  throw RavoIOException(RAVO_LIST_PREFIX "save_tiff(): Not available in this build.", RAVO_LIST_ARGS(*this));
}

RAVO_INSTANTIATE_ALL()
