// -output: writes the selected images in the format that the file name or a prefix chooses.
#include "pelk/dispatcher/pkz.h"
#include "pelk/dispatcher/toolkit.h"
#include "ravo/core/file.h"
#include "ravo/core/system.h"
#include "ravo/core/text.h"
#include "ravo/io_native/formats.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace pelkd {
namespace {

// One call of the command: what the branches share.
struct Output {
  char filename[4096] = {}; // as written (escapes restored): shown in messages
  // Holds up to 255 characters, the width that run_output gives to sscanf. Its meaning depends on
  // the format: a pixel type, a quality, a frame rate or a header file name.
  char options[256] = {};
  std::string target;       // the output name: the file name, or a temporary name for a prefix
  char format[256] = {};    // lower-case extension of the output name
  // Obtained from the characters of target, so target must not be changed once this is set.
  const char *extension = ""; // extension as written
  // The views share pixels with the images of the run, which must therefore stay in place while a
  // writer uses the list.
  RavoList<float> list;     // views of the selected images
  const char *selection = "";
};

// The size form of a message when the output list holds exactly one image.
std::string size_suffix(const Output &out) {
  // The result carries its own full stop, so messages end in %s with nothing after it. One image
  // of 640 by 480 with 3 channels gives " (1 image 640x480x1x3)."; none or several give ".".
  if (out.list.count != 1) return ".";
  const Ravo<float> &img = out.list[0];
  char text[128];
  std::snprintf(text, sizeof text, " (1 image %dx%dx%dx%d).", (int)img.width, (int)img.height, (int)img.depth,
                (int)img.spectrum);
  return text;
}

// Checks the selected images, warns about empty ones and fills the output list with views.
void gather(Run &r, Output &out, bool warn_empty) {
  const unsigned n = selection_size(r);
  // Sized for the case where every image is empty, with at least one element so that an empty
  // selection still gets a valid buffer.
  Ravo<unsigned> empties(1, n ? n : 1, 1, 1, 0U);
  unsigned nb_empty = 0;
  // Every buffer is checked in a pass of its own, before any image is inspected or shared.
  for (unsigned k = 0; k < n; ++k) check_image_buffer(r, r.images[r.selection[k]]);
  for (unsigned k = 0; k < n; ++k)
    if (r.images[r.selection[k]].has_no_pixels()) empties[nb_empty++] = r.selection[k];
  if (nb_empty && warn_empty) {
    // The indices are copied to an image of the exact length, because empties has unused zeros at
    // its end. With images 0, 2 and 5 selected and the last two empty, empties holds 2, 5, 0 and
    // listed holds 2, 5; passing empties would name image 0 as well.
    Ravo<unsigned> listed(1, nb_empty, 1, 1);
    for (unsigned k = 0; k < nb_empty; ++k) listed[k] = empties[k];
    Ravo<char> text = describe_selection(r, listed, r.names, 1);
    warning(r, nullptr, "Command '-output': Image%s %s empty.", text.buffer ? text.buffer : "",
            nb_empty == 1 ? "is" : "are");
  }
  out.list.assign(n);
  for (unsigned k = 0; k < n; ++k) {
    const Ravo<float> &img = r.images[r.selection[k]];
    // An empty image leaves its slot empty instead of being dropped, so slot k still stands for
    // selected image k and numbered files keep their numbers.
    if (!img.has_no_pixels()) out.list[k].assign(img, true);
  }
}

// Called when visit_pixel_type does not recognise the type word, which the writers find out after
// their status message but before any pixel is written.
[[noreturn]] void invalid_type(Run &r, const Output &out, const char *type) {
  error(r, nullptr, "Command '-output': File '%s', invalid specified pixel type '%s'.", out.filename, type);
}

[[noreturn]] void empty_list(Run &r, const Output &out) {
  // The count and pointer are constants because callers come here only when the list holds
  // nothing.
  error(r, nullptr, "Command '-output': File '%s', instance list (%u,%p) is empty.", out.filename, 0U, (void *)nullptr);
}


// The list converted to T (views kept for float).
template <typename T> RavoList<T> converted(const RavoList<float> &list) {
  // For float no pixels are copied: the result shares its buffers with the given list and must not
  // outlive them. For another type the result owns converted pixels, so memory for the whole list
  // is needed twice. Empty slots are kept in both cases.
  if constexpr (std::is_same_v<T, float>) {
    RavoList<float> views;
    views.assign(list.count);
    for (std::uint32_t i = 0; i < list.count; ++i)
      if (!list[i].has_no_pixels()) views[i].assign(list[i], true);
    return views;
  } else {
    RavoList<T> result(list.count);
    for (std::uint32_t i = 0; i < list.count; ++i) result[i].assign(list[i]);
    return result;
  }
}

// Output name of image i of n: the name itself for one image, else its numbered form.
std::string nth_name(const std::string &name, std::uint32_t i, std::uint32_t n) {
  if (n == 1) return name;
  // Larger than the 4096 bytes of Output::filename, to leave room for the number that is added to
  // the name.
  char numbered[4352];
  ravo::numbered_filename(name.c_str(), (int)i, 6, numbered, sizeof numbered);
  return numbered;
}

// A type word: the options when they are exactly one word; otherwise float.
std::string single_word_type(const char *options) {
  // Text that is not purely one word is not an error here: "uchar" gives uchar, while "uchar,lzw",
  // "uint8" and empty options all give float.
  char word[256] = {};
  return read_exactly(options, "%255[a-zA-Z]", word) ? word : "float";
}

// A type word: exactly one word, or one word directly followed by a comma; `rest` is what follows.
std::string leading_word_type(const char *options, const char *&rest) {
  // For "uchar,jpeg" the result is uchar and rest points to "jpeg"; for "uchar" alone rest points
  // to the terminating zero. Text that does not start with a word followed by a comma or the end
  // gives float, with rest at the start of the options. rest points into options, so it is valid
  // only as long as they are.
  char word[256] = {}, after = 0;
  if (read_exactly(options, "%255[a-zA-Z]", word)) {
    rest = options + std::strlen(word);
    return word;
  }
  if (std::sscanf(options, "%255[a-zA-Z]%c", word, &after) == 2 && after == ',') {
    // The extra 1 skips the comma.
    rest = options + std::strlen(word) + 1;
    return word;
  }
  rest = options;
  return "float";
}

// Works on the images of the run directly instead of calling gather, because each image is an
// encoded 3d object and not a picture. The objects are checked one at a time just before writing,
// so when a later one is invalid the files of the earlier ones already exist.
void write_off(Run &r, Output &out) {
  if (*out.options)
    error(r, nullptr, "Command '-output': File '%s', format does not take any output options (options '%s' specified).",
          out.target.c_str(), out.options);
  status(r, "Output 3d object%s as %s file '%s'.", out.selection, out.format, out.target.c_str());
  const unsigned n = selection_size(r);
  for (unsigned k = 0; k < n; ++k) {
    Ravo<float> &img = r.images[r.selection[k]];
    check_image_buffer(r, img);
    const std::string name = nth_name(out.target, k, n);
    char reason[1024] = {};
    if (!img.check_Ravo3d(true, reason))
      error(r, nullptr, "Command '-output': 3d object file '%s', invalid 3d object [%u] in selected image%s (%s).",
            name.c_str(), r.selection[k], out.selection, reason);
    RavoList<unsigned int> primitives;
    RavoList<float> colours, opacities;
    // The decoder returns the vertices and fills the other three lists. The opacities are decoded
    // along with the rest but are not passed to the OFF writer.
    const Ravo<float> vertices = img.get_Ravo3dtoobject3d(primitives, colours, opacities, false);
    vertices._save_off(primitives, colours, nullptr, name.c_str());
  }
}

// Writes one file per image, numbered when there are several. raw selects both the writer and how
// the options are read: the raw form accepts a single type word, the other also a word followed by
// a comma.
void write_per_image(Run &r, Output &out, bool raw) {
  const char *rest = nullptr;
  const std::string type = raw ? single_word_type(out.options) : leading_word_type(out.options, rest);
  gather(r, out, true);
  status(r, "Output image%s as %s file '%s', with pixel type '%s'%s", out.selection, out.format, out.filename,
         type.c_str(), out.list.count == 1 ? size_suffix(out).c_str() : ".");
  if (!out.list.count) empty_list(r, out);
  // visit_pixel_type calls the lambda with the C++ type that the word names, and returns false for
  // an unknown word, in which case no file has been written.
  const bool known = ravo::visit_pixel_type(type.c_str(), [&]<typename T>() {
    for (std::uint32_t i = 0; i < out.list.count; ++i) {
      const std::string name = nth_name(out.target, i, out.list.count);
      // Declared inside the loop so that at most one converted image exists at a time; for float
      // the image is only a view.
      Ravo<T> img;
      if constexpr (std::is_same_v<T, float>) img.assign(out.list[i], true);
      else img.assign(out.list[i]);
      if (raw) img._save_raw(nullptr, name.c_str(), false);
      else img.save(name.c_str(), -1, 6);
    }
  });
  if (!known) invalid_type(r, out, type.c_str());
}

// The options are type, compression, page mode, as in "uchar,lzw,1". Compression can be given only
// after a type word: a lone "lzw" is taken as the pixel type.
void write_tiff(Run &r, Output &out) {
  const char *rest = nullptr;
  const std::string type = leading_word_type(out.options, rest);
  char compression_word[256] = {};
  float page = 0;
  if (!read_exactly(rest, "%255[a-zA-Z]", compression_word) &&
      !read_exactly(rest, "%255[a-zA-Z],%f", compression_word, &page)) {
    // A failed read can leave part of its result behind: "lzw,x" stores lzw before it stops at x.
    // The reset turns such text into no compression and single-page mode.
    compression_word[0] = 0;
    page = 0;
  }
  const unsigned compression = !ravo::compare_nocase(compression_word, "jpeg") ||
                                       !ravo::compare_nocase(compression_word, "jpg")
                                   ? 2
                               : !ravo::compare_nocase(compression_word, "lzw") ? 1
                                                                                : 0;
  // The flag is read as a number and rounded, so 1 turns multi-page mode on while 0.3 counts as 0.
  const bool multi_page = ravo::round_value((double)page) != 0;
  const char *const compression_name = compression == 2 ? "JPEG" : compression == 1 ? "LZW" : "no";
  gather(r, out, true);
  if (out.list.count == 1)
    status(r, "Output image%s as %s file '%s', with pixel type '%s' and %s compression%s", out.selection, out.format,
           out.filename, type.c_str(), compression_name, size_suffix(out).c_str());
  else
    status(r, "Output image%s as %s file '%s', with pixel type '%s', %s compression and %s-page mode.",
           out.selection, out.format, out.filename, type.c_str(), compression_name, multi_page ? "multi" : "single");
  if (!out.list.count) empty_list(r, out);
  // The writer converts each strip to the pixel type as it goes: no converted copy of the images.
  const bool known = ravo::visit_pixel_type(type.c_str(), [&]<typename T>() {
    const RavoList<float> &list = out.list;
    // A single image, or multi-page mode, gives one file under the plain target name; otherwise
    // each image goes to its own numbered file.
    if (multi_page || list.count == 1) {
      list.template save_tiff_as<T>(out.target.c_str(), compression, nullptr, nullptr);
    } else {
      for (std::uint32_t i = 0; i < list.count; ++i)
        list[i].template save_tiff_as<T>(nth_name(out.target, i, list.count).c_str(), compression, nullptr, nullptr);
    }
  });
  if (!known) invalid_type(r, out, type.c_str());
}

void write_generic(Run &r, Output &out) {
  gather(r, out, true);
  status(r, "Output image%s as %s file '%s'%s", out.selection, out.format, out.filename, size_suffix(out).c_str());
  // The options are refused before the save, so no file is written, although the status message
  // has already been shown.
  if (*out.options)
    error(r, nullptr,
          "Command '-output': File '%s', format '%s' does not take any output options (options '%s' specified).",
          out.filename, out.extension, out.options);
  // The whole list goes to the library in one call, which also settles how several images are
  // named.
  out.list.save(out.target.c_str(), -1, 6);
}

void write_gif(Run &r, Output &out) {
  gather(r, out, true);
  float fps = 0, loops = 0;
  // An animation needs at least two images and a readable frame rate. "10" means 10 fps with loops
  // left at 0, which is passed on but not mentioned in the message; "10,3" adds 3 loops. With one
  // image or no frame rate the ordinary save below is used.
  if (out.list.count >= 2 && std::sscanf(out.options, "%f,%f", &fps, &loops) >= 1) {
    const unsigned f = ravo::round_to_uint32(fps), l = ravo::round_to_uint32(loops);
    if (l)
      status(r, "Output image%s as animated %s file '%s', with %u fps and %u loops.", out.selection, out.format,
             out.filename, f, l);
    else
      status(r, "Output image%s as animated %s file '%s', with %u fps.", out.selection, out.format, out.filename, f);
    out.list.save_gif_external(out.target.c_str(), f, l);
    return;
  }
  status(r, "Output image%s as %s file '%s'%s", out.selection, out.format, out.filename, size_suffix(out).c_str());
  out.list.save(out.target.c_str(), -1, 6);
}

void write_jpeg(Run &r, Output &out) {
  float quality = 100, read = 0;
  // Read into a separate variable so that unreadable options leave the default of 100 untouched. A
  // readable value is clamped to 0 to 100: 150 gives 100 and -5 gives 0, which also keeps it valid
  // for the unsigned conversion below.
  if (read_exactly(out.options, "%f", &read)) quality = read < 0 ? 0 : read > 100 ? 100 : read;
  gather(r, out, true);
  status(r, "Output image%s as %s file '%s', with quality %g%%%s", out.selection, out.format, out.filename, quality,
         size_suffix(out).c_str());
  if (!out.list.count) empty_list(r, out);
  for (std::uint32_t i = 0; i < out.list.count; ++i)
    out.list[i]._save_jpeg(nullptr, nth_name(out.target, i, out.list.count).c_str(),
                           ravo::round_to_uint32(quality));
}

// Used only when there are options, since they are taken whole as the name of the file that
// supplies the header.
void write_minc(Run &r, Output &out) {
  gather(r, out, true);
  status(r, "Output image%s as %s file '%s', with header get from file '%s'%s", out.selection, out.format,
         out.filename, out.options, size_suffix(out).c_str());
  for (std::uint32_t i = 0; i < out.list.count; ++i)
    out.list[i].save_minc2(nth_name(out.target, i, out.list.count).c_str(), out.options);
}

void write_list_file(Run &r, Output &out) {
  const std::string type = single_word_type(out.options);
  // No warning about empty images here: converted keeps their slots, so they are passed on as
  // empty entries of the list.
  gather(r, out, false);
  status(r, "Output image%s as %s file '%s', with pixel type '%s'.", out.selection, out.format, out.filename,
         type.c_str());
  const bool known = ravo::visit_pixel_type(type.c_str(), [&]<typename T>() {
    converted<T>(out.list).save(out.target.c_str(), -1, 6);
  });
  if (!known) invalid_type(r, out, type.c_str());
}

// The image-and-names file: the views, then the names image, one compressed list file.
void write_pkz(Run &r, Output &out) {
  const std::string type = single_word_type(out.options);
  gather(r, out, false);
  RavoList<char> names;
  // The names are collected in selection order, the same order that gather used for the list, so
  // name k belongs to image k.
  for (unsigned k = 0; k < selection_size(r); ++k) names.insert(r.names[r.selection[k]]);
  Ravo<float> names_image = encode_names(names);
  // The names image becomes the last entry, so the list now holds one more than the number of
  // selected images. The conversion below treats it like the others and stores it in the chosen
  // pixel type.
  names_image.transfer_to(out.list);
  status(r, "Output image%s as %s file '%s', with pixel type '%s'.", out.selection, out.format, out.filename,
         type.c_str());
  const bool known = ravo::visit_pixel_type(type.c_str(), [&]<typename T>() {
    converted<T>(out.list)._save_ravo(nullptr, out.target.c_str(), true);
  });
  if (!known) invalid_type(r, out, type.c_str());
}

void write_video(Run &r, Output &out) {
  // Options may stop early, and missing fields keep these defaults: "30" gives 30 fps, the default
  // codec and keep_open off. The codec word is limited to 7 characters to fit its buffer.
  float fps = 0, keep_open = 0;
  char codec[8] = {};
  std::sscanf(out.options, "%f,%7[a-zA-Z0-9],%f", &fps, codec, &keep_open);
  unsigned frames = ravo::round_to_uint32(fps);
  // A rate that is missing or rounds to zero, such as 0.3, becomes 25.
  if (!frames) frames = 25;
  // "0" stands for the default codec, so that the third field can be set without naming one, as in
  // "25,0,1".
  const bool default_codec = !*codec || !std::strcmp(codec, "0");
  gather(r, out, true);
  status(r, "Output image%s as %s file '%s', with %g fps and %s codec.", out.selection, out.format, out.filename,
         (double)frames, default_codec ? "(default)" : codec);
  try {
    // Lives only inside the try block: it is destroyed before the handler runs, so the warning
    // there is not silenced.
    ravo::SilenceGuard quiet;
    out.list.save_video(out.target.c_str(), frames, default_codec ? nullptr : codec, keep_open != 0);
  } catch (const RavoException &) {
    warning(r, nullptr, "Command '-output': Cannot encode file '%s' natively. Trying fallback function.",
            out.target.c_str());
    // The fallback keeps the frame rate but gets neither the codec nor the keep_open flag. An
    // error raised here is not caught and ends the command.
    out.list.save_ffmpeg_external(out.target.c_str(), frames, nullptr, 2048);
  }
}

// Copies a prefixed output from its temporary name to the file name: the one file the writer
// wrote, or else its numbered files in order.  The copy is a write like any other: a failure
// raises its error, and a target is replaced only once its copy is complete.
void copy_from_temporary(const std::string &temporary, const char *filename) {
  // Tried first because a writer that produced one file used the plain name, without a number.
  if (path_exists(temporary.c_str())) {
    ravo::copy_file(temporary.c_str(), filename);
    return;
  }
  for (int i = 0;; ++i) {
    char from[4352], to[4352];
    ravo::numbered_filename(temporary.c_str(), i, 6, from, sizeof from);
    // The numbers start at 0 and have no gaps, as nth_name produces them, so the first missing one
    // marks the end.
    if (!path_exists(from)) break;
    ravo::numbered_filename(filename, i, 6, to, sizeof to);
    ravo::copy_file(from, to);
  }
}

// Splits the argument into prefix, name and options, picks the name the writer will use, and
// chooses the writer from that name's extension. For example "tiff:out.dat,uchar" writes TIFF data
// with type uchar to out.dat.
void run_output(Run &r) {
  const char *const a = argument(r);
  Output out;
  char prefix[12] = {};
  const int fields = std::sscanf(a, "%11[a-zA-Z]:%4095[^,],%255s", prefix, out.filename, out.options);
  // A prefix needs two letters or more, so that a drive letter, as in C:\a.png, is read as part of
  // the file name. The fields are then cleared because the first scan may have filled them.
  if (!(fields >= 2 && std::strlen(prefix) >= 2)) {
    prefix[0] = out.filename[0] = out.options[0] = 0;
    // Fewer than two fields means there are no options, and the entire argument is taken as the
    // file name.
    if (std::sscanf(a, "%4095[^,],%255s", out.filename, out.options) != 2) {
      out.options[0] = 0;
      std::snprintf(out.filename, sizeof out.filename, "%s", a);
    }
  }
  // Escapes are restored only after the split, so that an escaped character in the name is not
  // mistaken for a separator.
  restore_escaped(out.filename);
  restore_escaped(out.options);

  // A prefixed output is written in a folder of its own, which no other user can enter, and
  // which goes with every file in it on every path.
  std::unique_ptr<ravo::PrivateFolder> staging;
  std::string temporary;
  if (*prefix) {
    // For a dash name the prefix becomes the extension, so "png:-" turns into "-.png", and the
    // writer gets that name directly with no temporary file.
    if (!std::strcmp(out.filename, "-") || !std::strncmp(out.filename, "-.", 2)) {
      std::snprintf(out.filename, sizeof out.filename, "-.%s", prefix);
      prefix[0] = 0;
    } else {
      staging = std::make_unique<ravo::PrivateFolder>();
      // The temporary name is given the prefix as its extension, and this selects the format
      // below. The extension of the requested file name plays no part then.
      temporary = staging->name((std::string(".") + prefix).c_str());
    }
  }
  out.target = temporary.empty() ? out.filename : temporary;
  out.extension = ravo::split_extension(out.target.c_str());
  std::snprintf(out.format, sizeof out.format, "%s", out.extension);
  // The cast matters for characters outside ASCII: passing a negative char to tolower is
  // undefined.
  for (char *c = out.format; *c; ++c) *c = (char)std::tolower((unsigned char)*c);
  out.selection = selection_text(r);
  // Null when there is no extension or no format is known for it; the is helper below tests for
  // this before it reads the id.
  const ravo::FormatRow<float> *const format = *out.extension ? ravo::find_format<float>(out.extension) : nullptr;
  using ravo::FormatId;
  const auto is = [format](FormatId id) { return format && format->id == id; };
  // Only the words "jpeg" and "jpg" take the JPEG branch with its quality; the other JPEG
  // extensions are written by the generic save.
  const bool is_jpeg_word = !ravo::compare_nocase(out.extension, "jpeg") || !ravo::compare_nocase(out.extension, "jpg");

  // The order counts. A MINC name without options passes its own test and goes on to the later
  // ones, and a name with no extension at all is written as an image-and-names file. What no test
  // claims goes to write_generic, which accepts no options.
  if (is(FormatId::off)) write_off(r, out);
  else if (is(FormatId::cpp_source) || is(FormatId::quernal)) write_per_image(r, out, false);
  else if (is(FormatId::tiff)) write_tiff(r, out);
  else if (is(FormatId::gif)) write_gif(r, out);
  else if (is_jpeg_word) write_jpeg(r, out);
  else if (is(FormatId::minc) && *out.options) write_minc(r, out);
  else if (is(FormatId::raw)) write_per_image(r, out, true);
  else if (is(FormatId::ravo) || is(FormatId::ravoz)) write_list_file(r, out);
  else if (is(FormatId::pkz) || !*out.extension) write_pkz(r, out);
  else if (format && format->is_video) write_video(r, out);
  else write_generic(r, out);
  // Reached only when the writer has returned normally; an error raised before this leaves the
  // requested file untouched.
  if (!temporary.empty()) copy_from_temporary(temporary, out.filename);
  // Comes after the writing because the list in out holds views of the selected images.
  release_images(r, true);
  consume_argument(r);
}

// run_output does not look at is_get, and its row uses a different match kind from the operator
// commands, which do have a get form.
const Command commands[] = {
    {"-output", Match::name_no_get, run_output},
};

} // namespace

// extern gives this const object external linkage, which it would not have by default. It refers
// to a static table, so its pointer stays valid for the whole run.
extern const CommandFamily family_output{"output", commands, std::size(commands)};

} // namespace pelkd
