// PNG reader (into float images) and writer (from every pixel type) through libpng.
#include "ravo/io_raster/bands.h"
#include "ravo/io_raster/conventions.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The libpng structures of one call, destroyed on every exit.
struct PngReadHandles {
  png_structp png = nullptr;
  png_infop info = nullptr, end_info = nullptr;
  ~PngReadHandles() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, end_info ? &end_info : nullptr);
  }
};
struct PngWriteHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriteHandles() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

// What the header step hands back, and the rows' scratch memory: the picture arrives row by
// row, as four samples per pixel, and goes straight into the image's channel planes.
struct PngDecoded {
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0, interlace = 0;
  bool grey = false;
  std::vector<png_byte> pixels;  // interlaced pictures only: the whole picture, passes combined
  std::vector<png_bytep> rows;
  std::vector<png_byte> row;     // otherwise the band slots of the decoding
  ravo::raster::BandLayout bands;
};

enum class PngStatus { ok, libpng_error, bad_depth, bad_color, too_large };

constexpr std::uint64_t deflate_expansion = 1032; // the largest ratio of inflated to deflated bytes

// Reads the header and sets libpng's transforms.  libpng's fatal errors jump back here: this
// frame holds only trivially destructible locals, and the buffers live in the caller's record.
PngStatus png_decode_header(png_structp png, png_infop info, std::FILE *stream, PngDecoded *out) {
  if (setjmp(png_jmpbuf(png))) return PngStatus::libpng_error;
  png_init_io(png, stream);
  png_set_sig_bytes(png, 8);
  // A zlib stream expands at most 1032 times: a header claiming more rows than the rest of the
  // file could inflate to is forged, and libpng's own limits stop it before a row is allocated.
  const std::uint64_t limit = ravo::claim_limit(stream, deflate_expansion);
  if (limit != ~0ULL) {
    png_set_user_limits(png, (png_uint_32)std::min<std::uint64_t>(8 * limit, PNG_UINT_31_MAX),
                        (png_uint_32)std::min<std::uint64_t>(limit, PNG_UINT_31_MAX));
    png_set_chunk_malloc_max(png, (png_alloc_size_t)std::min<std::uint64_t>(limit, PNG_USER_CHUNK_MALLOC_MAX));
  }
  png_read_info(png, info);
  int bit_depth = 0, color_type = 0, interlace = 0;
  png_get_IHDR(png, info, &out->width, &out->height, &bit_depth, &color_type, &interlace, nullptr, nullptr);
  // Every row is stored filtered: one filter byte before its bytes.
  const std::uint64_t stored_row = 1 + (std::uint64_t)png_get_rowbytes(png, info);
  bool grey = false;
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    png_set_palette_to_rgb(png);
    color_type = PNG_COLOR_TYPE_RGB;
    bit_depth = 8;
  } else if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) {
    png_set_expand_gray_1_2_4_to_8(png);
    grey = true;
    bit_depth = 8;
  }
  if (png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_tRNS_to_alpha(png);
    color_type |= PNG_COLOR_MASK_ALPHA;
  }
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
    color_type |= PNG_COLOR_MASK_COLOR;
    grey = true;
  }
  if (color_type == PNG_COLOR_TYPE_RGB) png_set_filler(png, 0xffffU, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  out->bit_depth = bit_depth;
  out->color_type = color_type;
  out->interlace = interlace;
  out->grey = grey;
  if (bit_depth != 8 && bit_depth != 16) return PngStatus::bad_depth;
  // 64-bit sizes: a crafted header must not wrap the row size, and a picture whose values
  // cannot be counted in 32 bits is refused before anything is allocated.
  if ((std::uint64_t)out->width * out->height * 4 > 0xFFFFFFFFULL) return PngStatus::too_large;
  if (!ravo::claim_fits_file(stream, {out->height, stored_row}, deflate_expansion))
    png_error(png, "Image data exceed what the rest of the file can hold");
  return PngStatus::ok;
}

// Splits one row of four interleaved samples into the channel planes (16-bit samples are stored
// most significant byte first).
template <bool sixteen>
void scatter_row(const png_byte *src, png_uint_32 width, bool grey, bool has_alpha, float *const *planes) {
  constexpr unsigned step = sixteen ? 8 : 4;
  const auto at = [src](png_uint_32 x, unsigned k) -> float {
    const png_byte *const p = src + x * step + k * (sixteen ? 2 : 1);
    return sixteen ? (float)((p[0] << 8) | p[1]) : (float)p[0];
  };
  float *const r = planes[0], *const g = planes[1], *const b = planes[2], *const a = planes[3];
  if (grey) {
    if (has_alpha)
      for (png_uint_32 x = 0; x < width; ++x) r[x] = at(x, 0), a[x] = at(x, 3);
    else
      for (png_uint_32 x = 0; x < width; ++x) r[x] = at(x, 0);
  } else if (has_alpha) {
    for (png_uint_32 x = 0; x < width; ++x) r[x] = at(x, 0), g[x] = at(x, 1), b[x] = at(x, 2), a[x] = at(x, 3);
  } else {
    for (png_uint_32 x = 0; x < width; ++x) r[x] = at(x, 0), g[x] = at(x, 1), b[x] = at(x, 2);
  }
}

// Splits `count` decoded rows from row y on into the image's planes.
void scatter_rows(const PngDecoded &d, const png_byte *rows, std::uint64_t row_bytes, png_uint_32 y, std::uint32_t count,
                  Ravo<float> &img) {
  const bool sixteen = d.bit_depth == 16, has_alpha = d.color_type == PNG_COLOR_TYPE_RGB_ALPHA;
  const std::uint64_t plane = (std::uint64_t)d.width * d.height;
  float *const first = img.buffer, *const last = img.buffer + (std::uint64_t)(img.spectrum - 1) * plane;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint64_t at = (std::uint64_t)(y + k) * d.width;
    float *const planes[4] = {first + at, img.spectrum >= 3 ? first + plane + at : nullptr,
                              img.spectrum >= 3 ? first + 2 * plane + at : nullptr, last + at};
    if (sixteen) scatter_row<true>(rows + k * row_bytes, d.width, d.grey, has_alpha, planes);
    else scatter_row<false>(rows + k * row_bytes, d.width, d.grey, has_alpha, planes);
  }
}

// libpng's fatal errors jump back to the function that makes the call (each holds trivially
// destructible locals only).

// Decodes the next `count` rows of a non-interlaced picture into `rows`.
PngStatus png_read_band(png_structp png, png_byte *rows, std::uint32_t count, std::uint64_t row_bytes) {
  if (setjmp(png_jmpbuf(png))) return PngStatus::libpng_error;
  for (std::uint32_t k = 0; k < count; ++k) png_read_row(png, rows + k * row_bytes, nullptr);
  return PngStatus::ok;
}

// Decodes an interlaced picture, whose passes libpng combines in place, into the whole picture.
PngStatus png_read_interlaced(png_structp png, PngDecoded *d, std::uint64_t row_bytes) {
  if (setjmp(png_jmpbuf(png))) return PngStatus::libpng_error;
  for (png_uint_32 y = 0; y < d->height; ++y) d->rows[y] = d->pixels.data() + row_bytes * y;
  png_read_image(png, d->rows.data());
  return PngStatus::ok;
}

PngStatus png_read_finish(png_structp png, png_infop end_info, const PngDecoded &d) {
  if (setjmp(png_jmpbuf(png))) return PngStatus::libpng_error;
  png_read_end(png, end_info);
  if (d.color_type != PNG_COLOR_TYPE_RGB && d.color_type != PNG_COLOR_TYPE_RGB_ALPHA) return PngStatus::bad_color;
  return PngStatus::ok;
}

// Decodes the rows into the image's planes: a non-interlaced picture in bands of rows that
// other threads split while the decoder goes on, an interlaced one through a whole picture.
PngStatus png_decode_rows(png_structp png, png_infop end_info, PngDecoded *d, Ravo<float> *img) {
  const std::uint64_t row_bytes = (std::uint64_t)d->width * 4 * (d->bit_depth == 16 ? 2 : 1);
  if (d->interlace != PNG_INTERLACE_NONE) {
    const PngStatus status = png_read_interlaced(png, d, row_bytes);
    if (status != PngStatus::ok) return status;
    ravo::parallel_for_if(img->size() >= ravo::raster::parallel_band_values, d->height, [&](std::uint64_t y) {
      scatter_rows(*d, d->rows[y], row_bytes, (png_uint_32)y, 1, *img);
    });
    return png_read_finish(png, end_info, *d);
  }
  const ravo::raster::BandLayout &bands = d->bands;
  const std::uint64_t slot_bytes = bands.slot_bytes(row_bytes);
  PngStatus status = PngStatus::ok;
  ravo::raster::band_pipeline(
      bands.slots > 1, bands.bands(d->height), bands.slots, ravo::raster::SerialStage::first,
      [&](std::uint32_t b, std::uint32_t slot) {
        status = png_read_band(png, d->row.data() + slot * slot_bytes, bands.rows_of(b, d->height), row_bytes);
        return status == PngStatus::ok;
      },
      [&](std::uint32_t b, std::uint32_t slot) {
        scatter_rows(*d, d->row.data() + slot * slot_bytes, row_bytes, b * bands.rows, bands.rows_of(b, d->height),
                     *img);
        return true;
      });
  return status == PngStatus::ok ? png_read_finish(png, end_info, *d) : status;
}

// Fills row y of the picture with interleaved samples.
using PngRowFill = void (*)(const void *source, png_uint_32 y, png_byte *row);

bool png_encode_begin(png_structp png, png_infop info, std::FILE *stream, png_uint_32 width, png_uint_32 height,
                      int bit_depth, int color_type) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, stream);
  png_set_IHDR(png, info, width, height, bit_depth, color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  return true;
}

bool png_encode_band(png_structp png, png_byte *rows, std::uint32_t count, std::uint64_t row_bytes) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (std::uint32_t k = 0; k < count; ++k) png_write_row(png, rows + k * row_bytes);
  return true;
}

bool png_encode_end(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, info);
  return true;
}

// Writes the picture row by row: bands of rows are filled on several threads while the encoder
// takes them in order.
bool png_encode(png_structp png, png_infop info, std::FILE *stream, png_uint_32 width, png_uint_32 height,
                int bit_depth, int color_type, int channels, PngRowFill fill, const void *source) {
  if (!png_encode_begin(png, info, stream, width, height, bit_depth, color_type)) return false;
  const std::uint64_t row_bytes = (std::uint64_t)width * channels * (bit_depth == 16 ? 2 : 1);
  const ravo::raster::BandLayout bands =
      ravo::raster::band_layout((std::uint64_t)width * height * channels >= ravo::raster::parallel_band_values, row_bytes);
  const std::uint64_t slot_bytes = bands.slot_bytes(row_bytes);
  std::vector<png_byte> memory(bands.slots * slot_bytes);
  return ravo::raster::band_pipeline(
             bands.slots > 1, bands.bands(height), bands.slots, ravo::raster::SerialStage::second,
             [&](std::uint32_t b, std::uint32_t slot) {
               png_byte *const rows = memory.data() + slot * slot_bytes;
               for (std::uint32_t k = 0; k < bands.rows_of(b, height); ++k)
                 fill(source, b * bands.rows + k, rows + k * row_bytes);
               return true;
             },
             [&](std::uint32_t b, std::uint32_t slot) {
               return png_encode_band(png, memory.data() + slot * slot_bytes, bands.rows_of(b, height), row_bytes);
             }) &&
         png_encode_end(png, info);
}

// Gathers n channels of row y of slice 0 into interleaved samples, 16-bit ones most significant
// byte first.
template <typename T, int n, bool sixteen> void gather_row(const void *source, png_uint_32 y, png_byte *out) {
  const Ravo<T> &img = *static_cast<const Ravo<T> *>(source);
  const std::uint64_t plane = (std::uint64_t)img.width * img.height * img.depth;
  const T *c0 = img.buffer + (std::uint64_t)y * img.width, *c1 = c0 + plane, *c2 = c1 + plane, *c3 = c2 + plane;
  for (std::uint64_t i = 0; i < img.width; ++i) {
    const std::uint32_t s[4] = {ravo::raster::low_bits(c0[i]), n > 1 ? ravo::raster::low_bits(c1[i]) : 0,
                                n > 2 ? ravo::raster::low_bits(c2[i]) : 0, n > 3 ? ravo::raster::low_bits(c3[i]) : 0};
    for (int k = 0; k < n; ++k) {
      if constexpr (sixteen) {
        *out++ = (png_byte)(s[k] >> 8);
        *out++ = (png_byte)s[k];
      } else {
        *out++ = (png_byte)s[k];
      }
    }
  }
}

} // namespace

template <typename T> Ravo<T> &Ravo<T>::load_png(const char *filename) { return _load_png(nullptr, filename); }

template <typename T> Ravo<T> &Ravo<T>::_load_png(std::FILE *file, const char *filename) {
  ravo::raster::require_stream_or_name(*this, file, filename, "load_png");
  if constexpr (!std::is_same_v<T, float>) {
    ravo::raster::refuse_non_float_reader(*this, "load_png");
  } else {
    const char *const label = ravo::raster::file_label(filename);
    ravo::raster::Stream stream(file, filename, "rb");
    png_byte signature[8] = {0};
    ravo::fread(signature, 8, stream.get());
    if (png_sig_cmp(signature, 0, 8))
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_png(): Invalid PNG file '%s'.", RAVO_IMAGE_ARGS(*this), label);
    PngReadHandles h;
    h.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!h.png)
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_png(): Failed to initialize 'png_ptr' structure for file '%s'.",
                            RAVO_IMAGE_ARGS(*this), label);
    h.info = png_create_info_struct(h.png);
    if (!h.info)
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_png(): Failed to initialize 'info_ptr' structure for file '%s'.",
                            RAVO_IMAGE_ARGS(*this), label);
    h.end_info = png_create_info_struct(h.png);
    if (!h.end_info)
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_png(): Failed to initialize 'end_info' structure for file '%s'.",
                            RAVO_IMAGE_ARGS(*this), label);
    auto decoded = std::make_unique<PngDecoded>();
    const auto fail = [&](PngStatus status) {
      switch (status) {
      case PngStatus::too_large:
        throw RavoInstanceException(RAVO_IMAGE_PREFIX "load_png(): Failed to allocate memory (%s) for file '%s'.",
                                    RAVO_IMAGE_ARGS(*this),
                                    ravo::byte_size_text((std::uint64_t)decoded->width * decoded->height * 4 *
                                                         (decoded->bit_depth == 16 ? 2 : 1)),
                                    label);
      case PngStatus::libpng_error:
        throw RavoIOException(RAVO_IMAGE_PREFIX "load_png(): Encountered unknown fatal error in libpng for file '%s'.",
                              RAVO_IMAGE_ARGS(*this), label);
      case PngStatus::bad_depth:
        throw RavoIOException(RAVO_IMAGE_PREFIX "load_png(): Invalid bit depth %u in file '%s'.", RAVO_IMAGE_ARGS(*this),
                              (unsigned)decoded->bit_depth, label);
      case PngStatus::bad_color:
        throw RavoIOException(RAVO_IMAGE_PREFIX "load_png(): Invalid color coding type %u in file '%s'.",
                              RAVO_IMAGE_ARGS(*this), (unsigned)decoded->color_type, label);
      case PngStatus::ok: break;
      }
    };
    fail(png_decode_header(h.png, h.info, stream.get(), decoded.get()));
    const std::uint64_t row_bytes = (std::uint64_t)decoded->width * 4 * (decoded->bit_depth / 8);
    try {
      if (decoded->interlace == PNG_INTERLACE_NONE) {
        decoded->bands = ravo::raster::band_layout(
            (std::uint64_t)decoded->width * decoded->height * 4 >= ravo::raster::parallel_band_values, row_bytes);
        decoded->row.resize(decoded->bands.slots * decoded->bands.slot_bytes(row_bytes));
      } else {
        decoded->pixels.resize(row_bytes * decoded->height);
        decoded->rows.resize(decoded->height);
      }
    } catch (const std::bad_alloc &) {
      fail(PngStatus::too_large);
    }
    // The picture is decoded into an image of its own, which replaces this one only once the
    // whole file has been read.
    const bool has_alpha = decoded->color_type == PNG_COLOR_TYPE_RGB_ALPHA;
    const unsigned spectrum = (decoded->grey ? 1 : 3) + (has_alpha ? 1 : 0);
    Ravo<float> picture;
    try {
      picture.assign(decoded->width, decoded->height, 1, spectrum);
    } catch (...) {
      assign();
      throw;
    }
    fail(png_decode_rows(h.png, h.end_info, decoded.get(), &picture));
    picture.transfer_to(*this);
    return *this;
  }
}

template <typename T> const Ravo<T> &Ravo<T>::save_png(const char *filename, std::uint32_t bytes_per_pixel) const {
  return _save_png(nullptr, filename, bytes_per_pixel);
}

template <typename T>
const Ravo<T> &Ravo<T>::_save_png(std::FILE *file, const char *filename, std::uint32_t bytes_per_pixel) const {
  ravo::raster::require_stream_or_name(*this, file, filename, "save_png");
  if (has_no_pixels()) {
    ravo::create_empty_file(file, filename);
    return *this;
  }
  const char *const label = ravo::raster::file_label(filename);
  ravo::raster::Stream stream(file, filename, "wb");
  double min_value = 0, max_value = 0;
  ravo::raster::value_range(*this, min_value, max_value);
  if (depth > 1)
    ravo::print_warning(RAVO_IMAGE_PREFIX "save_png(): Instance is volumetric, only the first slice will be saved in file '%s'.",
                        RAVO_IMAGE_ARGS(*this), label);
  if (spectrum > 4)
    ravo::print_warning(RAVO_IMAGE_PREFIX "save_png(): Instance is multispectral, only the four first channels will be saved in file '%s'.",
                        RAVO_IMAGE_ARGS(*this), label);
  if (min_value < 0 || (bytes_per_pixel == 1 && max_value >= 256) || max_value >= 65536)
    ravo::print_warning(RAVO_IMAGE_PREFIX "save_png(): Instance has pixel values in [%g,%g], probable type overflow in file '%s'.",
                        RAVO_IMAGE_ARGS(*this), min_value, max_value, label);
  PngWriteHandles h;
  h.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!h.png)
    throw RavoIOException(RAVO_IMAGE_PREFIX "save_png(): Failed to initialize 'png_ptr' structure when saving file '%s'.",
                          RAVO_IMAGE_ARGS(*this), label);
  h.info = png_create_info_struct(h.png);
  if (!h.info)
    throw RavoIOException(RAVO_IMAGE_PREFIX "save_png(): Failed to initialize 'info_ptr' structure when saving file '%s'.",
                          RAVO_IMAGE_ARGS(*this), label);
  const int bit_depth = bytes_per_pixel ? 8 * (int)std::min<std::uint32_t>(bytes_per_pixel, 31)
                                        : (max_value >= 256 ? 16 : 8);
  const int n = (int)std::min<std::uint32_t>(spectrum, 4);
  static constexpr int color_types[4] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                         PNG_COLOR_TYPE_RGB_ALPHA};
  // Any other bit depth than 8 and 16 is refused by libpng's header check, which ends in the
  // error below before a row is asked for.
  static constexpr PngRowFill fills[8] = {gather_row<T, 1, false>, gather_row<T, 1, true>, gather_row<T, 2, false>,
                                          gather_row<T, 2, true>,  gather_row<T, 3, false>, gather_row<T, 3, true>,
                                          gather_row<T, 4, false>, gather_row<T, 4, true>};
  if (!png_encode(h.png, h.info, stream.get(), width, height, bit_depth, color_types[n - 1], n,
                  fills[(n - 1) * 2 + (bit_depth == 16)], this))
    throw RavoIOException(RAVO_IMAGE_PREFIX "save_png(): Encountered unknown fatal error in libpng when saving file '%s'.",
                          RAVO_IMAGE_ARGS(*this), label);
  RAVO_RASTER_FINISH_WRITE(stream, *this, "save_png", filename);
  return *this;
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template Ravo<T> &Ravo<T>::load_png(const char *);                                                \
  template Ravo<T> &Ravo<T>::_load_png(std::FILE *, const char *);                                  \
  template const Ravo<T> &Ravo<T>::save_png(const char *, std::uint32_t) const;                     \
  template const Ravo<T> &Ravo<T>::_save_png(std::FILE *, const char *, std::uint32_t) const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
