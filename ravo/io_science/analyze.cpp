// Analyze 7.5 volumes: the reader of ".hdr"/".img" pairs and single ".nii" files (either byte
// order), and the writers of every pixel type.
#include "ravo/core/filename_check.h"
#include "ravo/core/prefix.h"
#include "ravo/io_raster/conventions.h"
#include "ravo/io_science/detail.h"

#include <cmath>
#include <memory>
#include <string>

namespace {

using ravo::science::field;
using ravo::science::set_field;

constexpr unsigned header_bytes = 348;
constexpr unsigned min_header = 116, max_header = 4095;

// Datatype code and bits per value written for each pixel type: no unsigned 16/32-bit codes exist,
// so those types are stored with the signed codes of their width.
template <typename T> constexpr short datatype_code() {
  if constexpr (sizeof(T) == 1) return 2;
  else if constexpr (sizeof(T) == 2) return 4;
  else if constexpr (std::is_same_v<T, float>) return 16;
  else if constexpr (std::is_same_v<T, double>) return 64;
  else return 8;
}

// A NIfTI-1 header announces itself at offset 344; its values then start at the voxel offset and
// carry a slope and an intercept.  Without the magic the file is plain Analyze.
bool nifti_magic(const unsigned char *header, unsigned size, bool &single_file) {
  if (size < 348) return false;
  const unsigned char *m = header + 344;
  if (m[0] == 'n' && m[1] == '+' && m[2] == '1' && !m[3]) return single_file = true;
  if (m[0] == 'n' && m[1] == 'i' && m[2] == '1' && !m[3]) return !(single_file = false);
  return false;
}

// Reads `count` stored values of type S into `out`, scaled; false when the file ends early.
template <typename S>
bool read_scaled(std::FILE *f, float *out, std::uint64_t count, bool reversed, float scale, float intercept,
                 bool nifti) {
  if constexpr (std::is_same_v<S, float>) {
    // Stored floats land in the image buffer directly: no temporary array, no second pass
    // unless a scale or an opposite byte order asks for one.
    if (!ravo::science::read_values(f, out, count)) return false;
    if (reversed) ravo::science::reverse_values(out, count);
    if (scale != 1 || intercept != 0)
      ravo::science::convert_values(out, out, count, [scale, intercept, nifti](float v) {
        return nifti ? v * scale + intercept : v * scale;
      });
    return true;
  } else {
    std::unique_ptr<S[]> values(new S[count]);
    if (!ravo::science::read_values(f, values.get(), count)) return false;
    if (reversed) ravo::science::reverse_values(values.get(), count);
    if constexpr (std::is_same_v<S, double>) {
      const double s = scale, b = intercept;
      ravo::science::convert_values(values.get(), out, count, [s, b](double v) { return (float)(v * s + b); });
    } else {
      ravo::science::convert_values(values.get(), out, count, [scale, intercept, nifti](S v) {
        return nifti ? (float)v * scale + intercept : (float)v * scale;
      });
    }
    return true;
  }
}

} // namespace

template <typename T>
Ravo<T> &Ravo<T>::load_analyze(const char *filename, float *voxel_size)
  RAVO_FLOAT_ONLY
{
  return _load_analyze(nullptr, filename, voxel_size);
}

template <typename T>
Ravo<T> &Ravo<T>::_load_analyze(std::FILE *file, const char *filename, float *voxel_size)
  RAVO_FLOAT_ONLY
{
  if (!file) ravo::require_filename(*this, filename, "load_analyze");
  const char *const label = ravo::raster::file_label(filename);
  const auto invalid_header = [&]() {
    return RavoIOException(RAVO_IMAGE_PREFIX "load_analyze(): Invalid Analyze7.5 or NIFTI header in file '%s'.",
                           RAVO_IMAGE_ARGS(*this), label);
  };

  // Names: a header with its data beside it, or one file holding both.
  std::unique_ptr<ravo::raster::Stream> header_stream, data_stream;
  std::string data_name; // a pair's data file, opened once its header has been read
  if (file) {
    header_stream = std::make_unique<ravo::raster::Stream>(file, nullptr, "rb");
  } else {
    const std::string body = ravo::science::body_of(filename);
    const char *const ext = ravo::split_extension(filename);
    if (!ravo::compare_nocase(ext, "hdr")) {
      header_stream = std::make_unique<ravo::raster::Stream>(nullptr, filename, "rb");
      data_name = body + ".img";
    } else if (!ravo::compare_nocase(ext, "img")) {
      data_stream = std::make_unique<ravo::raster::Stream>(nullptr, filename, "rb");
      header_stream = std::make_unique<ravo::raster::Stream>(nullptr, (body + ".hdr").c_str(), "rb");
    } else {
      header_stream = std::make_unique<ravo::raster::Stream>(nullptr, filename, "rb");
    }
  }
  std::FILE *const hf = header_stream->get();

  unsigned header_size = 0;
  if (ravo::fread(&header_size, 1, hf) != 1) throw invalid_header();
  if (!header_size)
    throw RavoIOException(RAVO_IMAGE_PREFIX "load_analyze(): Invalid zero-sized header in file '%s'.",
                          RAVO_IMAGE_ARGS(*this), label);
  const bool reversed = header_size > max_header;
  if (reversed) ravo::reverse_byte_order(&header_size, 1);
  if (header_size < min_header || header_size > max_header) throw invalid_header();
  std::unique_ptr<unsigned char[]> header(new unsigned char[header_size]());
  if (ravo::fread(header.get() + 4, header_size - 4, hf) != header_size - 4) throw invalid_header();
  if (data_stream || !data_name.empty()) header_stream.reset();
  if (!data_name.empty()) data_stream = std::make_unique<ravo::raster::Stream>(nullptr, data_name.c_str(), "rb");

  bool single_file = false;
  const bool nifti = nifti_magic(header.get(), header_size, single_file);
  if (reversed) {
    for (std::size_t offset : {40, 42, 44, 46, 48, 70, 72}) ravo::science::reverse_field<short>(header.get(), offset);
    for (std::size_t offset : {76, 80, 84, 88, 112}) ravo::science::reverse_field<float>(header.get(), offset);
    if (nifti) {
      ravo::science::reverse_field<float>(header.get(), 108);
      ravo::science::reverse_field<float>(header.get(), 116);
    }
  }

  const unsigned dimensions = field<unsigned short>(header.get(), 40);
  unsigned sizes[4] = {1, 1, 1, 1};
  if (!dimensions)
    ravo::print_warning(RAVO_IMAGE_PREFIX "load_analyze(): File '%s' defines an image with zero dimensions.",
                        RAVO_IMAGE_ARGS(*this), label);
  else if (dimensions > 4)
    ravo::print_warning(RAVO_IMAGE_PREFIX
                        "load_analyze(): File '%s' defines an image with %u dimensions, reading only the 4 first.",
                        RAVO_IMAGE_ARGS(*this), label, dimensions);
  for (unsigned k = 0; k < std::min(dimensions, 4U); ++k) sizes[k] = field<unsigned short>(header.get(), 42 + 2 * k);

  // The scale: Analyze's factor (0 means 1); a NIfTI file has a slope and an intercept, and a slope
  // of 0 or one that is not finite (as NIfTI writers store for unscaled data) means no scaling.
  float scale = field<float>(header.get(), 112), intercept = 0;
  if (nifti) {
    intercept = field<float>(header.get(), 116);
    if (!std::isfinite(scale) || scale == 0) scale = 1, intercept = 0;
    if (!std::isfinite(intercept)) intercept = 0;
  } else if (scale == 0) {
    scale = 1;
  }
  const int datatype = field<short>(header.get(), 70);
  if (voxel_size)
    for (unsigned k = 0; k < 3; ++k) voxel_size[k] = field<float>(header.get(), 80 + 4 * k);
  // A single NIfTI file may keep extensions between the header and the values.
  std::uint64_t skip = 0;
  if (nifti && single_file && !data_stream) {
    const float offset = field<float>(header.get(), 108);
    if (offset > (float)header_size && offset < 4294967296.f) skip = (std::uint64_t)offset - header_size;
  }
  header.reset();

  const std::uint64_t count = (std::uint64_t)sizes[0] * sizes[1] * sizes[2] * sizes[3];
  if (count > 0xFFFFFFFFULL) throw invalid_header();
  const unsigned value_bytes = datatype == 2 ? 1 : datatype == 4 ? 2 : datatype == 8 || datatype == 16 ? 4
                               : datatype == 64 ? 8 : 0;
  std::FILE *const df = data_stream ? data_stream->get() : hf;
  if (!value_bytes)
    throw RavoIOException(RAVO_IMAGE_PREFIX "load_analyze(): Unable to load datatype %d in file '%s'",
                          RAVO_IMAGE_ARGS(*this), (int)(unsigned short)datatype, label);
  Ravo<float> result;
  if (count) {
    while (skip) {
      unsigned char scratch[4096];
      const unsigned n = (unsigned)std::min<std::uint64_t>(skip, sizeof scratch);
      if (std::fread(scratch, 1, n, df) != n) throw invalid_header();
      skip -= n;
    }
    // A file that cannot hold the values is refused before the image is allocated.
    if (count * value_bytes > ravo::remaining_bytes(df)) throw invalid_header();
    result.assign(sizes[0], sizes[1], sizes[2], sizes[3]);
    bool complete = false;
    switch (datatype) {
    case 2: complete = read_scaled<unsigned char>(df, result.buffer, count, reversed, scale, intercept, nifti); break;
    case 4: complete = read_scaled<short>(df, result.buffer, count, reversed, scale, intercept, nifti); break;
    case 8: complete = read_scaled<int>(df, result.buffer, count, reversed, scale, intercept, nifti); break;
    case 16: complete = read_scaled<float>(df, result.buffer, count, reversed, scale, intercept, nifti); break;
    default: complete = read_scaled<double>(df, result.buffer, count, reversed, scale, intercept, nifti); break;
    }
    if (!complete) throw invalid_header();
  }
  result.transfer_to(*this);
  return *this;
}

template <typename T> const Ravo<T> &Ravo<T>::save_analyze(const char *filename, const float *voxel_size) const {
  ravo::require_filename(*this, filename, "save_analyze");
  if (has_no_pixels()) {
    ravo::create_empty_file(nullptr, filename);
    return *this;
  }
  // The header's 16-bit size fields cannot describe a larger image: refuse it rather than write
  // a header that describes another one.
  if (width > 65535 || height > 65535 || depth > 65535 || spectrum > 65535)
    throw RavoIOException(RAVO_IMAGE_PREFIX "save_analyze(): Invalid image sizes for file '%s' (sizes above 65535 "
                                            "cannot be stored in an Analyze header).",
                          RAVO_IMAGE_ARGS(*this), filename);
  const char *const ext = ravo::split_extension(filename);
  std::string header_name, data_name;
  if (!*ext) {
    header_name = std::string(filename) + ".hdr";
    data_name = std::string(filename) + ".img";
  } else if (!ravo::compare_nocase(ext, "hdr", 3)) {
    header_name = filename;
    data_name = ravo::science::replace_last3(filename, "img");
  } else if (!ravo::compare_nocase(ext, "img", 3)) {
    header_name = ravo::science::replace_last3(filename, "hdr");
    data_name = filename;
  } else if (!ravo::compare_nocase(ext, "nii", 3)) {
    header_name = filename;
  }

  unsigned char header[header_bytes] = {};
  set_field<unsigned>(header, 0, header_bytes);
  std::memcpy(header + 4, "Ravo", 4);
  header[14] = ' ';
  set_field<short>(header, 36, 4096);
  header[38] = 'r';
  set_field<short>(header, 40, 4);
  set_field<short>(header, 42, (short)width);
  set_field<short>(header, 44, (short)height);
  set_field<short>(header, 46, (short)depth);
  set_field<short>(header, 48, (short)spectrum);
  set_field<short>(header, 70, datatype_code<T>());
  set_field<short>(header, 72, (short)(8 * (sizeof(T) == 8 ? 8 : sizeof(T))));
  set_field<float>(header, 76, 0.f);
  for (unsigned k = 0; k < 3; ++k) set_field<float>(header, 80 + 4 * k, voxel_size ? voxel_size[k] : 1.f);
  set_field<float>(header, 112, 1.f);

  ravo::raster::Stream header_stream(nullptr, header_name.c_str(), "wb");
  header_stream.write(reinterpret_cast<const char *>(header), header_bytes);
  if (data_name.empty()) {
    header_stream.write(buffer, size());
    RAVO_RASTER_FINISH_WRITE(header_stream, *this, "save_analyze", filename);
  } else {
    RAVO_RASTER_FINISH_WRITE(header_stream, *this, "save_analyze", header_name.c_str());
    ravo::raster::Stream data_stream(nullptr, data_name.c_str(), "wb");
    data_stream.write(buffer, size());
    RAVO_RASTER_FINISH_WRITE(data_stream, *this, "save_analyze", data_name.c_str());
  }
  return *this;
}

template Ravo<float> &Ravo<float>::load_analyze(const char *, float *);
template Ravo<float> &Ravo<float>::_load_analyze(std::FILE *, const char *, float *);
#define RAVO_SAVE_ANALYZE_(T) template const Ravo<T> &Ravo<T>::save_analyze(const char *, const float *) const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_SAVE_ANALYZE_)
#undef RAVO_SAVE_ANALYZE_
