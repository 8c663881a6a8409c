// Video files written through the video back end (OpenCV): every image of a list (or every slice of an image) as one
// 8-bit blue-green-red frame; writers can stay open between calls, up to 32 files per pixel type.
#include "ravo/core/mutex.h"
#include "ravo/core/parallel.h"
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/io_raster/conventions.h"

#include "ravo/io_external/video_backend.h"
#include "ravo/io_external/video_slots.h"

#include <string>
#include <vector>

namespace {

constexpr unsigned writer_slots = 32;

// The open writers of one pixel type, under the video-table mutex like every OpenCV call.  Never
// destroyed (see the reader table).
struct VideoWriterTable {
  void *writer[writer_slots] = {};
  std::string filename[writer_slots]; // empty when the slot is free
  int width[writer_slots] = {}, height[writer_slots] = {};
  int last_index = -1;
};
template <typename T> VideoWriterTable &writer_table() {
  static VideoWriterTable *const table = new VideoWriterTable;
  return *table;
}

void release_slot(VideoWriterTable &t, int index) {
  if (t.writer[index]) ravo::video_backend()->close_writer(t.writer[index]);
  t.writer[index] = nullptr;
  t.filename[index].clear();
  t.width[index] = t.height[index] = 0;
}

// The 8-bit sample of a value: its low 8 bits (floats truncated to 32-bit integers first, 0 when
// out of range or NaN), neither clamped nor rounded.
template <typename T> inline unsigned char sample8(T value) { return ravo::raster::low8(value); }

// The four codes of a codec text, letters in upper case, missing characters as 0.
int fourcc_of(const char *codec, char (&codes)[4]) {
  const char *const text = codec ? codec : "mp4v";
  bool ended = false;
  for (unsigned k = 0; k < 4; ++k) {
    char c = ended ? 0 : text[k];
    if (!c) ended = true;
    if (c >= 'a' && c <= 'z') c = (char)(c - 32);
    codes[k] = c;
  }
  return (int)((unsigned char)codes[0] | ((unsigned)(unsigned char)codes[1] << 8) |
               ((unsigned)(unsigned char)codes[2] << 16) | ((unsigned)(unsigned char)codes[3] << 24));
}

// Fills the frame buffer from slice 0 of an image of exactly the frame size: channel 2 (blue),
// 1 (green) and 0 (red), in that byte order; a channel the image lacks gives 0.
template <typename T> void fill_frame(const Ravo<T> &img, unsigned char *frame) {
  const unsigned W = img.width, H = img.height;
  const std::uint64_t plane = (std::uint64_t)W * H * img.depth;
  const T *const channel[3] = {img.buffer, img.spectrum > 1 ? img.buffer + plane : nullptr,
                               img.spectrum > 2 ? img.buffer + 2 * plane : nullptr};
  ravo::parallel_for_if((std::uint64_t)W * H >= 65536, H, [&](std::uint64_t y) {
    unsigned char *p = frame + y * 3 * (std::uint64_t)W;
    const std::uint64_t row = y * W;
    for (unsigned x = 0; x < W; ++x, p += 3) {
      p[0] = channel[2] ? sample8(channel[2][row + x]) : 0;
      p[1] = channel[1] ? sample8(channel[1][row + x]) : 0;
      p[2] = sample8(channel[0][row + x]);
    }
  });
}

} // namespace

template <typename T>
const RavoList<T> &RavoList<T>::save_video(const char *filename, unsigned int fps, const char *codec,
                                           bool keep_open) const {
  VideoWriterTable &t = writer_table<T>();
  int index = -1;
  {
    const ravo::MutexGuard guard(ravo::mutex_index::video_tables);
    if (filename) {
      index = ravo::video::slot_of(t.filename, t.last_index, filename);
    } else if (t.last_index < 0) {
      throw RavoArgumentException(RAVO_LIST_PREFIX "save_video(): No already open video writer found. You must "
                                                   "specify a non-(null) filename argument for the first call.",
                                  RAVO_LIST_ARGS(*this));
    } else {
      index = t.last_index;
    }
    if (index < 0) {
      index = ravo::video::free_slot(t.filename);
      if (index < 0)
        throw RavoIOException(RAVO_LIST_PREFIX "save_video(): File '%s', no video writer slots available. You have to "
                                               "release some of your previously opened videos.",
                              RAVO_LIST_ARGS(*this), filename);
      if (!count) throw RavoInstanceException(RAVO_LIST_PREFIX "save_video(): Instance list is empty.",
                                              RAVO_LIST_ARGS(*this));
      if (!images[0].width || !images[0].height)
        throw RavoInstanceException(RAVO_LIST_PREFIX "save_video(): Frame [0] is an empty image.",
                                    RAVO_LIST_ARGS(*this));
      char codes[4];
      const int fourcc = fourcc_of(codec, codes);
      const pelk_video_backend *const backend = ravo::video_backend();
      void *const writer =
          backend ? backend->open_writer(filename, fourcc, (double)fps, (int)images[0].width, (int)images[0].height)
                  : nullptr;
      if (!writer) {
        throw RavoIOException(RAVO_LIST_PREFIX "save_video(): File '%s', unable to initialize video writer with codec "
                                               "'%c%c%c%c'.",
                              RAVO_LIST_ARGS(*this), filename, codes[0], codes[1], codes[2], codes[3]);
      }
      t.writer[index] = writer;
      t.filename[index] = filename;
      t.width[index] = (int)images[0].width;
      t.height[index] = (int)images[0].height;
    }
  }
  if (count) {
    const ravo::MutexGuard guard(ravo::mutex_index::video_tables);
    const int W = t.width[index], H = t.height[index];
    std::vector<unsigned char> frame((std::size_t)W * H * 3);
    const char *const name = t.filename[index].c_str();
    for (std::uint32_t i = 0; i < count; ++i) {
      const Ravo<T> &img = images[i];
      if (img.has_no_pixels()) {
        ravo::print_warning(RAVO_LIST_PREFIX "save_video(): Skip empty frame %d for file '%s'.", RAVO_LIST_ARGS(*this),
                            (int)i, name);
        continue;
      }
      if (img.depth > 1 || img.spectrum > 3)
        ravo::print_warning(RAVO_LIST_PREFIX "save_video(): Frame %u has incompatible dimension (%u,%u,%u,%u). Some "
                                             "image data may be ignored when writing frame into video file '%s'.",
                            RAVO_LIST_ARGS(*this), i, img.width, img.height, img.depth, img.spectrum, name);
      if ((int)img.width == W && (int)img.height == H) {
        fill_frame(img, frame.data());
      } else {
        // Another size: the 8-bit values of its first channels, resized by nearest neighbour.
        Ravo<unsigned char> eight(img.width, img.height, img.depth, img.spectrum);
        for (std::uint64_t k = 0; k < img.size(); ++k) eight.buffer[k] = sample8(img.buffer[k]);
        const Ravo<unsigned char> fitted =
            eight.get_crop(0, 0, 0, 0, (int)img.width - 1, (int)img.height - 1, (int)img.depth - 1,
                           (int)std::min(img.spectrum - 1, 2U))
                .get_resize(W, H, -100, -100, 1, 0, 0, 0, 0, 0);
        fill_frame(fitted, frame.data());
      }
      ravo::video_backend()->write(t.writer[index], frame.data(), (std::size_t)W * 3);
    }
  }
  {
    const ravo::MutexGuard guard(ravo::mutex_index::video_tables);
    if (keep_open) {
      t.last_index = index;
    } else {
      release_slot(t, index);
      t.last_index = -1;
    }
  }
  return *this;
}

template <typename T>
const Ravo<T> &Ravo<T>::save_video(const char *filename, unsigned int fps, const char *codec, bool keep_open) const {
  if (has_no_pixels()) RavoList<T>().save_video(filename, fps, codec, keep_open);
  else get_split('z').save_video(filename, fps, codec, keep_open);
  return *this;
}

#define RAVO_VIDEO_WRITERS_(T)                                                                                         \
  template const RavoList<T> &RavoList<T>::save_video(const char *, unsigned int, const char *, bool) const;          \
  template const Ravo<T> &Ravo<T>::save_video(const char *, unsigned int, const char *, bool) const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_VIDEO_WRITERS_)
#undef RAVO_VIDEO_WRITERS_
