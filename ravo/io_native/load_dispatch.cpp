// Loading by file name: the image and list load dispatch by extension, first bytes and external
// converters, the list file joined into one image, and the test for multi-image formats.
#include "ravo/core/file.h"
#include "ravo/core/filename_check.h"
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/core/text.h"
#include "ravo/io_external/network.h"
#include "ravo/io_native/formats.h"

#include <cstdio>

namespace {

bool is_network_name(const char *filename) {
  return !ravo::compare_nocase(filename, "http://", 7) || !ravo::compare_nocase(filename, "https://", 8);
}

// Removes a downloaded temporary file on every way out.
struct DownloadedFile {
  char name[256] = {0};
  ~DownloadedFile() {
    if (*name) std::remove(name);
  }
};

// Standard input ("-", or "-.ext" to name its format) can be read only once: neither sniffing
// its first bytes nor a second reader can follow a failed read.
bool is_standard_input(const char *filename) { return filename[0] == '-' && (!filename[1] || filename[1] == '.'); }

// The image reader of the extension's format; an extension without one raises RavoIOException.
void load_by_extension(Ravo<float> &img, const char *extension, const char *filename) {
  const ravo::FormatRow<float> *const format = ravo::find_format<float>(extension);
  if (!format || !format->load_image) throw RavoIOException("Ravo<%s>::load()", "float");
  format->load_image(img, filename);
}

// The image reader of the format the file's first bytes name, else the external converters.
void load_by_type(Ravo<float> &img, const char *type, const char *filename) {
  const ravo::FormatRow<float> *const format = ravo::find_format_of_type<float>(type);
  if (format && format->load_image) format->load_image(img, filename);
  else img.load_other(filename);
}

enum class Outcome { loaded, open_failed, unrecognized };

// Reads the type word of the file's first bytes; false when the file cannot be opened. Errors of
// the sniffing itself pass, with the file closed.
bool sniff_file_type(const char *filename, const char *&type) {
  std::FILE *file = nullptr;
  try {
    file = ravo::fopen(filename, "rb");
  } catch (RavoIOException &) {
    return false;
  }
  try {
    type = ravo::file_type(file, filename);
  } catch (...) {
    ravo::fclose(file);
    throw;
  }
  ravo::fclose(file);
  return true;
}

// Tries the readers with library messages silenced; only RavoIOException moves on to the next
// way, every other error passes.
Outcome try_image_readers(Ravo<float> &img, const char *filename) {
  ravo::SilenceGuard quiet;
  try {
    load_by_extension(img, ravo::split_extension(filename), filename);
    return Outcome::loaded;
  } catch (RavoIOException &) {
    if (is_standard_input(filename)) return Outcome::unrecognized;
  }
  const char *type = nullptr;
  if (!sniff_file_type(filename, type)) return Outcome::open_failed;
  try {
    load_by_type(img, type, filename);
    return Outcome::loaded;
  } catch (RavoIOException &) {
  }
  try {
    img.load_other(filename);
    return Outcome::loaded;
  } catch (RavoIOException &) {
  }
  return Outcome::unrecognized;
}

// The list reader of the extension's format: false when the format has none.
bool load_list_by_extension(RavoList<float> &list, const char *extension, const char *filename) {
  const ravo::FormatRow<float> *const format = ravo::find_format<float>(extension);
  if (!format || !format->load_list) return false;
  format->load_list(list, filename);
  return true;
}

Outcome try_list_readers(RavoList<float> &list, const char *filename) {
  ravo::SilenceGuard quiet;
  try {
    if (load_list_by_extension(list, ravo::split_extension(filename), filename)) return Outcome::loaded;
  } catch (RavoIOException &) {
    if (is_standard_input(filename)) return Outcome::unrecognized;
  }
  if (is_standard_input(filename)) {  // one image, by the reader of its extension only
    Ravo<float> img;
    const Outcome outcome = try_image_readers(img, filename);
    if (outcome == Outcome::loaded) img.transfer_to(list.assign());
    return outcome;
  }
  const char *type = nullptr;
  if (!sniff_file_type(filename, type)) return Outcome::open_failed;
  if (const ravo::FormatRow<float> *const format = ravo::find_format_of_type<float>(type); format && format->load_list)
    try {
      format->load_list(list, filename);
      return Outcome::loaded;
    } catch (RavoIOException &) {
    }
  try {
    list.assign(1);
    list[0].load(filename);
    return Outcome::loaded;
  } catch (RavoIOException &) {
  }
  return Outcome::unrecognized;
}

// What a load by name does for an image and for a list: a download first, then the readers;
// fail(failure) raises the load's error under the target's own message prefix.
template <typename Target, typename Fail>
Target &load_by_name(Target &target, const char *filename, Outcome (*try_readers)(Target &, const char *),
                     const Fail &fail) {
  if (is_network_name(filename)) {
    DownloadedFile download;
    ravo::load_network(filename, download.name);
    return target.load(download.name);
  }
  switch (try_readers(target, filename)) {
  case Outcome::loaded: break;
  case Outcome::open_failed: fail("open"); break;
  case Outcome::unrecognized: fail("recognize format of"); break;
  }
  return target;
}

} // namespace

template <typename T>
Ravo<T> &Ravo<T>::load(const char *filename)
  RAVO_FLOAT_ONLY
{
  ravo::require_filename(*this, filename, "load");
  return load_by_name(*this, filename, try_image_readers, [&](const char *failure) {
    throw RavoIOException(RAVO_IMAGE_PREFIX "load(): Failed to %s file '%s'.", RAVO_IMAGE_ARGS(*this), failure,
                          filename);
  });
}

template <typename T>
Ravo<T> &Ravo<T>::load_ravo(const char *filename, char axis, float align)
  RAVO_FLOAT_ONLY
{
  RavoList<float> list;
  list._load_ravo(nullptr, filename);
  if (list.count == 1) list[0].transfer_to(*this);
  else if (!list.count) assign();
  else assign(list.get_append(axis, align));
  return *this;
}

template <typename T>
RavoList<T> &RavoList<T>::load(const char *filename)
  RAVO_FLOAT_ONLY
{
  ravo::require_filename(*this, filename, "load");
  return load_by_name(*this, filename, try_list_readers, [&](const char *failure) {
    throw RavoIOException(RAVO_LIST_PREFIX "load(): Failed to %s file '%s'.", RAVO_LIST_ARGS(*this), failure,
                          filename);
  });
}

template <typename T> bool RavoList<T>::is_multi_image_format(const char *filename) {
  if (!filename) return false;
  const ravo::FormatRow<T> *const format = ravo::find_format<T>(ravo::split_extension(filename));
  return format && format->is_multi_image;
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template bool RavoList<T>::is_multi_image_format(const char *);
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
template Ravo<float> &Ravo<float>::load(const char *);
template Ravo<float> &Ravo<float>::load_ravo(const char *, char, float);
template RavoList<float> &RavoList<float>::load(const char *);
