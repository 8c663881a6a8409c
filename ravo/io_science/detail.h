// Helpers shared by the scientific readers and writers: value reading and conversion in
// parallel, and the byte order of multi-byte values.
#pragma once
#include "ravo/core/file.h"
#include "ravo/core/ravo.h"
#include "ravo/core/text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo::science {

// Reads `count` values from a regular file at the stream's position with positioned reads spread
// over the threads (so the pages of a fresh buffer are first touched by many threads, and the
// page-cache copies run side by side), then leaves the stream after the data.  Other streams,
// and small reads, go through ravo::fread.  Returns whether every value arrived.  (Writes stay
// sequential: the file system serialises writers of one file.)
template <typename V> bool read_values(std::FILE *file, V *values, std::uint64_t count) {
  constexpr std::uint64_t parallel_bytes = 16U << 20, chunk = 4U << 20;
  const std::uint64_t bytes = count * sizeof(V);
  struct stat attributes;
  const bool regular = !fstat(fileno(file), &attributes) && S_ISREG(attributes.st_mode);
  if (!regular || bytes < parallel_bytes) {
    std::uint64_t done = 0;
    while (done < count) {
      const unsigned n = (unsigned)std::min<std::uint64_t>(count - done, 1U << 30);
      const unsigned moved = ravo::fread(values + done, n, file);
      done += moved;
      if (moved < n) return false;
    }
    return true;
  }
  const long start = std::ftell(file);
  if (start < 0) return false;
  const int fd = fileno(file);
  char *const base = reinterpret_cast<char *>(values);
  const std::int64_t chunks = (std::int64_t)((bytes + chunk - 1) / chunk);
  bool complete = true;
#pragma omp parallel for schedule(static) reduction(&& : complete)
  for (std::int64_t k = 0; k < chunks; ++k) {
    const std::uint64_t first = (std::uint64_t)k * chunk, n = std::min(chunk, bytes - first);
    for (std::uint64_t done = 0; done < n && complete;) {
      const ssize_t moved = pread(fd, base + first + done, n - done, start + (off_t)(first + done));
      if (moved <= 0) complete = false;
      else done += (std::uint64_t)moved;
    }
  }
  if (std::fseek(file, start + (long)bytes, SEEK_SET)) return false;
  return complete;
}

// Converts n stored values into floats by `convert(value)`, in parallel above a size at which the
// threads pay for themselves; each value is converted alone, so the result does not depend on it.
template <typename S, typename F> void convert_values(const S *src, float *dst, std::uint64_t n, F convert) {
#pragma omp parallel for schedule(static) if (n >= 262144)
  for (std::int64_t i = 0; i < (std::int64_t)n; ++i) dst[i] = convert(src[i]);
}

// Reverses the byte order of n values in place, in parallel chunks for large arrays.
template <typename S> void reverse_values(S *values, std::uint64_t n) {
  if constexpr (sizeof(S) > 1) {
    constexpr std::uint64_t chunk = 1U << 20;
    const std::int64_t chunks = (std::int64_t)((n + chunk - 1) / chunk);
#pragma omp parallel for schedule(static) if (chunks > 1)
    for (std::int64_t k = 0; k < chunks; ++k) {
      const std::uint64_t first = (std::uint64_t)k * chunk;
      ravo::reverse_byte_order(values + first, (std::uint32_t)std::min(chunk, n - first));
    }
  }
}

// A value of a header field, read or written in host byte order at a byte offset.
template <typename V> inline V field(const unsigned char *bytes, std::size_t offset) {
  V value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}
template <typename V> inline void set_field(unsigned char *bytes, std::size_t offset, V value) {
  std::memcpy(bytes + offset, &value, sizeof value);
}
template <typename V> inline void reverse_field(unsigned char *bytes, std::size_t offset) {
  V value = field<V>(bytes, offset);
  ravo::reverse_byte_order(&value, 1);
  set_field(bytes, offset, value);
}

// The name without its extension: the text before its last '.', or the whole name.
inline std::string body_of(const char *name) {
  const char *const dot = std::strrchr(name, '.');
  return dot ? std::string(name, (std::size_t)(dot - name)) : std::string(name);
}

// Name with the last three characters replaced, or with an extension added.
inline std::string replace_last3(const char *name, const char *by) {
  std::string s(name);
  s.replace(s.size() - 3, 3, by);
  return s;
}

} // namespace ravo::science
