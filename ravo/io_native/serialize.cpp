// Serialization of a list into the bytes of its list file, and the readers of such buffers.
#include "ravo/io_native/list_codec.h"

#include <vector>

namespace {

// Collects the pieces of the stream: text and compressed bytes are copied at their exact size,
// raw values are referenced until the final copy.
struct PieceSink {
  // A view of bytes that it does not own: they belong either to an entry of owned or to an image
  // of the list.
  struct Piece {
    const unsigned char *data;
    std::uint64_t length;
  };
  // Kept in stream order, which the final copy relies on.
  std::vector<Piece> pieces;
  // Growing this vector moves the pointers but not the arrays, so the addresses stored in pieces
  // stay valid.
  std::vector<std::unique_ptr<unsigned char[]>> owned;
  // Counted in 64 bits, so that a result too large for one image is noticed before it is
  // allocated.
  std::uint64_t total = 0;

  // Copies at once, so the caller may reuse or free its data after the call.
  void copy(const void *data, std::uint64_t length) {
    owned.emplace_back(new unsigned char[length]);
    std::memcpy(owned.back().get(), data, length);
    pieces.push_back({owned.back().get(), length});
    total += length;
  }
  void text(const char *chars, std::size_t length) { copy(chars, length); }
  void bytes(const unsigned char *data, std::uint64_t length) { copy(data, length); }
  // Avoids a second copy of the pixels, but the image must stay alive and unchanged until the
  // pieces are joined.
  template <typename T> void values(const Ravo<T> &img) {
    const std::uint64_t length = img.size() * sizeof(T);
    pieces.push_back({reinterpret_cast<const unsigned char *>(img.buffer), length});
    total += length;
  }
};

// A buffer of bytes (the values of a Ravo<unsigned char>), read in place.
struct ByteSource {
  const unsigned char *data;
  // The position never passes the length, which keeps remaining() from wrapping around.
  std::uint64_t length, position = 0;

  int next() {
    if (position >= length) return -1;
    const unsigned char c = data[position++];
    // Line ends get a code of their own, other bytes come back as 0 to 255, and -1 marks the end
    // of the buffer.
    return c == '\n' ? ravo::source_line_end : c;
  }
  std::uint64_t remaining() const { return length - position; }
  template <typename S> std::uint64_t read_values(S *values, std::uint64_t count) {
    // Takes whole values only: with 10 bytes left, a request for five 4-byte values takes 2 and
    // leaves 2 bytes. The caller sees a short read by the returned count.
    const std::uint64_t available = remaining() / sizeof(S), taken = count < available ? count : available;
    // Copied as bytes because the position after a text header need not be aligned for S.
    std::memcpy((void *)values, data + position, taken * sizeof(S));
    position += taken * sizeof(S);
    return taken;
  }
  // Needs no holder, since the result points into the buffer itself. When too few bytes remain, it
  // returns null and the position does not move.
  const unsigned char *compressed(std::uint64_t bytes, std::unique_ptr<unsigned char[]> &) {
    if (bytes > remaining()) return nullptr;
    const unsigned char *const start = data + position;
    position += bytes;
    return start;
  }
};

// A float image whose values are bytes: each value truncated to a 32-bit integer gives its low
// eight bits; an integer of exactly 10 ends a line.
struct FloatSource {
  const float *data;
  std::uint64_t length, position = 0;

  // For example 65.9 gives 65 and 266 gives 10.
  static unsigned char byte_of(float value) { return (unsigned char)(ravo::truncate_to_int32(value) & 0xFF); }
  int next() {
    if (position >= length) return -1;
    const float value = data[position++];
    // Tests the whole integer, not its low byte: 10.7 ends a line, while 266 is returned as an
    // ordinary byte 10.
    if (ravo::truncate_to_int32(value) == 10) return ravo::source_line_end;
    return byte_of(value);
  }
  // One float stands for one byte, so this count of values is also a count of bytes.
  std::uint64_t remaining() const { return length - position; }
  // Does no bounds check; both callers limit the byte count to remaining() first.
  void copy_bytes(unsigned char *out, std::uint64_t bytes) {
    for (std::uint64_t k = 0; k < bytes; ++k) out[k] = byte_of(data[position + k]);
    position += bytes;
  }
  template <typename S> std::uint64_t read_values(S *values, std::uint64_t count) {
    const std::uint64_t available = remaining() / sizeof(S), taken = count < available ? count : available;
    copy_bytes(reinterpret_cast<unsigned char *>(values), taken * sizeof(S));
    return taken;
  }
  const unsigned char *compressed(std::uint64_t bytes, std::unique_ptr<unsigned char[]> &holder) {
    if (bytes > remaining()) return nullptr;
    // The bytes must be gathered from the floats, so the holder owns them and must outlive the
    // returned pointer. Null is kept for the failure above, even when zero bytes are asked for.
    holder.reset(new unsigned char[bytes ? bytes : 1]);
    copy_bytes(holder.get(), bytes);
    return holder.get();
  }
};

// Errors of the buffer readers: argument errors without instance prefix.
template <typename T> struct BufferReport {
  // None of the report methods returns, so an error leaves parse_list by exception and the partly
  // read list is discarded.
  static const char *tname() { return ravo::type_name<T>(); }
  [[noreturn]] void header() {
    throw RavoArgumentException("RavoList<%s>::get_unserialize(): Ravo header not found in serialized buffer.", tname());
  }
  [[noreturn]] void count(unsigned n) {
    throw RavoArgumentException("RavoList<%s>::get_unserialize(): Invalid image count %u in serialized buffer.",
                                tname(), n);
  }
  [[noreturn]] void type(const char *word) {
    throw RavoArgumentException(
        "RavoList<%s>::get_unserialize(): Unsupported pixel type '%s' defined in serialized buffer.", tname(), word);
  }
  [[noreturn]] void size(unsigned w, unsigned h, unsigned d, unsigned c, std::uint32_t i) {
    throw RavoArgumentException(
        "RavoList<%s>::unserialize(): Invalid specified size (%u,%u,%u,%u) for image #%u in serialized buffer.", tname(),
        w, h, d, c, i);
  }
  [[noreturn]] void too_large(unsigned w, unsigned h, unsigned d, unsigned c, std::uint32_t i) {
    throw RavoArgumentException("RavoList<%s>::get_unserialize(): Size (%u,%u,%u,%u) of image #%u in serialized "
                                "buffer exceeds 4294967295 values.",
                                tname(), w, h, d, c, i);
  }
  [[noreturn]] void inflate(std::uint32_t i) {
    throw RavoArgumentException(
        "RavoList<%s>::get_unserialize(): Failed to decompress data of image #%u in serialized buffer.", tname(), i);
  }
  [[noreturn]] void truncated(std::uint32_t i) {
    throw RavoArgumentException(
        "RavoList<%s>::get_unserialize(): Serialized buffer ends inside the data of image #%u.", tname(), i);
  }
};

// Shared by both buffer kinds: the source supplies the bytes and the report turns parse errors
// into exceptions.
template <typename T, class Source> RavoList<T> unserialize(Source &src) {
  if (!src.data || !src.length)
    throw RavoArgumentException("RavoList<%s>::get_unserialize(): Specified serialized buffer is (null).",
                                ravo::type_name<T>());
  RavoList<T> list;
  BufferReport<T> report;
  ravo::parse_list(list, src, report);
  return list;
}

} // namespace

// Works in two passes: emit_list first collects the pieces and their total length, then one buffer
// of that size is allocated and filled.
template <typename T> Ravo<unsigned char> RavoList<T>::get_serialize(bool is_compressed) const {
  PieceSink sink;
  ravo::emit_list(*this, is_compressed, sink, [&] {
    ravo::print_warning(RAVO_LIST_PREFIX "get_serialize(): Failed to save compressed data, saving them uncompressed.",
                        RAVO_LIST_ARGS(*this));
  });
  // The total becomes the 32-bit height of the result, so the check must come before the cast
  // below.
  if (sink.total > ravo::list_max_count)
    throw RavoInstanceException(RAVO_LIST_PREFIX "get_serialize(): Serialized buffer of %lu bytes exceeds 4294967295 "
                                                 "bytes.",
                                RAVO_LIST_ARGS(*this), (unsigned long)sink.total);
  Ravo<unsigned char> result(1, (std::uint32_t)sink.total);
  unsigned char *out = result.buffer;
  for (const PieceSink::Piece &piece : sink.pieces) {
    std::memcpy(out, piece.data, piece.length);
    out += piece.length;
  }
  return result;
}

template <typename T> RavoList<T> RavoList<T>::get_unserialize(const Ravo<unsigned char> &buffer) {
  // An image without pixels is given length 0, which unserialize rejects with an exception instead
  // of returning an empty list.
  ByteSource src{buffer.buffer, buffer.has_no_pixels() ? 0 : buffer.size()};
  return unserialize<T>(src);
}

template <typename T> RavoList<T> RavoList<T>::get_unserialize(const Ravo<float> &buffer) {
  // The length is the number of floats, each of them one byte of the file, not the size of the
  // buffer in memory.
  FloatSource src{buffer.buffer, buffer.has_no_pixels() ? 0 : buffer.size()};
  return unserialize<T>(src);
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template Ravo<unsigned char> RavoList<T>::get_serialize(bool) const;                              \
  template RavoList<T> RavoList<T>::get_unserialize(const Ravo<unsigned char> &);                   \
  template RavoList<T> RavoList<T>::get_unserialize(const Ravo<float> &);
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
