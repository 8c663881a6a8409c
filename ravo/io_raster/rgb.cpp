// Raw interleaved RGB and RGBA writers: the first slice as headerless 8-bit samples.
#include "ravo/io_raster/conventions.h"

#include <vector>

namespace {

// Bytes of each pixel by spectrum: one channel repeated, a missing blue 0, a missing alpha 255.
template <typename T> void pack_rgb(const Ravo<T> &img, unsigned bytes_per_pixel, unsigned char *out) {
  // n counts the pixels of the first slice, while plane spans all slices, since each channel
  // stores its whole depth before the next begins.
  const std::uint64_t n = (std::uint64_t)img.width * img.height, plane = n * img.depth;
  const unsigned s = img.spectrum;
  const T *const c0 = img.buffer, *const c1 = s > 1 ? c0 + plane : c0, *const c2 = s > 2 ? c0 + 2 * plane : nullptr,
              *const c3 = s > 3 ? c0 + 3 * plane : nullptr;
  for (std::uint64_t i = 0; i < n; ++i, out += bytes_per_pixel) {
    const unsigned char r = ravo::raster::low8(c0[i]);
    out[0] = r;
    out[1] = s > 1 ? ravo::raster::low8(c1[i]) : r;
    // With one channel, a value of 90 gives 90, 90, 90. With two channels holding 90 and 40, it
    // gives 90, 40, 0.
    out[2] = c2 ? ravo::raster::low8(c2[i]) : (s == 1 ? r : 0);
    // Three-byte output ignores a fourth channel; four-byte output without one is fully opaque.
    if (bytes_per_pixel == 4) out[3] = c3 ? ravo::raster::low8(c3[i]) : 255;
  }
}

} // namespace

template <typename T> const Ravo<T> &Ravo<T>::save_rgb(const char *filename) const { return _save_rgb(nullptr, filename); }
template <typename T> const Ravo<T> &Ravo<T>::save_rgba(const char *filename) const { return _save_rgba(nullptr, filename); }

// Builds the whole output in memory and writes it in one call. The file stores no dimensions, so
// whoever reads it must know the width and height.
template <typename T> const Ravo<T> &Ravo<T>::_save_rgb(std::FILE *file, const char *filename) const {
  ravo::raster::require_stream_or_name(*this, file, filename, "save_rgb");
  if (has_no_pixels()) {
    ravo::create_empty_file(file, filename);
    return *this;
  }
  // A different channel count is only a warning: pack_rgb fills in or drops channels, so the file
  // still has 3 bytes per pixel.
  if (spectrum != 3)
    ravo::print_warning(RAVO_IMAGE_PREFIX "save_rgb(): image instance has not exactly 3 channels, for file '%s'.",
                        RAVO_IMAGE_ARGS(*this), ravo::raster::file_label(filename));
  ravo::raster::Stream stream(file, filename, "wb");
  // The cast makes the product 64-bit. An image of 1920x1080 takes 6220800 bytes. The factor must
  // equal the pixel size passed to pack_rgb, which does not check the buffer length.
  std::vector<unsigned char> bytes((std::uint64_t)width * height * 3);
  pack_rgb(*this, 3, bytes.data());
  stream.write(bytes.data(), bytes.size());
  RAVO_RASTER_FINISH_WRITE(stream, *this, "save_rgb", filename);
  return *this;
}

// Works like _save_rgb with 4 bytes per pixel, so 1920x1080 takes 8294400 bytes.
template <typename T> const Ravo<T> &Ravo<T>::_save_rgba(std::FILE *file, const char *filename) const {
  ravo::raster::require_stream_or_name(*this, file, filename, "save_rgba");
  if (has_no_pixels()) {
    ravo::create_empty_file(file, filename);
    return *this;
  }
  if (spectrum != 4)
    ravo::print_warning(RAVO_IMAGE_PREFIX "save_rgba(): image instance has not exactly 4 channels, for file '%s'.",
                        RAVO_IMAGE_ARGS(*this), ravo::raster::file_label(filename));
  ravo::raster::Stream stream(file, filename, "wb");
  std::vector<unsigned char> bytes((std::uint64_t)width * height * 4);
  pack_rgb(*this, 4, bytes.data());
  stream.write(bytes.data(), bytes.size());
  RAVO_RASTER_FINISH_WRITE(stream, *this, "save_rgba", filename);
  return *this;
}

// Instantiates the writers for each pixel type, because their definitions are visible in this
// source file alone.
#define RAVO_INSTANTIATE_(T)                                                                       \
  template const Ravo<T> &Ravo<T>::save_rgb(const char *) const;                                    \
  template const Ravo<T> &Ravo<T>::save_rgba(const char *) const;                                   \
  template const Ravo<T> &Ravo<T>::_save_rgb(std::FILE *, const char *) const;                      \
  template const Ravo<T> &Ravo<T>::_save_rgba(std::FILE *, const char *) const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
