// Placeholders of the external converters, video and network access, which this build does not
// provide: each raises RavoIOException naming the operation, so that loading falls through to
// the next reader and saving fails cleanly.
#include "ravo/core/file.h"
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/io_external/network.h"
#include "ravo/io_external/not_built.h"

// Stands in for converters, video, camera and network code with the same function signatures, so
// callers compile unchanged and learn of the gap through an exception. Most members go straight to
// one of the two macros here, which put the state of the image or list into the message. Three do
// some work first: load_other still tries load_ravo, save_other can write an empty file, and
// get_load_camera checks its index and accepts a release. The files gif_ffmpeg.cpp, gzip.cpp,
// magick.cpp and network.cpp define several of the same functions, so one program must not link
// both sets.
#define RAVO_IMAGE_NOT_BUILT_(OP, FILE_NAME)                                                                           \
  RAVO_NOT_BUILT(RAVO_IMAGE_PREFIX, RAVO_IMAGE_ARGS(*this), OP, FILE_NAME, "(null)")
// The list counterpart differs in its prefix and arguments. Prefix and argument macros must be
// used as a pair, because the arguments fill the format fields of the prefix.
#define RAVO_LIST_NOT_BUILT_(OP, FILE_NAME)                                                                            \
  RAVO_NOT_BUILT(RAVO_LIST_PREFIX, RAVO_LIST_ARGS(*this), OP, FILE_NAME, "(null)")

namespace ravo {

// No connection is attempted and filename_local is never written, so a caller must not read it
// after the exception.
char *load_network(const char *url, char *filename_local) {
  // Null pointers are a caller's mistake and get RavoArgumentException; a handler that catches
  // just RavoIOException lets it through. The test also keeps a null url out of the %s below.
  if (!url || !filename_local)
    throw RavoArgumentException("ravo::load_network(): Specified URL or destination is (null).");
  throw RavoIOException("ravo::load_network(): Failed to load file '%s': network access is not supported in this "
                        "build.",
                        url);
}

} // namespace ravo

// Works in two steps, first proving that the file opens, then trying load_ravo, so that a missing
// file and an unknown format give different errors.
template <typename T>
Ravo<T> &Ravo<T>::load_other(const char *filename)
  RAVO_FLOAT_ONLY
{
  if (!filename)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "load_other(): Specified filename is (null).", RAVO_IMAGE_ARGS(*this));
  // Opening and closing at once is a pure test: nothing is read. Without it a wrong path would be
  // reported as an unrecognized format.
  try {
    ravo::fclose(ravo::fopen(filename, "rb"));
  } catch (RavoIOException &) {
    // Replaces the error of fopen with one that names load_other and the state of this image.
    throw RavoIOException(RAVO_IMAGE_PREFIX "load_other(): Failed to open file '%s'.", RAVO_IMAGE_ARGS(*this), filename);
  }
  // The external converters are not built; a list file under any name is still read.
  bool loaded = false;
  {
    // The guard lives just for this block, so it is gone before the final error below is raised.
    ravo::SilenceGuard quiet;
    // Just RavoIOException means "not this format" here; another exception type leaves load_other
    // unchanged. The flag is set after load_ravo returns, so a throw leaves it false.
    try {
      load_ravo(filename, 'z', 0);
      loaded = true;
    } catch (RavoIOException &) {
    }
  }
  if (!loaded)
    throw RavoIOException(RAVO_IMAGE_PREFIX "load_other(): Failed to recognize format of file '%s'.",
                          RAVO_IMAGE_ARGS(*this), filename);
  return *this;
}

// The body has no return statement although a reference is promised, so the macro has to leave by
// throwing.
template <typename T>
Ravo<T> &Ravo<T>::load_dcraw_external(const char *filename)
  RAVO_FLOAT_ONLY
{
  RAVO_IMAGE_NOT_BUILT_("load_dcraw_external", filename);
}

// The axis and alignment parameters stay unnamed because they are not used, but they must remain
// for the signature to match the declaration.
template <typename T>
Ravo<T> &Ravo<T>::load_gif_external(const char *filename, char, float)
  RAVO_FLOAT_ONLY
{
  RAVO_IMAGE_NOT_BUILT_("load_gif_external", filename);
}

template <typename T>
Ravo<T> &Ravo<T>::load_gzip_external(const char *filename)
  RAVO_FLOAT_ONLY
{
  RAVO_IMAGE_NOT_BUILT_("load_gzip_external", filename);
}

template <typename T>
Ravo<T> &Ravo<T>::load_medcon_external(const char *filename)
  RAVO_FLOAT_ONLY
{
  RAVO_IMAGE_NOT_BUILT_("load_medcon_external", filename);
}

template <typename T>
Ravo<T> &Ravo<T>::load_video(const char *filename, std::uint32_t, std::uint32_t, std::uint32_t, char, float)
  RAVO_FLOAT_ONLY
{
  RAVO_IMAGE_NOT_BUILT_("load_video", filename);
}

// With no converter in this build, every format that is not written natively fails.
template <typename T> const Ravo<T> &Ravo<T>::save_other(const char *filename, unsigned int) const {
  // An image without pixels needs no converter, so this case succeeds with an empty file while any
  // other image reaches the throw below.
  if (has_no_pixels()) {
    ravo::create_empty_file(nullptr, filename);
    return *this;
  }
  // A null filename is replaced by the text "(null)", since passing a null pointer to %s is
  // undefined behaviour.
  throw RavoIOException(RAVO_IMAGE_PREFIX "save_other(): Failed to save file '%s'. Format is not natively supported, "
                                          "and no external commands succeeded.",
                        RAVO_IMAGE_ARGS(*this), filename ? filename : "(null)");
}

template <typename T> const Ravo<T> &Ravo<T>::save_gzip_external(const char *filename) const {
  RAVO_IMAGE_NOT_BUILT_("save_gzip_external", filename);
}

template <typename T> const Ravo<T> &Ravo<T>::save_medcon_external(const char *filename) const {
  RAVO_IMAGE_NOT_BUILT_("save_medcon_external", filename);
}

// Unlike save_other, this has no special case for an image without pixels.
template <typename T>
const Ravo<T> &Ravo<T>::save_video(const char *filename, unsigned int, const char *, bool) const {
  RAVO_IMAGE_NOT_BUILT_("save_video", filename);
}

template <typename T>
RavoList<T> &RavoList<T>::load_gif_external(const char *filename)
  RAVO_FLOAT_ONLY
{
  RAVO_LIST_NOT_BUILT_("load_gif_external", filename);
}

template <typename T>
RavoList<T> &RavoList<T>::load_gzip_external(const char *filename)
  RAVO_FLOAT_ONLY
{
  RAVO_LIST_NOT_BUILT_("load_gzip_external", filename);
}

template <typename T>
RavoList<T> &RavoList<T>::load_video(const char *filename, std::uint32_t, std::uint32_t, std::uint32_t)
  RAVO_FLOAT_ONLY
{
  RAVO_LIST_NOT_BUILT_("load_video", filename);
}

template <typename T>
const RavoList<T> &RavoList<T>::save_gif_external(const char *filename, unsigned int, unsigned int) const
  RAVO_FLOAT_ONLY
{
  RAVO_LIST_NOT_BUILT_("save_gif_external", filename);
}

template <typename T>
const RavoList<T> &RavoList<T>::save_ffmpeg_external(const char *filename, unsigned int, const char *,
                                                     unsigned int) const
  RAVO_FLOAT_ONLY
{
  RAVO_LIST_NOT_BUILT_("save_ffmpeg_external", filename);
}

template <typename T> const RavoList<T> &RavoList<T>::save_gzip_external(const char *filename) const {
  RAVO_LIST_NOT_BUILT_("save_gzip_external", filename);
}

template <typename T>
const RavoList<T> &RavoList<T>::save_video(const char *filename, unsigned int, const char *, bool) const {
  RAVO_LIST_NOT_BUILT_("save_video", filename);
}

// The index is checked before the release flag: index 255 with release_camera set returns an empty
// image, while 256 throws whatever the flag says.
template <typename T>
Ravo<T> Ravo<T>::get_load_camera(unsigned int camera_index, unsigned int, bool release_camera, unsigned int,
                                 unsigned int)
  RAVO_FLOAT_ONLY
{
  // Serves both as the returned value and as the image that the error messages describe.
  const Ravo<T> empty;
  if (camera_index >= 256)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "load_camera(): Invalid request for camera #%u (no more than 256 "
                                                  "cameras can be managed).",
                                RAVO_IMAGE_ARGS(empty), camera_index);
  // Releasing succeeds because no camera can have been opened here, so cleanup code need not
  // handle an error.
  if (release_camera) return empty;
  throw RavoIOException(RAVO_IMAGE_PREFIX "load_camera(): Failed to initialize camera #%u.", RAVO_IMAGE_ARGS(empty),
                        camera_index);
}

// The template bodies are visible in this source file alone, so other files can link just to the
// instantiations listed here. A new writer has to be added to this list, or its callers fail at
// link time.
#define RAVO_INSTANTIATE_(T)                                                                       \
  template const Ravo<T> &Ravo<T>::save_other(const char *, unsigned int) const;                    \
  template const Ravo<T> &Ravo<T>::save_gzip_external(const char *) const;                          \
  template const Ravo<T> &Ravo<T>::save_medcon_external(const char *) const;                        \
  template const Ravo<T> &Ravo<T>::save_video(const char *, unsigned int, const char *,             \
      bool) const;                                                                                  \
  template const RavoList<T> &RavoList<T>::save_gzip_external(const char *) const;                  \
  template const RavoList<T> &RavoList<T>::save_video(const char *, unsigned int,                   \
      const char *, bool) const;
// Expands the writer list once for each pixel type, in contrast to the readers below.
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
template Ravo<float> &Ravo<float>::load_other(const char *);
// The readers exist for float alone, in line with the RAVO_FLOAT_ONLY mark on their definitions.
template Ravo<float> &Ravo<float>::load_dcraw_external(const char *);
template Ravo<float> &Ravo<float>::load_gif_external(const char *, char, float);
template Ravo<float> &Ravo<float>::load_gzip_external(const char *);
template Ravo<float> &Ravo<float>::load_medcon_external(const char *);
template Ravo<float> &Ravo<float>::load_video(const char *, std::uint32_t, std::uint32_t, std::uint32_t, char, float);
template RavoList<float> &RavoList<float>::load_gif_external(const char *);
template RavoList<float> &RavoList<float>::load_gzip_external(const char *);
template RavoList<float> &RavoList<float>::load_video(const char *, std::uint32_t, std::uint32_t, std::uint32_t);
template const RavoList<float> &RavoList<float>::save_gif_external(const char *, unsigned int, unsigned int) const;
template const RavoList<float> &RavoList<float>::save_ffmpeg_external(const char *, unsigned int, const char *,
    unsigned int) const;
template Ravo<float> Ravo<float>::get_load_camera(unsigned int, unsigned int, bool, unsigned int, unsigned int);
