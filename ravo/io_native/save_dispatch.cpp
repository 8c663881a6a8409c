// Saving by file name: the image and list save dispatch by extension, with numbered names.
#include "ravo/core/file.h"
#include "ravo/core/filename_check.h"
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/core/text.h"
#include "ravo/io_native/formats.h"

#include <cstring>

namespace {

// "-" alone or "-." followed by an extension: the standard output, which is never numbered.
bool is_standard_output(const char *filename) { return filename[0] == '-' && (!filename[1] || filename[1] == '.'); }

// The output name: the name itself, or its numbered form built in out.
const char *output_name(const char *filename, int number, unsigned digits, char (&out)[1024]) {
  if (number < 0 || is_standard_output(filename)) return filename;
  if (std::strlen(filename) + 16 + digits >= sizeof(out))
    throw RavoArgumentException("save(): Specified filename '%s' is too long to be numbered.", filename);
  return ravo::numbered_filename(filename, number, digits, out, sizeof(out));
}

} // namespace

template <typename T> const Ravo<T> &Ravo<T>::save(const char *filename, int number, unsigned digits) const {
  ravo::require_filename(*this, filename, "save");
  const char *const e = ravo::split_extension(filename);
  char numbered[1024];
  const char *const name = output_name(filename, number, digits, numbered);
  const ravo::FormatRow<T> *const format = ravo::find_format<T>(e);
  if (format && format->save_image) format->save_image(*this, name);
  else save_other(name, 100);
  return *this;
}

template <typename T> const RavoList<T> &RavoList<T>::save(const char *filename, int number, unsigned digits) const {
  ravo::require_filename(*this, filename, "save");
  const bool to_stdout = is_standard_output(filename);
  const char *const e = ravo::split_extension(filename);
  char numbered[1024];
  const char *const name = output_name(filename, number, digits, numbered);
  const ravo::FormatRow<T> *const format = ravo::find_format<T>(e);
  if (format && format->save_list) format->save_list(*this, name);
  else if (count == 1) images[0].save(name, -1);
  else if (count > 1 && to_stdout) {
    // Images written one after the other to the standard output are separated by a byte 255.
    for (std::uint32_t i = 0; i < count; ++i) {
      images[i].save(name, -1);
      if (std::fputc(255, stdout) == EOF || std::fflush(stdout))
        throw RavoIOException(RAVO_LIST_PREFIX "save(): Failed to write file '%s'.", RAVO_LIST_ARGS(*this), name);
    }
  } else {
    for (std::uint32_t i = 0; i < count; ++i) images[i].save(name, (int)i, 6);
  }
  return *this;
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template const Ravo<T> &Ravo<T>::save(const char *, int, unsigned digits) const;                  \
  template const RavoList<T> &RavoList<T>::save(const char *, int, unsigned digits) const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
