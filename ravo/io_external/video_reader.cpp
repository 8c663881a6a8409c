// Frames of video files and cameras through the video back end (OpenCV): readers that stay open between calls (up to
// 32 files and 256 cameras), each frame turned into a float image of red, green and blue.
#include "ravo/core/mutex.h"
#include "ravo/core/parallel.h"
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

#include "ravo/io_external/video_backend.h"
#include "ravo/io_external/video_slots.h"

#include <string>

namespace {

constexpr unsigned reader_slots = 32, camera_slots = 256;

// The open readers.  Every access, and every call into OpenCV, is made under the video-table mutex.
// The table is never destroyed: captures still open at exit are left to the process's end
// rather than closed from a static destructor after OpenCV's own state is gone.
struct VideoReaderTable {
  void *capture[reader_slots] = {};
  std::string filename[reader_slots]; // empty when the slot is free
  std::uint32_t position[reader_slots] = {};
  int last_index = -1;
};
VideoReaderTable &reader_table() {
  static VideoReaderTable *const table = new VideoReaderTable;
  return *table;
}
void *(&camera_table())[camera_slots] {
  static void *table[camera_slots] = {};
  return table;
}

// Frees slot `index` (video-table mutex held).
void release_slot(VideoReaderTable &t, int index) {
  if (t.capture[index]) ravo::video_backend()->close_capture(t.capture[index]);
  t.capture[index] = nullptr;
  t.filename[index].clear();
  t.position[index] = 0;
  if (t.last_index == index) t.last_index = -1;
}

// A frame as a float image of red, green and blue (channels 0, 1, 2).
Ravo<float> frame_image(const pelk_video_frame &frame) {
  const unsigned W = (unsigned)frame.width, H = (unsigned)frame.height;
  Ravo<float> img(W, H, 1, 3);
  const std::uint64_t plane = (std::uint64_t)W * H;
  float *const red = img.buffer, *const green = red + plane, *const blue = green + plane;
  // Rows are converted on the thread team; each writes its own part of the planes.
  ravo::parallel_for_if(plane >= 65536, H, [&](std::uint64_t y) {
    const unsigned char *p = frame.bgr + y * frame.step;
    const std::uint64_t row = y * W;
    for (unsigned x = 0; x < W; ++x, p += 3) {
      blue[row + x] = p[0];
      green[row + x] = p[1];
      red[row + x] = p[2];
    }
  });
  return img;
}

// Opens a file as a video (only a regular file, only through FFmpeg: see the back end).
void *open_file(const char *filename) {
  const pelk_video_backend *const backend = ravo::video_backend();
  return backend ? backend->open_file(filename) : nullptr;
}

} // namespace

template <typename T>
RavoList<T> &RavoList<T>::load_video(const char *filename, std::uint32_t first_frame, std::uint32_t last_frame,
                                     std::uint32_t step_frame)
  RAVO_FLOAT_ONLY
{
  VideoReaderTable &t = reader_table();
  int index = -1;
  {
    const ravo::MutexGuard guard(ravo::mutex_index::video_tables);
    if (filename) {
      index = ravo::video::slot_of(t.filename, t.last_index, filename);
    } else {
      index = t.last_index;
    }
    if (!step_frame) {
      if (index >= 0) release_slot(t, index);
      else if (filename)
        ravo::print_warning(RAVO_LIST_PREFIX "load_video() : File '%s', opened video stream associated with filename "
                                             "not found.",
                            RAVO_LIST_ARGS(*this), filename);
      else ravo::print_warning(RAVO_LIST_PREFIX "load_video() : No opened video stream found.", RAVO_LIST_ARGS(*this));
      return *this;
    }
    // A stream never seeks backwards: a reader past the first frame starts again from the top.
    if (index >= 0 && t.position[index] > first_frame) {
      release_slot(t, index);
      index = -1;
    }
  }
  if (index < 0) {
    if (!filename)
      throw RavoArgumentException(RAVO_LIST_PREFIX "load_video(): No already open video reader found. You must "
                                                   "specify a non-(null) filename argument for the first call.",
                                  RAVO_LIST_ARGS(*this));
    {
      const ravo::MutexGuard guard(ravo::mutex_index::video_tables);
      index = ravo::video::free_slot(t.filename);
      if (index < 0)
        throw RavoIOException(RAVO_LIST_PREFIX "load_video(): File '%s', no video reader slots available. You have to "
                                               "release some of your previously opened videos.",
                              RAVO_LIST_ARGS(*this), filename);
      t.capture[index] = open_file(filename);
      t.filename[index] = filename;
      t.position[index] = 0;
      if (!t.capture[index]) release_slot(t, index);
    }
    if (t.filename[index].empty()) {
      ravo::fclose(ravo::fopen(filename, "rb"));
      throw RavoIOException(RAVO_LIST_PREFIX "load_video(): File '%s', unable to detect format of video file.",
                            RAVO_LIST_ARGS(*this), filename);
    }
  }

  std::uint32_t frame_count;
  {
    const ravo::MutexGuard guard(ravo::mutex_index::video_tables);
    const double count = ravo::video_backend()->frame_count(t.capture[index]);
    frame_count = count >= 1 && count < 4294967296.0 ? (std::uint32_t)count : 0;
  }
  assign();
  while (t.position[index] < first_frame) {
    const ravo::MutexGuard guard(ravo::mutex_index::video_tables);
    if (!t.capture[index] || !ravo::video_backend()->grab(t.capture[index]))
      throw RavoIOException(RAVO_LIST_PREFIX "load_video(): File '%s', unable to locate frame %u.",
                            RAVO_LIST_ARGS(*this), t.filename[index].empty() ? "(null)" : t.filename[index].c_str(),
                            first_frame);
    ++t.position[index];
  }
  const std::uint32_t last = std::min(frame_count ? frame_count - 1 : ~0U, last_frame);
  bool stopped = false, read_any = false;
  pelk_video_frame frame;
  while (t.position[index] <= last) {
    const ravo::MutexGuard guard(ravo::mutex_index::video_tables);
    // Another thread may have released the slot meanwhile: the reading then ends.
    if (!t.capture[index] || !ravo::video_backend()->read(t.capture[index], &frame)) {
      stopped = true;
      break;
    }
    frame_image(frame).transfer_to(*this);
    read_any = true;
    if (++t.position[index] == 0) break;
    for (std::uint32_t k = 1; k < step_frame && t.position[index] <= last; ++k) {
      if (!ravo::video_backend()->grab(t.capture[index])) {
        stopped = true;
        break;
      }
      ++t.position[index];
    }
    if (stopped) break;
  }
  {
    const ravo::MutexGuard guard(ravo::mutex_index::video_tables);
    if (stopped || !read_any || (frame_count && t.position[index] >= frame_count)) {
      if (t.capture[index]) release_slot(t, index);
      t.last_index = -1;
    } else {
      t.last_index = index;
    }
  }
  return *this;
}

template <typename T>
Ravo<T> &Ravo<T>::load_video(const char *filename, std::uint32_t first_frame, std::uint32_t last_frame,
                             std::uint32_t step_frame, char axis, float align)
  RAVO_FLOAT_ONLY
{
  RavoList<float> frames;
  frames.load_video(filename, first_frame, last_frame, step_frame);
  frames.get_append(axis, align).transfer_to(*this);
  return *this;
}

template <typename T>
Ravo<T> Ravo<T>::get_load_camera(unsigned int camera_index, unsigned int skip_frames, bool release_camera,
                                 unsigned int capture_width, unsigned int capture_height)
  RAVO_FLOAT_ONLY
{
  Ravo<T> result;
  if (camera_index >= camera_slots)
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "load_camera(): Invalid request for camera #%u (no more than 256 "
                                                  "cameras can be managed).",
                                RAVO_IMAGE_ARGS(result), camera_index);
  void *(&cameras)[camera_slots] = camera_table();
  const pelk_video_backend *const backend = ravo::video_backend();
  const ravo::MutexGuard guard(ravo::mutex_index::video_tables);
  if (release_camera) {
    if (cameras[camera_index]) backend->close_capture(cameras[camera_index]);
    cameras[camera_index] = nullptr;
    return result;
  }
  if (!cameras[camera_index] && backend) cameras[camera_index] = backend->open_camera((int)camera_index);
  if (!cameras[camera_index])
    throw RavoIOException(RAVO_IMAGE_PREFIX "load_camera(): Failed to initialize camera #%u.", RAVO_IMAGE_ARGS(result),
                          camera_index);
  void *const camera = cameras[camera_index];
  backend->set_capture_size(camera, capture_width, capture_height);
  pelk_video_frame frame;
  for (unsigned k = 0; k < skip_frames; ++k) backend->read(camera, &frame);
  if (backend->read(camera, &frame)) result = frame_image(frame);
  return result;
}

template RavoList<float> &RavoList<float>::load_video(const char *, std::uint32_t, std::uint32_t, std::uint32_t);
template Ravo<float> &Ravo<float>::load_video(const char *, std::uint32_t, std::uint32_t, std::uint32_t, char, float);
template Ravo<float> Ravo<float>::get_load_camera(unsigned int, unsigned int, bool, unsigned int, unsigned int);
