// Placeholders of video and camera access, which this build does not provide yet: each raises
// RavoIOException naming the operation, so that loading falls through to the next reader and
// saving fails cleanly.
#include "ravo/core/file.h"
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/io_external/not_built.h"

// Defines the video and camera members of Ravo and RavoList without calling any video library. The
// load and save members throw at once, before the object changes, through two macros that put the
// object's description and the file name into the message. Camera access still checks its index
// and accepts a release request before it fails. video_reader.cpp and video_writer.cpp define the
// same members, so a program must link one set or the other.
#define RAVO_IMAGE_NOT_BUILT_(OP, FILE_NAME)                                                                           \
  RAVO_NOT_BUILT(RAVO_IMAGE_PREFIX, RAVO_IMAGE_ARGS(*this), OP, FILE_NAME, "(null)")
#define RAVO_LIST_NOT_BUILT_(OP, FILE_NAME)                                                                            \
  RAVO_NOT_BUILT(RAVO_LIST_PREFIX, RAVO_LIST_ARGS(*this), OP, FILE_NAME, "(null)")

template <typename T>
Ravo<T> &Ravo<T>::load_video(const char *filename, std::uint32_t, std::uint32_t, std::uint32_t, char, float)
  RAVO_FLOAT_ONLY
{
  // No return statement is needed, since the macro expands to a throw; a null filename appears as
  // (null) in the message.
  RAVO_IMAGE_NOT_BUILT_("load_video", filename);
}

template <typename T>
const Ravo<T> &Ravo<T>::save_video(const char *filename, unsigned int, const char *, bool) const {
  RAVO_IMAGE_NOT_BUILT_("save_video", filename);
}

template <typename T>
RavoList<T> &RavoList<T>::load_video(const char *filename, std::uint32_t, std::uint32_t, std::uint32_t)
  RAVO_FLOAT_ONLY
{
  RAVO_LIST_NOT_BUILT_("load_video", filename);
}

template <typename T>
const RavoList<T> &RavoList<T>::save_video(const char *filename, unsigned int, const char *, bool) const {
  RAVO_LIST_NOT_BUILT_("save_video", filename);
}

template <typename T>
Ravo<T> Ravo<T>::get_load_camera(unsigned int camera_index, unsigned int, bool release_camera, unsigned int,
                                 unsigned int)
  RAVO_FLOAT_ONLY
{
  const Ravo<T> empty;
  // Tested before the release request, so index 256 is an argument error even when only a release
  // is asked for, while 255 passes.
  if (camera_index >= 256)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "load_camera(): Invalid request for camera #%u (no more than 256 "
                                                  "cameras can be managed).",
                                RAVO_IMAGE_ARGS(empty), camera_index);
  // No camera can have been opened here, so a release has nothing to close and succeeds with an
  // empty image.
  if (release_camera) return empty;
  throw RavoIOException(RAVO_IMAGE_PREFIX "load_camera(): Failed to initialize camera #%u.", RAVO_IMAGE_ARGS(empty),
                        camera_index);
}

#define RAVO_INSTANTIATE_(T)                                                                                           \
  template const Ravo<T> &Ravo<T>::save_video(const char *, unsigned int, const char *, bool) const;                   \
  template const RavoList<T> &RavoList<T>::save_video(const char *, unsigned int, const char *, bool) const;
// Saving is instantiated for each pixel type, the loaders below for float alone, matching the
// RAVO_FLOAT_ONLY mark on their definitions.
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
template Ravo<float> &Ravo<float>::load_video(const char *, std::uint32_t, std::uint32_t, std::uint32_t, char, float);
template RavoList<float> &RavoList<float>::load_video(const char *, std::uint32_t, std::uint32_t, std::uint32_t);
template Ravo<float> Ravo<float>::get_load_camera(unsigned int, unsigned int, bool, unsigned int, unsigned int);
