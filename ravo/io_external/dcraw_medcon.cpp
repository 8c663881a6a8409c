// Camera raw photographs through dcraw (decoded to a PNM file), and medical formats such as
// DICOM through medcon (exchanged as Analyze pairs).
#include "ravo/core/filename_check.h"
#include "ravo/io_external/converter.h"

#include <cstring>

namespace {

// The name medcon gives an output when it prefixes "m000-" to its file part.
std::string prefixed_output(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "m000-" + path : path.substr(0, slash + 1) + "m000-" + path.substr(slash + 1);
}

// The Analyze header that medcon left for the output name `header`, or the empty text.
std::string medcon_header(const std::string &header) {
  if (ravo::is_nonempty_file(header)) return header;
  const std::string prefixed = prefixed_output(header);
  return ravo::is_nonempty_file(prefixed) ? prefixed : std::string();
}

} // namespace

template <typename T>
Ravo<T> &Ravo<T>::load_dcraw_external(const char *filename)
  RAVO_FLOAT_ONLY
{
  ravo::require_filename(*this, filename, "load_dcraw_external");
  ravo::external::check_readable(filename);
  const ravo::PrivateFolder folder;
  const std::string decoded = folder.name(".ppm");
  if (!ravo::external::converted({ravo::dcraw_tool_path(), "-w", "-4", "-c", ravo::tool_argument(filename)}, decoded,
                                 nullptr, decoded.c_str())) {
    ravo::fclose(ravo::fopen(filename, "r"));
    throw RavoIOException(RAVO_IMAGE_PREFIX "load_dcraw_external(): Failed to load file '%s' with external command "
                                            "'dcraw'.",
                          RAVO_IMAGE_ARGS(*this), filename);
  }
  return _load_pnm(nullptr, decoded.c_str());
}

template <typename T>
Ravo<T> &Ravo<T>::load_medcon_external(const char *filename)
  RAVO_FLOAT_ONLY
{
  ravo::require_filename(*this, filename, "load_medcon_external");
  ravo::external::check_readable(filename);
  // The pair that medcon writes lies in a private folder, not in the working folder.
  const ravo::PrivateFolder folder;
  const std::string header = folder.name(".hdr");
  ravo::run_program({ravo::medcon_tool_path(), "-w", "-c", "anlz", "-o", header, "-f", ravo::tool_argument(filename)},
                    nullptr, nullptr);
  const std::string found = medcon_header(header);
  if (found.empty())
    throw RavoIOException(RAVO_IMAGE_PREFIX "load_medcon_external(): Failed to load file '%s' with external command "
                                            "'medcon'.",
                          RAVO_IMAGE_ARGS(*this), filename);
  return _load_analyze(nullptr, found.c_str(), nullptr);
}

template <typename T> const Ravo<T> &Ravo<T>::save_medcon_external(const char *filename) const {
  ravo::require_filename(*this, filename, "save_medcon_external");
  if (has_no_pixels()) {
    ravo::create_empty_file(filename);
    return *this;
  }
  bool saved = false;
  {
    const ravo::PrivateFolder folder;
    const std::string header = folder.name(".hdr");
    save_analyze(header.c_str(), nullptr);
    // medcon writes beside the target, which is replaced only by a complete file.
    ravo::ReplacementFile target(filename);
    ravo::run_program({ravo::medcon_tool_path(), "-w", "-c", "dicom", "-o", target.path(), "-f", header}, nullptr,
                      nullptr);
    const std::string prefixed = prefixed_output(target.path());
    if (ravo::is_nonempty_file(prefixed)) std::rename(prefixed.c_str(), target.path().c_str());
    std::remove(prefixed.c_str());
    saved = ravo::is_nonempty_file(target.path()) && target.commit();
  }
  if (!saved)
    throw RavoIOException(RAVO_IMAGE_PREFIX "save_medcon_external(): Failed to save file '%s' with external command "
                                            "'medcon'.",
                          RAVO_IMAGE_ARGS(*this), filename);
  return *this;
}

template Ravo<float> &Ravo<float>::load_dcraw_external(const char *);
template Ravo<float> &Ravo<float>::load_medcon_external(const char *);
#define RAVO_MEDCON_WRITER_(T) template const Ravo<T> &Ravo<T>::save_medcon_external(const char *) const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_MEDCON_WRITER_)
#undef RAVO_MEDCON_WRITER_
