// The video back end on OpenCV: captures of regular files through FFmpeg and of cameras through
// V4L2, writers through FFmpeg, and every frame handed over as 8-bit blue, green, red samples.
#include "ravo/io_external/video_backend.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <sys/stat.h>

namespace {

struct Capture {
  cv::VideoCapture capture;
  cv::Mat frame, bgr;
};

void quiet_log() {
  // OpenCV's own notes (a codec tag it replaces, say) would mix with the program's messages.
  static const bool once = (cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR), true);
  (void)once;
}

void *open_file(const char *filename) {
  quiet_log();
  // Only a regular file, and only through FFmpeg: the name is never read as a pipeline or an
  // address.
  struct stat attributes;
  if (!filename || stat(filename, &attributes) || !S_ISREG(attributes.st_mode)) return nullptr;
  auto *c = new Capture;
  try {
    if (c->capture.open(filename, cv::CAP_FFMPEG) && c->capture.isOpened()) return c;
  } catch (const cv::Exception &) {
  }
  delete c;
  return nullptr;
}

void *open_camera(int index) {
  quiet_log();
  auto *c = new Capture;
  try {
    if (c->capture.open(index, cv::CAP_V4L2) && c->capture.isOpened()) return c;
  } catch (const cv::Exception &) {
  }
  delete c;
  return nullptr;
}

void close_capture(void *capture) { delete static_cast<Capture *>(capture); }

double frame_count(void *capture) { return static_cast<Capture *>(capture)->capture.get(cv::CAP_PROP_FRAME_COUNT); }

int grab(void *capture) {
  try {
    return static_cast<Capture *>(capture)->capture.grab() ? 1 : 0;
  } catch (const cv::Exception &) {
    return 0;
  }
}

// Frames that are not 8-bit blue-green-red (grey, with alpha, 16-bit) are brought to it.
int read(void *capture, pelk_video_frame *out) {
  Capture &c = *static_cast<Capture *>(capture);
  try {
    if (!c.capture.read(c.frame) || c.frame.empty()) return 0;
    const cv::Mat *source = &c.frame;
    if (c.frame.depth() != CV_8U || c.frame.channels() != 3) {
      cv::Mat eight = c.frame;
      if (c.frame.depth() == CV_16U) c.frame.convertTo(eight, CV_8U, 1.0 / 256);
      else if (c.frame.depth() != CV_8U) c.frame.convertTo(eight, CV_8U);
      if (eight.channels() == 1) cv::cvtColor(eight, c.bgr, cv::COLOR_GRAY2BGR);
      else if (eight.channels() == 4) cv::cvtColor(eight, c.bgr, cv::COLOR_BGRA2BGR);
      else c.bgr = eight;
      source = &c.bgr;
    }
    out->bgr = source->data;
    out->width = source->cols;
    out->height = source->rows;
    out->step = source->step[0];
    return 1;
  } catch (const cv::Exception &) {
    return 0;
  }
}

void set_capture_size(void *capture, unsigned width, unsigned height) {
  Capture &c = *static_cast<Capture *>(capture);
  if (width) c.capture.set(cv::CAP_PROP_FRAME_WIDTH, (double)width);
  if (height) c.capture.set(cv::CAP_PROP_FRAME_HEIGHT, (double)height);
}

struct Writer {
  cv::VideoWriter writer;
  int width, height;
};

void *open_writer(const char *filename, int fourcc, double fps, int width, int height) {
  quiet_log();
  auto *w = new Writer{cv::VideoWriter(), width, height};
  try {
    if (w->writer.open(filename, cv::CAP_FFMPEG, fourcc, fps, cv::Size(width, height), true) && w->writer.isOpened())
      return w;
  } catch (const cv::Exception &) {
  }
  delete w;
  return nullptr;
}

void write(void *writer, const unsigned char *bgr, std::size_t step) {
  Writer &w = *static_cast<Writer *>(writer);
  const cv::Mat frame(w.height, w.width, CV_8UC3, const_cast<unsigned char *>(bgr), step);
  try {
    w.writer.write(frame);
  } catch (const cv::Exception &) {
  }
}

void close_writer(void *writer) {
  auto *w = static_cast<Writer *>(writer);
  w->writer.release();
  delete w;
}

const pelk_video_backend table = {open_file, open_camera, close_capture,    frame_count, grab,
                                  read,      set_capture_size, open_writer, write,       close_writer};

} // namespace

extern "C" const pelk_video_backend *pelk_video_backend_table() { return &table; }
