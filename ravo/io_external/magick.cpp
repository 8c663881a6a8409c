// Reading and writing through ImageMagick's convert and GraphicsMagick's gm: the image goes
// through a PNM file (reading) or a PNG file (writing) in a private folder.
#include "ravo/core/filename_check.h"
#include "ravo/io_external/converter.h"

namespace {

// The command of a reader or writer; `gm` adds its "convert" command word.
std::vector<std::string> magick_command(const char *tool, bool graphicsmagick) {
  std::vector<std::string> argv = {tool};
  // The word must come directly after the program name, because gm takes its first argument as the
  // command to run.
  if (graphicsmagick) argv.emplace_back("convert");
  return argv;
}

// Converts the file to PNM and reads that. `method` is the public caller's name, so errors name
// the function that was called.
template <typename T>
Ravo<T> &load_through(Ravo<T> &img, const char *filename, bool graphicsmagick, const char *method) {
  ravo::require_filename(img, filename, method);
  ravo::external::check_readable(filename);
  // Declared at function level because the intermediate file is still needed by _load_pnm at the
  // end.
  const ravo::PrivateFolder folder;
  const std::string intermediate = folder.name(".pnm");
  std::vector<std::string> argv =
      magick_command(graphicsmagick ? ravo::graphicsmagick_tool_path() : ravo::imagemagick_tool_path(), graphicsmagick);
  // A PDF page is rendered at a resolution that keeps its text legible.
  if (!graphicsmagick && !ravo::compare_nocase(ravo::split_extension(filename), "pdf")) {
    // convert applies a density to the files named after it, so this pair has to precede the input
    // name.
    argv.emplace_back("-density");
    argv.emplace_back("400x400");
  }
  // Input first, output last. The name from the caller passes through tool_argument, while the
  // intermediate name is made here and goes in as it is.
  argv.push_back(ravo::tool_argument(filename));
  argv.push_back(intermediate);
  if (!ravo::external::converted(argv, intermediate)) {
    // If the file itself cannot be opened, fopen throws here and its error wins; the converter is
    // blamed just for a file that does open.
    ravo::fclose(ravo::fopen(filename, "r"));
    throw RavoIOException(RAVO_IMAGE_PREFIX "%s(): Failed to load file '%s' with external command '%s'.",
                          RAVO_IMAGE_ARGS(img), method, filename, graphicsmagick ? "gm" : "convert");
  }
  // The image is first changed here, so a failed conversion leaves its content as it was.
  img._load_pnm(nullptr, intermediate.c_str());
  return img;
}

// Mirrors load_through: the image becomes a PNG in the folder, the program converts that, and the
// result takes the place of the target.
template <typename T>
const Ravo<T> &save_through(const Ravo<T> &img, const char *filename, unsigned int quality, bool graphicsmagick,
                            const char *method) {
  ravo::require_filename(img, filename, method);
  // Images without pixels are settled before a folder or a program is needed.
  if (img.has_no_pixels()) {
    ravo::create_empty_file(nullptr, filename);
    return img;
  }
  const ravo::PrivateFolder folder;
  const std::string intermediate = folder.name(".png");
  img._save_png(nullptr, intermediate.c_str(), 0);
  // The program writes beside the target, which is replaced only by a complete file.
  ravo::ReplacementFile output(filename);
  std::vector<std::string> argv =
      magick_command(graphicsmagick ? ravo::graphicsmagick_tool_path() : ravo::imagemagick_tool_path(), graphicsmagick);
  // The quality setting has to stand before the output name, which closes the command.
  argv.emplace_back("-quality");
  argv.push_back(std::to_string(quality));
  argv.push_back(intermediate);
  argv.push_back(ravo::tool_argument(output.path().c_str()));
  // The test short-circuits: after a failed conversion commit() is not called, and a failed commit
  // raises the same error.
  if (!ravo::external::converted(argv, output.path()) || !output.commit())
    throw RavoIOException(RAVO_IMAGE_PREFIX "%s(): Failed to save file '%s' with external command '%s'.",
                          RAVO_IMAGE_ARGS(img), method, filename, graphicsmagick ? "gm" : "convert");
  return img;
}

} // namespace

// The flag false selects convert, which also brings in the PDF density; true in the next method
// selects gm.
template <typename T>
Ravo<T> &Ravo<T>::load_imagemagick_external(const char *filename)
  RAVO_FLOAT_ONLY
{
  return load_through(*this, filename, false, "load_imagemagick_external");
}

template <typename T>
Ravo<T> &Ravo<T>::load_graphicsmagick_external(const char *filename)
  RAVO_FLOAT_ONLY
{
  return load_through(*this, filename, true, "load_graphicsmagick_external");
}

// Writers carry no float restriction, unlike the readers above, and are instantiated for each
// pixel type at the end.
template <typename T>
const Ravo<T> &Ravo<T>::save_imagemagick_external(const char *filename, unsigned int quality) const {
  return save_through(*this, filename, quality, false, "save_imagemagick_external");
}

template <typename T>
const Ravo<T> &Ravo<T>::save_graphicsmagick_external(const char *filename, unsigned int quality) const {
  return save_through(*this, filename, quality, true, "save_graphicsmagick_external");
}

// Throws for any filename, so as the first attempt in load_other it simply passes control to the
// next reader.
template <typename T>
Ravo<T> &Ravo<T>::load_magick(const char *filename)
  RAVO_FLOAT_ONLY
{
  ravo::require_filename(*this, filename, "load_magick");
  throw RavoIOException(RAVO_IMAGE_PREFIX "load_magick(): Unable to load file '%s' unless libMagick++ is enabled.",
                        RAVO_IMAGE_ARGS(*this), filename);
}

template <typename T>
Ravo<T> &Ravo<T>::load_other(const char *filename)
  RAVO_FLOAT_ONLY
{
  // Checked outside the attempts, whose handlers would otherwise swallow the error about the name.
  ravo::require_filename(*this, filename, "load_other");
  bool loaded = false, opens = false;
  {
    // Failed attempts print nothing; only the final error speaks.
    const ravo::SilenceGuard quiet;
    // Runs one reader unless an earlier one has succeeded. Any RavoException counts as "try the
    // next", so the calls below form a list in order of preference.
    const auto attempt = [&](auto &&read) {
      if (loaded) return;
      try {
        read();
        loaded = true;
      } catch (const RavoException &) {
      }
    };
    attempt([&] { load_magick(filename); });
    attempt([&] { load_imagemagick_external(filename); });
    attempt([&] { load_graphicsmagick_external(filename); });
    // The list file format comes last, after the converters have declined the file.
    attempt([&] { load_ravo(filename, 'z', 0); });
    if (!loaded) {
      // The outcome is stored in `opens` instead of being thrown, so that the error is raised
      // after the quiet block has ended.
      try {
        ravo::fclose(ravo::fopen(filename, "rb"));
        opens = true;
      } catch (const RavoException &) {
      }
    }
  }
  // Two flags give two errors: a missing file leaves both false and reports a failed open, while a
  // readable file of unknown format has `opens` true and reaches the next test.
  if (!loaded && !opens)
    throw RavoIOException(RAVO_IMAGE_PREFIX "load_other(): Failed to open file '%s'.", RAVO_IMAGE_ARGS(*this), filename);
  if (!loaded)
    throw RavoIOException(RAVO_IMAGE_PREFIX "load_other(): Failed to recognize format of file '%s'.",
                          RAVO_IMAGE_ARGS(*this), filename);
  return *this;
}

template <typename T> const Ravo<T> &Ravo<T>::save_other(const char *filename, unsigned int quality) const {
  ravo::require_filename(*this, filename, "save_other");
  // Without this early return, an image without pixels would go through the attempts below for the
  // same empty file.
  if (has_no_pixels()) {
    ravo::create_empty_file(nullptr, filename);
    return *this;
  }
  bool saved = false;
  {
    const ravo::SilenceGuard quiet;
    // This system has no built-in general image library, so the two converters are the attempts.
    for (const bool graphicsmagick : {false, true}) {
      // Ends the loop after the first success, so gm runs just when convert has failed.
      if (saved) break;
      try {
        if (graphicsmagick) save_graphicsmagick_external(filename, quality);
        else save_imagemagick_external(filename, quality);
        // Reached when the chosen writer returns normally; an exception skips it and the loop goes
        // on.
        saved = true;
      } catch (const RavoException &) {
      }
    }
  }
  if (!saved)
    throw RavoIOException(RAVO_IMAGE_PREFIX "save_other(): Failed to save file '%s'. Format is not natively supported, "
                                            "and no external commands succeeded.",
                          RAVO_IMAGE_ARGS(*this), filename);
  return *this;
}

// Readers are instantiated for float alone; a call for another pixel type finds no definition to
// link to.
template Ravo<float> &Ravo<float>::load_imagemagick_external(const char *);
template Ravo<float> &Ravo<float>::load_graphicsmagick_external(const char *);
template Ravo<float> &Ravo<float>::load_magick(const char *);
template Ravo<float> &Ravo<float>::load_other(const char *);
// New writers belong in this macro, so that they exist for each pixel type.
#define RAVO_MAGICK_WRITERS_(T)                                                                                        \
  template const Ravo<T> &Ravo<T>::save_imagemagick_external(const char *, unsigned int) const;                       \
  template const Ravo<T> &Ravo<T>::save_graphicsmagick_external(const char *, unsigned int) const;                    \
  template const Ravo<T> &Ravo<T>::save_other(const char *, unsigned int) const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_MAGICK_WRITERS_)
#undef RAVO_MAGICK_WRITERS_
