// -append and -split: joining images along an axis and cutting them into parts.
#include "pelk/dispatcher/geometry.h"
#include "ravo/core/text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace pelkd::geometry {

namespace {
// The pattern's %c accepts any character, so callers test here what they read.
bool is_axis(char c) { return c == 'x' || c == 'y' || c == 'z' || c == 'c'; }
} // namespace

// Takes two argument forms. An axis with an optional alignment joins the selected images into one;
// a reference before the axis joins that image to each selected one instead. The plain form is
// tried first.
void run_append(Run &r) {
  const char *const a = argument(r);
  char axis = 0, end = 0, sel[256] = {};
  float align = 0;
  const bool plain = (read_exactly(a, "%c", &axis) || read_exactly(a, "%c,%f", &axis, &align)) && is_axis(axis);
  if (plain) {
    status(r, "Append image%s along the '%c'-axis, with alignment %g.", selection_text(r), axis, align);
    const unsigned n = selection_size(r);
    // With nothing selected the argument is still consumed. Going on would read selection[0],
    // which does not exist, in the get form.
    if (!n) {
      consume_argument(r);
      return;
    }
    RavoList<float> parts;
    for (unsigned k = 0; k < n; ++k) {
      Ravo<float> &img = selected_image(r, k);
      if (!img.has_no_pixels()) parts.insert(img, ~0U, true);
    }
    // The parts are views of the images, so the joined image must exist before erase_images drops
    // any of them.
    Ravo<float> joined = parts.get_append(axis, align);
    if (r.is_get) {
      append_result(r, joined, r.selection[0]);
    } else if (n > 1) {
      // The first selected image is the slot for the result and the others go: with images 2, 5
      // and 7 selected, 5 and 7 are erased and the result lands at 2. In place, a single selected
      // image stays as it is.
      erase_images(r, r.images, r.names, r.selection, 1, n - 1);
      check_image_buffer(r, r.images[r.selection[0]]);
      joined.transfer_to(r.images[r.selection[0]]);
    }
    release_images(r, false);
    consume_argument(r);
    return;
  }
  // A failed plain match may have written to axis: '[0],x' leaves '[' there.
  axis = 0;
  align = 0;
  const bool reference_form =
      first_match(a, {PELKD_OPEN_REFERENCE "%c,%c", PELKD_OPEN_REFERENCE "%c,%c,%f"}, sel, &end, &axis, &align) >= 0 &&
      end == ']' && is_axis(axis);
  if (!reference_form) invalid_argument(r);
  const int found = reference_index(r, sel);
  if (found < 0) invalid_argument(r);
  const unsigned index = (unsigned)found;
  status(r, "Append image [%u] to image%s, along the '%c'-axis, with alignment %g.", index, selection_text(r), axis,
         align);
  const Ravo<float> reference = referenced_image(r, index);
  transform_selected(
      r, [&](Ravo<float> &img) { img.append(reference, axis, align); },
      [&](const Ravo<float> &img) {
        // If one side is empty, the result is a separate copy of the other, not a view of it.
        if (img.has_no_pixels()) return Ravo<float>(reference, false);
        if (reference.has_no_pixels()) return Ravo<float>(img, false);
        RavoList<float> pair;
        pair.insert(img, ~0U, true);
        pair.insert(reference, ~0U, true);
        return pair.get_append(axis, align);
      });
  consume_argument(r);
}

// Settles on one of three ways to cut (by axes, by values, or into constant columns), reports it,
// then gives expand_selected a function that turns one image into its pieces.
void run_split(Run &r) {
  const char *const a = argument(r);
  char axes[256] = {}, first = 0, second = 0;
  float mode_value = -1;
  enum { by_axes, by_values, one_column } kind = one_column;
  bool keep = true, consumed = true;
  Ravo<float> values;
  std::size_t value_offset = 0; // where the values begin in the argument
  if (read_exactly(a, "%255[xyzc],%f", axes, &mode_value)) kind = by_axes;
  else if (read_exactly(a, "%255[xyzc]", axes)) kind = by_axes, mode_value = -1;
  else if (std::sscanf(a, "%c%c", &first, &second) == 2 && (first == '+' || first == '-') && second == ',') {
    keep = first == '+';
    const char *rest = a + 2;
    char maybe_axes[256] = {}, comma = 0;
    axes[0] = 0;
    // Axes before the values are optional. '+,xy,1,2' gives axes 'xy' and leaves rest at '1,2'; in
    // '+,1,2' no letter matches and axes stays empty.
    if (std::sscanf(rest, "%255[xyzc]%c", maybe_axes, &comma) == 2 && comma == ',') {
      std::strcpy(axes, maybe_axes);
      rest += std::strlen(maybe_axes) + 1;
    }
    unsigned commas = 0;
    for (const char *p = rest; *p; ++p) commas += *p == ',';
    values.assign(commas + 1, 1, 1, 1, 0.f);
    // A list that fill cannot read is not an error: the command falls back to constant columns and
    // leaves the argument unconsumed.
    try {
      ravo::SilenceGuard quiet;
      values.fill(rest, false, false);
      kind = by_values;
      value_offset = (std::size_t)(rest - a);
    } catch (const RavoException &) {
      values.assign();
      kind = one_column;
    }
  }
  // A failed axes pattern can leave letters behind, as 'cat.png' leaves 'c', so they are cleared.
  if (kind == one_column) {
    axes[0] = 0;
    consumed = false;
  }
  // Counts and block sizes beyond the int range mean what the largest ones do (a block of at
  // least the axis is the whole image); the messages show the value as written.
  const int mode = ravo::round_to_int32(mode_value);
  const double as_written = ravo::round_value((double)mode_value);
  const char ax = std::strlen(axes) > 1 ? 'e' : 'i';
  const char *const sel = selection_text(r);
  if (kind == by_axes) {
    if (mode > 0) status(r, "Split image%s along the '%s'-ax%cs, into %g parts.", sel, axes, ax, as_written);
    else if (mode == 0) status(r, "Split image%s along the '%s'-ax%cs, according to constant values.", sel, axes, ax);
    else if (mode == -1) status(r, "Split image%s along the '%s'-ax%cs.", sel, axes, ax);
    else status(r, "Split image%s along the '%s'-ax%cs, into blocs of %g pixels.", sel, axes, ax, -as_written);
  } else if (kind == by_values) {
    // The value text of the message comes from the shortened argument.
    const std::string shown = shorten80(a).c_str();
    // For '+,xy,1,2' the values begin at offset 5. The shortened text may end before that point,
    // hence the clamp.
    const std::size_t offset = value_offset <= shown.size() ? value_offset : shown.size();
    if (*axes)
      status(r, "Split image%s in '%s' mode along '%s'-ax%cs, according to value sequence '%s'.", sel,
             keep ? "keep" : "discard", axes, ax, shown.c_str() + offset);
    else
      status(r, "Split image%s in '%s' mode, according to value sequence '%s'.", sel, keep ? "keep" : "discard",
             shown.c_str() + offset);
  } else {
    status(r, "Split image%s as constant one-column vectors.", sel);
  }

  // An empty image gives no piece: in place it goes.
  expand_selected(r, [&](const Ravo<float> &img) {
    RavoList<float> pieces;
    if (img.has_no_pixels()) return pieces;
    if (kind == by_axes) {
      // Each axis cuts the pieces that the axis before it produced: 'xy,2' on a 4x4 image gives 2
      // halves, then 4 quarters, with the parts of the first half listed first.
      pieces.insert(img, ~0U, true);
      for (const char *axis = axes; *axis; ++axis) {
        RavoList<float> next;
        for (Ravo<float> &piece : pieces) {
          RavoList<float> cut = piece.get_split(*axis, mode);
          cut.transfer_to(next, ~0U);
        }
        pieces = std::move(next);
      }
    } else if (kind == by_values) {
      if (*axes) {
        pieces.insert(img, ~0U, true);
        for (const char *axis = axes; *axis; ++axis) {
          RavoList<float> next;
          for (Ravo<float> &piece : pieces) {
            RavoList<float> cut = piece.get_split(values, *axis, keep);
            cut.transfer_to(next, ~0U);
          }
          pieces = std::move(next);
        }
      } else {
        pieces = img.get_split(values, 0, keep);
      }
    } else {
      // Views the pixels as one column without copying them, then cuts where the value changes:
      // 5,5,7 gives a column 5,5 and a column 7.
      const Ravo<float> column(img.buffer, 1, (std::uint32_t)img.size(), 1, 1, true);
      pieces = column.get_split('y', 0);
    }
    // Pieces that are still views of the image must own their values before it goes.
    for (Ravo<float> &piece : pieces)
      if (piece.is_shared) piece = Ravo<float>(piece, false);
    return pieces;
  });
  if (consumed) consume_argument(r);
}

} // namespace pelkd::geometry
