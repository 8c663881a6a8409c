// Reading list files: the whole-file reader and the reader of a range of images and a box.
#include "ravo/core/file.h"
#include "ravo/core/filename_check.h"
#include "ravo/io_native/list_codec.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Closes a stream that the reader opened itself, on every way out.
struct OwnedStream {
  std::FILE *file = nullptr;
  // False for a stream passed in by the caller, which stays open after the load, on success and on
  // error alike.
  bool owned = false;
  // Also runs while an exception unwinds the stack, which is how the file gets closed when a
  // report or a failed seek throws in the middle of reading.
  ~OwnedStream() {
    if (owned && file) ravo::fclose(file);
  }
};

// A list file read from a stream.
struct FileSource {
  std::FILE *file;
  std::vector<unsigned char> taken; // bytes taken ahead from a stream of unknown length
  std::size_t taken_at = 0;         // the next of them to read

  explicit FileSource(std::FILE *f) : file(f) {}
  // The line end becomes 256, a value no byte can have, and the end of the data becomes -1, as
  // read_list_line expects. Characters come straight from the stream and not from taken, so a
  // block taken ahead must be used up before the next size line is read.
  int next() {
    const int c = std::getc(file);
    if (c == EOF) return -1;
    return c == '\n' ? ravo::source_line_end : c;
  }
  // Bytes left in a regular file, ravo::unknown_remaining (~0) for other streams.
  std::uint64_t remaining() const { return ravo::remaining_bytes(file); }
  // Whether the next `bytes` bytes can come: a regular file says so by its size; from a stream
  // of unknown length they are taken now, as they come, so that an image is allocated only for
  // values that really arrived (a forged size line costs no more than the bytes sent with it).
  bool take(std::uint64_t bytes) {
    // For a regular file this only compares lengths and reads nothing; taken stays empty and
    // read_values goes to the stream.
    const std::uint64_t left = remaining();
    if (left != ravo::unknown_remaining) return bytes <= left;
    taken_at = 0;
    return ravo::take_bytes(file, bytes, taken) == bytes;
  }
  // Serves the block taken ahead until it is used up, then reads from the stream. read_list_raw
  // asks for an image in chunks, so taken_at carries the position from one call to the next. A
  // result below count makes the caller report truncated data.
  template <typename S> std::uint64_t read_values(S *values, std::uint64_t count) {
    if (taken_at < taken.size()) {
      // Only whole values are handed out: with 10 bytes left and a 4-byte S, n is at most 2.
      const std::uint64_t n = std::min<std::uint64_t>(count, (taken.size() - taken_at) / sizeof(S));
      std::memcpy((void *)values, taken.data() + taken_at, (std::size_t)n * sizeof(S));
      taken_at += (std::size_t)n * sizeof(S);
      return n;
    }
    return ravo::fread(values, (unsigned)count, file);
  }
  // Returns the packed bytes in one of two ways. For a stream of unknown length they lie in taken,
  // holder stays unset, and the pointer holds only until the next take(). For a regular file they
  // lie in a new buffer owned by holder. Null means that the bytes could not be had, which
  // read_list_compressed reports as a failed decompression.
  const unsigned char *compressed(std::uint64_t bytes, std::unique_ptr<unsigned char[]> &holder) {
    const std::uint64_t left = remaining();
    if (left == ravo::unknown_remaining) {
      if (!take(bytes)) return nullptr;
      // Marks the block as used although the caller has yet to inflate it. Otherwise a later
      // read_values would hand out these packed bytes as pixel values.
      taken_at = taken.size();
      return taken.data();
    }
    // Tested before the allocation, so a size line that announces more than the file holds costs
    // no memory.
    if (bytes > left) return nullptr;
    holder.reset(new (std::nothrow) unsigned char[bytes ? bytes : 1]);
    if (!holder)
      throw RavoInstanceException("load_ravo(): Failed to allocate memory (%s) for compressed data.",
                                  ravo::byte_size_text(bytes));
    // The cast loses nothing, because read_list_compressed refuses sizes above list_max_count
    // before it calls this method.
    if (ravo::fread(holder.get(), (unsigned)bytes, file) != bytes) return nullptr;
    return holder.get();
  }
};

// The reader's error texts, with the list's instance values at the time of the error.
template <typename T> struct FileReport {
  RavoList<T> &list;
  const char *filename;

  // The methods of this report must not return: parse_list goes on after calling them without an
  // else, for instance casting stored_index to StoredType right after type(). header() and count()
  // are raised before the list is resized, so their messages show the list as it was before the
  // load; the later ones show it with its new image count.
  [[noreturn]] void header() {
    throw RavoIOException(RAVO_LIST_PREFIX "load_ravo(): Ravo header not found in file '%s'.", RAVO_LIST_ARGS(list),
                          filename);
  }
  [[noreturn]] void count(unsigned n) {
    throw RavoIOException(RAVO_LIST_PREFIX "load_ravo(): Invalid image count %u in file '%s'.", RAVO_LIST_ARGS(list),
                          n, filename);
  }
  [[noreturn]] void type(const char *word) {
    throw RavoIOException(RAVO_LIST_PREFIX "load_ravo(): Unsupported pixel type '%s' for file '%s'.",
                          RAVO_LIST_ARGS(list), word, filename);
  }
  [[noreturn]] void size(unsigned w, unsigned h, unsigned d, unsigned c, std::uint32_t i) {
    throw RavoIOException(RAVO_LIST_PREFIX "load_ravo(): Invalid specified size (%u,%u,%u,%u) of image %u in file '%s'.",
                          RAVO_LIST_ARGS(list), w, h, d, c, i, filename);
  }
  [[noreturn]] void too_large(unsigned w, unsigned h, unsigned d, unsigned c, std::uint32_t i) {
    throw RavoIOException(RAVO_LIST_PREFIX
                          "load_ravo(): Size (%u,%u,%u,%u) of image %u in file '%s' exceeds 4294967295 values.",
                          RAVO_LIST_ARGS(list), w, h, d, c, i, filename);
  }
  [[noreturn]] void inflate(std::uint32_t i) {
    throw RavoIOException(RAVO_LIST_PREFIX "load_ravo(): Failed to decompress data of image %u in file '%s'.",
                          RAVO_LIST_ARGS(list), i, filename);
  }
  // Reached in two ways: before the image is allocated, when can_supply finds too few bytes, or
  // from read_list_raw, which empties the half-read image first.
  [[noreturn]] void truncated(std::uint32_t i) {
    throw RavoIOException(RAVO_LIST_PREFIX "load_ravo(): File '%s' ends inside the data of image %u.",
                          RAVO_LIST_ARGS(list), filename, i);
  }
};

// Relative seek over `values` stored values; a seek of 0 bytes is not made.
void skip_values(std::FILE *file, std::uint64_t values, unsigned bytes_per_value, const char *filename) {
  const std::uint64_t bytes = values * bytes_per_value;
  // Leaving out the empty seek also lets a stream that cannot seek, such as a pipe, be read when
  // the box covers whole images and the range starts at image 0.
  if (!bytes) return;
  // The first test keeps the cast to off_t from turning negative. A seek beyond the end of a file
  // can succeed, so this does not detect short files; the caller compares the sizes beforehand.
  if (bytes > (std::uint64_t)INT64_MAX || fseeko(file, (off_t)bytes, SEEK_CUR))
    throw RavoIOException("load_ravo(): Failed to seek in file '%s'.", filename);
}

} // namespace

template <typename T> RavoList<T> &RavoList<T>::_load_ravo(std::FILE *file, const char *filename) {
  ravo::require_stream_or_name(*this, file, filename, "load_ravo");
  OwnedStream stream;
  stream.file = file ? file : ravo::fopen(filename, "rb");
  // A given stream takes precedence over the file name, which then serves only for error messages.
  stream.owned = !file;
  FileSource src(stream.file);
  FileReport<T> report{*this, filename ? filename : "(FILE*)"};
  ravo::parse_list(*this, src, report);
  return *this;
}

template <typename T>
RavoList<T> &RavoList<T>::_load_ravo(std::FILE *file, const char *filename, std::uint32_t n0, std::uint32_t n1,
                                     std::uint32_t x0, std::uint32_t y0, std::uint32_t z0, std::uint32_t c0,
                                     std::uint32_t x1, std::uint32_t y1, std::uint32_t z1, std::uint32_t c1) {
  ravo::require_stream_or_name(*this, file, filename, "load_ravo");
  const char *const name = filename ? filename : "(FILE*)";
  // As an upper bound, this value means the last index. Being the largest 32-bit number, it comes
  // out of std::max whichever end of a range it was given for.
  constexpr std::uint32_t last = ~0U;
  std::uint32_t i0 = std::min(n0, n1), i1 = std::max(n0, n1);
  const std::uint32_t lx = std::min(x0, x1), ly = std::min(y0, y1), lz = std::min(z0, z1), lc = std::min(c0, c1);
  const std::uint32_t hx0 = std::max(x0, x1), hy0 = std::max(y0, y1), hz0 = std::max(z0, z1), hc0 = std::max(c0, c1);
  OwnedStream stream;
  stream.file = file ? file : ravo::fopen(filename, "rb");
  stream.owned = !file;
  std::FILE *const f = stream.file;
  FileSource src(f);

  char line[256];
  ravo::read_list_line(src, line);
  unsigned count = 0;
  char type_word[256] = {0}, endian_word[256] = {0};
  if (std::sscanf(line, "%u%*c%255[A-Za-z_]%*c%255[sA-Za-z_ ]", &count, type_word, endian_word) < 2)
    throw RavoIOException(RAVO_LIST_PREFIX "load_ravo(): Ravo header not found in file '%s'.", RAVO_LIST_ARGS(*this),
                          name);
  const bool big = ravo::is_big_endian_word(endian_word);
  if (i1 == last && count) i1 = count - 1;
  // An empty list ends here for any range, since i1 >= 0 holds.
  if (i1 >= count || i0 > i1)
    throw RavoArgumentException(RAVO_LIST_PREFIX "load_ravo(): Invalid specified coordinates [%u](%u,%u,%u,%u) -> "
                                                 "[%u](%u,%u,%u,%u) because file '%s' contains only %u images.",
                                RAVO_LIST_ARGS(*this), n0, x0, y0, z0, c0, n1, x1, y1, z1, c1, name, count);
  assign(i1 - i0 + 1);
  const int stored_index = ravo::find_stored_type(type_word);
  if (stored_index < 0)
    throw RavoIOException(RAVO_LIST_PREFIX "load_ravo(): Unsupported pixel type '%s' for file '%s'.",
                          RAVO_LIST_ARGS(*this), type_word, name);
  // The whole loop runs inside the lambda, so the stored type is resolved to S once for the list
  // and not again for each image.
  ravo::with_stored_type((ravo::StoredType)stored_index, [&](auto tag) {
    using S = typename decltype(tag)::type;
    constexpr unsigned bpv = sizeof(S);
    Ravo<S> row;
    // Starts at 0 even when i0 is larger: the format has no index, so the place of an image is
    // known only after the size lines and data before it have been passed.
    for (std::uint32_t l = 0; l <= i1; ++l) {
      // The result can be ignored: at the end of the data the line is empty, and the field count
      // below 4 raises the size error.
      ravo::read_list_line(src, line);
      unsigned w = 0, h = 0, d = 0, c = 0;
      char rest[2] = {0};
      if (std::sscanf(line, "%u %u %u %u %1s", &w, &h, &d, &c, rest) < 4)
        throw RavoIOException(RAVO_LIST_PREFIX "load_ravo(): Invalid specified size (%u,%u,%u,%u) of image %u in file '%s'",
                              RAVO_LIST_ARGS(*this), w, h, d, c, l, name);
      // Compressed data cannot be passed over by value counts: refuse them instead of misreading.
      if (rest[0] == '#')
        throw RavoIOException(RAVO_LIST_PREFIX "load_ravo(): Image %u of file '%s' is compressed and cannot be read "
                                               "partially.",
                              RAVO_LIST_ARGS(*this), l, name);
      const std::uint64_t values = ravo::list_value_count(w, h, d, c);
      if (!values) continue;
      if (values > ravo::list_max_count)
        throw RavoIOException(RAVO_LIST_PREFIX
                              "load_ravo(): Size (%u,%u,%u,%u) of image %u in file '%s' exceeds 4294967295 values.",
                              RAVO_LIST_ARGS(*this), w, h, d, c, l, name);
      // The reader seeks through the whole of an image, so a file too short for its values
      // ends inside them: refused before the box is allocated.
      const std::uint64_t left = src.remaining();
      if (left != ravo::unknown_remaining && values * bpv > left)
        throw RavoIOException(RAVO_LIST_PREFIX "load_ravo(): File '%s' ends inside the data of image %u.",
                              RAVO_LIST_ARGS(*this), name, l);
      // An image before the range, or one that does not contain the low corner, is passed over;
      // within the range it simply stays empty. A high corner outside the image is an error
      // instead. For a width of 64, x from 100 to 120 leaves the image empty, while x from 10 to
      // 100 throws.
      if (l < i0 || lx >= w || ly >= h || lz >= d || lc >= c) {
        skip_values(f, values, bpv, name);
        continue;
      }
      // Resolved anew for each image, as the sizes may differ; hx0 to hc0 must keep the unresolved
      // value for the next one.
      const std::uint32_t hx = hx0 == last ? w - 1 : hx0, hy = hy0 == last ? h - 1 : hy0,
                          hz = hz0 == last ? d - 1 : hz0, hc = hc0 == last ? c - 1 : hc0;
      if (hx >= w || hy >= h || hz >= d || hc >= c)
        throw RavoArgumentException(RAVO_LIST_PREFIX "load_ravo(): Invalid specified coordinates [%u](%u,%u,%u,%u) -> "
                                                     "[%u](%u,%u,%u,%u) because image [%u] in file '%s' has size "
                                                     "(%u,%u,%u,%u).",
                                    RAVO_LIST_ARGS(*this), n0, x0, y0, z0, c0, n1, x1, y1, z1, c1, l, name, w, h, d,
                                    c);
      const std::uint32_t row_length = hx - lx + 1;
      row.assign(row_length);
      Ravo<T> &img = images[l - i0];
      img.assign(row_length, hy - ly + 1, hz - lz + 1, hc - lc + 1);
      T *out = img.buffer;
      // Counted in values, not bytes. The cast makes the products 64-bit before they can wrap.
      const std::uint64_t plane = (std::uint64_t)w * h, volume = plane * d;
      // From here each level skips what lies before the box, reads, then skips what lies behind
      // it, so that it ends where the next row, plane or volume starts. Example with w = 10, h =
      // 8, x 2 to 5, y 1 to 3: a row skips 2, reads 4 and skips 4, which makes 10; a plane skips
      // 10, passes 3 rows (30) and skips 40, which makes 80 = w * h.
      skip_values(f, volume * lc, bpv, name);
      for (std::uint32_t cc = lc; cc <= hc; ++cc) {
        skip_values(f, plane * lz, bpv, name);
        for (std::uint32_t zz = lz; zz <= hz; ++zz) {
          skip_values(f, (std::uint64_t)w * ly, bpv, name);
          for (std::uint32_t yy = ly; yy <= hy; ++yy) {
            skip_values(f, lx, bpv, name);
            // For a stream of unknown length the size check above was not possible, so missing
            // data shows up only here. The partly filled image is emptied before the throw, while
            // images read earlier stay in the list.
            if (ravo::fread(row.buffer, row_length, f) != row_length) {
              img.assign();
              throw RavoIOException(RAVO_LIST_PREFIX "load_ravo(): File '%s' ends inside the data of image %u.",
                                    RAVO_LIST_ARGS(*this), name, l);
            }
            if constexpr (bpv > 1)
              if (big) ravo::reverse_byte_order(row.buffer, row_length);
            // out just moves forward: the loops run x, y, z, c from fastest to slowest, and img
            // has exactly the size of the box.
            for (std::uint32_t k = 0; k < row_length; ++k) *out++ = ravo::cast_value<T>(row.buffer[k]);
            skip_values(f, (std::uint64_t)w - 1 - hx, bpv, name);
          }
          skip_values(f, (std::uint64_t)w * (h - 1 - hy), bpv, name);
        }
        skip_values(f, plane * (d - 1 - hz), bpv, name);
      }
      // Brings the stream to the next size line; without it, read_list_line would take pixel data
      // for text. It is done after the last wanted image too, so a caller's stream is left just
      // behind that image.
      skip_values(f, volume * (c - 1 - hc), bpv, name);
    }
  });
  return *this;
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template RavoList<T> &RavoList<T>::_load_ravo(std::FILE *, const char *);                         \
  template RavoList<T> &RavoList<T>::_load_ravo(std::FILE *, const char *, std::uint32_t,           \
      std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,                    \
      std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
