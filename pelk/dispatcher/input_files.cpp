// -input of files: local, downloaded or read from standard input, by their extension or content.
#include "pelk/dispatcher/pkz.h"
#include "pelk/dispatcher/parallel.h"
#include "pelk/dispatcher/input.h"
#include "ravo/core/file.h"
#include "ravo/core/system.h"
#include "ravo/core/text.h"
#include "ravo/io_external/network.h"
#include "ravo/io_native/formats.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pelkd::input {

namespace {

// --- form 5: files ------------------------------------------------------------------------------

// Removes the temporary copy and download of one command run, on every path.
struct TemporaryFiles {
  // An empty path means there is nothing to delete. The files are removed when the object goes out
  // of scope, so it has to outlive the loading.
  std::string copy, download;
  ~TemporaryFiles() {
    if (!copy.empty()) std::remove(copy.c_str());
    if (!download.empty()) std::remove(download.c_str());
  }
};

// Commands are spread over 256 lists, so the total is the sum of their counts; read_command_file
// takes it before and after an import to report the difference.
unsigned count_commands(const pelk &p) {
  unsigned total = 0;
  for (unsigned b = 0; b < 256; ++b) total += p.command_names[b].count;
  return total;
}

void read_command_file(Run &r, Input &in, const char *filename, const char *name0, const char *options) {
  // Only the first character counts: options starting with '0' drop the debug info, and empty
  // options keep it.
  const bool no_debug = *options == '0';
  status(r, "Input custom commands file '%s'%s", name0, no_debug ? " without debug info" : "");
  const unsigned before = count_commands(r.p);
  std::FILE *file = ravo::fopen(filename, "rb");
  try {
    import_commands(r.p, file, no_debug ? nullptr : filename);
  } catch (...) {
    // The FILE pointer has no owner that closes it, so a failed import closes it here before the
    // exception goes on.
    ravo::fclose(file);
    throw;
  }
  ravo::fclose(file);
  const unsigned after = count_commands(r.p);
  status_suffix(r, " (added %u command%s, total %u).", after - before, after - before > 1 ? "s" : "", after);
  // Makes run_input skip both its own status ending and the insertion, since this form yields
  // commands and no images.
  in.no_suffix = true;
}

} // namespace

void read_file(Run &r, Input &in, const char *expanded) {
  char prefix[12] = {}, filename[4096] = {}, options[256] = {};
  // Splits "format:name,options". "png:data.bin,5" gives prefix "png", name "data.bin" and options
  // "5". A one-letter prefix stays part of the name, and "http" or "https" is left to the URL test
  // below.
  const int with_prefix = std::sscanf(expanded, "%11[a-zA-Z]:%4095[^,],%255s", prefix, filename, options);
  if (!(with_prefix >= 2 && std::strlen(prefix) >= 2 && ravo::compare_nocase(prefix, "http") &&
        ravo::compare_nocase(prefix, "https"))) {
    // The first scan may have filled the buffers in part, so they are cleared before the text is
    // split again without a prefix.
    prefix[0] = filename[0] = options[0] = 0;
    if (std::sscanf(expanded, "%4095[^,],%255s", filename, options) != 2) {
      options[0] = 0;
      // With no comma, or nothing after it, the whole text is the file name: "a.png," keeps its
      // comma.
      std::snprintf(filename, sizeof filename, "%s", expanded);
    }
  }
  restore_escaped(filename);
  restore_escaped(options);
  // Messages and image names use the name as given, while to_read may move on to a temporary path.
  const std::string name0 = filename;
  const char *const pos = positions_text(in);
  TemporaryFiles temporary;
  std::string to_read = filename;

  if (!ravo::compare_nocase(filename, "http://", 7) || !ravo::compare_nocase(filename, "https://", 8)) {
    try {
      // The guard ends with the try block, so it is already gone when the handler prints its
      // status and error.
      ravo::SilenceGuard quiet;
      char local[256] = {};
      temporary.download = ravo::load_network(filename, local);
    } catch (const RavoIOException &) {
      status(r, "Input file '%s' at position%s", name0.c_str(), pos);
      error(r, nullptr, "Unreachable network file '%s'.", shorten80(expanded).c_str());
    }
    to_read = temporary.download;
  }
  if (*prefix) {
    if (to_read == "-" || !std::strncmp(to_read.c_str(), "-.", 2)) {
      // Standard input has no file to copy, so the format travels in the name: "png:-" becomes
      // "-.png".
      to_read = std::string("-.") + prefix;
    } else {
      // The format is chosen by extension, so a forced format is met by copying the file to a
      // temporary name that ends in it.
      temporary.copy = ravo::create_temporary_file("", (std::string(".") + prefix).c_str());
      ravo::copy_file(to_read.c_str(), temporary.copy.c_str());
      to_read = temporary.copy;
    }
  }
  const char *const file = to_read.c_str();
  const char *const extension = ravo::split_extension(file);
  // A name without an extension goes to the generic loader (which reads it as a list file).
  const ravo::FormatRow<float> *const format = *extension ? ravo::find_format<float>(extension) : nullptr;
  const auto ext_is = [format](ravo::FormatId id) { return format && format->id == id; };
  const char *type = nullptr;
  const bool standard_stream = !std::strcmp(file, "-") || !std::strncmp(file, "-.", 2);
  // Standard input is not probed: bytes read for a look at the type would be missing for the
  // loader.
  if (!standard_stream)
    if (std::FILE *probe = std::fopen(file, "rb")) {
      struct stat info;
      // Only a regular file is empty when its size is 0; pipes and devices can report 0 and still
      // deliver data.
      const bool empty = !::fstat(fileno(probe), &info) && S_ISREG(info.st_mode) && info.st_size == 0;
      if (!empty) {
        ravo::SilenceGuard quiet;
        try {
          type = ravo::file_type(probe, nullptr);
        } catch (const RavoException &) {
          type = nullptr;
        }
      }
      std::fclose(probe);
      if (empty) {
        status(r, "Input file '%s' at position%s", name0.c_str(), pos);
        // An empty file gives one empty image named after it, whatever its extension, and no
        // loader is called.
        Ravo<float> nothing;
        add_image(in, nothing, name0.c_str());
        return;
      }
    }
  const ravo::FormatRow<float> *const content = ravo::find_format_of_type<float>(type);
  const auto type_is = [content](ravo::FormatId id) { return content && content->id == id; };
  using ravo::FormatId;

  // The tests run in order and the first hit wins. 3D objects and TIFF are also known by their
  // content, so a TIFF file with an unlisted extension still takes frame options.
  if (ext_is(FormatId::off) || type_is(FormatId::off)) {
    status(r, "Input 3d object '%s' at position%s", name0.c_str(), pos);
    refuse_options(r, name0.c_str(), options);
    RavoList<unsigned int> primitives;
    RavoList<float> colours;
    Ravo<float> object;
    object._load_off(primitives, colours, nullptr, file);
    // Every primitive opaque: one opacity value per primitive.
    const Ravo<float> opacities(primitives.count, 1, 1, 1, 1.0f);
    // Packs the vertices, primitives, colours and opacities into the single image that the list
    // can hold.
    object.object3dtoRavo3d(primitives, colours, opacities, false);
    add_image(in, object, name0.c_str());
  } else if (ext_is(FormatId::ravo) && *options) {
    read_ravo_crop(r, in, file, name0.c_str(), options);
  } else if (ext_is(FormatId::ravo) || ext_is(FormatId::ravoz)) {
    status(r, "Input file '%s' at position%s", name0.c_str(), pos);
    in.images._load_ravo(nullptr, file);
    name_after_file(in, name0.c_str());
  } else if (ext_is(FormatId::pkz)) {
    status(r, "Input file '%s' at position%s", name0.c_str(), pos);
    in.images._load_ravo(nullptr, file);
    if (!decode_names(in.images, in.names))
      error(r, nullptr, "Command '-input': File '%s' is not in .pkz format (magic number not found).", name0.c_str());
    if (in.names.count != in.images.count)
      error(r, nullptr, "Command '-input': File '%s' is not in .pkz format (numbers of images and names do not match).",
            name0.c_str());
  } else if (ext_is(FormatId::video) && ravo::compare_nocase(extension, "ogv")) {
    // The videos -input reads with frame options: every video extension but "ogv", which the
    // generic loader reads whole.
    read_video(r, in, file, name0.c_str(), options);
  } else if (ext_is(FormatId::raw)) {
    read_raw(r, in, file, name0.c_str(), options);
  } else if (ext_is(FormatId::yuv)) {
    read_yuv(r, in, file, name0.c_str(), options);
  } else if (ext_is(FormatId::tiff) || type_is(FormatId::tiff)) {
    read_tiff(r, in, file, name0.c_str(), options);
  } else if (!ravo::compare_nocase(extension, "pelk")) {
    read_command_file(r, in, file, name0.c_str(), options);
  } else {
    status(r, "Input file '%s' at position%s", name0.c_str(), pos);
    refuse_options(r, name0.c_str(), options);
    try {
      in.images.load(file);
    } catch (const RavoException &) {
      // A load failure is reported as an unknown item, with the argument shortened for display,
      // instead of passing on the loader's exception.
      raise_unknown_item(r, shorten80(expanded).c_str(), file);
    }
    // Content that carries its own names is accepted here under other extensions too; names are
    // made from the file name only when there are none.
    if (decode_names(in.images, in.names)) {
      if (in.names.count != in.images.count)
        error(r, nullptr,
              "Command '-input': File '%s' is not in .pkz format (numbers of images and names do not match).",
              name0.c_str());
    } else {
      name_after_file(in, name0.c_str());
    }
  }
}

} // namespace pelkd::input
