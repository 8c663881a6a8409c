// Conventions shared by the raster readers and writers: file labels, the stream-or-name
// contract, the value-to-sample conversion and checked writes.
#pragma once
#include "ravo/core/convert.h"
#include "ravo/core/file.h"
#include "ravo/core/filename_check.h"
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <type_traits>

namespace ravo::raster {

// Messages name the file by its name, or "(FILE*)" when only a stream was given.
inline const char *file_label(const char *filename) { return filename ? filename : "(FILE*)"; }

// The value as a 32-bit two's-complement pattern, whose low 8 or 16 bits make a file sample.
template <typename T> inline std::uint32_t low_bits(T value) {
  if constexpr (std::is_floating_point_v<T>) return (std::uint32_t)ravo::truncate_to_int32(value);
  else return (std::uint32_t)value;
}
template <typename T> inline unsigned char low8(T value) { return (unsigned char)low_bits(value); }
template <typename T> inline std::uint16_t low16(T value) { return (std::uint16_t)low_bits(value); }

// Spreads `count` interleaved pixels of `spp` samples into channel planes `plane` values apart:
// channel c < channels of pixel k goes to dst[k + c * plane].  The usual sample counts get loops
// with a fixed stride, one pass over the pixels.
template <typename T, typename S>
inline void spread_pixels(const S *src, std::uint64_t count, unsigned spp, unsigned channels, T *dst,
                          std::uint64_t plane) {
  if (spp == 1 && channels == 1) {
    for (std::uint64_t k = 0; k < count; ++k) dst[k] = (T)src[k];
  } else if (spp == 3 && channels == 3) {
    T *const d1 = dst + plane, *const d2 = dst + 2 * plane;
    for (std::uint64_t k = 0; k < count; ++k, src += 3) {
      dst[k] = (T)src[0];
      d1[k] = (T)src[1];
      d2[k] = (T)src[2];
    }
  } else if (spp == 4 && channels == 4) {
    T *const d1 = dst + plane, *const d2 = dst + 2 * plane, *const d3 = dst + 3 * plane;
    for (std::uint64_t k = 0; k < count; ++k, src += 4) {
      dst[k] = (T)src[0];
      d1[k] = (T)src[1];
      d2[k] = (T)src[2];
      d3[k] = (T)src[3];
    }
  } else {
    for (unsigned c = 0; c < channels; ++c) {
      const S *s = src + c;
      T *const d = dst + c * plane;
      for (std::uint64_t k = 0; k < count; ++k, s += spp) d[k] = (T)*s;
    }
  }
}

// Gathers `count` pixels of `spp` channel planes `plane` values apart into interleaved samples.
template <typename S, typename T>
inline void gather_pixels(const T *src, std::uint64_t count, unsigned spp, std::uint64_t plane, S *dst) {
  if (spp == 1) {
    for (std::uint64_t k = 0; k < count; ++k) dst[k] = (S)src[k];
  } else if (spp == 3) {
    const T *const s1 = src + plane, *const s2 = src + 2 * plane;
    for (std::uint64_t k = 0; k < count; ++k, dst += 3) {
      dst[0] = (S)src[k];
      dst[1] = (S)s1[k];
      dst[2] = (S)s2[k];
    }
  } else if (spp == 4) {
    const T *const s1 = src + plane, *const s2 = src + 2 * plane, *const s3 = src + 3 * plane;
    for (std::uint64_t k = 0; k < count; ++k, dst += 4) {
      dst[0] = (S)src[k];
      dst[1] = (S)s1[k];
      dst[2] = (S)s2[k];
      dst[3] = (S)s3[k];
    }
  } else {
    for (unsigned c = 0; c < spp; ++c) {
      const T *const s = src + c * plane;
      S *d = dst + c;
      for (std::uint64_t k = 0; k < count; ++k, d += spp) *d = (S)s[k];
    }
  }
}

// The smallest and largest value of the whole image, as doubles.
template <typename T> void value_range(const Ravo<T> &img, double &min_value, double &max_value);

// The stream of a worker: the given one (left open), or the name opened with ravo::fopen (with
// ravo::fopen_input for reading, so that piped standard input has a known length) and closed on
// every exit.  finish() closes it on the normal path and reports a failed close.
class Stream {
public:
  Stream(std::FILE *file, const char *filename, const char *mode)
      : stream_(file ? file : *mode == 'r' ? ravo::fopen_input(filename, mode) : ravo::fopen(filename, mode)),
        owned_(!file) {}
  ~Stream() {
    if (owned_ && stream_) ravo::fclose(stream_);
  }
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;
  std::FILE *get() const { return stream_; }
  bool owned() const { return owned_; }
  // Writes count values through ravo::fwrite (which warns on a short write); a short write
  // is remembered and reported by finish().
  template <typename S> void write(const S *values, std::uint64_t count) {
    while (count) {
      const unsigned n = (unsigned)std::min<std::uint64_t>(count, 1U << 30);
      if (ravo::fwrite(values, n, stream_) != n) short_write_ = true;
      values += n;
      count -= n;
    }
  }
  // Closes a stream opened here (a given one is flushed); returns false when the data may not
  // have reached the file.
  bool finish() {
    bool ok = !short_write_ && !std::ferror(stream_);
    if (owned_) {
      std::FILE *s = stream_;
      stream_ = nullptr;
      ok = (ravo::fclose(s) == 0) && ok;
    } else if (std::fflush(stream_)) {
      ok = false;
    }
    return ok;
  }

private:
  std::FILE *stream_;
  bool owned_;
  bool short_write_ = false;
};

// The argument checks every reader and writer makes first: a stream or a file name is needed,
// and only float images are read.
using ravo::require_stream_or_name;
template <typename T> [[noreturn]] inline void refuse_non_float_reader(const Ravo<T> &img, const char *method) {
  throw RavoInstanceException(RAVO_IMAGE_PREFIX "%s(): Reading is only available for float images.",
                              RAVO_IMAGE_ARGS(img), method);
}

} // namespace ravo::raster

// A writer's normal end: the stream is closed (or flushed) and a failure to get the data out,
// which would otherwise be reported as success, raises RavoIOException.
#define RAVO_RASTER_FINISH_WRITE(stream, img, method, filename)                                    \
  do {                                                                                             \
    if (!(stream).finish())                                                                        \
      throw RavoIOException(RAVO_IMAGE_PREFIX method "(): Failed to write file '%s'.",             \
                            RAVO_IMAGE_ARGS(img), ravo::raster::file_label(filename));             \
  } while (0)
#define RAVO_RASTER_FINISH_WRITE_LIST(stream, list, method, filename)                              \
  do {                                                                                             \
    if (!(stream).finish())                                                                        \
      throw RavoIOException(RAVO_LIST_PREFIX method "(): Failed to write file '%s'.",              \
                            RAVO_LIST_ARGS(list), ravo::raster::file_label(filename));             \
  } while (0)
