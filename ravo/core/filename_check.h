// The error of a missing file name, shared by the readers and writers that need one.
#pragma once
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

#include <cstdio>

namespace ravo {

// Raises E when `filename` is null: "<instance prefix>method(): Specified filename is (null).".
template <typename E = RavoArgumentException, typename T>
void require_filename(const Ravo<T> &img, const char *filename, const char *method) {
  if (!filename) throw E(RAVO_IMAGE_PREFIX "%s(): Specified filename is (null).", RAVO_IMAGE_ARGS(img), method);
}
template <typename E = RavoArgumentException, typename T>
void require_filename(const RavoList<T> &list, const char *filename, const char *method) {
  if (!filename) throw E(RAVO_LIST_PREFIX "%s(): Specified filename is (null).", RAVO_LIST_ARGS(list), method);
}

// The same for the readers and writers that also take an open stream: a stream or a name is needed.
template <typename E = RavoArgumentException, typename Target>
void require_stream_or_name(const Target &target, std::FILE *file, const char *filename, const char *method) {
  if (!file) require_filename<E>(target, filename, method);
}

} // namespace ravo
