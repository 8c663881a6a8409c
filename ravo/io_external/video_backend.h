// The video back end: OpenCV's capture and writer calls behind a small table of functions, in a
// module of its own that is loaded on first use, so that a program that never touches a video
// does not load OpenCV and the ~240 libraries it brings at every start.
#pragma once
#include <cstddef>

extern "C" {

// A decoded frame as 8-bit blue, green, red samples, rows `step` bytes apart; valid until the
// next call on the same capture.
struct pelk_video_frame {
  const unsigned char *bgr;
  int width, height;
  std::size_t step;
};

struct pelk_video_backend {
  // Captures: a regular file opened through FFmpeg, or a camera; null when it does not open.
  void *(*open_file)(const char *filename);
  void *(*open_camera)(int index);
  void (*close_capture)(void *capture);
  double (*frame_count)(void *capture);
  int (*grab)(void *capture);
  int (*read)(void *capture, pelk_video_frame *frame); // 0 at the end or on error
  void (*set_capture_size)(void *capture, unsigned width, unsigned height);
  // Writers: null when the file cannot be written with that codec.
  void *(*open_writer)(const char *filename, int fourcc, double fps, int width, int height);
  void (*write)(void *writer, const unsigned char *bgr, std::size_t step);
  void (*close_writer)(void *writer);
};

// The module's one entry point.
const pelk_video_backend *pelk_video_backend_table();
}

namespace ravo {
// The back end, loaded once (null when the module cannot be loaded: the callers then fail as
// for a file that does not open).
const pelk_video_backend *video_backend();
} // namespace ravo
