// Text formats: ASCII values with a size header, and delimiter-separated rows.
#include "ravo/core/file.h"
#include "ravo/core/filename_check.h"
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/io_native/output_file.h"

#include <cstring>
#include <vector>

namespace {

// Opens the file (throwing as ravo::fopen does) and closes it on every way out.
struct OwnedInput {
  std::FILE *const file;
  OwnedInput(const char *filename, const char *mode) : file(ravo::fopen_input(filename, mode)) {}
  // A copy would close the same stream twice.
  OwnedInput(const OwnedInput &) = delete;
  OwnedInput &operator=(const OwnedInput &) = delete;
  ~OwnedInput() {
    if (file) ravo::fclose(file);
  }
};

} // namespace

template <typename T>
Ravo<T> &Ravo<T>::load_ascii(const char *filename)
  RAVO_FLOAT_ONLY
{
  // Held by an object so that the throw below, or one from assign, still closes the file.
  const OwnedInput input(filename, "rb");
  std::FILE *const f = input.file;
  char line[256] = {0};
  // An empty file leaves the line blank, so dx stays 0 and the size check below rejects it.
  if (!std::fgets(line, sizeof(line), f)) line[0] = 0;
  unsigned dx = 0, dy = 1, dz = 1, dc = 1;
  // Any single character may separate the sizes, and missing ones keep their default of 1: a
  // header of "5 4" gives 5x4x1x1.
  std::sscanf(line, "%u%*c%u%*c%u%*c%u", &dx, &dy, &dz, &dc);
  (void)!std::fscanf(f, "%*[^0-9.eEinfa+-]");
  // The product may wrap in 64 bits, but the test below checks the partial products first: once
  // dx*dy*dz fits in 32 bits, multiplying by dc cannot wrap, so a count that passes is exact.
  const std::uint64_t count = (std::uint64_t)dx * dy * dz * dc;
  // Each value takes a byte of text at least, which bounds what a header can claim.
  if (!dx || !dy || !dz || !dc || (std::uint64_t)dx * dy > 0xFFFFFFFFULL || (std::uint64_t)dx * dy * dz > 0xFFFFFFFFULL ||
      count > 0xFFFFFFFFULL || !ravo::claim_fits_file(f, {count}))
    throw RavoIOException(RAVO_IMAGE_PREFIX "load_ascii(): Invalid ascii header in file '%s', image dimensions are set "
                                            "to (%u,%u,%u,%u).",
                          RAVO_IMAGE_ARGS(*this), filename, dx, dy, dz, dc);
  // Values that the file does not supply are 0.
  assign(dx, dy, dz, dc, 0.0f);
  // Counts the values stored; the loop ends at count, at the end of the file or at text that is
  // not a number.
  std::uint64_t read = 0;
  double value;
  while (read < count && std::fscanf(f, "%lf%*[^0-9.eEinfa+-]", &value) > 0) buffer[read++] = (float)value;
  if (read < count)
    ravo::print_warning(RAVO_IMAGE_PREFIX "load_ascii(): Only %lu/%lu values read from file '%s'.",
                        RAVO_IMAGE_ARGS(*this), (unsigned long)read, (unsigned long)count, filename);
  return *this;
}

template <typename T>
Ravo<T> &Ravo<T>::load_dlm(const char *filename)
  RAVO_FLOAT_ONLY
{
  const OwnedInput input(filename, "r");
  std::FILE *const f = input.file;
  // Rows grow into a zero-filled grid by a factor 3/2 per axis, cropped once at the end.
  std::uint32_t grid_w = 256, grid_h = 256, x = 0, y = 0, max_w = 0;
  std::vector<float> grid((std::size_t)grid_w * grid_h, 0.0f);
  // Moves the grid to a larger size, neither axis smaller than before. Rows are copied one by one
  // because the row stride changes with the width, and the cells gained stay 0.
  auto grow = [&](std::uint32_t new_w, std::uint32_t new_h) {
    std::vector<float> next((std::size_t)new_w * new_h, 0.0f);
    for (std::uint32_t row = 0; row < grid_h; ++row)
      std::memcpy(&next[(std::size_t)row * new_w], &grid[(std::size_t)row * grid_w], grid_w * sizeof(float));
    grid.swap(next);
    grid_w = new_w;
    grid_h = new_h;
  };
  char run[256] = {0};
  double value;
  int fields;
  // Each turn reads one value and up to 255 separator characters after it, which tell whether the
  // row goes on.
  while ((fields = std::fscanf(f, "%lf%255[^0-9eEinfa.+-]", &value, run)) > 0) {
    grid[(std::size_t)y * grid_w + x] = (float)value;
    // Growing before the next value is stored keeps x and y inside the grid: at x = 255 the width
    // goes from 256 to 384.
    if (x + 1 >= grid_w) grow(grid_w * 3 / 2, grid_h);
    // A line break anywhere in the run ends the row, so blank lines between rows add none.
    if (std::strchr(run, '\n')) {
      max_w = std::max(max_w, x + 1);
      if (++y >= grid_h) grow(grid_w, grid_h * 3 / 2);
      x = 0;
    } else {
      ++x;
    }
  }
  // A last row without a line break at its end is a row too.
  if (x) {
    max_w = std::max(max_w, x);
    ++y;
  }
  if (!y)
    throw RavoIOException(RAVO_IMAGE_PREFIX "load_dlm(): Invalid DLM file '%s'.", RAVO_IMAGE_ARGS(*this), filename);
  // max_w never exceeds grid_w, so each copy below stays within its grid row, and shorter rows end
  // in zeros.
  assign(max_w, y, 1, 1);
  for (std::uint32_t row = 0; row < y; ++row)
    std::memcpy(buffer + (std::size_t)row * max_w, &grid[(std::size_t)row * grid_w], max_w * sizeof(float));
  return *this;
}

template <typename T> const Ravo<T> &Ravo<T>::save_ascii(const char *filename) const {
  ravo::require_filename(*this, filename, "save_ascii");
  char context[192];
  std::snprintf(context, sizeof(context), RAVO_IMAGE_PREFIX "save_ascii()", RAVO_IMAGE_ARGS(*this));
  ravo::OutputFile out(nullptr, filename, "w", context);
  std::FILE *const f = out.stream();
  // The same size order that load_ascii reads back; an image without pixels gets this line alone.
  std::fprintf(f, "%u %u %u %u\n", width, height, depth, spectrum);
  if (!has_no_pixels()) {
    // One text line per image row, with depth and channels unrolled: 4x3x1x3 gives 9 lines of 4
    // values.
    const std::uint64_t rows = (std::uint64_t)height * depth * spectrum;
    const T *p = buffer;
    for (std::uint64_t r = 0; r < rows; ++r) {
      for (std::uint32_t x = 0; x < width; ++x) std::fprintf(f, "%.16g ", (double)*p++);
      std::fputc('\n', f);
    }
  }
  out.finish();
  return *this;
}

template <typename T> const Ravo<T> &Ravo<T>::save_dlm(const char *filename) const {
  ravo::require_filename(*this, filename, "save_dlm");
  // An empty file holds no rows, so load_dlm throws on it instead of giving back an empty image.
  if (has_no_pixels()) {
    ravo::create_empty_file(nullptr, filename);
    return *this;
  }
  if (depth > 1)
    ravo::print_warning(RAVO_IMAGE_PREFIX "save_dlm(): Instance is volumetric, values along Z will be unrolled in file "
                                          "'%s'.",
                        RAVO_IMAGE_ARGS(*this), filename);
  if (spectrum > 1)
    ravo::print_warning(RAVO_IMAGE_PREFIX "save_dlm(): Instance is multispectral, values along C will be unrolled in "
                                          "file '%s'.",
                        RAVO_IMAGE_ARGS(*this), filename);
  char context[192];
  std::snprintf(context, sizeof(context), RAVO_IMAGE_PREFIX "save_dlm()", RAVO_IMAGE_ARGS(*this));
  ravo::OutputFile out(nullptr, filename, "w", context);
  std::FILE *const f = out.stream();
  const std::uint64_t rows = (std::uint64_t)height * depth * spectrum;
  const T *p = buffer;
  // Commas go between values and a line break after the last, which load_dlm takes as the row end.
  // No sizes are stored, so a 4x3x2x1 image reads back as 4x6x1x1.
  for (std::uint64_t r = 0; r < rows; ++r)
    for (std::uint32_t x = 0; x < width; ++x) std::fprintf(f, "%.16g%s", (double)*p++, x + 1 < width ? "," : "\n");
  out.finish();
  return *this;
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template const Ravo<T> &Ravo<T>::save_ascii(const char *) const;                                  \
  template const Ravo<T> &Ravo<T>::save_dlm(const char *) const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
template Ravo<float> &Ravo<float>::load_ascii(const char *);
template Ravo<float> &Ravo<float>::load_dlm(const char *);
