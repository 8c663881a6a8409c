// Raw files: bare values of one pixel type, read with caller-given sizes and written as stored.
#include "ravo/core/file.h"
#include "ravo/core/filename_check.h"
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/core/text.h"
#include "ravo/io_native/output_file.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>

namespace {

// Closes a file opened by the loader on every way out, including the throws after opening. A
// stream given by the caller is not owned and stays open.
struct OwnedInput {
  std::FILE *file = nullptr;
  bool owned = false;
  ~OwnedInput() {
    if (owned && file) ravo::fclose(file);
  }
};

// Reads into T values; bool pixels are read as bytes.
template <typename T> unsigned read_values(T *values, unsigned count, std::FILE *file) {
  if constexpr (std::is_same_v<T, bool>) return ravo::fread(reinterpret_cast<unsigned char *>(values), count, file);
  else return ravo::fread(values, count, file);
}

// Walks the pixels of the planes in batches of about 4M values with their channels side by side
// (at least one pixel a batch): batch(scratch, first pixel, pixels) works through one scratch
// buffer of pixels x channels values and returns false to stop.
template <typename T, typename F> void interleave_batches(std::uint64_t plane, std::uint32_t channels, F &&batch) {
  // For 3 channels, 4194304 / 3 gives batches of 1398101 pixels. Above 4194304 channels the
  // division gives 0, and the outer max keeps the loop moving by one pixel.
  const std::uint64_t batch_pixels = std::max<std::uint64_t>(1, std::min<std::uint64_t>(plane, (1U << 22) / channels));
  // One scratch row is one pixel: its width is the channel count, so the values of a pixel lie
  // next to each other.
  Ravo<T> scratch(channels, (std::uint32_t)batch_pixels);
  // The last batch may be shorter: 3000000 pixels of 3 channels start batches at 0, 1398101 and
  // 2796202, the last with 203798 pixels.
  for (std::uint64_t start = 0; start < plane; start += batch_pixels)
    if (!batch(scratch.buffer, start, std::min(batch_pixels, plane - start))) return;
}

} // namespace

// Settles the sizes, seeks to the offset, then fills a zeroed image from the stream. A file with
// too few values is not an error: the values it lacks stay 0.
template <typename T>
Ravo<T> &Ravo<T>::load_raw(std::FILE *file, const char *filename, std::uint32_t size_x, std::uint32_t size_y,
                           std::uint32_t size_z, std::uint32_t size_c, bool is_multiplexed, bool invert_endianness,
                           std::uint32_t offset) {
  ravo::require_stream_or_name(*this, file, filename, "load_raw");
  // Tested before opening, because some platforms let a directory be opened for reading and fail
  // only later.
  if (filename && *filename && ravo::is_folder(filename))
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "load_raw(): Specified filename '%s' is a directory.",
                                RAVO_IMAGE_ARGS(*this), filename);
  OwnedInput input;
  input.file = file ? file : ravo::fopen(filename, "rb");
  input.owned = !file;
  std::FILE *const f = input.file;
  const char *const name = filename ? filename : "(FILE*)";

  std::uint32_t sx = size_x, sy = size_y, sz = size_z, sc = size_c;
  std::uint64_t n = 1; // only its being 0 matters until the image is sized
  // One zero among the four sizes is enough to come here, and the other three are then ignored.
  if (!sx || !sy || !sz || !sc) {
    // No sizes: the whole file, from its beginning, is one column.
    const off_t position = ftello(f);
    // A pipe has no position to report, so reading from one needs all four sizes.
    if (position < 0)
      throw RavoArgumentException(RAVO_IMAGE_PREFIX "load_raw(): Cannot determine size of input file '%s'.",
                                  RAVO_IMAGE_ARGS(*this), name);
    if (fseeko(f, 0, SEEK_END))
      throw RavoArgumentException(RAVO_IMAGE_PREFIX "load_raw(): Cannot determine size of input file '%s'.",
                                  RAVO_IMAGE_ARGS(*this), name);
    const off_t file_size = ftello(f);
    fseeko(f, position, SEEK_SET);
    // A partial value at the end is not counted: 10 bytes of a 4-byte type give 2 values.
    const std::uint64_t values = file_size > 0 ? (std::uint64_t)file_size / sizeof(T) : 0;
    // The value count becomes the image height, which has 32 bits.
    if (file_size < 0 || values > 0xFFFFFFFFULL)
      throw RavoArgumentException(RAVO_IMAGE_PREFIX "load_raw(): Cannot determine size of input file '%s'.",
                                  RAVO_IMAGE_ARGS(*this), name);
    n = values;
    sx = 1;
    sy = (std::uint32_t)values;
    sz = sc = 1;
  }
  // The offset counts from the start of the file, not from the current position of a given stream.
  // A failed seek matters only for a nonzero offset, so a pipe with given sizes can still be read
  // from where it stands.
  if (fseeko(f, (off_t)offset, SEEK_SET) && offset)
    throw RavoIOException(RAVO_IMAGE_PREFIX "load_raw(): Failed to seek to offset %u in file '%s'.",
                          RAVO_IMAGE_ARGS(*this), offset, name);
  // Reached with 0 only when the sizes came from a file too short for one value; the result is an
  // empty image, not an error.
  if (!n) {
    assign();
    return *this;
  }
  assign(sx, sy, sz, sc, (T)0);
  // Replaces the placeholder 1 with the real count, which the planar read below needs.
  n = size();

  // The test uses the size as given: with size_c 0 a whole-file column comes this way too, and
  // with one channel the order of values is the same.
  if (is_multiplexed && size_c != 1) {
    // Pixels with their channels side by side, read many pixels at a time and spread to the planes.
    const std::uint64_t plane = (std::uint64_t)width * height * depth;
    const std::uint32_t channels = spectrum;
    interleave_batches<T>(plane, channels, [&](T *scratch, std::uint64_t start, std::uint64_t pixels) {
      const unsigned wanted = (unsigned)(pixels * channels);
      const unsigned got = read_values(scratch, wanted, f);
      // Swapped before spreading, and only over the values really read. Single-byte types have no
      // byte order.
      if constexpr (sizeof(T) > 1)
        if (invert_endianness) ravo::reverse_byte_order(scratch, got);
      // A pixel cut off by the end of the file is dropped whole: 7 values of 3 channels give 2
      // pixels, and the seventh is not stored.
      const std::uint64_t whole = got / channels;
      // With 4 pixels a plane and 3 channels, channel 2 of pixel 1 moves from scratch[5] to
      // buffer[9].
      for (std::uint64_t p = 0; p < whole; ++p)
        for (std::uint32_t c = 0; c < channels; ++c) buffer[start + p + plane * c] = scratch[p * channels + c];
      return got == wanted; // the pixels past the end of the file stay 0
    });
  } else {
    const unsigned got = read_values(buffer, (unsigned)n, f);
    if constexpr (sizeof(T) > 1)
      if (invert_endianness) ravo::reverse_byte_order(buffer, got);
  }
  return *this;
}

template <typename T>
Ravo<T> &Ravo<T>::_load_raw(std::FILE *file, const char *filename, std::uint32_t size_x, std::uint32_t size_y,
                            std::uint32_t size_z, std::uint32_t size_c, bool is_multiplexed, bool invert_endianness,
                            std::uint32_t offset) {
  return load_raw(file, filename, size_x, size_y, size_z, size_c, is_multiplexed, invert_endianness, offset);
}

template <typename T>
Ravo<T> Ravo<T>::get_load_raw(const char *filename, std::uint32_t size_x, std::uint32_t size_y, std::uint32_t size_z,
                              std::uint32_t size_c, bool is_multiplexed, bool invert_endianness, std::uint32_t offset) {
  Ravo<T> img;
  img.load_raw(nullptr, filename, size_x, size_y, size_z, size_c, is_multiplexed, invert_endianness, offset);
  return img;
}

template <typename T>
Ravo<T> Ravo<T>::get_load_raw(std::FILE *file, std::uint32_t size_x, std::uint32_t size_y, std::uint32_t size_z,
                              std::uint32_t size_c, bool is_multiplexed, bool invert_endianness, std::uint32_t offset) {
  Ravo<T> img;
  // Without a name, messages call the input "(FILE*)". The stream is left open for the caller.
  img.load_raw(file, nullptr, size_x, size_y, size_z, size_c, is_multiplexed, invert_endianness, offset);
  return img;
}

// Writes the values alone, in the byte order of memory and without sizes or type, so whoever loads
// the file must supply them.
template <typename T> const Ravo<T> &Ravo<T>::_save_raw(std::FILE *file, const char *filename, bool is_multiplexed) const {
  ravo::require_stream_or_name(*this, file, filename, "save_raw");
  if (has_no_pixels()) {
    ravo::create_empty_file(file, filename);
    return *this;
  }
  char context[192];
  std::snprintf(context, sizeof(context), RAVO_IMAGE_PREFIX "save_raw()", RAVO_IMAGE_ARGS(*this));
  ravo::OutputFile out(file, filename, "wb", context);
  // With one channel both layouts are the same, so the buffer can go out directly.
  if (!is_multiplexed || spectrum == 1) {
    out.write_values(buffer, size());
  } else {
    // Channels interleaved per pixel, gathered many pixels at a time.
    const std::uint64_t plane = (std::uint64_t)width * height * depth;
    const std::uint32_t channels = spectrum;
    // The reverse of the loop in load_raw: two pixels held as r0 r1 g0 g1 b0 b1 are written as r0
    // g0 b0 r1 g1 b1.
    interleave_batches<T>(plane, channels, [&](T *scratch, std::uint64_t start, std::uint64_t pixels) {
      for (std::uint64_t p = 0; p < pixels; ++p)
        for (std::uint32_t c = 0; c < channels; ++c) scratch[p * channels + c] = buffer[start + p + plane * c];
      out.write_values(scratch, pixels * channels);
      // There is no early stop here, since a failed write throws.
      return true;
    });
  }
  out.finish();
  return *this;
}

template <typename T> const Ravo<T> &Ravo<T>::save_raw(const char *filename, bool is_multiplexed) const {
  return _save_raw(nullptr, filename, is_multiplexed);
}

// The template bodies are visible only in this source, so a member used elsewhere must be listed
// here for each pixel type or linking fails.
#define RAVO_INSTANTIATE_(T)                                                                       \
  template Ravo<T> &Ravo<T>::load_raw(std::FILE *, const char *, std::uint32_t,                     \
      std::uint32_t, std::uint32_t, std::uint32_t, bool, bool, std::uint32_t);                      \
  template Ravo<T> &Ravo<T>::_load_raw(std::FILE *, const char *, std::uint32_t,                    \
      std::uint32_t, std::uint32_t, std::uint32_t, bool, bool, std::uint32_t);                      \
  template Ravo<T> Ravo<T>::get_load_raw(const char *, std::uint32_t, std::uint32_t,                \
      std::uint32_t, std::uint32_t, bool, bool, std::uint32_t);                                     \
  template Ravo<T> Ravo<T>::get_load_raw(std::FILE *, std::uint32_t, std::uint32_t,                 \
      std::uint32_t, std::uint32_t, bool, bool, std::uint32_t);                                     \
  template const Ravo<T> &Ravo<T>::_save_raw(std::FILE *, const char *, bool) const;                \
  template const Ravo<T> &Ravo<T>::save_raw(const char *, bool) const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
