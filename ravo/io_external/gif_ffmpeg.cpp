// Animated GIF files read as lists of frames through convert or gm, and lists written as animated
// GIF files through convert or as videos through ffmpeg, by way of frame files in a private folder.
#include "ravo/core/filename_check.h"
#include "ravo/io_external/converter.h"

#include <cstring>

namespace {

// Reads the frame files `first` (a single frame) or else `numbered(0)`, `numbered(1)`, ... into
// the list; the sequence ends at the first file that does not read.
template <typename Numbered> void read_frames(RavoList<float> &frames, const std::string &first, Numbered numbered) {
  // A numbered sequence is ended by a read that fails, so at least one error is expected even on
  // success; the guard keeps it quiet.
  const ravo::SilenceGuard quiet;
  // Emptying the list first lets load_gif_external judge this attempt by count alone.
  frames.assign();
  const auto read = [&](const std::string &name) {
    Ravo<float> frame;
    try {
      frame._load_png(nullptr, name.c_str());
    } catch (const RavoException &) {
      // A failed read is the end marker, not an error. With frames 0, 1 and 3 on disk, the read of
      // 2 fails and the list holds two frames.
      return false;
    }
    // An image without pixels also ends the sequence, so it never enters the list.
    if (frame.has_no_pixels()) return false;
    frame.transfer_to(frames);
    return true;
  };
  // A converter writes the plain name for a single frame and numbered names for several, so a hit
  // here means there is nothing more to read.
  if (read(first)) return;
  for (unsigned i = 0; read(numbered(i)); ++i) {
  }
}

// A frame as the writers hand it over: one slice of three channels.
const Ravo<float> &prepared_frame(const Ravo<float> &img, Ravo<float> &copy) {
  // The result refers either to img or to copy, so both must outlive its use; callers declare copy
  // just before the call.
  if (img.depth <= 1 && img.spectrum == 3) return img;
  copy = img.get_resize(-100, -100, 1, 3, 1);
  return copy;
}

std::string frame_name(const std::string &base, unsigned n, const char *extension) {
  // Sixteen characters are enough: an underscore, at most ten digits, a dot and the terminator
  // make 13. For n = 1 the text is "_000001.".
  char number[16];
  std::snprintf(number, sizeof number, "_%.6u.", n);
  return base + number + extension;
}

} // namespace

// Tries convert, then gm, then load_other for a single image, each step running just when the list
// is still empty.
template <typename T>
RavoList<T> &RavoList<T>::load_gif_external(const char *filename)
  RAVO_FLOAT_ONLY
{
  ravo::require_filename(*this, filename, "load_gif_external");
  ravo::external::check_readable(filename);
  const std::string input = ravo::tool_argument(filename);
  {
    const ravo::PrivateFolder folder;
    const std::string base = folder.name();
    // The result of the program is not examined; what counts is whether read_frames finds readable
    // files.
    ravo::run_program({ravo::imagemagick_tool_path(), input, base + ".png"});
    // These are the names convert gives to several frames: base-0.png, base-1.png and so on.
    read_frames(*this, base + ".png", [&](unsigned i) { return base + "-" + std::to_string(i) + ".png"; });
  }
  if (!count) {
    const ravo::PrivateFolder folder;
    const std::string base = folder.name();
    ravo::run_program({ravo::graphicsmagick_tool_path(), "convert", input, base + ".png"});
    // The gm names put the number after the extension, as in base.png.0, hence a different
    // function for the names.
    read_frames(*this, base + ".png", [&](unsigned i) { return base + ".png." + std::to_string(i); });
  }
  if (!count) {
    try {
      Ravo<float> image;
      image.load_other(filename);
      // The list gets its one slot after load_other has succeeded, so a file that cannot be read
      // leaves no empty image behind.
      assign(1);
      image.transfer_to(images[0]);
    } catch (const RavoException &) {
      assign();
    }
  }
  if (!count)
    throw RavoIOException(RAVO_LIST_PREFIX "load_gif_external(): Failed to open file '%s'.", RAVO_LIST_ARGS(*this),
                          filename);
  return *this;
}

template <typename T>
Ravo<T> &Ravo<T>::load_gif_external(const char *filename, char axis, float align)
  RAVO_FLOAT_ONLY
{
  // Frames are gathered in a local list, so when loading throws, this image keeps its former
  // content.
  RavoList<float> frames;
  frames.load_gif_external(filename);
  frames.get_append(axis, align).transfer_to(*this);
  return *this;
}

template <typename T>
const RavoList<T> &RavoList<T>::save_gif_external(const char *filename, unsigned int fps, unsigned int nb_loops) const
  RAVO_FLOAT_ONLY
{
  ravo::require_filename(*this, filename, "save_gif_external");
  const ravo::PrivateFolder folder;
  const std::string base = folder.name();
  // ImageMagick reads "1x25" as one tick of 1/25 second, so fps = 25 shows each frame for 40 ms. A
  // loop count of 0 repeats forever.
  std::vector<std::string> argv = {ravo::imagemagick_tool_path(), "-delay", "1x" + std::to_string(fps), "-loop",
                                   std::to_string(nb_loops)};
  for (std::uint32_t n = 0; n < count; ++n) {
    // The order of the arguments is the order of the animation: options first, then the frames,
    // and the output last.
    argv.push_back(frame_name(base, n + 1, "png"));
    Ravo<float> copy;
    prepared_frame(images[n], copy).save(argv.back().c_str());
  }
  ravo::ReplacementFile output(filename);
  argv.push_back(ravo::tool_argument(output.path().c_str()));
  // commit() runs just when the conversion succeeded, because || stops at the first true operand;
  // a failed conversion therefore never replaces the target.
  if (!ravo::external::converted(argv, output.path()) || !output.commit())
    throw RavoIOException(RAVO_LIST_PREFIX "save_gif_external(): Failed to save file '%s' with external command "
                                           "'convert'.",
                          RAVO_LIST_ARGS(*this), filename);
  return *this;
}

template <typename T>
const RavoList<T> &RavoList<T>::save_ffmpeg_external(const char *filename, unsigned int fps, const char *codec,
                                                     unsigned int bitrate) const
  RAVO_FLOAT_ONLY
{
  ravo::require_filename(*this, filename, "save_ffmpeg_external");
  // An empty list gives an empty file without starting ffmpeg.
  if (!count) {
    ravo::create_empty_file(filename);
    return *this;
  }
  // compare_nocase returns 0 for equal texts, so the order looks reversed: "clip.flv" selects
  // "flv", and other extensions select "mpeg2video".
  if (!codec) codec = ravo::compare_nocase(ravo::split_extension(filename), "flv") ? "mpeg2video" : "flv";
  // All frames must match the first in width, height and depth. Channels are not compared, because
  // prepared_frame brings each frame to three.
  for (std::uint32_t n = 1; n < count; ++n)
    if (images[n].width != images[0].width || images[n].height != images[0].height ||
        images[n].depth != images[0].depth)
      throw RavoInstanceException(RAVO_LIST_PREFIX "save_ffmpeg_external(): Invalid instance dimensions for file '%s'.",
                                  RAVO_LIST_ARGS(*this), filename);
  const ravo::PrivateFolder folder;
  const std::string base = folder.name();
  for (std::uint32_t n = 0; n < count; ++n) {
    Ravo<float> copy;
    // The numbering starts at 1 and must agree with the "_%6d.ppm" pattern passed to ffmpeg below.
    prepared_frame(images[n], copy).save_pnm(frame_name(base, n + 1, "ppm").c_str());
  }
  // ffmpeg reads the numbered frames by its own pattern; the output is named as a plain file.
  ravo::ReplacementFile output(filename);
  // Options before "-i" would apply to the input, so codec, bitrate and rate follow it. A bitrate
  // of 2048 becomes "2048k", and "-y" lets ffmpeg overwrite an existing output file without
  // asking.
  const std::vector<std::string> argv = {ravo::ffmpeg_tool_path(), "-i", base + "_%6d.ppm", "-vcodec", codec, "-b",
                                         std::to_string(bitrate) + "k", "-r", std::to_string(fps), "-y",
                                         "file:" + output.path()};
  if (!ravo::external::converted(argv, output.path()) || !output.commit())
    throw RavoIOException(RAVO_LIST_PREFIX "save_ffmpeg_external(): Failed to save file '%s' with external command "
                                           "'ffmpeg'.",
                          RAVO_LIST_ARGS(*this), filename);
  return *this;
}

template RavoList<float> &RavoList<float>::load_gif_external(const char *);
template Ravo<float> &Ravo<float>::load_gif_external(const char *, char, float);
template const RavoList<float> &RavoList<float>::save_gif_external(const char *, unsigned int, unsigned int) const;
template const RavoList<float> &RavoList<float>::save_ffmpeg_external(const char *, unsigned int, const char *,
                                                                      unsigned int) const;
