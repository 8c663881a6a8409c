// ".gz" files through the gzip and gunzip programs: the data of the inner format (the extension
// before ".gz") go through a temporary file that the load and save dispatchers read and write.
#include "ravo/core/filename_check.h"
#include "ravo/io_external/converter.h"

#include <cstring>

namespace {

// The parts of a name: outer extension, body (the name without it) and the body's extension.
struct NameParts {
  std::string outer, body, inner;
  explicit NameParts(const char *filename) {
    const char *const dot = std::strrchr(filename, '.');
    outer = dot ? dot + 1 : "";
    body = dot ? std::string(filename, (std::size_t)(dot - filename)) : std::string(filename);
    const std::size_t inner_dot = body.rfind('.');
    inner = inner_dot == std::string::npos ? std::string() : body.substr(inner_dot + 1);
  }
  // The extension of the temporary file: the outer one when it is not "gz", else the inner one,
  // else `fallback` (writers keep a list file, loaders use no extension).
  std::string temporary_suffix(const char *fallback) const {
    if (!outer.empty() && ravo::compare_nocase(outer.c_str(), "gz")) return "." + outer;
    if (!ravo::compare_nocase(outer.c_str(), "gz") && !inner.empty()) return "." + inner;
    return fallback;
  }
};

// Compresses `source` into `filename`, replacing it only when gzip succeeded.
bool compress_into(const std::string &source, const char *filename) {
  ravo::ReplacementFile output(filename);
  return ravo::external::converted({ravo::gzip_tool_path(), "-c", ravo::tool_argument(source.c_str())}, output.path(),
                                   nullptr, output.path().c_str()) &&
         output.commit();
}

// Saves an image or a list into a temporary file of the name's inner format (a list file when
// there is none) and compresses it into `filename`.
template <typename Source> bool save_compressed(const Source &source, const char *filename) {
  const ravo::PrivateFolder folder;
  const std::string temporary = folder.name(NameParts(filename).temporary_suffix(".ravo").c_str());
  source.save(temporary.c_str(), -1, 6);
  return compress_into(temporary, filename);
}

// Decompresses `filename` into `target`.
bool decompress_into(const char *filename, const std::string &target) {
  return ravo::external::converted({ravo::gunzip_tool_path(), "-c", ravo::tool_argument(filename)}, target, nullptr,
                                   target.c_str());
}

// An image or a list loaded from the decompressed content of `filename`, through the load
// dispatcher of the temporary file's extension; `failure` makes the error of a failed gunzip.
template <typename Target, typename Failure>
Target &load_decompressed(Target &target, const char *filename, Failure failure) {
  ravo::external::check_readable(filename);
  const ravo::PrivateFolder folder;
  const std::string temporary = folder.name(NameParts(filename).temporary_suffix("").c_str());
  if (!decompress_into(filename, temporary)) {
    ravo::fclose(ravo::fopen(filename, "r"));
    throw failure();
  }
  return target.load(temporary.c_str());
}

} // namespace

template <typename T> const Ravo<T> &Ravo<T>::save_gzip_external(const char *filename) const {
  ravo::require_filename(*this, filename, "save_gzip_external");
  if (has_no_pixels()) {
    ravo::create_empty_file(filename);
    return *this;
  }
  if (!save_compressed(*this, filename))
    throw RavoIOException(RAVO_IMAGE_PREFIX "save_gzip_external(): Failed to save file '%s' with external command "
                                            "'gzip'.",
                          RAVO_IMAGE_ARGS(*this), filename);
  return *this;
}

template <typename T> const RavoList<T> &RavoList<T>::save_gzip_external(const char *filename) const {
  ravo::require_filename<RavoIOException>(*this, filename, "save_gzip_external");
  const NameParts parts(filename);
  if (is_multi_image_format(parts.body.c_str())) {
    if (!save_compressed(*this, filename))
      throw RavoIOException(RAVO_LIST_PREFIX "save_gzip_external(): Failed to save file '%s' with external command "
                                             "'gzip'.",
                            RAVO_LIST_ARGS(*this), filename);
    return *this;
  }
  // One compressed file per image: body_000000.inner.gz and so on.
  const NameParts body_parts(parts.body.c_str());
  const std::string stem = parts.inner.empty() ? parts.body : body_parts.body;
  for (std::uint32_t i = 0; i < count; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "_%.6u", i);
    std::string name = stem + number;
    if (!parts.inner.empty()) name += "." + parts.inner;
    if (!parts.outer.empty()) name += "." + parts.outer;
    images[i].save_gzip_external(name.c_str());
  }
  return *this;
}

template <typename T>
Ravo<T> &Ravo<T>::load_gzip_external(const char *filename)
  RAVO_FLOAT_ONLY
{
  ravo::require_filename<RavoIOException>(*this, filename, "load_gzip_external");
  return load_decompressed(*this, filename, [this, filename] {
    return RavoIOException(RAVO_IMAGE_PREFIX "load_gzip_external(): Failed to load file '%s' with external command "
                                             "'gunzip'.",
                           RAVO_IMAGE_ARGS(*this), filename);
  });
}

template <typename T>
RavoList<T> &RavoList<T>::load_gzip_external(const char *filename)
  RAVO_FLOAT_ONLY
{
  ravo::require_filename<RavoIOException>(*this, filename, "load_gzip_external");
  return load_decompressed(*this, filename, [this, filename] {
    return RavoIOException(RAVO_LIST_PREFIX "load_gzip_external(): Failed to open file '%s'.", RAVO_LIST_ARGS(*this),
                           filename);
  });
}

template Ravo<float> &Ravo<float>::load_gzip_external(const char *);
template RavoList<float> &RavoList<float>::load_gzip_external(const char *);
#define RAVO_GZIP_WRITERS_(T)                                                                                          \
  template const Ravo<T> &Ravo<T>::save_gzip_external(const char *) const;                                            \
  template const RavoList<T> &RavoList<T>::save_gzip_external(const char *) const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_GZIP_WRITERS_)
#undef RAVO_GZIP_WRITERS_
