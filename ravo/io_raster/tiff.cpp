// TIFF readers (directories stacked along z, or one image per directory) and writers (one
// directory per slice) through libtiff.
#include "ravo/core/filename_check.h"
#include "ravo/core/parallel.h"
#include "ravo/io_raster/bands.h"
#include "ravo/io_raster/conventions.h"

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace {

// The libtiff handle of one call, closed on every exit.
struct TiffHandle {
  TIFF *tif = nullptr;
  explicit TiffHandle(TIFF *t) : tif(t) {}
  ~TiffHandle() {
    if (tif) TIFFClose(tif);
  }
  TiffHandle(const TiffHandle &) = delete;
  TiffHandle &operator=(const TiffHandle &) = delete;
};

struct TiffFree {
  void operator()(void *p) const { _TIFFfree(p); }
};
using TiffBuffer = std::unique_ptr<unsigned char, TiffFree>;

// A libtiff buffer of the given size, cleared so that data a codec does not deliver read as 0.
TiffBuffer tiff_buffer(tmsize_t size) {
  if (size <= 0) return TiffBuffer();
  TiffBuffer b(static_cast<unsigned char *>(_TIFFmalloc(size)));
  if (b) std::memset(b.get(), 0, (std::size_t)size);
  return b;
}

// Opens a file for reading; standard input ("-" or "-.tif") is copied to a temporary file
// first, since libtiff seeks. The copy is removed at once: the open handle keeps it readable.
TIFF *open_for_reading(const char *filename) {
  if (filename[0] != '-' || (filename[1] && filename[1] != '.')) return TIFFOpen(filename, "r");
  const std::string copy = ravo::copy_standard_input(".tif");
  TIFF *const tif = TIFFOpen(copy.c_str(), "r");
  std::remove(copy.c_str());
  return tif;
}

// The most bytes of samples that one byte of the file gives under a compression: 16 for stored
// strips (room for a file cut short, which still loads), 1032 for deflate, 4096 for LZW (a 12-bit
// code stands for at most 4096 bytes), 64 for PackBits (two bytes make a run of 128), 1024 for
// JPEG (a Huffman-coded block of 64 samples takes a bit at least; twice that for subsampled
// chroma); 0 for codecs without a useful bound (the fax codes, ...), which are not checked.
std::uint64_t largest_expansion(std::uint16_t compression) {
  switch (compression) {
  case COMPRESSION_NONE: return 16;
  case COMPRESSION_DEFLATE:
  case COMPRESSION_ADOBE_DEFLATE: return 1032;
  case COMPRESSION_LZW: return 4096;
  case COMPRESSION_PACKBITS: return 64;
  case COMPRESSION_JPEG:
  case COMPRESSION_OJPEG: return 1024;
  default: return 0;
  }
}

const char *tiff_name(TIFF *tif) {
  const char *const name = TIFFFileName(tif);
  return name ? name : "(FILE*)";
}

// Decodes one strip or tile; what the codec does not deliver reads as 0.
template <typename I> void read_strip(TIFF *tif, tstrip_t strip, unsigned char *buf, tmsize_t size, const I &img) {
  const tmsize_t got = TIFFReadEncodedStrip(tif, strip, buf, (tmsize_t)-1);
  if (got < 0)
    throw RavoIOException(RAVO_IMAGE_PREFIX "load_tiff(): Invalid strip in file '%s'.", RAVO_IMAGE_ARGS(img),
                          tiff_name(tif));
  if (got < size) std::memset(buf + got, 0, (std::size_t)(size - got));
}
template <typename I>
void read_tile(TIFF *tif, std::uint32_t col, std::uint32_t row, std::uint16_t sample, unsigned char *buf, tmsize_t size,
               const I &img) {
  const tmsize_t got = TIFFReadTile(tif, buf, col, row, 0, sample);
  if (got < 0)
    throw RavoIOException(RAVO_IMAGE_PREFIX "load_tiff(): Invalid tile in file '%s'.", RAVO_IMAGE_ARGS(img),
                          tiff_name(tif));
  if (got < size) std::memset(buf + got, 0, (std::size_t)(size - got));
}

std::uint32_t count_directories(TIFF *tif) {
  std::uint32_t count = 1;
  while (TIFFReadDirectory(tif)) ++count;
  return count;
}

// Sample encoding of each pixel type: SampleFormat, BitsPerSample and the stored sample.
template <typename T> struct TiffSample {
  using type = std::conditional_t<std::is_same_v<T, double>, float, std::conditional_t<std::is_same_v<T, bool>, unsigned char, T>>;
  static constexpr std::uint16_t format =
      std::is_floating_point_v<T> ? SAMPLEFORMAT_IEEEFP : (std::is_signed_v<T> ? SAMPLEFORMAT_INT : SAMPLEFORMAT_UINT);
  static constexpr std::uint16_t bits = 8 * sizeof(type);
};

// Gathers `count` pixels of `spp` channel planes `plane` values apart into interleaved samples of
// the file, each value first converted to the file's pixel type P by the library's conversion.
template <typename P, typename S, typename V>
void gather_as(const V *src, std::uint64_t count, unsigned spp, std::uint64_t plane, S *dst) {
  if constexpr (std::is_same_v<V, P>) {
    ravo::raster::gather_pixels(src, count, spp, plane, dst);
  } else {
    const auto sample = [](V v) { return (S)ravo::cast_value<P>(v); };
    if (spp == 1) {
      for (std::uint64_t k = 0; k < count; ++k) dst[k] = sample(src[k]);
    } else if (spp == 3) {
      const V *const s1 = src + plane, *const s2 = s1 + plane;
      for (std::uint64_t k = 0; k < count; ++k, dst += 3) dst[0] = sample(src[k]), dst[1] = sample(s1[k]), dst[2] = sample(s2[k]);
    } else {
      for (unsigned c = 0; c < spp; ++c) {
        const V *const s = src + c * plane;
        S *d = dst + c;
        for (std::uint64_t k = 0; k < count; ++k, d += spp) *d = sample(s[k]);
      }
    }
  }
}

// Writes slice z of an image, as pixel type P, as the next directory of an open handle.
template <typename P, typename V>
void write_tiff_directory(const Ravo<V> &img, std::uint32_t z, TIFF *tif, std::uint32_t directory,
                          std::uint32_t compression_type, const float *voxel_size, const char *description) {
  using S = typename TiffSample<P>::type;
  const char *const filename = tiff_name(tif);
  // Every libtiff call that can fail is checked: a refused tag, strip or directory is an error,
  // never a file that reads back short.
  const auto failed = [&](const char *what) {
    return RavoIOException(RAVO_IMAGE_PREFIX "save_tiff(): Failed to write %s of directory %u in file '%s'.",
                           RAVO_IMAGE_ARGS(img), what, directory, filename);
  };
  const auto set = [&](ttag_t tag, auto... values) {
    if (!TIFFSetField(tif, tag, values...)) throw failed("a tag");
  };
  // Directory numbers are 32-bit in this libtiff, so files of more than 65535 pages keep their order.
  TIFFSetDirectory(tif, (tdir_t)directory);
  const std::uint32_t width = img.width, height = img.height;
  const std::uint16_t spp = (std::uint16_t)img.spectrum;
  set(TIFFTAG_IMAGEWIDTH, width);
  set(TIFFTAG_IMAGELENGTH, height);
  if (voxel_size) {
    const float vx = voxel_size[0], vy = voxel_size[1], vz = voxel_size[2];
    set(TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
    set(TIFFTAG_XRESOLUTION, (double)(1.0f / vx));
    set(TIFFTAG_YRESOLUTION, (double)(1.0f / vy));
    char text[256];
    std::snprintf(text, sizeof text, "VX=%g VY=%g VZ=%g spacing=%g", (double)vx, (double)vy, (double)vz, (double)vz);
    set(TIFFTAG_IMAGEDESCRIPTION, text);
  }
  if (description) set(TIFFTAG_IMAGEDESCRIPTION, description);
  set(TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  set(TIFFTAG_SAMPLESPERPIXEL, spp);
  set(TIFFTAG_SAMPLEFORMAT, TiffSample<P>::format);
  set(TIFFTAG_BITSPERSAMPLE, TiffSample<P>::bits);
  set(TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  set(TIFFTAG_PHOTOMETRIC, (spp == 3 || spp == 4) ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  set(TIFFTAG_COMPRESSION,
      compression_type == 2 ? COMPRESSION_JPEG : compression_type == 1 ? COMPRESSION_LZW : COMPRESSION_NONE);
  std::uint32_t rows_per_strip = TIFFDefaultStripSize(tif, (std::uint32_t)-1);
  if (!rows_per_strip) rows_per_strip = 1;
  set(TIFFTAG_ROWSPERSTRIP, rows_per_strip);
  set(TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  set(TIFFTAG_SOFTWARE, "Ravo");
  const std::uint64_t pixels_per_row = width;
  const std::uint64_t plane = (std::uint64_t)width * height * img.depth;
  const V *const slice = img.buffer + (std::uint64_t)z * width * height;
  const tmsize_t strip_size = TIFFStripSize(tif);
  const std::uint64_t strip_values = (std::uint64_t)rows_per_strip * width * spp;
  // A strip buffer smaller than the rows it must hold (it cannot be, for the tags set above) is
  // an error, not an image without values.
  if ((std::uint64_t)strip_size < (std::uint64_t)std::min(rows_per_strip, height) * width * spp * sizeof(S))
    throw failed("the strips");
  const std::uint32_t strips = (height + rows_per_strip - 1) / rows_per_strip;
  // Bands of strips are gathered on several threads while the strips already gathered are
  // written in order.
  const std::uint64_t strip_bytes = strip_values * sizeof(S);
  const ravo::raster::BandLayout bands =
      ravo::raster::band_layout((std::uint64_t)height * width * spp >= ravo::raster::parallel_band_values, strip_bytes);
  const std::uint64_t slot_bytes = bands.slot_bytes(strip_bytes);
  TiffBuffer memory = tiff_buffer((tmsize_t)(bands.slots * slot_bytes));
  if (!memory)
    throw RavoIOException(RAVO_IMAGE_PREFIX "save_tiff(): Failed to allocate memory (%s) when saving file '%s'.",
                          RAVO_IMAGE_ARGS(img), ravo::byte_size_text(bands.slots * slot_bytes), filename);
  const auto strip_of = [&](std::uint32_t slot, std::uint32_t k) {
    return reinterpret_cast<S *>(memory.get() + slot * slot_bytes) + k * strip_values;
  };
  const bool written = ravo::raster::band_pipeline(
      bands.slots > 1, bands.bands(strips), bands.slots, ravo::raster::SerialStage::second,
      [&](std::uint32_t b, std::uint32_t slot) {
        // The strip's rows are contiguous in each plane: one gather over all its pixels.
        for (std::uint32_t k = 0; k < bands.rows_of(b, strips); ++k) {
          const std::uint32_t row = (b * bands.rows + k) * rows_per_strip, n = std::min(rows_per_strip, height - row);
          gather_as<P>(slice + (std::uint64_t)row * pixels_per_row, (std::uint64_t)n * width, spp, plane, strip_of(slot, k));
        }
        return true;
      },
      [&](std::uint32_t b, std::uint32_t slot) {
        for (std::uint32_t k = 0; k < bands.rows_of(b, strips); ++k) {
          const std::uint32_t row = (b * bands.rows + k) * rows_per_strip, n = std::min(rows_per_strip, height - row);
          if (TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, row, 0), strip_of(slot, k),
                                    (tmsize_t)((std::uint64_t)n * width * spp * sizeof(S))) < 0)
            return false;
        }
        return true;
      });
  if (!written)
    throw RavoIOException(RAVO_IMAGE_PREFIX "save_tiff(): Invalid strip writing when saving file '%s'.",
                          RAVO_IMAGE_ARGS(img), filename);
  if (!TIFFWriteDirectory(tif)) throw failed("the directory");
}

// --- Sample-mode reading: strips or tiles, interleaved or planar, decoded into the image's
// channel planes.  The units (strips or tiles, channel plane by channel plane when planar) are
// independent, so large directories decode on several threads, each with a libtiff handle of
// its own on the same file (libtiff handles are not shared between threads).

// Where the units of one directory go.
struct SampleLayout {
  bool tiled = false, planar = false;
  std::uint32_t tw = 1, th = 1, rows_per_strip = 1;
  std::uint16_t spp = 1;
  unsigned channels = 1;          // decoded channels: the samples the image has room for
  unsigned planes = 1;            // channel planes read one after the other (planar files)
  std::uint64_t units_per_plane = 0;
  std::uint64_t tiles_across = 1;
  tmsize_t size = 0;              // bytes of one strip or tile
  std::uint64_t units() const { return units_per_plane * planes; }
};

template <typename t>
SampleLayout sample_layout(TIFF *tif, const Ravo<float> &img, bool tiled, bool planar, std::uint16_t spp,
                           std::uint32_t tw, std::uint32_t th, std::uint32_t rows_per_strip) {
  SampleLayout L;
  L.tiled = tiled;
  L.planar = planar;
  L.tw = tw, L.th = th, L.rows_per_strip = rows_per_strip;
  L.spp = spp;
  L.channels = std::min<unsigned>(spp, img.spectrum);
  L.planes = planar ? L.channels : 1;
  const std::uint64_t samples = planar ? 1 : spp;
  if (tiled) {
    L.size = TIFFTileSize(tif);
    if (!tw || !th || (std::uint64_t)L.size < (std::uint64_t)tw * th * samples * sizeof(t)) return L;
    L.tiles_across = (img.width + (std::uint64_t)tw - 1) / tw;
    L.units_per_plane = L.tiles_across * ((img.height + (std::uint64_t)th - 1) / th);
  } else {
    L.size = TIFFStripSize(tif);
    if ((std::uint64_t)L.size < (std::uint64_t)std::min(rows_per_strip, img.height) * img.width * samples * sizeof(t))
      return L;
    L.units_per_plane = (img.height + (std::uint64_t)rows_per_strip - 1) / rows_per_strip;
  }
  return L;
}

// Decodes unit u into the image.
template <typename t>
void decode_unit(TIFF *tif, const SampleLayout &L, std::uint64_t u, unsigned char *buf, Ravo<float> &img) {
  const std::uint64_t width = img.width, height = img.height, plane = width * height;
  const std::uint16_t c = (std::uint16_t)(u / L.units_per_plane);
  const std::uint64_t k = u % L.units_per_plane;
  const t *const samples = reinterpret_cast<const t *>(buf);
  float *const dst = img.buffer + (L.planar ? c * plane : 0);
  if (!L.tiled) {
    const std::uint32_t row = (std::uint32_t)(k * L.rows_per_strip);
    const std::uint32_t n = std::min<std::uint32_t>(L.rows_per_strip, (std::uint32_t)height - row);
    read_strip(tif, TIFFComputeStrip(tif, row, c), buf, L.size, img);
    if (L.planar) ravo::raster::spread_pixels(samples, (std::uint64_t)n * width, 1, 1, dst + row * width, plane);
    else ravo::raster::spread_pixels(samples, (std::uint64_t)n * width, L.spp, L.channels, dst + row * width, plane);
  } else {
    const std::uint32_t row = (std::uint32_t)(k / L.tiles_across * L.th), col = (std::uint32_t)(k % L.tiles_across * L.tw);
    read_tile(tif, col, row, c, buf, L.size, img);
    const std::uint32_t cols = std::min<std::uint32_t>(col + L.tw, (std::uint32_t)width) - col;
    const std::uint32_t last = std::min<std::uint32_t>(row + L.th, (std::uint32_t)height);
    for (std::uint32_t y = row; y < last; ++y) {
      if (L.planar)
        ravo::raster::spread_pixels(samples + (std::uint64_t)(y - row) * L.tw, cols, 1, 1, dst + col + y * width, plane);
      else
        ravo::raster::spread_pixels(samples + (std::uint64_t)(y - row) * L.tw * L.spp, cols, L.spp, L.channels,
                                    dst + col + y * width, plane);
    }
  }
}

// A handle of a decoding thread: the same file opened again (read, not mapped: mapped pages
// of the file would count in the process's memory once more beside the decoded image), at the
// same directory, with handlers of its own that keep libtiff's messages from the terminal and mark the read as
// troubled instead (it is then read again on the caller's handle, which says what it says).
class HelperHandle {
public:
  HelperHandle(const char *name, std::uint32_t directory, std::atomic<bool> &troubled) : troubled_(troubled) {
    TIFFOpenOptions *const options = TIFFOpenOptionsAlloc();
    if (!options) return;
    TIFFOpenOptionsSetErrorHandlerExtR(options, &HelperHandle::on_error, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &HelperHandle::on_warning, this);
    tif_ = TIFFOpenExt(name, "rm", options);
    TIFFOpenOptionsFree(options);
    if (tif_ && !TIFFSetDirectory(tif_, (tdir_t)directory)) close();
    decoding_ = true; // from here on, every message of libtiff is one the caller's handle must give
  }
  ~HelperHandle() { close(); }
  HelperHandle(const HelperHandle &) = delete;
  HelperHandle &operator=(const HelperHandle &) = delete;
  TIFF *get() const { return tif_; }

private:
  static int on_error(TIFF *, void *self, const char *, const char *, va_list) {
    static_cast<HelperHandle *>(self)->troubled_.store(true);
    return 1;
  }
  static int on_warning(TIFF *, void *self, const char *, const char *, va_list) {
    HelperHandle *const h = static_cast<HelperHandle *>(self);
    if (h->decoding_) h->troubled_.store(true);
    return 1;
  }
  void close() {
    if (tif_) TIFFClose(tif_);
    tif_ = nullptr;
  }
  std::atomic<bool> &troubled_;
  TIFF *tif_ = nullptr;
  bool decoding_ = false;
};

// The file behind a handle, when it can be opened again by name: the name must lead to the
// very file the handle reads.
const char *reopenable_name(TIFF *tif) {
  const char *const name = TIFFFileName(tif);
  const int fd = TIFFFileno(tif);
  struct stat by_name, by_handle;
  if (!name || fd < 0 || ::stat(name, &by_name) || ::fstat(fd, &by_handle)) return nullptr;
  if (by_name.st_dev != by_handle.st_dev || by_name.st_ino != by_handle.st_ino || !S_ISREG(by_name.st_mode))
    return nullptr;
  return name;
}

// Directories of at least this many values decode on several threads.
constexpr std::uint64_t parallel_read_threshold = 1 << 20;

template <typename t>
void read_samples(TIFF *tif, std::uint32_t directory, const SampleLayout &L, Ravo<float> &img) {
  if (!L.units_per_plane) return (void)img.fill(0.f);
  const char *const name = img.size() >= parallel_read_threshold && L.units() >= 2 ? reopenable_name(tif) : nullptr;
  if (name) {
    std::atomic<bool> troubled{false};
    try {
      ravo::parallel_chunks(L.units(), 2, [&](std::uint64_t first, std::uint64_t last) {
        HelperHandle helper(name, directory, troubled);
        TiffBuffer buf = tiff_buffer(L.size);
        if (!helper.get() || !buf) return troubled.store(true);
        for (std::uint64_t u = first; u < last && !troubled.load(std::memory_order_relaxed); ++u)
          decode_unit<t>(helper.get(), L, u, buf.get(), img);
      });
    } catch (...) {
      troubled = true;
    }
    if (!troubled) return;
  }
  // On the caller's handle, unit by unit in file order: small directories, streams, and any
  // read that met an error or a warning (so that messages and errors are those of one pass).
  TiffBuffer buf = tiff_buffer(L.size);
  if (!buf) return (void)img.fill(0.f);
  for (std::uint64_t u = 0; u < L.units(); ++u) decode_unit<t>(tif, L, u, buf.get(), img);
}

} // namespace

template <typename T>
Ravo<T> &Ravo<T>::_load_tiff(struct tiff *tif, std::uint32_t directory, float *voxel_size, Ravo<char> *description) {
  if constexpr (!std::is_same_v<T, float>) {
    ravo::raster::refuse_non_float_reader(*this, "load_tiff");
  } else {
    if (!tif || !TIFFSetDirectory(tif, (tdir_t)directory)) return assign();
    std::uint16_t spp = 1, bps = 1, format = 1, photo = 0, planar = 1;
    std::uint32_t nx = 1, ny = 1, tw = 1, th = 1, rows_per_strip = (std::uint32_t)-1;
    const bool has_spp = TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &nx);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &ny);
    TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photo);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (!has_spp) spp = 1;
    const unsigned channels = has_spp ? spp : (photo == PHOTOMETRIC_PALETTE ? 3 : 1);
    if (description || voxel_size) {
      const char *text = nullptr;
      if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) && text) {
        if (description) description->assign(text, (std::uint32_t)std::strlen(text) + 1, 1, 1, 1);
        float vx, vy, vz;
        if (voxel_size && std::sscanf(text, "VX=%f VY=%f VZ=%f", &vx, &vy, &vz) == 3)
          voxel_size[0] = vx, voxel_size[1] = vy, voxel_size[2] = vz;
      }
    }
    // Samples (counted in bits) that the whole file could not hold even at its codec's largest
    // expansion come from a forged directory, and the data of a codec libtiff lacks cannot be
    // read at all: both are refused before the image is allocated.
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const std::uint64_t expansion = largest_expansion(compression);
    if (!TIFFIsCODECConfigured(compression) ||
        (expansion && !ravo::claim_fits(ravo::regular_file_bytes(TIFFFileno(tif)), {nx, ny, spp, bps}, 8 * expansion))) {
      if (TIFFIsTiled(tif))
        throw RavoIOException(RAVO_IMAGE_PREFIX "load_tiff(): Invalid tile in file '%s'.", RAVO_IMAGE_ARGS(*this),
                              tiff_name(tif));
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_tiff(): Invalid strip in file '%s'.", RAVO_IMAGE_ARGS(*this),
                            tiff_name(tif));
    }
    assign(nx, ny, 1, channels);
    if (has_no_pixels()) return *this;
    // Values the file does not supply (unsupported depths, channels past the samples) read as 0.
    const bool decodable = bps == 8 || bps == 16 || bps == 32;
    if (!decodable) fill(0.f);
    else if (channels > spp) std::fill(buffer + offset(0, 0, 0, spp), end(), 0.f);
    if (photo > 2 && format == SAMPLEFORMAT_UINT && bps == 8 && (spp == 3 || spp == 4)) {
      const std::uint64_t bytes = (std::uint64_t)nx * ny * 4;
      std::unique_ptr<std::uint32_t, TiffFree> raster(static_cast<std::uint32_t *>(_TIFFmalloc((tmsize_t)bytes)));
      if (!raster)
        throw RavoException(RAVO_IMAGE_PREFIX "load_tiff(): Failed to allocate memory (%s) for file '%s'.",
                            RAVO_IMAGE_ARGS(*this), ravo::byte_size_text(bytes), tiff_name(tif));
      std::memset(raster.get(), 0, (std::size_t)bytes);
      TIFFReadRGBAImage(tif, nx, ny, raster.get(), 0);
      const std::uint64_t plane = (std::uint64_t)nx * ny;
      ravo::parallel_for_if(plane >= parallel_read_threshold, ny, [&](std::uint64_t y) {
        const std::uint32_t *const src = raster.get() + (std::uint64_t)(ny - 1 - y) * nx;
        float *const dst = buffer + (std::uint64_t)y * nx;
        for (std::uint32_t x = 0; x < nx; ++x) {
          const std::uint32_t w = src[x];
          dst[x] = (float)TIFFGetR(w);
          dst[x + plane] = (float)TIFFGetG(w);
          dst[x + 2 * plane] = (float)TIFFGetB(w);
          if (channels == 4) dst[x + 3 * plane] = (float)TIFFGetA(w);
        }
      });
      return *this;
    }
    const bool tiled = TIFFIsTiled(tif);
    if (tiled) {
      TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
      TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    } else {
      TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
      if (!rows_per_strip) rows_per_strip = ny; // a zero strip height is read as one strip
    }
    const auto read_as = [&](auto sample) {
      using t = decltype(sample);
      const SampleLayout layout =
          sample_layout<t>(tif, *this, tiled, planar != PLANARCONFIG_CONTIG, spp, tw, th, rows_per_strip);
      read_samples<t>(tif, directory, layout, *this);
    };
    if (bps == 8) {
      if (format == SAMPLEFORMAT_UINT) read_as((std::uint8_t)0);
      else read_as((std::int8_t)0);
    } else if (bps == 16) {
      if (format == SAMPLEFORMAT_UINT) read_as((std::uint16_t)0);
      else read_as((std::int16_t)0);
    } else if (bps == 32) {
      if (format == SAMPLEFORMAT_UINT) read_as((std::uint32_t)0);
      else if (format == SAMPLEFORMAT_INT) read_as((std::int32_t)0);
      else read_as(0.f);
    }
    return *this;
  }
}

template <typename T>
Ravo<T> &Ravo<T>::load_tiff(const char *filename, std::uint32_t first_frame, std::uint32_t last_frame,
                            std::uint32_t step_frame, float *voxel_size, Ravo<char> *description) {
  ravo::require_filename(*this, filename, "load_tiff");
  if constexpr (!std::is_same_v<T, float>) {
    ravo::raster::refuse_non_float_reader(*this, "load_tiff");
  } else {
    const std::uint32_t nfirst = std::min(first_frame, last_frame), step = step_frame ? step_frame : 1;
    std::uint32_t nlast = std::max(first_frame, last_frame);
    TiffHandle h(open_for_reading(filename));
    if (!h.tif)
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_tiff(): Failed to open file '%s'.", RAVO_IMAGE_ARGS(*this), filename);
    const std::uint32_t count = count_directories(h.tif);
    if (nfirst >= count || (nlast >= count && nlast != (std::uint32_t)-1))
      ravo::print_warning(RAVO_IMAGE_PREFIX "load_tiff(): File '%s' contains %u image(s) while specified frame range is [%u,%u] (step %u).",
                          RAVO_IMAGE_ARGS(*this), filename, count, nfirst, nlast, step);
    if (nfirst >= count) return assign();
    nlast = std::min(nlast, count - 1);
    TIFFSetDirectory(h.tif, 0);
    Ravo<float> frame;
    if (nlast - nfirst < step && !is_shared) {
      // One directory: the volume is that frame, so it is taken over instead of being drawn
      // into a zeroed copy.
      frame._load_tiff(h.tif, nfirst, voxel_size, description);
      frame.transfer_to(*this);
      return *this;
    }
    std::uint64_t largest_frame = 0;
    for (std::uint32_t l = nfirst; l <= nlast; l += step) {
      frame._load_tiff(h.tif, l, l == nfirst ? voxel_size : nullptr, l == nfirst ? description : nullptr);
      const std::uint32_t z = (l - nfirst) / step;
      if (l == nfirst) assign(frame.width, frame.height, 1 + (nlast - nfirst) / step, frame.spectrum, 0.f);
      largest_frame = std::max(largest_frame, frame.size());
      if (frame.width > width || frame.height > height || frame.spectrum > spectrum) {
        // A larger directory enlarges the volume; earlier slices keep their values at the origin.
        // Directories so unlike that the padding would dwarf their own data (a 4x4 image of
        // thousands of channels beside a 3x12384 one) come from a forged file: they are refused
        // before the volume is allocated, like any header that claims more than its file holds.
        const std::uint64_t slice = (std::uint64_t)std::max(frame.width, width) * std::max(frame.height, height) *
                                    std::max(frame.spectrum, spectrum);
        if (slice > 16 * largest_frame + (1u << 20))
          throw RavoIOException(RAVO_IMAGE_PREFIX "load_tiff(): Invalid strip in file '%s'.", RAVO_IMAGE_ARGS(*this),
                                filename);
        Ravo<float> larger(std::max(frame.width, width), std::max(frame.height, height), depth,
                           std::max(frame.spectrum, spectrum), 0.f);
        larger.draw_image(0, 0, 0, 0, *this);
        larger.transfer_to(*this);
      }
      draw_image(0, 0, (int)z, 0, frame);
      if (nlast - l < step) break;
    }
    return *this;
  }
}

template <typename T>
RavoList<T> &RavoList<T>::load_tiff(const char *filename, std::uint32_t first_frame, std::uint32_t last_frame,
                                    std::uint32_t step_frame, float *voxel_size, Ravo<char> *description) {
  ravo::require_filename(*this, filename, "load_tiff");
  if constexpr (!std::is_same_v<T, float>) {
    throw RavoInstanceException(RAVO_LIST_PREFIX "load_tiff(): Reading is only available for float lists.",
                                RAVO_LIST_ARGS(*this));
  } else {
    const std::uint32_t nfirst = std::min(first_frame, last_frame), step = step_frame ? step_frame : 1;
    std::uint32_t nlast = std::max(first_frame, last_frame);
    TiffHandle h(open_for_reading(filename));
    if (!h.tif)
      throw RavoIOException(RAVO_LIST_PREFIX "load_tiff(): Failed to open file '%s'.", RAVO_LIST_ARGS(*this), filename);
    const std::uint32_t directories = count_directories(h.tif);
    if (nfirst >= directories || (nlast >= directories && nlast != (std::uint32_t)-1))
      ravo::print_warning(RAVO_LIST_PREFIX "load_tiff(): Invalid specified frame range is [%u,%u] (step %u) since file '%s' contains %u image(s).",
                          RAVO_LIST_ARGS(*this), nfirst, nlast, step, filename, directories);
    if (nfirst >= directories) return assign();
    nlast = std::min(nlast, directories - 1);
    assign((nlast - nfirst) / step + 1);
    TIFFSetDirectory(h.tif, 0);
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    for (std::uint32_t i = 0; i < count; ++i) {
      images[i]._load_tiff(h.tif, nfirst + i * step, i ? nullptr : voxel_size, i ? nullptr : description);
    }
    return *this;
  }
}

template <typename T>
const Ravo<T> &Ravo<T>::_save_tiff(struct tiff *tif, std::uint32_t directory, std::uint32_t compression_type,
                                   const float *voxel_size, const char *description) const {
  if (has_no_pixels() || !tif) return *this;
  write_tiff_directory<T>(*this, 0, tif, directory, compression_type, voxel_size, description);
  return *this;
}

template <typename T>
const Ravo<T> &Ravo<T>::save_tiff(const char *filename, std::uint32_t compression_type, const float *voxel_size,
                                  const char *description) const {
  return save_tiff_as<T>(filename, compression_type, voxel_size, description);
}

template <typename T>
template <typename P>
const Ravo<T> &Ravo<T>::save_tiff_as(const char *filename, std::uint32_t compression_type, const float *voxel_size,
                                     const char *description) const {
  ravo::require_filename(*this, filename, "save_tiff");
  if (has_no_pixels()) {
    ravo::create_empty_file(nullptr, filename);
    return *this;
  }
  TiffHandle h(TIFFOpen(filename, "w"));
  if (!h.tif)
    throw RavoIOException(RAVO_IMAGE_PREFIX "save_tiff(): Failed to open file '%s' for writing.", RAVO_IMAGE_ARGS(*this),
                          filename);
  // Each slice is written straight from the image, which gives the directory a copy would.
  for (std::uint32_t z = 0; z < depth; ++z)
    write_tiff_directory<P>(*this, z, h.tif, z, compression_type, voxel_size, description);
  return *this;
}

template <typename T>
const RavoList<T> &RavoList<T>::save_tiff(const char *filename, std::uint32_t compression_type, const float *voxel_size,
                                          const char *description) const {
  return save_tiff_as<T>(filename, compression_type, voxel_size, description);
}

template <typename T>
template <typename P>
const RavoList<T> &RavoList<T>::save_tiff_as(const char *filename, std::uint32_t compression_type,
                                             const float *voxel_size, const char *description) const {
  ravo::require_filename(*this, filename, "save_tiff");
  if (!count || !images) {
    ravo::create_empty_file(nullptr, filename);
    return *this;
  }
  TiffHandle h(TIFFOpen(filename, "w"));
  if (!h.tif)
    throw RavoIOException(RAVO_LIST_PREFIX "save_tiff(): Failed to open stream for file '%s'.", RAVO_LIST_ARGS(*this),
                          filename);
  std::uint32_t directory = 0;
  for (std::uint32_t l = 0; l < count; ++l) {
    const Ravo<T> &img = images[l];
    if (img.has_no_pixels()) continue;
    for (std::uint32_t z = 0; z < img.depth; ++z)
      write_tiff_directory<P>(img, z, h.tif, directory++, compression_type, voxel_size, description);
  }
  return *this;
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template Ravo<T> &Ravo<T>::_load_tiff(struct tiff *, std::uint32_t, float *, Ravo<char> *);       \
  template Ravo<T> &Ravo<T>::load_tiff(const char *, std::uint32_t, std::uint32_t,                  \
      std::uint32_t, float *, Ravo<char> *);                                                        \
  template RavoList<T> &RavoList<T>::load_tiff(const char *, std::uint32_t, std::uint32_t,          \
      std::uint32_t, float *, Ravo<char> *);                                                        \
  template const Ravo<T> &Ravo<T>::_save_tiff(struct tiff *, std::uint32_t, std::uint32_t,          \
      const float *, const char *) const;                                                           \
  template const Ravo<T> &Ravo<T>::save_tiff(const char *, std::uint32_t, const float *,            \
      const char *) const;                                                                          \
  template const RavoList<T> &RavoList<T>::save_tiff(const char *, std::uint32_t,                   \
      const float *, const char *) const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_

// The interpreter writes float images as every pixel type.
#define RAVO_INSTANTIATE_AS_(P)                                                                    \
  template const Ravo<float> &Ravo<float>::save_tiff_as<P>(const char *, std::uint32_t, const float *, \
      const char *) const;                                                                         \
  template const RavoList<float> &RavoList<float>::save_tiff_as<P>(const char *, std::uint32_t,    \
      const float *, const char *) const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_AS_)
#undef RAVO_INSTANTIATE_AS_
