// The one parser and the one emitter of the list format, shared by the file reader/writer and
// the serializer/unserializer; each caller supplies its byte source or sink and its error texts.
// Internal to ravo/io_native.
#pragma once
#include "ravo/core/convert.h"
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/io_native/list_format.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace ravo {

constexpr std::uint64_t unknown_remaining = ~0ULL;
// Sources return this from next() for a line end, and -1 at the end of the data.
constexpr int source_line_end = 256;

// Reads one line of at most 255 characters into line (zero-terminated).  A character met when
// 255 are held is dropped and the rest of the line is read as the next line.  Returns false when
// the end of the data stopped the reading.
template <class Source> bool read_list_line(Source &src, char (&line)[256]) {
  unsigned n = 0;
  for (;;) {
    const int c = src.next();
    if (c < 0) {
      line[n] = 0;
      return false;
    }
    if (c == source_line_end || n == list_line_length) {
      line[n] = 0;
      return true;
    }
    line[n++] = (char)c;
  }
}

// Value count of four sizes, or ~0 when it does not fit in 32 bits.
inline std::uint64_t list_value_count(unsigned w, unsigned h, unsigned d, unsigned c) {
  if (!w || !h || !d || !c) return 0;
  std::uint64_t n = (std::uint64_t)w * h;
  if (n > list_max_count) return ~0ULL;
  n *= d;
  if (n > list_max_count) return ~0ULL;
  n *= c;
  return n > list_max_count ? ~0ULL : n;
}

// Reads stored values of type S into image img (already sized), converting them to T.
template <typename T, typename S, class Source, class Report>
void read_list_raw(Ravo<T> &img, std::uint64_t count, bool big, Source &src, Report &report, std::uint32_t index) {
  constexpr bool direct = std::is_same_v<T, S>;
  Ravo<S> scratch;
  std::uint64_t done = 0;
  while (done < count) {
    const std::uint64_t chunk = count - done < list_chunk_values ? count - done : list_chunk_values;
    S *target;
    if constexpr (direct) {
      target = img.buffer + done;
    } else {
      if (!scratch.buffer) scratch.assign(1, (std::uint32_t)chunk);
      target = scratch.buffer;
    }
    const std::uint64_t got = src.read_values(target, chunk);
    if (got < chunk) {
      img.assign();
      report.truncated(index);
    }
    if constexpr (sizeof(S) > 1)
      if (big) ravo::reverse_byte_order(target, (unsigned)chunk);
    if constexpr (!direct) {
      T *const out = img.buffer + done;
      for (std::uint64_t k = 0; k < chunk; ++k) out[k] = ravo::cast_value<T>(target[k]);
    }
    done += chunk;
  }
}

// Inflates csiz bytes of the source into image img of sizes (w,h,d,c), converting S to T.
template <typename T, typename S, class Source, class Report>
void read_list_compressed(Ravo<T> &img, unsigned w, unsigned h, unsigned d, unsigned c, std::uint64_t count,
                          std::uint64_t csiz, bool big, Source &src, Report &report, std::uint32_t index) {
  const std::uint64_t bytes = count * sizeof(S);
  // Deflate expands at most 1032-fold: a longer announced image cannot come out of csiz bytes.
  if (csiz > list_max_count || bytes / 1100 > csiz + 16) report.inflate(index);
  std::unique_ptr<unsigned char[]> holder;
  const unsigned char *const packed = src.compressed(csiz, holder);
  if (!packed) report.inflate(index);
  Ravo<S> scratch;
  S *target;
  if constexpr (std::is_same_v<T, S>) {
    img.assign(w, h, d, c);
    target = img.buffer;
  } else {
    scratch.assign(w, h, d, c);
    target = scratch.buffer;
  }
  uLongf length = (uLongf)bytes;
  const int status = uncompress((Bytef *)target, &length, packed, (uLong)csiz);
  holder.reset();
  if (status != Z_OK || length != bytes) {
    img.assign();
    report.inflate(index);
  }
  if constexpr (sizeof(S) > 1)
    if (big) ravo::reverse_byte_order(target, (unsigned)count);
  if constexpr (!std::is_same_v<T, S>) {
    img.assign(w, h, d, c);
    T *const out = img.buffer;
    for (std::uint64_t k = 0; k < count; ++k) out[k] = ravo::cast_value<T>(target[k]);
  }
}

// Whether the source can supply `bytes` more bytes before an image is sized for them: a source
// that can take them ahead says so by taking them; others by the length they know.
template <class Source> bool can_supply(Source &src, std::uint64_t bytes) {
  if constexpr (requires { src.take(bytes); }) {
    return src.take(bytes);
  } else {
    const std::uint64_t rest = src.remaining();
    return rest == unknown_remaining || bytes <= rest;
  }
}

// Parses a whole list from the source into list.  Source: next(), remaining(),
// read_values(S*, n) -> values read, compressed(n, holder) -> bytes or null, and optionally
// take(n) (see can_supply).  Report: header(),
// count(n), type(word), size(w,h,d,c,i), too_large(w,h,d,c,i), inflate(i), truncated(i), each
// raising its error.
template <typename T, class Source, class Report>
void parse_list(RavoList<T> &list, Source &src, Report &report) {
  char line[256];
  while (read_list_line(src, line) && line[0] == '#') {
  }
  unsigned count = 0;
  char type_word[256] = {0}, endian_word[256] = {0};
  if (std::sscanf(line, "%u%*c%255[A-Za-z_]%*c%255[sA-Za-z_ ]", &count, type_word, endian_word) < 2)
    report.header();
  const bool big = is_big_endian_word(endian_word);
  // Every image needs a size line of several bytes: a large count that the data left cannot
  // hold is refused before the list is sized (small ones fail at the first missing line).
  const std::uint64_t left = src.remaining();
  if (count > list_max_images || (count > 65536 && left != unknown_remaining && count > left / 4 + 1))
    report.count(count);
  list.assign(count);
  const int stored_index = find_stored_type(type_word);
  if (stored_index < 0) report.type(type_word);
  const StoredType stored = (StoredType)stored_index;
  for (std::uint32_t i = 0; i < count; ++i) {
    read_list_line(src, line);
    unsigned w = 0, h = 0, d = 0, c = 0;
    unsigned long csiz = 0;
    const int fields = std::sscanf(line, "%u %u %u %u #%lu", &w, &h, &d, &c, &csiz);
    if (fields < 4) report.size(w, h, d, c, i);
    const std::uint64_t values = list_value_count(w, h, d, c);
    if (!values) continue;
    if (values > list_max_count) report.too_large(w, h, d, c, i);
    with_stored_type(stored, [&](auto tag) {
      using S = typename decltype(tag)::type;
      if (fields == 5) {
        read_list_compressed<T, S>(list[i], w, h, d, c, values, csiz, big, src, report, i);
      } else {
        if (!can_supply(src, values * sizeof(S))) report.truncated(i);
        list[i].assign(w, h, d, c);
        read_list_raw<T, S>(list[i], values, big, src, report, i);
      }
    });
  }
}

// Writes the list format of a list to a sink: text(p, n) for header and size lines,
// bytes(p, n) for compressed data (valid only during the call) and values(img) for the raw
// values of an image.  warn() is called when an image cannot be compressed.
template <typename T, class Sink, class Warn>
void emit_list(const RavoList<T> &list, bool is_compressed, Sink &sink, Warn &&warn) {
  char text[128];
  int length = std::snprintf(text, sizeof(text), "%u %s %s_endian\n", list.count, list_type_word<T>(), "little");
  sink.text(text, (std::size_t)length);
  for (std::uint32_t i = 0; i < list.count; ++i) {
    const Ravo<T> &img = list.images[i];
    length = std::snprintf(text, sizeof(text), "%u %u %u %u", img.width, img.height, img.depth, img.spectrum);
    sink.text(text, (std::size_t)length);
    if (img.has_no_pixels()) {
      sink.text("\n", 1);
      continue;
    }
    if (is_compressed) {
      const std::uint64_t bytes = img.size() * sizeof(T);
      const std::uint64_t area = bytes + bytes / 100 + 16;
      std::unique_ptr<unsigned char[]> packed(new (std::nothrow) unsigned char[area]);
      uLongf packed_length = (uLongf)area;
      if (packed && compress2(packed.get(), &packed_length, (const Bytef *)img.buffer, (uLong)bytes,
                              Z_DEFAULT_COMPRESSION) == Z_OK &&
          packed_length <= list_max_count) {
        length = std::snprintf(text, sizeof(text), " #%lu\n", (unsigned long)packed_length);
        sink.text(text, (std::size_t)length);
        sink.bytes(packed.get(), packed_length);
        continue;
      }
      packed.reset();
      warn();
    }
    sink.text("\n", 1);
    sink.values(img);
  }
}

} // namespace ravo
