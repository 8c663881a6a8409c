// PNM reader (text and binary types P1-P6, extended types P7-P9) and the PNM and PNK writers.
#include "ravo/io_raster/conventions.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Both read chunk sizes divide by 3 (25165824 = 3 * 8388608), so a full chunk of RGB samples ends
// on a pixel boundary. Keep that when changing them.
constexpr std::uint64_t chunk_8bit = 25165824;  // samples per read chunk (8-bit, P8, P9)
constexpr std::uint64_t chunk_16bit = 12582912; // samples per read chunk (16-bit)
constexpr std::uint64_t write_chunk = 1048576;  // samples per write chunk

// Reads the next header line into item, skipping comment lines and (with skip_space) the
// white space and line ends before it.  item is cleared first, so a file that ends gives "".
void read_header_line(std::FILE *f, char *item, bool skip_space) {
  int err;
  *item = 0;
  // The width 16383 leaves room for the terminator in the caller's 16384-byte buffer. The line end
  // after an accepted line stays in the stream: the next call skips it through the leading space
  // of its format, or the caller consumes it before binary data.
  while ((err = std::fscanf(f, skip_space ? " %16383[^\n]" : "%16383[^\n]", item)) != EOF && (*item == '#' || !err)) {
    // Steps over the line end that stopped the scan; without this an empty line would match
    // nothing forever.
    std::fgetc(f);
    *item = 0;
  }
  if (err == EOF) *item = 0;
}

// Builds the value byte by byte, so the result depends neither on the byte order of the host nor
// on the alignment of p. The bytes 01 02 00 00 give 513.
inline std::uint32_t le32(const unsigned char *p) {
  return (std::uint32_t)p[0] | ((std::uint32_t)p[1] << 8) | ((std::uint32_t)p[2] << 16) | ((std::uint32_t)p[3] << 24);
}

} // namespace

template <typename T> Ravo<T> &Ravo<T>::load_pnm(const char *filename) { return _load_pnm(nullptr, filename); }

// Parses the header line by line, compares the size it claims with the file, then decodes by type
// into the planar float image. Samples keep their stored values and are not rescaled by the header
// maximum. A file that ends early is not an error: the samples it lacks become 0.
template <typename T> Ravo<T> &Ravo<T>::_load_pnm(std::FILE *file, const char *filename) {
  ravo::raster::require_stream_or_name(*this, file, filename, "load_pnm");
  // The function is instantiated for each pixel type, but the decoding body is compiled for float
  // alone.
  if constexpr (!std::is_same_v<T, float>) {
    ravo::raster::refuse_non_float_reader(*this, "load_pnm");
  } else {
    const char *const label = ravo::raster::file_label(filename);
    ravo::raster::Stream stream(file, filename, "rb");
    std::FILE *const f = stream.get();
    std::unique_ptr<char[]> item(new char[16384]);
    unsigned ppm_type = 0, W = 0, H = 0, D = 1, colormax = 255;
    read_header_line(f, item.get(), false);
    if (std::sscanf(item.get(), " P%u", &ppm_type) != 1)
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_pnm(): PNM header not found in file '%s'.", RAVO_IMAGE_ARGS(*this),
                            label);
    read_header_line(f, item.get(), true);
    unsigned third = 0, fourth = 0;
    // The count of numbers found decides what the third one means. "640 480 255" in a P6 file
    // gives a maximum of 255, while "640 480 10" in a P5 file gives a depth of 10 and leaves the
    // maximum to the next line.
    const int err = std::sscanf(item.get(), " %u %u %u %u", &W, &H, &third, &fourth);
    if (err < 2)
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_pnm(): WIDTH and HEIGHT fields undefined in file '%s'.",
                            RAVO_IMAGE_ARGS(*this), label);
    const bool has_depth = ppm_type == 4 || ppm_type == 5 || ppm_type == 7 || ppm_type == 8 || ppm_type == 9;
    bool read_max = false;
    if (ppm_type == 1 || ppm_type == 4) {
      if (ppm_type == 4 && err == 3) D = third; // P1 ignores a third number; neither has a maximum
    } else if (err == 2) {
      read_max = true;
    } else if (err == 3 && has_depth) {
      D = third;
      read_max = true;
    } else {
      colormax = third; // a third number of a type without depth (or a fourth number): the maximum
    }
    // For P5, P6 and P7 the maximum selects one or two bytes per sample. For P8 and P9 the line
    // still has to be consumed, but its value does not affect decoding, so a fractional P9 maximum
    // cut to an integer does no harm.
    if (read_max) {
      read_header_line(f, item.get(), true);
      if (std::sscanf(item.get(), "%u", &colormax) != 1) {
        ravo::print_warning(RAVO_IMAGE_PREFIX "load_pnm(): COLORMAX field is undefined in file '%s'.",
                            RAVO_IMAGE_ARGS(*this), label);
        colormax = 255;
      }
    }
    // Consumes exactly one character, the line end left by the last header read. Skipping white
    // space in general would also swallow leading samples whose bytes happen to be 10 or 32.
    std::fgetc(f);
    // Samples that the file is far too small to hold come from a forged header: refused before
    // the image is allocated.  A text sample takes a byte at least; text is read from the stream
    // as it comes (its length in bytes is not known from the header).
    const bool is_text = ppm_type <= 3;
    const std::uint64_t depth_read = is_text || ppm_type == 6 ? 1 : D;
    // This width must agree with the one the decoding cases use: 4 bytes for P8 and P9, else one
    // byte below a maximum of 256 and two from there on.
    const std::uint64_t channels_read = ppm_type == 3 || ppm_type == 6 ? 3 : 1,
                        sample_size = ppm_type >= 8 ? 4 : is_text || colormax < 256 ? 1 : 2;
    // Text and unsupported types claim 0 bytes here. P4 is counted in packed rows, each padded to
    // a whole byte: a width of 10 takes 2 bytes per row.
    const ravo::ClaimedData stored(f, is_text || ppm_type > 9 ? std::initializer_list<std::uint64_t>{0}
                                      : ppm_type == 4 ? std::initializer_list<std::uint64_t>{H, depth_read, (W + 7ULL) / 8}
                                                      : std::initializer_list<std::uint64_t>{W, H, depth_read, channels_read, sample_size});
    // Type 0 counts as text above but is left out of the text size test, so that it reaches the
    // unsupported type error of the switch.
    if (!stored.fits() || (is_text && ppm_type >= 1 && !ravo::claim_fits_file(f, {W, H, channels_read})))
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_pnm(): WIDTH and HEIGHT fields undefined in file '%s'.",
                            RAVO_IMAGE_ARGS(*this), label);
    std::FILE *const in = stored.stream();

    const auto scan_text = [&](unsigned channels, bool bits) {
      // The image is zeroed first because the scan below can stop early and leave the remaining
      // pixels untouched.
      assign(W, H, 1, channels, 0.f);
      const std::uint64_t plane = (std::uint64_t)W * H;
      float *const out = buffer;
      for (std::uint64_t i = 0; i < plane; ++i) {
        int v[3];
        // A color pixel is stored only when all three numbers were read. Text that ends after "10
        // 20" leaves that pixel 0 in every channel.
        if (channels == 3 ? std::fscanf(f, "%d %d %d", v, v + 1, v + 2) != 3 : std::fscanf(f, "%d", v) != 1) break;
        // In P1 a set bit is black, so nonzero gives 0 and zero gives 255. Channel c of pixel i
        // lies at i + c * plane, since the image holds whole planes, not interleaved pixels.
        for (unsigned c = 0; c < channels; ++c) out[i + c * plane] = bits ? (v[c] ? 0.f : 255.f) : (float)v[c];
      }
    };
    // Binary samples: read in chunks through one scratch buffer.  The image is not cleared
    // first (each value is written once); the caller zeroes what a short file lacks.  Returns
    // the number of samples delivered.
    const auto read_binary = [&](std::uint64_t count, unsigned sample_bytes, std::uint64_t chunk, auto &&convert) {
      // Small images get a scratch buffer of their own size instead of a full chunk.
      const std::uint64_t n = std::min(count, chunk);
      std::vector<unsigned char> scratch(n * sample_bytes);
      std::uint64_t done = 0;
      while (done < count) {
        const std::uint64_t want = std::min(count - done, n);
        // The division drops a sample cut off by the end of the file: 7 bytes of 16-bit data count
        // as 3 samples.
        const unsigned got = ravo::fread(scratch.data(), (unsigned)(want * sample_bytes), in) / sample_bytes;
        convert(scratch.data(), done, (std::uint64_t)got);
        done += got;
        // A short read ends the loop, so that a truncated file cannot keep it running.
        if (got < want) break;
      }
      return done;
    };
    switch (ppm_type) {
    case 1: scan_text(1, true); break;
    case 2: scan_text(1, false); break;
    case 3: scan_text(3, false); break;
    case 4: {
      assign(W, H, D, 1);
      // Must come before the divisions below, because a width of 0 would make row_bytes 0.
      if (has_no_pixels()) break;
      const std::uint64_t row_bytes = (W + 7) / 8, rows = (std::uint64_t)H * D;
      // Chunks hold whole rows, so each call of the converter starts at the first byte of a row.
      // The lower limit of 1 covers a row longer than a whole chunk.
      const std::uint64_t rows_per_chunk = std::max<std::uint64_t>(1, chunk_8bit / row_bytes);
      const std::uint64_t delivered = read_binary(rows * row_bytes, 1, rows_per_chunk * row_bytes,
                  [&](const unsigned char *src, std::uint64_t done, std::uint64_t got) {
                    // Only whole rows are decoded; a partial last row stays 0.
                    for (std::uint64_t r = done / row_bytes, e = (done + got) / row_bytes; r < e; ++r, src += row_bytes) {
                      float *const out = buffer + r * W;
                      // The leftmost pixel is the highest bit of its byte: x = 9 tests mask 0x40
                      // of byte 1. A set bit is black.
                      for (unsigned x = 0; x < W; ++x) out[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 0.f : 255.f;
                    }
                  });
      // The integer division rounds down to complete rows before scaling to pixels. With a width
      // of 10 (2 bytes per row), 5 delivered bytes make 2 rows, and clearing starts at value 20.
      std::fill(buffer + delivered / row_bytes * W, end(), 0.f);
    } break;
    case 5:
    case 7:
    case 6: {
      const unsigned channels = ppm_type == 6 ? 3 : 1;
      if (ppm_type == 6) D = 1;
      assign(W, H, D, channels);
      if (has_no_pixels()) break;
      const std::uint64_t pixels = (std::uint64_t)W * H * D, plane = pixels;
      const unsigned sb = colormax < 256 ? 1 : 2;
      float *const out = buffer;
      // Sample s is channel s mod channels of pixel s / channels.
      const auto store = [&](std::uint64_t s, float v) {
        // For RGB, sample 7 goes to pixel 2, channel 1.
        if (channels == 1) out[s] = v;
        else out[s / 3 + (s % 3) * plane] = v;
      };
      const std::uint64_t count = pixels * channels;
      const std::uint64_t delivered = read_binary(
          count, sb, sb == 1 ? chunk_8bit : chunk_16bit, [&](const unsigned char *src, std::uint64_t done, std::uint64_t got) {
            std::uint64_t s = done;
            const std::uint64_t last = done + got;
            // A chunk can start or end inside a pixel: those samples one by one, whole pixels in one pass.
            for (; s < last && s % channels; ++s, src += sb) store(s, sb == 1 ? (float)src[0] : (float)((src[0] << 8) | src[1]));
            // Eight RGB samples starting on a pixel boundary give whole = 2; the other two are
            // stored by the last loop of this converter.
            const std::uint64_t whole = (last - s) / channels, first = s / channels;
            if (sb == 1) {
              ravo::raster::spread_pixels(src, whole, channels, channels, out + first, plane);
            } else {
              float *const d0 = out + first, *const d1 = d0 + plane, *const d2 = d1 + plane;
              const unsigned char *p = src;
              if (channels == 1)
                for (std::uint64_t k = 0; k < whole; ++k, p += 2) d0[k] = (float)((p[0] << 8) | p[1]);
              else
                for (std::uint64_t k = 0; k < whole; ++k, p += 6) {
                  // 16-bit PNM samples are stored high byte first: the bytes 01 2C give 300.
                  d0[k] = (float)((p[0] << 8) | p[1]);
                  d1[k] = (float)((p[2] << 8) | p[3]);
                  d2[k] = (float)((p[4] << 8) | p[5]);
                }
            }
            // Both the sample index and the source pointer must move past the whole pixels, or the
            // tail loop would decode the wrong bytes.
            s += whole * channels;
            src += whole * channels * sb;
            for (; s < last; ++s, src += sb) store(s, sb == 1 ? (float)src[0] : (float)((src[0] << 8) | src[1]));
          });
      for (std::uint64_t s = delivered; s < count; ++s) store(s, 0.f); // what a short file lacks
    } break;
    case 8:
    case 9: {
      assign(W, H, D, 1);
      if (has_no_pixels()) break;
      float *const out = buffer;
      const bool is_float = ppm_type == 9;
      const std::uint64_t delivered = read_binary(size(), 4, chunk_8bit, [&](const unsigned char *src, std::uint64_t done, std::uint64_t got) {
        for (std::uint64_t k = 0; k < got; ++k, src += 4) {
          const std::uint32_t bits = le32(src);
          // P9 copies the bit pattern of the float unchanged. P8 is converted from a signed
          // integer, and float rounds magnitudes above 16777216: 16777217 becomes 16777216.
          if (is_float) std::memcpy(out + done + k, &bits, 4);
          else out[done + k] = (float)(std::int32_t)bits;
        }
      });
      std::fill(buffer + delivered, end(), 0.f);
    } break;
    default:
      // Empties the image before throwing, so that the caller is not left with its former pixels
      // after a failed load.
      assign();
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_pnm(): PNM type 'P%d' found, but type is not supported.",
                            RAVO_IMAGE_ARGS(*this), (int)ppm_type);
    }
    return *this;
  }
}

template <typename T> const Ravo<T> &Ravo<T>::save_pnm(const char *filename, std::uint32_t bytes_per_pixel) const {
  return _save_pnm(nullptr, filename, bytes_per_pixel);
}

// Writes binary P5 for one channel and P6 otherwise. A bytes_per_pixel of 0 lets the largest value
// choose the sample width, 1 forces one byte, and 2 or more forces two. Values out of range cause
// a warning, not an error, and are cut to the low bytes that fit.
template <typename T>
const Ravo<T> &Ravo<T>::_save_pnm(std::FILE *file, const char *filename, std::uint32_t bytes_per_pixel) const {
  ravo::raster::require_stream_or_name(*this, file, filename, "save_pnm");
  if (has_no_pixels()) {
    ravo::create_empty_file(file, filename);
    return *this;
  }
  const char *const label = ravo::raster::file_label(filename);
  double min_value = 0, max_value = 0;
  ravo::raster::value_range(*this, min_value, max_value);
  if (depth > 1)
    ravo::print_warning(RAVO_IMAGE_PREFIX "save_pnm(): Instance is volumetric, only the first slice will be saved in file '%s'.",
                        RAVO_IMAGE_ARGS(*this), label);
  if (spectrum > 3)
    ravo::print_warning(RAVO_IMAGE_PREFIX "save_pnm(): Instance is multispectral, only the three first channels will be saved in file '%s'.",
                        RAVO_IMAGE_ARGS(*this), label);
  if (min_value < 0 || (bytes_per_pixel == 1 && max_value >= 256) || max_value >= 65536)
    ravo::print_warning(RAVO_IMAGE_PREFIX "save_pnm(): Instance has pixel values in [%g,%g], probable type overflow in file '%s'.",
                        RAVO_IMAGE_ARGS(*this), min_value, max_value, label);
  // The sample width follows a request, else the range; the header maximum always agrees with
  // the width, so that readers take one byte per sample exactly when the maximum is below 256.
  const bool sixteen = bytes_per_pixel ? bytes_per_pixel >= 2 : max_value >= 256;
  // Two-byte output of an image whose largest value is 100 declares 65535 rather than 255; with
  // 255, a reader would take one byte per sample. A largest value of 3000 declares 4095.
  const unsigned maximum = !sixteen ? 255 : (max_value >= 256 && max_value < 4096 ? 4095 : 65535);
  ravo::raster::Stream stream(file, filename, "wb");
  // Two channels are written as P6 too, with blue filled with 0.
  const unsigned k = spectrum == 1 ? 1 : 3;
  std::fprintf(stream.get(), "P%c\n%u %u\n%u\n", k == 1 ? '5' : '6', width, height, maximum);
  // The pixel count covers one slice, but the distance between channels spans all slices. In a
  // 4x4x5 image, 16 pixels are written and the second channel starts at value 80.
  const std::uint64_t pixels = (std::uint64_t)width * height, plane = pixels * depth;
  // The division keeps pixels whole within a piece: for RGB, 1048576 / 3 gives 349525 pixels, or
  // 1048575 samples.
  const std::uint64_t capacity = std::min<std::uint64_t>(k * pixels, write_chunk), per_piece = capacity / k;
  const T *const c0 = buffer, *const c1 = spectrum > 1 ? buffer + plane : nullptr,
              *const c2 = spectrum > 2 ? buffer + 2 * plane : nullptr;
  std::vector<unsigned char> scratch(capacity * (sixteen ? 2 : 1));
  for (std::uint64_t start = 0; start < pixels;) {
    const std::uint64_t n = std::min(pixels - start, per_piece);
    unsigned char *out = scratch.data();
    for (std::uint64_t i = start; i < start + n; ++i) {
      const std::uint32_t s[3] = {ravo::raster::low_bits(c0[i]), c1 ? ravo::raster::low_bits(c1[i]) : 0,
                                  c2 ? ravo::raster::low_bits(c2[i]) : 0};
      for (unsigned c = 0; c < k; ++c) {
        // The high byte goes first, as the 16-bit branch of the reader expects.
        if (sixteen) *out++ = (unsigned char)(s[c] >> 8);
        *out++ = (unsigned char)s[c];
      }
    }
    stream.write(scratch.data(), (std::uint64_t)(out - scratch.data()));
    start += n;
  }
  RAVO_RASTER_FINISH_WRITE(stream, *this, "save_pnm", filename);
  return *this;
}

template <typename T> const Ravo<T> &Ravo<T>::save_pnk(const char *filename) const { return _save_pnk(nullptr, filename); }

// Writes the first channel with all its slices. One-byte types use P5, floating-point types P9 and
// other types P8.
template <typename T> const Ravo<T> &Ravo<T>::_save_pnk(std::FILE *file, const char *filename) const {
  ravo::raster::require_stream_or_name(*this, file, filename, "save_pnk");
  if (has_no_pixels()) {
    ravo::create_empty_file(file, filename);
    return *this;
  }
  const char *const label = ravo::raster::file_label(filename);
  if (spectrum > 1)
    ravo::print_warning(RAVO_IMAGE_PREFIX "save_pnk(): Instance is multispectral, only the first channel will be saved in file '%s'.",
                        RAVO_IMAGE_ARGS(*this), label);
  constexpr bool one_byte = sizeof(T) == 1;
  if constexpr (one_byte) {
    // Returns before a stream is opened here, because _save_pnm opens and finishes its own.
    if (depth == 1) return _save_pnm(file, filename, 0);
  }
  ravo::raster::Stream stream(file, filename, "wb");
  const std::uint64_t count = (std::uint64_t)width * height * depth;
  const T maximum = max();
  char sizes[64];
  // The depth is left out for a single slice. The reader tells the two forms apart by the count of
  // numbers on this line and finds the maximum on the next one either way.
  if (depth > 1) std::snprintf(sizes, sizeof sizes, "%u %u %u", width, height, depth);
  else std::snprintf(sizes, sizeof sizes, "%u %u", width, height);
  if constexpr (one_byte) {
    std::fprintf(stream.get(), "P5\n%s\n255\n", sizes);
    // The slices of the first channel are contiguous at the start of the buffer, so they can be
    // written in one call without conversion.
    stream.write(reinterpret_cast<const unsigned char *>(buffer), count);
  } else {
    if constexpr (std::is_floating_point_v<T>) std::fprintf(stream.get(), "P9\n%s\n%g\n", sizes, (double)maximum);
    else std::fprintf(stream.get(), "P8\n%s\n%d\n", sizes, (int)(std::int32_t)(std::uint32_t)maximum);
    std::vector<unsigned char> scratch(std::min(count, write_chunk) * 4);
    for (std::uint64_t start = 0; start < count;) {
      const std::uint64_t n = std::min(count - start, write_chunk);
      unsigned char *out = scratch.data();
      for (std::uint64_t i = start; i < start + n; ++i, out += 4) {
        std::uint32_t bits;
        if constexpr (std::is_floating_point_v<T>) {
          // P9 samples are 4 bytes wide, so double values are narrowed to float here.
          const float v = (float)buffer[i];
          std::memcpy(&bits, &v, 4);
        } else {
          bits = (std::uint32_t)(std::int32_t)buffer[i]; // sign-extends signed types, keeps unsigned bits
        }
        // Low byte first whatever the host, the order in which le32 reads the samples back.
        out[0] = (unsigned char)bits, out[1] = (unsigned char)(bits >> 8), out[2] = (unsigned char)(bits >> 16),
        out[3] = (unsigned char)(bits >> 24);
      }
      stream.write(scratch.data(), n * 4);
      start += n;
    }
  }
  RAVO_RASTER_FINISH_WRITE(stream, *this, "save_pnk", filename);
  return *this;
}

// The member templates are defined in this source file, so other sources can link only to what is
// instantiated here. A new reader or writer needs its own line in this list.
#define RAVO_INSTANTIATE_(T)                                                                       \
  template Ravo<T> &Ravo<T>::load_pnm(const char *);                                                \
  template Ravo<T> &Ravo<T>::_load_pnm(std::FILE *, const char *);                                  \
  template const Ravo<T> &Ravo<T>::save_pnm(const char *, std::uint32_t) const;                     \
  template const Ravo<T> &Ravo<T>::_save_pnm(std::FILE *, const char *, std::uint32_t) const;       \
  template const Ravo<T> &Ravo<T>::save_pnk(const char *) const;                                    \
  template const Ravo<T> &Ravo<T>::_save_pnk(std::FILE *, const char *) const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
