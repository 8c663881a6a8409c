// Saving by file name: the image and list save dispatch by extension, with numbered names.
#include "ravo/core/file.h"
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/core/text.h"
#include "ravo/io_native/list_format.h"

#include <cstring>

namespace {

bool is_one_of(const char *extension, std::initializer_list<const char *> words) {
  for (const char *word : words)
    if (!ravo::compare_nocase(extension, word)) return true;
  return false;
}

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
  if (!filename)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "save(): Specified filename is (null).", RAVO_IMAGE_ARGS(*this));
  const char *const e = ravo::split_extension(filename);
  char numbered[1024];
  const char *const name = output_name(filename, number, digits, numbered);
  if (is_one_of(e, {"asc"})) save_ascii(name);
  else if (is_one_of(e, {"dlm", "txt"})) save_dlm(name);
  else if (is_one_of(e, {"cpp", "hpp", "h", "c"})) _save_cpp(nullptr, name);
  else if (is_one_of(e, {"bmp"})) _save_bmp(nullptr, name);
  else if (is_one_of(e, {"jpg", "jpeg", "jpe", "jfif", "jif"})) _save_jpeg(nullptr, name, 100);
  else if (is_one_of(e, {"rgb"})) _save_rgb(nullptr, name);
  else if (is_one_of(e, {"rgba"})) _save_rgba(nullptr, name);
  else if (is_one_of(e, {"png"})) _save_png(nullptr, name, 0);
  else if (is_one_of(e, {"pgm", "ppm", "pnm"})) _save_pnm(nullptr, name, 0);
  else if (is_one_of(e, {"pnk"})) _save_pnk(nullptr, name);
  else if (is_one_of(e, {"pfm"})) {
    // PFM stores its rows bottom-up: a mirrored copy is written, the image stays as it is.
    Ravo<T> mirrored(*this, false);
    mirrored.mirror('y');
    mirrored._save_pfm(nullptr, name);
  } else if (is_one_of(e, {"exr"})) save_exr(name);
  else if (is_one_of(e, {"tif", "tiff"})) save_tiff(name, 0, nullptr, nullptr);
  else if (is_one_of(e, {"ravoz"})) save_ravo(name, true);
  else if (!*e || is_one_of(e, {"ravo"})) save_ravo(name, false);
  else if (is_one_of(e, {"dcm"})) save_medcon_external(name);
  else if (is_one_of(e, {"hdr", "nii"})) save_analyze(name, nullptr);
  else if (is_one_of(e, {"inr"})) save_inr(name);
  else if (is_one_of(e, {"mnc"})) save_minc2(name, nullptr);
  else if (is_one_of(e, {"qrn"})) _save_quernal(nullptr, name, 0);
  else if (is_one_of(e, {"raw"})) _save_raw(nullptr, name, false);
  else if (is_one_of(e, {"gz"})) save_gzip_external(name);
  else if (is_one_of(e, {"yuv"})) get_split('z', -1)._save_yuv(nullptr, name, true);
  else if (ravo::is_video_extension(e)) save_video(name, 25, nullptr, false);
  else save_other(name, 100);
  return *this;
}

template <typename T> const RavoList<T> &RavoList<T>::save(const char *filename, int number, unsigned digits) const {
  if (!filename)
    throw RavoArgumentException(RAVO_LIST_PREFIX "save(): Specified filename is (null).", RAVO_LIST_ARGS(*this));
  const bool to_stdout = is_standard_output(filename);
  const char *const e = ravo::split_extension(filename);
  char numbered[1024];
  const char *const name = output_name(filename, number, digits, numbered);
  if (is_one_of(e, {"ravoz"})) _save_ravo(nullptr, name, true);
  else if (!*e || is_one_of(e, {"ravo"})) _save_ravo(nullptr, name, false);
  else if (is_one_of(e, {"yuv"})) _save_yuv(nullptr, name, true);
  else if (ravo::is_video_extension(e)) save_video(name, 25, nullptr, false);
  else if (is_one_of(e, {"tif", "tiff"})) save_tiff(name, 0, nullptr, nullptr);
  else if (is_one_of(e, {"gz"})) save_gzip_external(name);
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
