// YUV 4:2:0 sequences: reading frames into a float list, writing images or slices as frames.
#include "ravo/io_raster/conventions.h"

#include <sys/types.h>

#include <cstring>

namespace {

// The colour conversions and the chroma resize belong to the pointwise and geometry
// subsystems; these tests let this file build before they are linked in.
template <typename I> constexpr bool has_ycbcr_to_rgb = requires(I &img) { img.YCbCrtoRGB(); };
// A requires expression over a template parameter gives false when the member is missing instead
// of stopping the build, so callers can branch on the result with if constexpr.
template <typename I> constexpr bool has_rgb_to_ycbcr = requires(I &img) { img.RGBtoYCbCr(); };
template <typename I> constexpr bool has_resize = requires(const I &img) { img.get_resize(1, 1, 1, 3, 3); };

} // namespace

template <typename T>
RavoList<T> &RavoList<T>::load_yuv(const char *filename, std::uint32_t size_x, std::uint32_t size_y,
                                   std::uint32_t first_frame, std::uint32_t last_frame, std::uint32_t step_frame,
                                   bool yuv2rgb) {
  return _load_yuv(nullptr, filename, size_x, size_y, first_frame, last_frame, step_frame, yuv2rgb);
}

// The data carries no header, so size_x and size_y alone decide where each frame begins. Frames
// are numbered from the stream's current position, both ends of the range are included, and each
// frame read is inserted as a three-channel float image of depth 1.
template <typename T>
RavoList<T> &RavoList<T>::_load_yuv(std::FILE *file, const char *filename, std::uint32_t size_x, std::uint32_t size_y,
                                    std::uint32_t first_frame, std::uint32_t last_frame, std::uint32_t step_frame,
                                    bool yuv2rgb) {
  ravo::require_stream_or_name(*this, file, filename, "load_yuv");
  const char *const label = ravo::raster::file_label(filename);
  // One U and one V sample cover a 2x2 block of pixels, so a width of 5 would leave a column
  // without chroma. Zero passes this test, hence the separate check below.
  if (size_x % 2 || size_y % 2)
    throw RavoArgumentException(RAVO_LIST_PREFIX "load_yuv(): Invalid odd XY dimensions %ux%u in file '%s'.",
                                RAVO_LIST_ARGS(*this), size_x, size_y, label);
  if (!size_x || !size_y)
    throw RavoArgumentException(RAVO_LIST_PREFIX "load_yuv(): Invalid sequence size (%u,%u) in file '%s'.",
                                RAVO_LIST_ARGS(*this), size_x, size_y, label);
  // Every pixel type is instantiated at the end of the file, but the body inserts Ravo<float>
  // images. The constexpr branch discards it for other types, which throw at run time once the
  // size checks have passed.
  if constexpr (!std::is_same_v<T, float>) {
    throw RavoInstanceException(RAVO_LIST_PREFIX "load_yuv(): Reading is only available for float lists.",
                                RAVO_LIST_ARGS(*this));
  } else {
    // A reversed range is swapped, so 5 to 2 reads frames 2 to 5. A step of 0 would read without
    // ever advancing, so it counts as 1.
    const std::uint32_t nfirst = std::min(first_frame, last_frame), nlast = std::max(first_frame, last_frame),
                        step = step_frame ? step_frame : 1;
    // The 8-bit work images (a type that depends on T, so that conversions not yet linked in
    // are only looked up here).
    using Bytes = typename std::conditional<(sizeof(T) > 0), Ravo<unsigned char>, T>::type;
    // The two chroma planes hold a quarter of the luma samples each, so together they take half.
    // For 640x480 that is 307200 + 153600 = 460800 bytes per frame.
    const std::uint64_t luma_bytes = (std::uint64_t)size_x * size_y, chroma_bytes = luma_bytes / 2;
    const std::uint64_t frame_size = luma_bytes + chroma_bytes; // 64-bit: frames past 2 GiB stay reachable
    ravo::raster::Stream stream(file, filename, "rb");
    std::FILE *const f = stream.get();
    // Frames far larger than the whole file: the work images are not allocated for them.
    if (!ravo::claim_fits_file(f, {frame_size}))
      throw RavoArgumentException(RAVO_LIST_PREFIX "load_yuv(): Invalid sequence size (%u,%u) in file '%s'.",
                                  RAVO_LIST_ARGS(*this), size_x, size_y, label);
    // The seek is relative, so a stream handed over in mid-file keeps its position as frame 0.
    // Seeking past the end of a regular file normally succeeds; the first fread then returns 0 and
    // ends the loop.
    if (nfirst > 0 && fseeko(f, (off_t)(nfirst * frame_size), SEEK_CUR))
      throw RavoIOException(RAVO_LIST_PREFIX "load_yuv(): File '%s' doesn't contain frame number %u.",
                            RAVO_LIST_ARGS(*this), label, nfirst);
    // The two chroma channels lie one after the other in the buffer, U then V, matching the file
    // order, so a single fread fills both.
    Bytes frame(size_x, size_y, 1, 3), chroma(size_x / 2, size_y / 2, 1, 2);
    // The counter is 64-bit because last_frame may be 4294967295: a 32-bit counter could never
    // exceed it and would wrap to 0. With such a limit, the short read at the end of the data
    // stops the loop.
    std::uint64_t frame_number = nfirst;
    bool stopped = false;
    const std::uint64_t plane = luma_bytes, half_w = size_x / 2, half_plane = chroma_bytes / 2;
    while (frame_number <= nlast) {
      frame.fill(0);
      chroma.fill(0);
      const std::size_t got_y = std::fread(frame.buffer, 1, (std::size_t)luma_bytes, f);
      const std::size_t got_c = got_y == luma_bytes ? std::fread(chroma.buffer, 1, (std::size_t)chroma_bytes, f) : 0;
      if (got_y < luma_bytes || got_c < chroma_bytes) {
        // Zero bytes means the data ended exactly on a frame boundary, which is a normal end. Only
        // a partly filled frame is reported, and it is not inserted.
        if (got_y + got_c > 0)
          ravo::print_warning(RAVO_LIST_PREFIX "load_yuv(): File '%s' contains incomplete data or given image dimensions (%u,%u) are incorrect.",
                              RAVO_LIST_ARGS(*this), label, size_x, size_y);
        frame_number += step;
        stopped = true;
        break;
      }
      unsigned char *const u = frame.buffer + plane, *const v = frame.buffer + 2 * plane;
      for (std::uint64_t y = 0; y < size_y / 2; ++y)
        for (std::uint64_t x = 0; x < half_w; ++x) {
          const unsigned char cu = chroma.buffer[y * half_w + x], cv = chroma.buffer[half_plane + y * half_w + x];
          // Index of the top left pixel of the 2x2 block that shares this chroma sample. With
          // size_x = 4, x = 1 and y = 0, o is 2 and the sample is repeated at 2, 3, 6 and 7.
          const std::uint64_t o = 2 * y * size_x + 2 * x;
          u[o] = u[o + 1] = u[o + size_x] = u[o + size_x + 1] = cu;
          v[o] = v[o + 1] = v[o + size_x] = v[o + size_x + 1] = cv;
        }
      if (yuv2rgb) {
        // A missing conversion is an error only when yuv2rgb asks for it, so plain YUV loading
        // works without it. The conversion must work in place, since frame is what gets copied to
        // values.
        if constexpr (has_ycbcr_to_rgb<Bytes>) {
          frame.YCbCrtoRGB();
        } else {
          throw RavoIOException(RAVO_LIST_PREFIX "load_yuv(): Conversion to RGB is not available for file '%s'.",
                                RAVO_LIST_ARGS(*this), label);
        }
      }
      Ravo<float> values(size_x, size_y, 1, 3);
      ravo::convert_values(values.buffer, frame.buffer, frame.size());
      insert(values);
      // The reads already moved past one frame, so only step - 1 are skipped: with a step of 3,
      // reading frame 0 and skipping two lands on frame 3.
      if (step > 1) fseeko(f, (off_t)((step - 1) * frame_size), SEEK_CUR);
      frame_number += step;
    }
    if (stopped && nlast != (std::uint32_t)-1 && frame_number != nlast)
      ravo::print_warning(RAVO_LIST_PREFIX "load_yuv(): Frame %d not reached since only %u frames were found in file '%s'.",
                          RAVO_LIST_ARGS(*this), (int)nlast, (unsigned)(frame_number - 1), label);
    return *this;
  }
}

template <typename T> const Ravo<T> &Ravo<T>::save_yuv(const char *filename, bool is_rgb) const {
  // Each slice becomes one frame: a list of one-slice images shares the slices' values.
  RavoList<T> slices;
  // An image without pixels leaves the list empty, and _save_yuv then creates an empty file
  // instead of throwing.
  if (!has_no_pixels())
    for (std::uint32_t z = 0; z < depth; ++z) {
      Ravo<T> slice(width, height, 1, spectrum);
      // Channels are stored as whole volumes, so the parts of slice z are not adjacent across
      // channels and each needs its own copy.
      for (std::uint32_t c = 0; c < spectrum; ++c)
        std::memcpy(slice.buffer + slice.offset(0, 0, 0, c), buffer + offset(0, 0, z, c),
                    (std::size_t)width * height * sizeof(T));
      slices.insert(slice);
    }
  slices._save_yuv(nullptr, filename, is_rgb);
  return *this;
}

template <typename T> const RavoList<T> &RavoList<T>::save_yuv(const char *filename, bool is_rgb) const {
  return _save_yuv(nullptr, filename, is_rgb);
}

template <typename T> const RavoList<T> &RavoList<T>::_save_yuv(std::FILE *file, const char *filename, bool is_rgb) const {
  ravo::require_stream_or_name(*this, file, filename, "save_yuv");
  if (!count || !images) {
    ravo::create_empty_file(file, filename);
    return *this;
  }
  const char *const label = ravo::raster::file_label(filename);
  // All sizes are checked before the file is opened for writing, so an odd image late in the list
  // cannot leave an existing file truncated.
  for (std::uint32_t l = 0; l < count; ++l)
    if (images[l].width % 2 || images[l].height % 2)
      throw RavoInstanceException(RAVO_LIST_PREFIX "save_yuv(): Invalid odd instance dimensions (%u,%u) for file '%s'.",
                                  RAVO_LIST_ARGS(*this), images[l].width, images[l].height, label);
  using Bytes = typename std::conditional<(sizeof(T) > 0), Ravo<unsigned char>, T>::type;
  if constexpr (!has_resize<Bytes>) {
    throw RavoIOException(RAVO_LIST_PREFIX "save_yuv(): Chroma resizing is not available for file '%s'.",
                          RAVO_LIST_ARGS(*this), label);
  } else {
    ravo::raster::Stream stream(file, filename, "wb");
    for (std::uint32_t l = 0; l < count; ++l) {
      const Ravo<T> &img = images[l];
      // Working on a byte copy lets the colour conversion run in place while the caller's image
      // stays unchanged.
      Bytes bytes(img.width, img.height, img.depth, img.spectrum);
      if (!img.has_no_pixels()) ravo::convert_values(bytes.buffer, img.buffer, img.size());
      if (is_rgb) {
        if constexpr (has_rgb_to_ycbcr<Bytes>) bytes.RGBtoYCbCr();
        else
          throw RavoIOException(RAVO_LIST_PREFIX "save_yuv(): Conversion from RGB is not available for file '%s'.",
                                RAVO_LIST_ARGS(*this), label);
      }
      // A width or height of 0 counts as even above, so it is caught here, after the frames of
      // earlier images have gone to the stream.
      if (bytes.has_no_pixels())
        throw RavoInstanceException(RAVO_LIST_PREFIX "save_yuv(): Invalid empty instance for file '%s'.",
                                    RAVO_LIST_ARGS(*this), label);
      // Only the first width * height bytes are written, which is channel 0, the full-resolution
      // luma.
      stream.write(bytes.buffer, (std::uint64_t)img.width * img.height);
      // The resize asks for three channels whatever the input has, so channels 1 and 2 exist for
      // the write below.
      const Bytes half = bytes.get_resize(img.width / 2, img.height / 2, 1, 3, 3);
      // Starting at channel 1 and writing two planes at once relies on them being adjacent. An 8x4
      // image gives 32 luma bytes, then 8 for U and 8 for V.
      stream.write(half.buffer + half.offset(0, 0, 0, 1), (std::uint64_t)(img.width / 2) * (img.height / 2) * 2);
    }
    RAVO_RASTER_FINISH_WRITE_LIST(stream, *this, "save_yuv", filename);
  }
  return *this;
}

// These templates are defined in a source file, so other files can link only to the instantiations
// listed here. A new member template, or a changed signature, must be matched in this list.
#define RAVO_INSTANTIATE_(T)                                                                       \
  template RavoList<T> &RavoList<T>::load_yuv(const char *, std::uint32_t, std::uint32_t,           \
      std::uint32_t, std::uint32_t, std::uint32_t, bool);                                           \
  template RavoList<T> &RavoList<T>::_load_yuv(std::FILE *, const char *, std::uint32_t,            \
      std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, bool);                            \
  template const Ravo<T> &Ravo<T>::save_yuv(const char *, bool) const;                              \
  template const RavoList<T> &RavoList<T>::save_yuv(const char *, bool) const;                      \
  template const RavoList<T> &RavoList<T>::_save_yuv(std::FILE *, const char *, bool) const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
