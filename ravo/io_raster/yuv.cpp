// YUV 4:2:0 sequence reader and writers.
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

template <typename T> const Ravo<T> &Ravo<T>::save_yuv(const char *, bool) const {
  throw RavoIOException(RAVO_IMAGE_PREFIX "save_yuv(): Not available in this build.", RAVO_IMAGE_ARGS(*this));
}

template <typename T> RavoList<T> &RavoList<T>::load_yuv(const char *, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, bool) {
  throw RavoIOException(RAVO_LIST_PREFIX "load_yuv(): Not available in this build.", RAVO_LIST_ARGS(*this));
}

template <typename T> RavoList<T> &RavoList<T>::_load_yuv(std::FILE *, const char *, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, bool) {
  throw RavoIOException(RAVO_LIST_PREFIX "load_yuv(): Not available in this build.", RAVO_LIST_ARGS(*this));
}

template <typename T> const RavoList<T> &RavoList<T>::save_yuv(const char *, bool) const {
  throw RavoIOException(RAVO_LIST_PREFIX "save_yuv(): Not available in this build.", RAVO_LIST_ARGS(*this));
}

template <typename T> const RavoList<T> &RavoList<T>::_save_yuv(std::FILE *, const char *, bool) const {
  throw RavoIOException(RAVO_LIST_PREFIX "save_yuv(): Not available in this build.", RAVO_LIST_ARGS(*this));
}

RAVO_INSTANTIATE_ALL()
