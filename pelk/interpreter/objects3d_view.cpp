// Console view of 3D objects: every selected object is validated, then one line is printed.
#include "pelk/interpreter/pelk.h"

// Checks each selected object before printing anything about the selection, so the closing message
// appears only when the whole selection passed; the first invalid object leaves through
// raise_error, which does not return.
pelk &pelk::show_objects3d(const RavoList<float> &images, const RavoList<char> &names,
                           const Ravo<unsigned int> &selection) {
  // An empty selection or list is no error: the message shows empty brackets.
  if (selection.has_no_pixels() || !images.count || !names.count) {
    print_message(images, "Display 3d object [].");
    return *this;
  }
  for (std::uint64_t k = 0; k < selection.size(); ++k) {
    const unsigned index = selection[k];
    const Ravo<float> &object = check_image_buffer(images, images[index]);
    char reason[1024] = {0};
    if (!object.check_Ravo3d(true, reason))
      raise_error(images, nullptr, nullptr, "Command '-display3d': Invalid 3d object [%d] in selected image%s (%s).",
                  (int)index, describe_selection(selection, names, 1).buffer, reason);
  }
  print_message(images, "Display 3d object%s (skipped, no display support).",
                describe_selection(selection, names, 1).buffer);
  return *this;
}
