// BMP reader (1, 4, 8, 16, 24 and 32 bits, into float images) and 24-bit BMP writer.
#include "ravo/io_raster/conventions.h"

#include <sys/types.h>

#include <cstdlib>
#include <vector>

namespace {

// The bytes are joined as unsigned values, so shifting a high byte by 24 cannot overflow a signed
// int, and the result does not depend on the host's byte order. FE FF FF FF gives -2, which is how
// a negative height arrives.
inline std::int32_t le_i32(const unsigned char *p) {
  return (std::int32_t)((std::uint32_t)p[0] | ((std::uint32_t)p[1] << 8) | ((std::uint32_t)p[2] << 16) | ((std::uint32_t)p[3] << 24));
}
inline void put_le32(unsigned char *p, std::uint32_t v) {
  p[0] = (unsigned char)v, p[1] = (unsigned char)(v >> 8), p[2] = (unsigned char)(v >> 16), p[3] = (unsigned char)(v >> 24);
}

constexpr std::int64_t whole_read_limit = 25165824; // below this the data are read in one piece

// Decodes one stored row into row y of the three channel planes.
void decode_bmp_row(const unsigned char *src, int bpp, std::uint32_t width, const std::vector<std::uint32_t> &palette,
                    float *r, float *g, float *b) {
  // A palette entry holds blue in its low byte, then green, then red: stored bytes 10 20 30 00
  // (hex) are read as 0x00302010 and give b = 0x10, g = 0x20, r = 0x30.
  const auto from_palette = [&](std::uint32_t x, unsigned index) {
    const std::uint32_t c = index < palette.size() ? palette[index] : 0; // indices past the palette give black
    b[x] = (float)(c & 0xFF), g[x] = (float)((c >> 8) & 0xFF), r[x] = (float)((c >> 16) & 0xFF);
  };
  switch (bpp) {
  case 1:
    // The leftmost pixel is the highest bit of its byte: x = 10 takes byte 1 and shifts it by 5.
    for (std::uint32_t x = 0; x < width; ++x) from_palette(x, (src[x >> 3] >> (7 - (x & 7))) & 1);
    break;
  case 4:
    // Even pixels take the high half of the byte, odd ones the low half.
    for (std::uint32_t x = 0; x < width; ++x) from_palette(x, (x & 1) ? src[x >> 1] & 0x0F : src[x >> 1] >> 4);
    break;
  case 8:
    for (std::uint32_t x = 0; x < width; ++x) from_palette(x, src[x]);
    break;
  case 16:
    for (std::uint32_t x = 0; x < width; ++x, src += 2) {
      // Five bits per channel, with the top bit ignored. The values are not stretched to 0..255:
      // 0x7C00 gives r = 31, g = 0, b = 0.
      const unsigned w = src[0] | (src[1] << 8);
      b[x] = (float)(w & 0x1F), g[x] = (float)((w >> 5) & 0x1F), r[x] = (float)((w >> 10) & 0x1F);
    }
    break;
  case 24:
  case 32: {
    // At 32 bits the fourth byte of each pixel is stepped over, since the image gets three
    // channels only.
    const unsigned step = (unsigned)bpp / 8;
    for (std::uint32_t x = 0; x < width; ++x, src += step) b[x] = src[0], g[x] = src[1], r[x] = src[2];
  } break;
  default: break; // no decoding: the values stay 0
  }
}

} // namespace

template <typename T> Ravo<T> &Ravo<T>::load_bmp(const char *filename) { return _load_bmp(nullptr, filename); }

// Reads strictly in file order: 54 header bytes, the rest of a longer header, the palette, the gap
// before the pixels, then the rows. Each relative seek counts on the steps before it having
// consumed exactly their part.
template <typename T> Ravo<T> &Ravo<T>::_load_bmp(std::FILE *file, const char *filename) {
  ravo::raster::require_stream_or_name(*this, file, filename, "load_bmp");
  if constexpr (!std::is_same_v<T, float>) {
    ravo::raster::refuse_non_float_reader(*this, "load_bmp");
  } else {
    const char *const label = ravo::raster::file_label(filename);
    ravo::raster::Stream stream(file, filename, "rb");
    std::FILE *const f = stream.get();
    unsigned char header[54] = {0};
    ravo::fread(header, 54, f);
    if (header[0] != 'B' || header[1] != 'M')
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_bmp(): Invalid BMP file '%s'.", RAVO_IMAGE_ARGS(*this), label);
    std::int64_t file_size = le_i32(header + 2);
    const std::int64_t offset = le_i32(header + 10), header_size = le_i32(header + 14), dx = le_i32(header + 18),
                       dy = le_i32(header + 22), compression = le_i32(header + 30);
    const int bpp = header[28] | (header[29] << 8);
    // Going through uint32_t keeps a count with its top bit set positive in the 64-bit variable.
    std::int64_t nb_colors = (std::uint32_t)le_i32(header + 46);
    // The size field is unusable here, so the length is measured instead. That moves the position,
    // hence the return to 54, just after the header bytes already read.
    if (file_size == offset || !file_size) {
      fseeko(f, 0, SEEK_END);
      file_size = (std::int64_t)ftello(f);
      fseeko(f, 54, SEEK_SET);
    }
    // 40 of the header_size bytes came with the first read. A 124-byte header leaves 84 to pass
    // before the palette.
    if (header_size > 40) fseeko(f, (off_t)(header_size - 40), SEEK_CUR);
    // dy is already 64 bits wide, so negating the smallest 32-bit height does not overflow.
    const std::int64_t abs_dy = dy < 0 ? -dy : dy;
    // Sizes of a crafted header: a negative width, or one whose image does not fit, is refused.
    if (dx < 0 || (std::uint64_t)dx * (std::uint64_t)abs_dy * 3 > 0xFFFFFFFFULL)
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_bmp(): Invalid image size (%lld,%lld) in file '%s'.",
                            RAVO_IMAGE_ARGS(*this), (long long)dx, (long long)dy, label);
    // Rows are padded to a multiple of 4 bytes. Five pixels at 24 bits take 15 bytes, stored as
    // 16; ten pixels at 1 bit take 2 bytes, stored as 4.
    const std::int64_t row_bytes = bpp == 1 ? (dx + 7) / 8 : bpp == 4 ? (dx + 1) / 2 : dx * bpp / 8;
    const std::int64_t row_size = row_bytes + ((4 - row_bytes % 4) % 4);
    // The smaller of what the dimensions need and what the file size leaves after the offset, so a
    // truncated file gives fewer bytes than rows * row_size.
    const std::int64_t data_size = std::min(abs_dy * row_size, file_size - offset);
    std::vector<std::uint32_t> palette;
    if (bpp < 16) {
      // A count of 0 stands for the full palette, 256 entries at 8 bits.
      if (!nb_colors) nb_colors = (std::int64_t)1 << bpp;
      // Entries past the largest index of the bit count are never used: skip them unread.
      const std::int64_t kept = std::min<std::int64_t>(nb_colors, (std::int64_t)1 << std::min(bpp, 16));
      std::vector<unsigned char> raw((std::size_t)kept * 4);
      if (kept) ravo::fread(raw.data(), (unsigned)raw.size(), f);
      palette.resize((std::size_t)kept);
      for (std::int64_t k = 0; k < kept; ++k) palette[(std::size_t)k] = (std::uint32_t)le_i32(&raw[(std::size_t)k * 4]);
      // nb_colors keeps the declared count, because the gap computed below must cover skipped
      // entries too. A 4-bit file declaring 300 colors reads 16 and passes over 284 * 4 = 1136
      // bytes.
      if (nb_colors > kept) fseeko(f, (off_t)(4 * (nb_colors - kept)), SEEK_CUR);
    } else {
      // No palette was consumed, so any color table present is counted in the gap below.
      nb_colors = 0;
    }
    // With offset 1078, a 40-byte header and 256 colors, the gap is 1078 - 14 - 40 - 1024 = 0.
    const std::int64_t skip = offset - 14 - header_size - 4 * nb_colors;
    if (skip > 0) fseeko(f, (off_t)skip, SEEK_CUR);
    // A header whose data come to nothing (or lie past the end of the file) has nothing to read.
    if (data_size <= 0)
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_bmp(): Invalid BMP file '%s'.", RAVO_IMAGE_ARGS(*this), label);
    if (compression) {
      if constexpr (requires(Ravo<T> &img, const char *name) { img.load_other(name); }) {
        if (!file) {
          // Closes our handle before load_other works on the same file by name.
          stream.finish();
          return this->load_other(filename);
        }
      }
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_bmp(): Unable to load compressed data from '(*FILE)' inputs.",
                            RAVO_IMAGE_ARGS(*this));
    }
    // Stored rows that the file is far too small to hold come from a forged header, not from a
    // file cut short: refused before anything is allocated.
    const ravo::ClaimedData stored(f, {(std::uint64_t)abs_dy, (std::uint64_t)row_size});
    if (!stored.fits())
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_bmp(): Invalid BMP file '%s'.", RAVO_IMAGE_ARGS(*this), label);
    std::FILE *const in = stored.stream();
    // Larger data go through a buffer of a single row, which bounds the extra memory.
    const bool whole = data_size < whole_read_limit;
    // Zero padding of one row after the data: a row cut short by the end of the data reads 0s.
    std::vector<unsigned char> data((std::size_t)(whole ? data_size + row_size : row_size), 0);
    if (whole) ravo::fread(data.data(), (unsigned)data_size, in);
    // Comes after the checks, so a header refused above leaves the image as it was. The 0 fill is
    // what rows missing from the file keep.
    assign((std::uint32_t)dx, (std::uint32_t)abs_dy, 1, 3, 0.f);
    const std::uint64_t plane = (std::uint64_t)dx * abs_dy;
    for (std::int64_t r = 0; r < abs_dy; ++r) {
      const unsigned char *src;
      if (whole) {
        // A row that starts inside the data may run past its end by less than row_size, which the
        // padding of the buffer covers.
        if (r * row_size >= data_size) break;
        src = data.data() + r * row_size;
      } else {
        std::fill(data.begin(), data.end(), (unsigned char)0);
        // A short read ends the loop: this row and those after it keep their 0s.
        if (ravo::fread(data.data(), (unsigned)row_bytes, in) < (unsigned)row_bytes) break;
        if (row_size > row_bytes) fseeko(in, (off_t)(row_size - row_bytes), SEEK_CUR);
        src = data.data();
      }
      // Rows are stored bottom-up, or top-down when the height is negative.
      const std::uint64_t y = dy < 0 ? (std::uint64_t)r : (std::uint64_t)(abs_dy - 1 - r);
      float *const red = buffer + y * dx;
      decode_bmp_row(src, bpp, (std::uint32_t)dx, palette, red, red + plane, red + 2 * plane);
    }
    return *this;
  }
}

template <typename T> const Ravo<T> &Ravo<T>::save_bmp(const char *filename) const { return _save_bmp(nullptr, filename); }

template <typename T> const Ravo<T> &Ravo<T>::_save_bmp(std::FILE *file, const char *filename) const {
  ravo::raster::require_stream_or_name(*this, file, filename, "save_bmp");
  if (has_no_pixels()) {
    ravo::create_empty_file(file, filename);
    return *this;
  }
  const char *const label = ravo::raster::file_label(filename);
  if (depth > 1)
    ravo::print_warning(RAVO_IMAGE_PREFIX "save_bmp(): Instance is volumetric, only the first slice will be saved in file '%s'.",
                        RAVO_IMAGE_ARGS(*this), label);
  if (spectrum > 3)
    ravo::print_warning(RAVO_IMAGE_PREFIX "save_bmp(): Instance is multispectral, only the three first channels will be saved in file '%s'.",
                        RAVO_IMAGE_ARGS(*this), label);
  ravo::raster::Stream stream(file, filename, "wb");
  // The outer % 4 turns a padding of 4 into 0: width 4 gives 12 bytes and no padding, width 5
  // gives 15 and one byte.
  const std::uint32_t align = (4 - (3 * width) % 4) % 4;
  const std::uint32_t data_size = (3 * width + align) * height;
  // The bytes not set below stay 0, among them the compression field, which the reader above takes
  // as uncompressed.
  unsigned char header[54] = {'B', 'M'};
  put_le32(header + 2, 54 + data_size);
  put_le32(header + 10, 54);
  put_le32(header + 14, 40);
  put_le32(header + 18, width);
  // A positive height declares bottom-up rows, so the loop below must write the last row first.
  put_le32(header + 22, height);
  header[26] = 1;
  header[28] = 24;
  put_le32(header + 34, data_size);
  header[39] = 1; // 256 pixels per metre, both ways
  header[43] = 1;
  stream.write(header, 54);
  // Channels lie a whole volume apart, so depth counts even though only slice 0 is written.
  const std::uint64_t plane = (std::uint64_t)width * height * depth;
  // Pixels overwrite just the first 3 * width bytes, so the padding stays 0 while the buffer is
  // reused for each row.
  std::vector<unsigned char> row((std::size_t)3 * width + align, 0);
  for (std::uint32_t y = height; y-- > 0;) {
    const T *const c0 = buffer + (std::uint64_t)y * width;
    unsigned char *out = row.data();
    for (std::uint32_t x = 0; x < width; ++x, out += 3) {
      // Values wrap rather than clamp: 256 is written as 0 and -1 as 255.
      const unsigned char r = ravo::raster::low8(c0[x]);
      if (spectrum == 1) {
        out[0] = out[1] = out[2] = r;
      } else {
        // Samples go out in blue, green, red order; a two-channel image has no blue and gets 0.
        out[0] = spectrum >= 3 ? ravo::raster::low8(c0[x + 2 * plane]) : 0;
        out[1] = ravo::raster::low8(c0[x + plane]);
        out[2] = r;
      }
    }
    stream.write(row.data(), row.size());
  }
  // The stream's destructor would close the file without reporting a failure, so the explicit
  // finish is needed.
  RAVO_RASTER_FINISH_WRITE(stream, *this, "save_bmp", filename);
  return *this;
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template Ravo<T> &Ravo<T>::load_bmp(const char *);                                                \
  template Ravo<T> &Ravo<T>::_load_bmp(std::FILE *, const char *);                                  \
  template const Ravo<T> &Ravo<T>::save_bmp(const char *) const;                                    \
  template const Ravo<T> &Ravo<T>::_save_bmp(std::FILE *, const char *) const;
// The member templates are defined in this source file, so other files can link to them only if
// they are instantiated here. For types other than float the reader just refuses.
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
