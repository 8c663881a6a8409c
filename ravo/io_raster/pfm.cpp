// PFM reader and writer: 32-bit float samples, rows stored from the bottom of the picture up.
#include "ravo/core/filename_check.h"
#include "ravo/io_raster/conventions.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Reads the next header line into item, skipping comment lines (see the PNM reader); "" at
// the end of the file.
void read_pfm_line(std::FILE *f, char *item, bool skip_space) {
  // Takes fscanf's result: 1 for a line read, 0 when the line is empty and no character matched,
  // EOF at the end of the input.
  int err;
  *item = 0;
  // The width 16383 leaves room for the terminating zero in the caller's 16384-byte buffer. The
  // newline that ends a line stays unread, so later header calls pass skip_space to step over it.
  while ((err = std::fscanf(f, skip_space ? " %16383[^\n]" : "%16383[^\n]", item)) != EOF && (*item == '#' || !err)) {
    // Consumes the newline that stopped the scan; without this an empty line would match nothing
    // forever.
    std::fgetc(f);
    *item = 0;
  }
  if (err == EOF) *item = 0;
}

// Builds the bits by shifts, so the result does not depend on the host's byte order: 3F 80 00 00
// read as big-endian gives 0x3F800000, which is 1.0. The casts come before the shifts because a
// byte promoted to int could overflow when shifted by 24.
inline float float_from(const unsigned char *p, bool big_endian) {
  const std::uint32_t bits = big_endian ? ((std::uint32_t)p[0] << 24 | (std::uint32_t)p[1] << 16 | (std::uint32_t)p[2] << 8 | p[3])
                                        : ((std::uint32_t)p[3] << 24 | (std::uint32_t)p[2] << 16 | (std::uint32_t)p[1] << 8 | p[0]);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

// Counts samples, not bytes: with three channels a piece holds 349525 pixels, or 4194300 bytes.
constexpr std::uint64_t write_chunk = 1048576;

// The worker's writing: rows of slice 0 in stored order, or from the last row up (which is
// what writing a copy mirrored along y gives, without the copy).
template <typename T> void write_pfm_rows(const Ravo<T> &img, ravo::raster::Stream &stream, bool bottom_up) {
  // A two-channel image is also written as three channels, the third filled with zeros.
  const unsigned k = img.spectrum == 1 ? 1 : 3, W = img.width, H = img.height;
  const std::uint64_t plane = (std::uint64_t)W * H * img.depth;
  const T *const c0 = img.buffer, *const c1 = img.spectrum > 1 ? c0 + plane : nullptr,
              *const c2 = img.spectrum > 2 ? c0 + 2 * plane : nullptr;
  // The positive scale announces big-endian samples, so it must agree with the byte order produced
  // in the loop below.
  std::fprintf(stream.get(), "P%c\n%u %u\n1.0\n", k == 1 ? 'f' : 'F', W, H);
  const std::uint64_t per_piece = std::max<std::uint64_t>(1, write_chunk / k);
  std::vector<unsigned char> scratch(std::min<std::uint64_t>((std::uint64_t)W * H, per_piece) * k * 4);
  const std::uint64_t pixels = (std::uint64_t)W * H;
  for (std::uint64_t start = 0; start < pixels;) {
    const std::uint64_t n = std::min(pixels - start, per_piece);
    unsigned char *out = scratch.data();
    for (std::uint64_t p = start; p < start + n; ++p) {
      // Maps the output position to a stored pixel: with W = 4, H = 3 and bottom_up, p = 1 gives y
      // = 0, x = 1 and i = 2 * 4 + 1 = 9.
      const std::uint64_t y = p / W, x = p % W, i = (bottom_up ? H - 1 - y : y) * W + x;
      const float v[3] = {(float)c0[i], c1 ? (float)c1[i] : 0.f, c2 ? (float)c2[i] : 0.f};
      for (unsigned c = 0; c < k; ++c, out += 4) {
        std::uint32_t bits;
        std::memcpy(&bits, v + c, 4);
        out[0] = (unsigned char)(bits >> 24), out[1] = (unsigned char)(bits >> 16), out[2] = (unsigned char)(bits >> 8),
        out[3] = (unsigned char)bits;
      }
    }
    // The length comes from out because the last piece may fill only part of scratch.
    stream.write(scratch.data(), (std::uint64_t)(out - scratch.data()));
    start += n;
  }
}

} // namespace

template <typename T> Ravo<T> &Ravo<T>::load_pfm(const char *filename) { return _load_pfm(nullptr, filename); }

// Header errors are thrown before assign() is reached, so they leave the present pixels alone.
template <typename T> Ravo<T> &Ravo<T>::_load_pfm(std::FILE *file, const char *filename) {
  ravo::raster::require_stream_or_name(*this, file, filename, "load_pfm");
  if constexpr (!std::is_same_v<T, float>) {
    ravo::raster::refuse_non_float_reader(*this, "load_pfm");
  } else {
    const char *const label = ravo::raster::file_label(filename);
    ravo::raster::Stream stream(file, filename, "rb");
    std::FILE *const f = stream.get();
    std::unique_ptr<char[]> item(new char[16384]);
    char pfm_type = 0;
    read_pfm_line(f, item.get(), false);
    // An empty item makes sscanf return EOF rather than 0, so comparing with 1 also catches an
    // empty file.
    if (std::sscanf(item.get(), " P%c", &pfm_type) != 1)
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_pfm(): PFM header not found in file '%s'.", RAVO_IMAGE_ARGS(*this),
                            label);
    read_pfm_line(f, item.get(), true);
    int W = 0, H = 0;
    if (std::sscanf(item.get(), " %d %d", &W, &H) != 2)
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_pfm(): WIDTH and HEIGHT fields are undefined in file '%s'.",
                            RAVO_IMAGE_ARGS(*this), label);
    // Zero passes this test and ends in the early return after assign().
    if (W < 0 || H < 0)
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_pfm(): Invalid image size (%d,%d) in file '%s'.",
                            RAVO_IMAGE_ARGS(*this), W, H, label);
    double scale = 0;
    read_pfm_line(f, item.get(), true);
    if (std::sscanf(item.get(), "%lf", &scale) != 1) {
      ravo::print_warning(RAVO_IMAGE_PREFIX "load_pfm(): SCALE field is undefined in file '%s'.", RAVO_IMAGE_ARGS(*this),
                          label);
      // A missing scale is not fatal: zero selects little-endian below.
      scale = 0;
    }
    // Drops the newline left after the scale line; otherwise every sample would be read one byte
    // off.
    std::fgetc(f);
    // Only the sign of the scale is used; its magnitude is not applied to the samples.
    const bool big_endian = scale > 0;
    const unsigned k = pfm_type == 'F' ? 3 : 1;
    // Rows that the file is far too small to hold come from a forged header, not a short file.
    const ravo::ClaimedData stored(f, {(std::uint64_t)W, (std::uint64_t)H, k, 4});
    if (!stored.fits())
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_pfm(): WIDTH and HEIGHT fields are undefined in file '%s'.",
                            RAVO_IMAGE_ARGS(*this), label);
    // The zero fill is what remains in rows that a short file does not supply.
    assign((unsigned)W, (unsigned)H, 1, k, 0.f);
    if (has_no_pixels()) return *this;
    const std::uint64_t plane = (std::uint64_t)W * H;
    std::vector<unsigned char> row((std::uint64_t)W * k * 4);
    // The file's first row is the picture's bottom row: each row goes straight to its place.
    for (int y = 0; y < H; ++y) {
      const unsigned got = ravo::fread(row.data(), (unsigned)row.size(), stored.stream());
      // The division drops an incomplete last sample: 10 bytes yield 2 values.
      const std::uint64_t values_got = got / 4, off = (std::uint64_t)(H - 1 - y) * W;
      // Splits interleaved samples into planes: with k = 3, v = 7 is channel 1 of pixel 2, stored
      // at off + 2 + plane.
      for (std::uint64_t v = 0; v < values_got; ++v) buffer[off + v / k + (v % k) * plane] = float_from(&row[v * 4], big_endian);
      // A short row ends the reading without an error, keeping the values already stored.
      if (got < row.size()) break;
    }
    return *this;
  }
}

template <typename T> const Ravo<T> &Ravo<T>::save_pfm(const char *filename) const {
  ravo::require_filename(*this, filename, "save_pfm");
  if (has_no_pixels()) {
    ravo::create_empty_file(nullptr, filename);
    return *this;
  }
  if (depth > 1)
    ravo::print_warning(RAVO_IMAGE_PREFIX "save_pfm(): Instance is volumetric, only the first slice will be saved in file '%s'.",
                        RAVO_IMAGE_ARGS(*this), filename);
  if (spectrum > 3)
    ravo::print_warning(RAVO_IMAGE_PREFIX "save_pfm(): image instance is multispectral, only the three first channels will be saved in file '%s'.",
                        RAVO_IMAGE_ARGS(*this), filename);
  ravo::raster::Stream stream(nullptr, filename, "wb");
  // Starts from the last row, matching load_pfm(), which places the first row of the file at the
  // bottom.
  write_pfm_rows(*this, stream, true);
  RAVO_RASTER_FINISH_WRITE(stream, *this, "save_pfm", filename);
  return *this;
}

template <typename T> const Ravo<T> &Ravo<T>::_save_pfm(std::FILE *file, const char *filename) const {
  ravo::raster::require_stream_or_name(*this, file, filename, "save_pfm");
  if (has_no_pixels()) {
    ravo::create_empty_file(file, filename);
    return *this;
  }
  const char *const label = ravo::raster::file_label(filename);
  if (depth > 1)
    ravo::print_warning(RAVO_IMAGE_PREFIX "save_pfm(): Instance is volumetric, only the first slice will be saved in file '%s'.",
                        RAVO_IMAGE_ARGS(*this), label);
  if (spectrum > 3)
    ravo::print_warning(RAVO_IMAGE_PREFIX "save_pfm(): image instance is multispectral, only the three first channels will be saved in file '%s'.",
                        RAVO_IMAGE_ARGS(*this), label);
  ravo::raster::Stream stream(file, filename, "wb");
  // Here the rows go out in stored order, row 0 first, unlike in save_pfm().
  write_pfm_rows(*this, stream, false);
  RAVO_RASTER_FINISH_WRITE(stream, *this, "save_pfm", filename);
  return *this;
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template Ravo<T> &Ravo<T>::load_pfm(const char *);                                                \
  template Ravo<T> &Ravo<T>::_load_pfm(std::FILE *, const char *);                                  \
  template const Ravo<T> &Ravo<T>::save_pfm(const char *) const;                                    \
  template const Ravo<T> &Ravo<T>::_save_pfm(std::FILE *, const char *) const;
// The member templates are defined in this source file, so each pixel type needs its explicit
// instantiation here for other sources to link against them.
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
