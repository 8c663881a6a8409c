// The C source writer: an image as a commented array definition, 16 values per line.
#include "ravo/core/file.h"
#include "ravo/core/filename_check.h"
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/io_native/output_file.h"

#include <cstring>

namespace {

// The branch is chosen at compile time, and each cast makes the argument fit its specifier,
// because a variadic call does not check it. An unsigned char 200 is therefore printed as the
// number 200, not as a character. The two long types are tested before the general unsigned case,
// and bool is kept out of that case, so it prints as 0 or 1.
template <typename T> void print_value(std::FILE *file, T value) {
  if constexpr (std::is_floating_point_v<T>) std::fprintf(file, "%.16g", (double)value);
  else if constexpr (std::is_same_v<T, ravo::long32>) std::fprintf(file, "%ld", (long)value);
  else if constexpr (std::is_same_v<T, ravo::ulong32>) std::fprintf(file, "%lu", (unsigned long)value);
  else if constexpr (std::is_unsigned_v<T> && !std::is_same_v<T, bool>) std::fprintf(file, "%u", (unsigned)value);
  else std::fprintf(file, "%d", (int)value);
}

} // namespace

template <typename T> const Ravo<T> &Ravo<T>::_save_cpp(std::FILE *file, const char *filename) const {
  ravo::require_stream_or_name(*this, file, filename, "save_cpp");
  char context[192];
  std::snprintf(context, sizeof(context), RAVO_IMAGE_PREFIX "save_cpp()", RAVO_IMAGE_ARGS(*this));
  ravo::OutputFile out(file, filename, "w", context);
  std::FILE *const f = out.stream();
  // The array is named after the start of the base name; only '\' separates folders here.
  char name[1024] = {0};
  if (filename) {
    const char *base = std::strrchr(filename, '\\');
    base = base ? base + 1 : filename;
    // The scan stops at the first character outside the set, so "img-01.h" gives "img". The width
    // 1023 leaves room for the final zero.
    std::sscanf(base, "%1023[a-zA-Z0-9_]", name);
  }
  if (!*name) std::strcpy(name, "unnamed");
  const char *const type = ravo::type_name<T>();
  const bool empty = has_no_pixels();
  std::fprintf(f, "/* Define image '%s' of size %ux%ux%ux%u and type '%s' */\n%s data_%s[] = { %s\n  ", name, width,
               height, depth, spectrum, type, type, name, empty ? "};" : "");
  if (!empty) {
    const std::uint64_t n = size();
    for (std::uint64_t i = 0; i < n; ++i) {
      print_value(f, buffer[i]);
      // The test for the last value must come first: with n = 16, i = 15 meets both conditions,
      // and the array has to be closed there, not continued with a comma and a new line.
      if (i + 1 == n) std::fputs(" };\n", f);
      else if ((i + 1) % 16 == 0) std::fputs(",\n  ", f);
      else std::fputs(", ", f);
    }
  }
  out.finish();
  return *this;
}

template <typename T> const Ravo<T> &Ravo<T>::save_cpp(const char *filename) const {
  return _save_cpp(nullptr, filename);
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template const Ravo<T> &Ravo<T>::_save_cpp(std::FILE *, const char *) const;                      \
  template const Ravo<T> &Ravo<T>::save_cpp(const char *) const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
