// JPEG reader (into float images) and writer (from every pixel type) through libjpeg.
#include "ravo/io_raster/bands.h"
#include "ravo/io_raster/conventions.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// libjpeg's standard error manager, extended with the point its error exit jumps back to and
// the text of the pending message.
struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool own_message = false; // the reader wrote the message itself (a limit it enforces)
};

// Error exit: libjpeg must not regain control, and the process must not end.  The object is
// destroyed here; the worker raises RavoIOException with the message.
void _on_jpeg_error(j_common_ptr cinfo) {
  JpegErrorManager *const err = reinterpret_cast<JpegErrorManager *>(cinfo->err);
  if (!err->own_message) (*cinfo->err->format_message)(cinfo, err->message);
  jpeg_destroy(cinfo);
  std::longjmp(err->jump, 1);
}

// Stops the decompression through the error exit with a message of the reader's own.
[[noreturn]] void refuse_jpeg(j_common_ptr cinfo, const char *message) {
  JpegErrorManager *const err = reinterpret_cast<JpegErrorManager *>(cinfo->err);
  std::snprintf(err->message, sizeof err->message, "%s", message);
  err->own_message = true;
  (*cinfo->err->error_exit)(cinfo);
  std::abort(); // the error exit does not return
}

// Legitimate progressive files have a few dozen scans; a forged one can repeat scans over a
// huge coefficient buffer for minutes.  Decoding stops past this many.
constexpr int jpeg_scan_limit = 1000;

void check_jpeg_scans(j_common_ptr cinfo) {
  const j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > jpeg_scan_limit) {
    char message[JMSG_LENGTH_MAX];
    std::snprintf(message, sizeof message, "Progressive JPEG image has more than %d scans", jpeg_scan_limit);
    refuse_jpeg(cinfo, message);
  }
}

// A Huffman-coded block takes at least one bit in the file, and libjpeg keeps 128 bytes of
// coefficients for each block of a progressive file: the most memory a file can need is 1024
// bytes per byte left.  (An arithmetic-coded block can take far less than a bit: those files
// are not bounded here.)
constexpr std::uint64_t coefficient_expansion = 1024;

// Refuses a header whose blocks the rest of the file cannot hold, and bounds libjpeg's memory
// (within a limit the user set through JPEGMEM) by the same measure.
void bound_jpeg_memory(jpeg_decompress_struct &c, std::FILE *stream) {
  if (c.arith_code) return;
  std::uint64_t blocks = 0;
  for (int k = 0; k < c.num_components; ++k)
    blocks += (std::uint64_t)c.comp_info[k].width_in_blocks * c.comp_info[k].height_in_blocks;
  if (!ravo::claim_fits_file(stream, {blocks, 128}, coefficient_expansion))
    refuse_jpeg(reinterpret_cast<j_common_ptr>(&c), "Image data exceed what the rest of the file can hold");
  const std::uint64_t limit = ravo::claim_limit(stream, coefficient_expansion);
  // Twice the bound leaves room for libjpeg's row buffers beside the coefficients.
  if (limit != ~0ULL && limit < (1ULL << 61)) {
    const long bound = (long)(2 * limit + (16 << 20));
    if (!c.mem->max_memory_to_use || c.mem->max_memory_to_use > bound) c.mem->max_memory_to_use = bound;
  }
}

// One decompression.  The frames that set jump points below hold only trivially
// destructible locals; the buffers live in the worker's frame.
struct JpegReader {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  jpeg_progress_mgr progress{};
  bool alive = false;
  std::uint32_t rows_done = 0; // rows of the image filled so far
  JpegReader() {
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = _on_jpeg_error;
    err.message[0] = 0;
  }
  ~JpegReader() {
    if (alive) jpeg_destroy_decompress(&cinfo);
  }
};

bool jpeg_read_start(JpegReader *r, std::FILE *stream) {
  if (setjmp(r->err.jump)) {
    r->alive = false;
    return false;
  }
  jpeg_create_decompress(&r->cinfo);
  r->alive = true;
  jpeg_stdio_src(&r->cinfo, stream);
  jpeg_read_header(&r->cinfo, TRUE);
  bound_jpeg_memory(r->cinfo, stream);
  r->progress.progress_monitor = check_jpeg_scans;
  r->cinfo.progress = &r->progress;
  jpeg_start_decompress(&r->cinfo);
  return true;
}

// Splits one interleaved scanline into the channel planes.
// Kept out of line: the caller sets a jump point, which pessimises code inlined into it.
template <unsigned comps>
__attribute__((noinline)) void split_row(const JSAMPLE *src, unsigned width, float *out, std::uint64_t plane) {
  float *const c0 = out, *const c1 = out + plane, *const c2 = out + 2 * plane, *const c3 = out + 3 * plane;
  for (unsigned x = 0; x < width; ++x) {
    c0[x] = (float)src[x * comps];
    if constexpr (comps > 1) {
      c1[x] = (float)src[x * comps + 1];
      c2[x] = (float)src[x * comps + 2];
    }
    if constexpr (comps > 3) c3[x] = (float)src[x * comps + 3];
  }
}

// Decodes up to `count` scanlines of `stride` samples into `rows`; returns how many it delivered
// (fewer, with *incomplete set, when a read delivers no row), or -1 after a libjpeg error.
long jpeg_read_band(JpegReader *r, JSAMPLE *rows, std::uint32_t count, std::size_t stride, bool *incomplete) {
  if (setjmp(r->err.jump)) {
    r->alive = false;
    return -1;
  }
  std::uint32_t n = 0;
  for (; n < count; ++n) {
    JSAMPROW row[1] = {rows + n * stride};
    if (jpeg_read_scanlines(&r->cinfo, row, 1) != 1) {
      *incomplete = true;
      break;
    }
  }
  return (long)n;
}

bool jpeg_read_finish(JpegReader *r) {
  if (setjmp(r->err.jump)) {
    r->alive = false;
    return false;
  }
  jpeg_finish_decompress(&r->cinfo);
  return true;
}

struct JpegWriter {
  jpeg_compress_struct cinfo;
  JpegErrorManager err;
  bool alive = false;
  JpegWriter() {
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = _on_jpeg_error;
    err.message[0] = 0;
  }
  ~JpegWriter() {
    if (alive) jpeg_destroy_compress(&cinfo);
  }
};

bool jpeg_write_create(JpegWriter *w) {
  if (setjmp(w->err.jump)) {
    w->alive = false;
    return false;
  }
  jpeg_create_compress(&w->cinfo);
  w->alive = true;
  return true;
}

// Interleaves one row of slice 0 into 8-bit samples; channels the image lacks give 0.
template <typename T, unsigned comps>
__attribute__((noinline)) void gather_row(const T *src, unsigned width, std::uint64_t plane, unsigned spectrum, JSAMPLE *dst) {
  const T *const c1 = spectrum > 1 ? src + plane : nullptr, *const c2 = spectrum > 2 ? src + 2 * plane : nullptr,
              *const c3 = spectrum > 3 ? src + 3 * plane : nullptr;
  if (comps == 3 && !c2) { // two channels: blue 0
    for (unsigned x = 0; x < width; ++x, dst += comps)
      dst[0] = ravo::raster::low8(src[x]), dst[1] = ravo::raster::low8(c1[x]), dst[2] = 0;
    return;
  }
  for (unsigned x = 0; x < width; ++x, dst += comps) {
    dst[0] = ravo::raster::low8(src[x]);
    if constexpr (comps > 1) {
      dst[1] = ravo::raster::low8(c1[x]);
      dst[2] = ravo::raster::low8(c2[x]);
    }
    if constexpr (comps > 3) dst[3] = ravo::raster::low8(c3[x]);
  }
}

// Sets up the compression of an image of the given size and components into the stream.
bool jpeg_write_begin(JpegWriter *w, std::FILE *stream, std::uint32_t width, std::uint32_t height,
                      unsigned components, J_COLOR_SPACE space, int quality) {
  if (setjmp(w->err.jump)) {
    w->alive = false;
    return false;
  }
  jpeg_compress_struct &c = w->cinfo;
  jpeg_stdio_dest(&c, stream);
  c.image_width = width;
  c.image_height = height;
  c.input_components = (int)components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  return true;
}

// Compresses `count` scanlines of `stride` samples, one by one.
bool jpeg_write_band(JpegWriter *w, JSAMPLE *rows, std::uint32_t count, std::size_t stride) {
  if (setjmp(w->err.jump)) {
    w->alive = false;
    return false;
  }
  for (std::uint32_t n = 0; n < count; ++n) {
    JSAMPROW row[1] = {rows + n * stride};
    jpeg_write_scanlines(&w->cinfo, row, 1);
  }
  return true;
}

bool jpeg_write_end(JpegWriter *w) {
  if (setjmp(w->err.jump)) {
    w->alive = false;
    return false;
  }
  jpeg_finish_compress(&w->cinfo);
  return true;
}

// Compresses slice 0 of the image: bands of rows are interleaved into 8-bit scanlines on several
// threads while the encoder takes them in order.
template <typename T>
bool jpeg_write_all(JpegWriter *w, std::FILE *stream, const Ravo<T> &img, unsigned components, J_COLOR_SPACE space,
                    int quality) {
  if (!jpeg_write_begin(w, stream, img.width, img.height, components, space, quality)) return false;
  const std::size_t stride = (std::size_t)img.width * components;
  const ravo::raster::BandLayout bands = ravo::raster::band_layout(
      (std::uint64_t)img.width * img.height * components >= ravo::raster::parallel_band_values, stride);
  const std::uint64_t slot_bytes = bands.slot_bytes(stride);
  std::vector<JSAMPLE> memory(bands.slots * slot_bytes);
  const std::uint64_t plane = (std::uint64_t)img.width * img.height * img.depth;
  return ravo::raster::band_pipeline(
             bands.slots > 1, bands.bands(img.height), bands.slots, ravo::raster::SerialStage::second,
             [&](std::uint32_t b, std::uint32_t slot) {
               JSAMPLE *const out = memory.data() + slot * slot_bytes;
               for (std::uint32_t k = 0; k < bands.rows_of(b, img.height); ++k) {
                 const T *const src = img.buffer + (std::uint64_t)(b * bands.rows + k) * img.width;
                 JSAMPLE *const row = out + k * stride;
                 if (components == 1) gather_row<T, 1>(src, img.width, plane, img.spectrum, row);
                 else if (components == 3) gather_row<T, 3>(src, img.width, plane, img.spectrum, row);
                 else gather_row<T, 4>(src, img.width, plane, img.spectrum, row);
               }
               return true;
             },
             [&](std::uint32_t b, std::uint32_t slot) {
               return jpeg_write_band(w, memory.data() + slot * slot_bytes, bands.rows_of(b, img.height), stride);
             }) &&
         jpeg_write_end(w);
}

} // namespace

template <typename T> Ravo<T> &Ravo<T>::load_jpeg(const char *filename) { return _load_jpeg(nullptr, filename); }

template <typename T> Ravo<T> &Ravo<T>::_load_jpeg(std::FILE *file, const char *filename) {
  ravo::raster::require_stream_or_name(*this, file, filename, "load_jpeg");
  if constexpr (!std::is_same_v<T, float>) {
    ravo::raster::refuse_non_float_reader(*this, "load_jpeg");
  } else {
    const char *const label = ravo::raster::file_label(filename);
    ravo::raster::Stream stream(file, filename, "rb");
    JpegReader reader;
    if (!jpeg_read_start(&reader, stream.get()))
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_jpeg(): Error message returned by libjpeg: %s.",
                            RAVO_IMAGE_ARGS(*this), reader.err.message);
    const unsigned comps = (unsigned)reader.cinfo.output_components;
    if (comps != 1 && comps != 3 && comps != 4) {
      jpeg_destroy_decompress(&reader.cinfo);
      reader.alive = false;
      if constexpr (requires(Ravo<T> &img, const char *name) { img.load_other(name); }) {
        if (!file) {
          stream.finish();
          return this->load_other(filename);
        }
      }
      // A given stream (or a build without the external converters) cannot be handed over.
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_jpeg(): Failed to load JPEG data from file '%s'.",
                            RAVO_IMAGE_ARGS(*this), label);
    }
    assign(reader.cinfo.output_width, reader.cinfo.output_height, 1, comps);
    // The decoder fills bands of scanlines in order while other threads split the bands it has
    // done into the channel planes.  After an error or the end of the data, bands deliver no row.
    const std::size_t stride = (std::size_t)width * comps;
    const std::uint64_t plane = (std::uint64_t)width * height;
    const ravo::raster::BandLayout bands = ravo::raster::band_layout(size() >= ravo::raster::parallel_band_values, stride);
    const std::uint64_t slot_bytes = bands.slot_bytes(stride);
    std::vector<JSAMPLE> memory(bands.slots * slot_bytes);
    std::vector<std::uint32_t> delivered(bands.slots);
    bool incomplete = false, failed = false;
    ravo::raster::band_pipeline(
        bands.slots > 1, bands.bands(height), bands.slots, ravo::raster::SerialStage::first,
        [&](std::uint32_t b, std::uint32_t slot) {
          long got = 0;
          if (!failed && !incomplete)
            got = jpeg_read_band(&reader, memory.data() + slot * slot_bytes, bands.rows_of(b, height), stride, &incomplete);
          failed = failed || got < 0;
          delivered[slot] = got > 0 ? (std::uint32_t)got : 0;
          reader.rows_done += delivered[slot];
          return true;
        },
        [&](std::uint32_t b, std::uint32_t slot) {
          const JSAMPLE *const rows = memory.data() + slot * slot_bytes;
          for (std::uint32_t k = 0; k < delivered[slot]; ++k) {
            float *const out = buffer + (std::uint64_t)(b * bands.rows + k) * width;
            if (comps == 1) split_row<1>(rows + k * stride, width, out, plane);
            else if (comps == 3) split_row<3>(rows + k * stride, width, out, plane);
            else split_row<4>(rows + k * stride, width, out, plane);
          }
          return true;
        });
    const bool ok = !failed && (incomplete || jpeg_read_finish(&reader));
    if (reader.rows_done < height) // rows the file did not deliver read as 0, not as old memory
      for (unsigned k = 0; k < spectrum; ++k)
        std::fill(buffer + offset(0, reader.rows_done, 0, k), buffer + offset(0, 0, 0, k + 1), 0.f);
    if (!ok)
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_jpeg(): Error message returned by libjpeg: %s.",
                            RAVO_IMAGE_ARGS(*this), reader.err.message);
    if (incomplete)
      ravo::print_warning(RAVO_IMAGE_PREFIX "load_jpeg(): Incomplete data in file '%s'.", RAVO_IMAGE_ARGS(*this), label);
    return *this;
  }
}

template <typename T> const Ravo<T> &Ravo<T>::save_jpeg(const char *filename, std::uint32_t quality) const {
  return _save_jpeg(nullptr, filename, quality);
}

template <typename T>
const Ravo<T> &Ravo<T>::_save_jpeg(std::FILE *file, const char *filename, std::uint32_t quality) const {
  ravo::raster::require_stream_or_name(*this, file, filename, "save_jpeg");
  if (has_no_pixels()) {
    ravo::create_empty_file(file, filename);
    return *this;
  }
  const char *const label = ravo::raster::file_label(filename);
  if (depth > 1)
    ravo::print_warning(RAVO_IMAGE_PREFIX "save_jpeg(): Instance is volumetric, only the first slice will be saved in file '%s'.",
                        RAVO_IMAGE_ARGS(*this), label);
  const unsigned components = spectrum == 1 ? 1 : spectrum <= 3 ? 3 : 4;
  const J_COLOR_SPACE space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  JpegWriter writer;
  if (!jpeg_write_create(&writer))
    throw RavoIOException(RAVO_IMAGE_PREFIX "save_jpeg(): Error message returned by libjpeg: %s.",
                          RAVO_IMAGE_ARGS(*this), writer.err.message);
  ravo::raster::Stream stream(file, filename, "wb");
  // A libjpeg error (sizes it refuses, a failed write) raises instead of ending the process.
  if (!jpeg_write_all(&writer, stream.get(), *this, components, space, (int)std::min<std::uint32_t>(quality, 100)))
    throw RavoIOException(RAVO_IMAGE_PREFIX "save_jpeg(): Error message returned by libjpeg: %s.",
                          RAVO_IMAGE_ARGS(*this), writer.err.message);
  RAVO_RASTER_FINISH_WRITE(stream, *this, "save_jpeg", filename);
  return *this;
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template Ravo<T> &Ravo<T>::load_jpeg(const char *);                                               \
  template Ravo<T> &Ravo<T>::_load_jpeg(std::FILE *, const char *);                                 \
  template const Ravo<T> &Ravo<T>::save_jpeg(const char *, std::uint32_t) const;                    \
  template const Ravo<T> &Ravo<T>::_save_jpeg(std::FILE *, const char *, std::uint32_t) const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
