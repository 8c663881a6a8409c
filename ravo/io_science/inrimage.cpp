// INRIMAGE-4 volumes: the header scanner, the row-by-row reader (interleaved values to channel
// planes, either byte order) and the writers of every pixel type but the 32-bit longs.
#include "ravo/core/filename_check.h"
#include "ravo/core/prefix.h"
#include "ravo/io_raster/conventions.h"
#include "ravo/io_science/detail.h"

#include <memory>
#include <strings.h>
#include <vector>

namespace {

// The TYPE text written after "TYPE=" (PIXSIZE and SCALE lines included), or null when the type
// cannot be written.
template <typename T> constexpr const char *inr_type_text() {
  // Plain char is written as a signed type, and bool shares the unsigned 8-bit text. Integer types
  // carry a SCALE line and floating ones do not. The null result is tested at compile time in
  // _save_inr, so this must stay constexpr.
  if constexpr (std::is_same_v<T, char>) return "fixed\nPIXSIZE=8 bits\nSCALE=2**0";
  else if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, bool>)
    return "unsigned fixed\nPIXSIZE=8 bits\nSCALE=2**0";
  else if constexpr (std::is_same_v<T, short>) return "fixed\nPIXSIZE=16 bits\nSCALE=2**0";
  else if constexpr (std::is_same_v<T, unsigned short>) return "unsigned fixed\nPIXSIZE=16 bits\nSCALE=2**0";
  else if constexpr (std::is_same_v<T, int>) return "fixed\nPIXSIZE=32 bits\nSCALE=2**0";
  else if constexpr (std::is_same_v<T, unsigned int>) return "unsigned fixed\nPIXSIZE=32 bits\nSCALE=2**0";
  else if constexpr (std::is_same_v<T, float>) return "float\nPIXSIZE=32 bits";
  else if constexpr (std::is_same_v<T, double>) return "float\nPIXSIZE=64 bits";
  else return nullptr;
}

// Reads the file's rows (z slowest, then y) of XDIM x VDIM values of type S into the planes of img.
template <typename S>
bool read_rows(std::FILE *f, Ravo<float> &img, bool big_endian) {
  // One row buffer is reused for the whole file, and plane is the distance between two channels of
  // a voxel in img. With W=4, height 3, depth 2 and V=3, a row holds 12 values and plane is 24.
  const unsigned W = img.width, V = img.spectrum;
  const std::uint64_t row_count = (std::uint64_t)W * V, plane = (std::uint64_t)W * img.height * img.depth;
  std::vector<S> row(row_count);
  for (unsigned z = 0; z < img.depth; ++z)
    for (unsigned y = 0; y < img.height; ++y) {
      // The narrowing cast loses nothing: _load_inr calls this only for a non-empty image, and the
      // header check caps the product of all four dimensions at 0xFFFFFFFF.
      if (ravo::fread(row.data(), (unsigned)row_count, f) != row_count) return false;
      if (big_endian) ravo::reverse_byte_order(row.data(), (std::uint32_t)row_count);
      // Start of row (y, z) in the first channel. With W=4 and height 3, row y=1 of slice z=1
      // starts at 4 * (1 + 3 * 1) = 16; with a plane of 24, channel 2 of its pixel x=1 belongs at
      // 16 + 1 + 48 = 65.
      float *const out = img.buffer + (std::uint64_t)W * (y + (std::uint64_t)img.height * z);
      ravo::raster::spread_pixels(row.data(), W, V, V, out, plane);
    }
  return true;
}

} // namespace

// Scans the text header line by line and checks the collected fields only after the loop, so keys
// may come in any order and a repeated key keeps its last value. On return the stream stands just
// after the line that ended the scan, where the values begin.
template <typename T> typename Ravo<T>::InrHeader Ravo<T>::_load_inr_header(std::FILE *file) {
  char word[64] = {};
  // A file with no word to read leaves an empty string, which then fails the signature test like
  // any other wrong start.
  if (std::fscanf(file, "%63s", word) != 1) *word = 0;
  if (strncasecmp(word, "#INRIMAGE-4#{", 13))
    throw RavoIOException("Ravo<%s>::load_inr(): INRIMAGE-4 header not found.", ravo::type_name<T>());
  InrHeader header;
  char line[64], first[64], second[64];
  // The leading space in the format skips blank lines, including the newlines _save_inr pads with.
  // The final %*c consumes the line's own newline; without it, that byte would be taken as the
  // first value after the closing "##}" line.
  for (int err; (err = std::fscanf(file, " %63[^\n]%*c", line)) != EOF;) {
    if (err != 1) break;
    if (!std::strncmp(line, "##}", 3)) break;
    int value;
    // Each pattern skips the non-digits after its key, so "XDIM=128" and "XDIM = 128" both give
    // 128, and "PIXSIZE=16 bits" gives 16. A line with another key converts nothing and leaves the
    // field alone.
    if (std::sscanf(line, " XDIM%*[^0-9]%d", &value) == 1) header.xdim = value;
    if (std::sscanf(line, " YDIM%*[^0-9]%d", &value) == 1) header.ydim = value;
    if (std::sscanf(line, " ZDIM%*[^0-9]%d", &value) == 1) header.zdim = value;
    if (std::sscanf(line, " VDIM%*[^0-9]%d", &value) == 1) header.vdim = value;
    if (std::sscanf(line, " PIXSIZE%*[^0-9]%d", &value) == 1) header.pixsize = value;
    // Only names starting with "sun", in either case, mean big-endian; the "decm" written by
    // _save_inr gives 0.
    if (std::sscanf(line, " CPU%*[ =]%63s", first) == 1) header.big_endian = strncasecmp(first, "sun", 3) ? 0 : 1;
    const int words = std::sscanf(line, " TYPE%*[ =]%63s %63s", first, second);
    // A result of 0 means the line holds another key. EOF enters with an empty kind, which matches
    // no name and ends in the exception below.
    if (words == EOF || words > 0) {
      const char *kind = "";
      // With two words the first gives the sign and the second the kind: "unsigned fixed" yields
      // is_signed 0 and kind 0. A single word such as "float" leaves is_signed as it was.
      if (words == 2) {
        header.is_signed = strncasecmp(first, "unsigned", 8) ? 1 : 0;
        kind = second;
      } else if (words == 1) {
        kind = first;
      }
      // Packed is accepted here but has no encoding in _load_inr, which refuses it. An unknown
      // kind is ignored if an earlier TYPE line already set a valid one.
      if (!strncasecmp(kind, "int", 3) || !strncasecmp(kind, "fixed", 5)) header.kind = 0;
      else if (!strncasecmp(kind, "float", 5) || !strncasecmp(kind, "double", 6)) header.kind = 1;
      else if (!strncasecmp(kind, "packed", 6)) header.kind = 2;
      else if (header.kind < 0 || words == EOF)
        throw RavoIOException("Ravo<%s>::load_inr(): Invalid pixel type '%s' defined in header.", ravo::type_name<T>(),
                              kind);
    }
  }
  // A dimension still negative was not given in the header. Zero passes, and _load_inr then reads
  // no values.
  if (header.xdim < 0 || header.ydim < 0 || header.zdim < 0 || header.vdim < 0 ||
      (std::uint64_t)header.xdim * header.ydim * header.zdim * header.vdim > 0xFFFFFFFFULL)
    throw RavoIOException("Ravo<%s>::load_inr(): Invalid dimensions (%d,%d,%d,%d) defined in header.",
                          ravo::type_name<T>(), header.xdim, header.ydim, header.zdim, header.vdim);
  if (header.kind < 0)
    throw RavoIOException("Ravo<%s>::load_inr(): Incomplete pixel type defined in header.", ravo::type_name<T>());
  if (header.pixsize < 0)
    throw RavoIOException("Ravo<%s>::load_inr(): Incomplete PIXSIZE field defined in header.", ravo::type_name<T>());
  if (header.big_endian < 0)
    throw RavoIOException("Ravo<%s>::load_inr(): Big/Little Endian coding type undefined in header.",
                          ravo::type_name<T>());
  return header;
}

template <typename T>
Ravo<T> &Ravo<T>::load_inr(const char *filename)
  RAVO_FLOAT_ONLY
{
  return _load_inr(filename);
}

template <typename T>
Ravo<T> &Ravo<T>::_load_inr(const char *filename)
  RAVO_FLOAT_ONLY
{
  ravo::require_filename(*this, filename, "load_inr");
  ravo::raster::Stream stream(nullptr, filename, "rb");
  std::FILE *const f = stream.get();
  // Must run before any other read, since it moves the stream to the first value.
  const InrHeader header = _load_inr_header(f);
  // The file's value encoding: 8, 16 or 32-bit integers of either sign, 32 or 64-bit floats.
  enum class Encoding { none, s8, u8, s16, u16, s32, u32, f32, f64 } encoding = Encoding::none;
  // Combinations without a reader, such as 64-bit integers or 16-bit floats, keep Encoding::none
  // and are refused below.
  if (header.kind == 0) {
    if (header.pixsize == 8) encoding = header.is_signed ? Encoding::s8 : Encoding::u8;
    else if (header.pixsize == 16) encoding = header.is_signed ? Encoding::s16 : Encoding::u16;
    else if (header.pixsize == 32) encoding = header.is_signed ? Encoding::s32 : Encoding::u32;
  } else if (header.kind == 1) {
    if (header.pixsize == 32) encoding = Encoding::f32;
    else if (header.pixsize == 64) encoding = Encoding::f64;
  }
  if (encoding == Encoding::none) {
    stream.finish();
    throw RavoIOException(RAVO_IMAGE_PREFIX "load_inr(): Unknown pixel type defined in file '%s'.",
                          RAVO_IMAGE_ARGS(*this), filename);
  }
  const auto values_end_early = [&]() {
    return RavoIOException(RAVO_IMAGE_PREFIX "load_inr(): File '%s' ends before all its values.",
                           RAVO_IMAGE_ARGS(*this), filename);
  };
  // Values go into a separate image that replaces *this only at the end, so an exception on the
  // way leaves the current pixels intact.
  Ravo<float> result;
  const std::uint64_t count = (std::uint64_t)header.xdim * header.ydim * header.zdim * header.vdim;
  if (count) {
    // Checked before allocating, so a short file with huge dimensions costs no memory. For
    // example, 100 x 100 x 10 x 1 values of 16 bits need 20000 bytes per slice, 200000 in all.
    if (count * (unsigned)(header.pixsize / 8) > ravo::remaining_bytes(f)) throw values_end_early();
    result.assign(header.xdim, header.ydim, header.zdim, header.vdim);
    const bool big = header.big_endian == 1;
    bool complete = false;
    switch (encoding) {
    case Encoding::s8: complete = read_rows<char>(f, result, big); break;
    case Encoding::u8: complete = read_rows<unsigned char>(f, result, big); break;
    case Encoding::s16: complete = read_rows<short>(f, result, big); break;
    case Encoding::u16: complete = read_rows<unsigned short>(f, result, big); break;
    case Encoding::s32: complete = read_rows<int>(f, result, big); break;
    case Encoding::u32: complete = read_rows<unsigned int>(f, result, big); break;
    case Encoding::f32: complete = read_rows<float>(f, result, big); break;
    // Only f64 reaches the default, because none was refused earlier.
    default: complete = read_rows<double>(f, result, big); break;
    }
    if (!complete) throw values_end_early();
  }
  stream.finish();
  result.transfer_to(*this);
  return *this;
}

template <typename T> const Ravo<T> &Ravo<T>::save_inr(const char *filename) const { return _save_inr(filename); }

template <typename T> const Ravo<T> &Ravo<T>::_save_inr(const char *filename) const {
  ravo::require_filename(*this, filename, "save_inr");
  if (has_no_pixels()) {
    ravo::create_empty_file(nullptr, filename);
    return *this;
  }
  // Types without a text compile to the throwing branch alone. It opens no stream, so an existing
  // file of that name is not truncated.
  constexpr const char *type_text = inr_type_text<T>();
  if constexpr (!type_text) {
    throw RavoIOException(RAVO_IMAGE_PREFIX "save_inr(): Unsupported pixel type '%s' for file '%s'",
                          RAVO_IMAGE_ARGS(*this), ravo::type_name<T>(), filename);
  } else {
    ravo::raster::Stream stream(nullptr, filename, "wb");
    // The header is always 256 bytes: text, newline padding up to 252, then "##}" and a newline.
    // The extra byte holds the terminator of snprintf. Ten-digit sizes and the longest type text
    // take 78 + 47 + 9 = 134 bytes, so the text fits.
    char header[257] = {};
    int n = std::snprintf(header, sizeof header, "#INRIMAGE-4#{\nXDIM=%u\nYDIM=%u\nZDIM=%u\nVDIM=%u\n", width, height,
                          depth, spectrum);
    // snprintf returns the length it wanted to write, so the clamp keeps the next offset and
    // remaining size within the array.
    n = std::min(n, 256);
    n += std::snprintf(header + n, sizeof header - (std::size_t)n, "TYPE=%s\nCPU=%s\n", type_text, "decm");
    // Starts at n to overwrite the terminating null as well, which would otherwise end up in the
    // file's text.
    for (int k = std::min(n, 252); k < 252; ++k) header[k] = '\n';
    std::memcpy(header + 252, "##}\n", 4);
    stream.write(header, 256);
    // Values go out interleaved (the channels of a voxel together), a row at a time.
    const std::uint64_t plane = (std::uint64_t)width * height * depth;
    std::unique_ptr<T[]> row(new T[(std::uint64_t)width * spectrum]);
    for (unsigned z = 0; z < depth; ++z)
      for (unsigned y = 0; y < height; ++y) {
        // The inverse of the spreading in read_rows, with the same row offset and plane distance;
        // the two must change together.
        ravo::raster::gather_pixels(buffer + (std::uint64_t)width * (y + (std::uint64_t)height * z), width, spectrum,
                                    plane, row.get());
        stream.write(row.get(), (std::uint64_t)width * spectrum);
      }
    RAVO_RASTER_FINISH_WRITE(stream, *this, "save_inr", filename);
  }
  return *this;
}

template Ravo<float>::InrHeader Ravo<float>::_load_inr_header(std::FILE *);
template Ravo<float> &Ravo<float>::load_inr(const char *);
template Ravo<float> &Ravo<float>::_load_inr(const char *);
// Every pixel type gets a saver, even those without a type text, whose version raises the
// exception for non-empty images.
#define RAVO_SAVE_INR_(T)                                                                                              \
  template const Ravo<T> &Ravo<T>::save_inr(const char *) const;                                                      \
  template const Ravo<T> &Ravo<T>::_save_inr(const char *) const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_SAVE_INR_)
#undef RAVO_SAVE_INR_
