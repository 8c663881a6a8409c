// -input: copies of images, new images of a size, value lists, and the content of files.
#include "pelk/dispatcher/pkz.h"
#include "pelk/dispatcher/parallel.h"
#include "pelk/dispatcher/input.h"
#include "ravo/core/file.h"
#include "ravo/core/system.h"
#include "ravo/core/text.h"
#include "ravo/io_external/network.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pelkd {
namespace input {

// Both lists grow in one call, so in.names[k] stays the name of in.images[k]; run_input inserts
// images and names by that shared index.
void add_image(Input &in, Ravo<float> &img, const char *name) {
  img.transfer_to(in.images);
  append_text(in.names, name);
}

// Names the images of a file: the first after the file, the others as its copies.
void name_after_file(Input &in, const char *name0) {
  in.names.assign();
  for (std::uint32_t i = 0; i < in.images.count; ++i) {
    // Each name starts again from name0, so marks do not pile up: of three images, the first keeps
    // the bare name and the other two are marked once.
    Ravo<char> name = text_image(name0);
    if (i) mark_as_copy(name);
    name.transfer_to(in.names);
  }
}

} // namespace input

namespace {
using namespace input;

void print_size_suffix(Run &r, const Input &in) {
  const RavoList<float> &images = in.images;
  if (!images.count) return status_suffix(r, " (no available data).");
  if (images.count == 1) {
    const Ravo<float> &img = images[0];
    if (img.check_Ravo3d(false, nullptr)) {
      // A float outside the range of unsigned must not be cast, so negative values, NaN and values
      // from 2^32 up are shown as 0.
      const auto as_count = [](float v) { return v >= 0 && v < 4294967296.f ? (unsigned)v : 0U; };
      return status_suffix(r, " (%u vertices, %u primitives).", as_count(img[6]), as_count(img[7]));
    }
    return status_suffix(r, " (1 image %dx%dx%dx%d).", (int)img.width, (int)img.height, (int)img.depth,
                         (int)img.spectrum);
  }
  const Ravo<float> &first = images[0], &last = images.back();
  status_suffix(r, " (%u images [0] = %dx%dx%dx%d, %s[%u] = %dx%dx%dx%d).", images.count, (int)first.width,
                (int)first.height, (int)first.depth, (int)first.spectrum, images.count == 2 ? "" : "(...),",
                images.count - 1, (int)last.width, (int)last.height, (int)last.depth, (int)last.spectrum);
}

void run_input(Run &r) {
  const char *const expanded = argument(r);
  Input in;
  const unsigned n = r.images.count;
  // Without a selection the only position is n, the end of the list.
  if (r.is_selection && selection_size(r)) in.positions = r.selection;
  else in.positions.assign(1, 1, 1, 1, n);
  in.positions_text = describe_selection(r, in.positions, r.names, 0);

  std::vector<char> restored(expanded, expanded + std::strlen(expanded) + 1);
  restore_escaped(restored.data());
  const char *const text = restored.data();
  const std::size_t length = std::strlen(text);

  if (!std::strcmp(text, "0")) {
    status(r, "Input empty image at position%s", positions_text(in));
    Ravo<float> nothing;
    add_image(in, nothing, "[empty]");
  } else if (read_copies(r, in, text)) {
  } else if (read_sizes(r, in, text)) {
  } else if (length >= 2 && text[0] == '(' && text[length - 1] == ')') {
    read_value_list(r, in, text);
  } else {
    // The file reader gets the text before restoring, because it splits the name from the options
    // at a comma first and restores each part afterwards.
    read_file(r, in, expanded);
  }

  if (!in.no_suffix) {
    print_size_suffix(r, in);
    // Insert at every position; later positions shift by the images inserted before them.
    const std::uint32_t count = in.images.count;
    const std::uint32_t npos = (std::uint32_t)in.positions.size();
    if (count) {
      for (std::uint32_t i = 0; i < npos; ++i) {
        // Positions refer to the list as it was before the command. With 2 images for positions 1
        // and 3, the second group goes in at 3 + 1 * 2 = 5.
        const std::uint32_t at = in.positions[i] + i * count;
        if (i + 1 < npos) {
          for (std::uint32_t k = 0; k < count; ++k) {
            r.images.insert(in.images[k], at + k);
            r.names.insert(in.names[k], at + k);
          }
        } else {
          // The last position takes the images themselves; the earlier ones insert from in.images,
          // which must stay filled until then.
          in.images.transfer_to(r.images, at);
          in.names.transfer_to(r.names, at);
        }
      }
      // Only the first image at the first position gets the requested name; that position is not
      // shifted, so its index still holds.
      if (r.new_image_name.buffer && *r.new_image_name.buffer)
        r.names[in.positions[0]].assign(r.new_image_name);
    }
  }
  release_images(r, false);
  consume_argument(r);
}

const Command commands[] = {
    {"-input", Match::name_no_get, run_input, Selects::images_or_new},
};

} // namespace

extern const CommandFamily family_input{"input", commands, std::size(commands)};

} // namespace pelkd
