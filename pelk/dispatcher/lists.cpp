// List manipulation: -remove, -keep, -move, -reverse, -name, and the report of -select.
#include "pelk/dispatcher/toolkit.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace pelkd {
namespace {

// Moves img's record to the end of list (no value is copied); img ends empty.
template <typename T> void push_moved(RavoList<T> &list, Ravo<T> &img) {
  list.insert(Ravo<T>());
  swap_records(list.back(), img);
}

// Moves every record of `from` into `to` before pos, views staying views; `from` ends empty.
template <typename T> void move_records(RavoList<T> &from, RavoList<T> &to, unsigned pos) {
  if (!from.count) return;
  const unsigned at = pos < to.count ? pos : to.count;
  to.insert(from.count, at);
  for (unsigned j = 0; j < from.count; ++j) swap_records(to[at + j], from[j]);
  from.assign();
}
template <typename T> void replace_records(RavoList<T> &from, RavoList<T> &to) {
  to.assign();
  move_records(from, to, 0);
}

void count_suffix(Run &r) {
  const unsigned n = r.images.count;
  status_suffix(r, " (%u image%s left).", n, n == 1 ? "" : "s");
}

bool is_selected(const std::vector<bool> &selected, unsigned i) { return i < selected.size() && selected[i]; }

std::vector<bool> selected_flags(Run &r) {
  std::vector<bool> selected(r.images.count, false);
  for (unsigned k = 0; k < selection_size(r); ++k) selected[r.selection[k]] = true;
  return selected;
}

void run_remove(Run &r) {
  status(r, "Remove image%s", selection_text(r));
  RavoList<float> image_copies;
  RavoList<char> name_copies;
  if (r.is_get) {
    image_copies.assign(r.images.count);
    for (unsigned i = 0; i < r.images.count; ++i) {
      check_image_buffer(r, r.images[i]);
      image_copies[i].assign(r.images[i]);
    }
    name_copies = r.names;
  }
  const unsigned n = selection_size(r);
  if (n) erase_images(r, r.images, r.names, r.selection, 0, n - 1);
  move_records(image_copies, r.images, 0);
  move_records(name_copies, r.names, 0);
  count_suffix(r);
  release_images(r, false);
}

void run_keep(Run &r) {
  status(r, "Keep image%s", selection_text(r));
  const unsigned n = selection_size(r);
  if (r.is_get) {
    for (unsigned k = 0; k < n; ++k) {
      const unsigned i = r.selection[k];
      Ravo<float> copy;
      copy.assign(selected_image(r, k));
      Ravo<char> name(r.names[i], false);
      mark_as_copy(name);
      push_moved(r.images, copy);
      push_moved(r.names, name);
    }
  } else {
    RavoList<float> kept_images;
    RavoList<char> kept_names;
    for (unsigned k = 0; k < n; ++k) {
      const unsigned i = r.selection[k];
      push_moved(kept_images, r.images[i]);
      push_moved(kept_names, r.names[i]);
    }
    replace_records(kept_images, r.images);
    replace_records(kept_names, r.names);
  }
  count_suffix(r);
  release_images(r, false);
}

void run_move(Run &r) {
  const char *a = argument(r);
  const unsigned count = r.images.count;
  float value = 0;
  char percent = 0;
  if (read_exactly(a, "%f", &value)) {
  } else if (read_exactly(a, "%f%c", &value, &percent) && percent == '%')
    value = (float)count * value / 100;
  else invalid_argument(r, "move", a);
  const int written = ravo::round_to_int32(value);
  const int position = written < 0 ? written + (int)count : written;
  if (position < 0 || position > (int)count)
    error(r, nullptr, "Command '-move': Invalid position '%d' (not in range -%u...%u).", written, count, count - 1);
  status(r, "Move image%s to position %d.", selection_text(r), position);

  // "--": views stay views of the same buffers, other images are copied.
  RavoList<float> image_copies = r.is_get ? RavoList<float>(r.images) : RavoList<float>();
  RavoList<char> name_copies;
  if (r.is_get) name_copies = r.names;
  const std::vector<bool> selected = selected_flags(r);
  RavoList<float> moved_images;
  RavoList<char> moved_names;
  for (unsigned k = 0; k < selection_size(r); ++k) {
    const unsigned i = r.selection[k];
    Ravo<float> &img = selected_image(r, k);
    if (r.is_get && img.is_shared) {
      Ravo<float> own(img, false);
      push_moved(moved_images, own);
    } else push_moved(moved_images, img);
    push_moved(moved_names, r.names[i]);
  }
  // The moved block goes ahead of the image that was at `position`; vacated slots disappear.
  RavoList<float> images;
  RavoList<char> names;
  for (unsigned i = 0; i <= count; ++i) {
    if (i == (unsigned)position) {
      move_records(moved_images, images, images.count);
      move_records(moved_names, names, names.count);
    }
    if (i == count || is_selected(selected, i)) continue;
    push_moved(images, r.images[i]);
    push_moved(names, r.names[i]);
  }
  if (r.is_get)
    for (Ravo<float> &img : images)
      if (img.is_shared) {
        check_image_buffer(r, img);
        Ravo<float> own(img, false);
        swap_records(img, own);
      }
  replace_records(images, r.images);
  replace_records(names, r.names);
  move_records(image_copies, r.images, 0);
  move_records(name_copies, r.names, 0);
  consume_argument(r);
  release_images(r, false);
}

void run_reverse(Run &r) {
  status(r, "Reverse positions of image%s.", selection_text(r));
  const unsigned n = selection_size(r);
  if (r.is_get) {
    for (unsigned k = n; k-- > 0;) {
      const unsigned i = r.selection[k];
      Ravo<float> copy(selected_image(r, k), false);
      Ravo<char> name(r.names[i], false);
      push_moved(r.images, copy);
      push_moved(r.names, name);
    }
  } else
    for (unsigned k = 0; k < n / 2; ++k) {
      const unsigned i = r.selection[k], j = r.selection[n - 1 - k];
      swap_records(r.images[i], r.images[j]);
      swap_records(r.names[i], r.names[j]);
    }
  release_images(r, false);
}

void run_name(Run &r) {
  const char *a = argument(r);
  status(r, "Set name of image%s to '%s'.", selection_text(r), shorten80(a).c_str());
  Ravo<char> name = text_image(a);
  restore_escaped(name.buffer);
  for (unsigned k = 0; k < selection_size(r); ++k) r.names[r.selection[k]].assign(name);
  consume_argument(r);
}

void run_select(Run &r) {
  const char *a = argument(r);
  unsigned feature = 0, x = 0, y = 0, z = 0;
  bool from_point = false;
  if (read_exactly(a, "%u", &feature)) {
  } else if (read_exactly(a, "%u,%u,%u,%u", &feature, &x, &y, &z)) from_point = true;
  else invalid_argument(r, "select", a);
  if (feature > 3) invalid_argument(r, "select", a);
  static const char *const words[] = {"point", "segment", "rectangle", "ellipse"};
  status(r, "Select %s in image%s in interactive mode", words[feature], selection_text(r));
  if (from_point) status_suffix(r, ", from point (%u,%u,%u) (skipped, no display support).", x, y, z);
  else status_suffix(r, " (skipped, no display support).");
  consume_argument(r);
  release_images(r, false);
}

const Command commands[] = {
    {"-remove", Match::name, run_remove}, {"-keep", Match::name, run_keep},
    {"-move", Match::name, run_move},     {"-reverse", Match::name, run_reverse},
    {"-name", Match::name_no_get, run_name}, {"-select", Match::name, run_select},
};

} // namespace

extern const CommandFamily family_lists{"lists", commands, std::size(commands)};

} // namespace pelkd
