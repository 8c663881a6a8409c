// Geometry commands: -resize, -crop, -autocrop, -append, -split, -mirror, -rotate, -shift, -warp,
// -rows, -columns, -slices, -channels, -unroll, -permute and -discard.
#include "pelk/dispatcher/toolkit.h"
#include "ravo/core/text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace pelkd {
namespace {

// Runs `in_place(img)` on each selected image, or in the get form appends `copy(img)`.
template <typename InPlace, typename Copy> void transform_selected(Run &r, InPlace &&in_place, Copy &&copy) {
  // Both forms walk the selection by its original indices, which holds because in_place changes an
  // image without adding or removing list entries. Commands that change the number of images in
  // place run their own loop.
  const unsigned n = selection_size(r);
  for (unsigned k = 0; k < n; ++k) {
    const unsigned index = r.selection[k];
    Ravo<float> &img = selected_image(r, k);
    if (r.is_get) {
      // The const cast keeps `copy` from altering the source. The result is complete before
      // append_result runs, and img is not used after it, so growth of the list cannot disturb the
      // computation.
      Ravo<float> result = copy(static_cast<const Ravo<float> &>(img));
      append_result(r, result, index);
    } else {
      in_place(img);
    }
  }
  release_images(r, false);
}

// Any code above 1 reads as periodic, so callers refuse boundaries above 2 before they print.
const char *boundary_word(unsigned boundary) {
  return boundary == 0 ? "dirichlet" : boundary == 1 ? "neumann" : "periodic";
}

int rounded(float value) { return ravo::round_to_int32(value); }

// -------------------------------------------------------------------------------------------------
// -resize

const char *resize_word(int interpolation, bool reference_form) {
  // The default branch stands for code 6, since valid_resize_options refuses anything outside -1
  // to 6 before a word is needed. The reference form differs just in the hyphen of code 1.
  switch (interpolation) {
  case -1:
  case 0: return "no";
  case 1: return reference_form ? "nearest-neighbor" : "nearest neighbor";
  case 2: return "moving average";
  case 3: return "linear";
  case 4: return "grid";
  case 5: return "cubic";
  default: return "lanczos";
  }
}

// Checks the options that both argument forms of -resize share: interpolation -1 to 6, boundary 0
// to 2, and four alignments within 0 to 1.
bool valid_resize_options(int interpolation, unsigned boundary, const float *centering) {
  if (interpolation < -1 || interpolation > 6 || boundary > 2) return false;
  // Written as a negated range test so that a NaN alignment fails as well.
  for (int i = 0; i < 4; ++i)
    if (!(centering[i] >= 0 && centering[i] <= 1)) return false;
  return true;
}

// The reference form "[image],interpolation,boundary,cx,cy,cz,cc": returns the reference index.
int read_resize_reference(Run &r, const char *a, int &interpolation, unsigned &boundary, float *c) {
  // Returns -1 when the text is not this form, which is no error: run_resize then reads the same
  // text as a list of sizes. The out parameters may have been changed by then.
  char sel[256] = {}, end = 0;
  int fields = 0;
  // The second %c must find nothing, so a count of 2 means the text ends right after the bracket.
  // With more text the longer patterns below get their turn.
  if (std::sscanf(a, "[%255[a-zA-Z0-9_.%+-]%c%c", sel, &end, &end) == 2 && end == ']') fields = 1;
  else if (read_exactly(a, "[%255[a-zA-Z0-9_.%+-]],%d", sel, &interpolation)) fields = 2;
  else if (read_exactly(a, "[%255[a-zA-Z0-9_.%+-]],%d,%u", sel, &interpolation, &boundary)) fields = 3;
  else if (read_exactly(a, "[%255[a-zA-Z0-9_.%+-]],%d,%u,%f", sel, &interpolation, &boundary, c)) fields = 4;
  else if (read_exactly(a, "[%255[a-zA-Z0-9_.%+-]],%d,%u,%f,%f", sel, &interpolation, &boundary, c, c + 1))
    fields = 5;
  else if (read_exactly(a, "[%255[a-zA-Z0-9_.%+-]],%d,%u,%f,%f,%f", sel, &interpolation, &boundary, c, c + 1,
                        c + 2))
    fields = 6;
  else if (read_exactly(a, "[%255[a-zA-Z0-9_.%+-]],%d,%u,%f,%f,%f,%f", sel, &interpolation, &boundary, c, c + 1,
                        c + 2, c + 3))
    fields = 7;
  if (!fields) return -1;
  Ravo<char> no_label;
  // The reference has to name exactly one image, and the options must be in range. '[0],200'
  // matches the pattern with interpolation 200, is refused here, and so ends up as a size list:
  // width of image 0, height 200.
  const Ravo<unsigned> s = parse_selection(r, sel, r.images.count, r.names, "-resize", true, false, no_label);
  if (s.has_no_pixels() || s.size() != 1 || !valid_resize_options(interpolation, boundary, c)) return -1;
  return (int)s[0];
}

// Tries the reference form first, then a list of one to four sizes, each a pixel count, a
// percentage or a reference. Text that fits neither is reported as interactive mode and left
// unconsumed.
void run_resize(Run &r) {
  const char *const a = argument(r);
  int interpolation = 1;
  unsigned boundary = 0;
  float c[4] = {0, 0, 0, 0};
  const int reference = read_resize_reference(r, a, interpolation, boundary, c);
  if (reference >= 0) {
    const Ravo<float> &model = r.images[reference];
    check_image_buffer(r, const_cast<Ravo<float> &>(model));
    // The sizes are copied out before the loop because the model may itself be selected, and the
    // images after it must not depend on what became of it.
    const int w = (int)model.width, h = (int)model.height, d = (int)model.depth, s = (int)model.spectrum;
    status(r, "Resize image%s to %dx%dx%dx%d, with %s interpolation, %s boundary conditions and alignment "
              "(%g,%g,%g,%g).",
           selection_text(r), w, h, d, s, resize_word(interpolation, true), boundary_word(boundary), c[0], c[1], c[2],
           c[3]);
    transform_selected(
        r, [&](Ravo<float> &img) { img.resize(w, h, d, s, interpolation, boundary, c[0], c[1], c[2], c[3]); },
        [&](const Ravo<float> &img) { return img.get_resize(w, h, d, s, interpolation, boundary, c[0], c[1], c[2], c[3]); });
    consume_argument(r);
    return;
  }

  // Size-list form.
  interpolation = 1;
  // The reference attempt may have written to these before it gave up, so they return to their
  // defaults.
  boundary = 0;
  c[0] = c[1] = c[2] = c[3] = 0;
  char t[4][256] = {};
// A closing bracket placed first belongs to the set, so a size text may be a whole reference such
// as '[0]'. The comma is not in the set and therefore ends each text.
#define PELK_S "%255[][a-zA-Z0-9_.eE%+-]"
  int count = 0;
  // Options are accepted just after four sizes, so each of the longer patterns still counts four.
  // The options that a pattern lacks keep their defaults.
  if (read_exactly(a, PELK_S, t[0])) count = 1;
  else if (read_exactly(a, PELK_S "," PELK_S, t[0], t[1])) count = 2;
  else if (read_exactly(a, PELK_S "," PELK_S "," PELK_S, t[0], t[1], t[2])) count = 3;
  else if (read_exactly(a, PELK_S "," PELK_S "," PELK_S "," PELK_S, t[0], t[1], t[2], t[3])) count = 4;
  else if (read_exactly(a, PELK_S "," PELK_S "," PELK_S "," PELK_S ",%d", t[0], t[1], t[2], t[3], &interpolation) ||
           read_exactly(a, PELK_S "," PELK_S "," PELK_S "," PELK_S ",%d,%u", t[0], t[1], t[2], t[3], &interpolation,
                        &boundary) ||
           read_exactly(a, PELK_S "," PELK_S "," PELK_S "," PELK_S ",%d,%u,%f", t[0], t[1], t[2], t[3],
                        &interpolation, &boundary, c) ||
           read_exactly(a, PELK_S "," PELK_S "," PELK_S "," PELK_S ",%d,%u,%f,%f", t[0], t[1], t[2], t[3],
                        &interpolation, &boundary, c, c + 1) ||
           read_exactly(a, PELK_S "," PELK_S "," PELK_S "," PELK_S ",%d,%u,%f,%f,%f", t[0], t[1], t[2], t[3],
                        &interpolation, &boundary, c, c + 1, c + 2) ||
           read_exactly(a, PELK_S "," PELK_S "," PELK_S "," PELK_S ",%d,%u,%f,%f,%f,%f", t[0], t[1], t[2], t[3],
                        &interpolation, &boundary, c, c + 1, c + 2, c + 3))
    count = 4;
#undef PELK_S
  // Axes without a text stay at 100%, so they keep the size of the image: '200' alone changes the
  // width and nothing else.
  float size[4] = {100, 100, 100, 100};
  bool percent[4] = {true, true, true, true};
  int reference_of[4] = {-1, -1, -1, -1};
  bool valid = count > 0;
  for (int i = 0; valid && i < count; ++i) {
    char sel[256] = {}, end = 0;
    if (std::sscanf(t[i], "[%255[a-zA-Z0-9_.%+-]%c%c", sel, &end, &end) == 2 && end == ']') {
      Ravo<char> no_label;
      const Ravo<unsigned> s = parse_selection(r, sel, r.images.count, r.names, "-resize", true, false, no_label);
      // A reference that does not name exactly one image falls through to the number patterns,
      // which cannot read a bracket, and so makes the list invalid.
      if (!s.has_no_pixels() && s.size() == 1) {
        reference_of[i] = (int)s[0];
        percent[i] = false;
        continue;
      }
    }
    char sign = 0;
    // A plain number needs at least 1, while a percentage may be smaller: '0.5' is refused here
    // but '0.5%' passes.
    if (read_exactly(t[i], "%f", size + i) && size[i] >= 1) percent[i] = false;
    else if (read_exactly(t[i], "%f%c", size + i, &sign) && sign == '%') percent[i] = true;
    else valid = false;
  }
  // Catches percentages of zero or less, and NaN, which the loop above lets through.
  for (int i = 0; valid && i < 4; ++i)
    if (reference_of[i] < 0 && !(size[i] > 0)) valid = false;
  // References are looked up once, after validation; an empty reference gives one pixel.
  for (int i = 0; valid && i < 4; ++i)
    if (reference_of[i] >= 0) {
      const Ravo<float> &model = r.images[reference_of[i]];
      // The position in the list picks the dimension: '[0],[1]' takes the width from image 0 and
      // the height from image 1.
      const unsigned dims[4] = {model.width, model.height, model.depth, model.spectrum};
      size[i] = dims[i] ? (float)dims[i] : 1.f;
    }
  // Leaves before transform_selected and consume_argument, so the images are untouched and the
  // text remains for whatever reads the arguments next.
  if (!valid || !valid_resize_options(interpolation, boundary, c)) {
    status(r, "Resize image%s in interactive mode (skipped, no display support).", selection_text(r));
    return;
  }
  // The percent sign and the separator travel together as a string argument, so '%x' prints as it
  // stands: two sizes of 50% read '50%x50%x100%x100% '.
  status(r, "Resize image%s to %g%s%g%s%g%s%g%s, with %s interpolation, %s boundary conditions and alignment "
            "(%g,%g,%g,%g).",
         selection_text(r), size[0], percent[0] ? "%x" : "x", size[1], percent[1] ? "%x" : "x", size[2],
         percent[2] ? "%x" : "x", size[3], percent[3] ? "% " : "", resize_word(interpolation, false),
         boundary_word(boundary), c[0], c[1], c[2], c[3]);
  // Size of one axis for one image: 300 pixels at 50% give 150. Rounding down to nothing is lifted
  // to one pixel, so 10 pixels at 1% give 0.1, then 0, then 1.
  const auto target = [&](const Ravo<float> &img, int i) {
    const unsigned dims[4] = {img.width, img.height, img.depth, img.spectrum};
    float v = percent[i] ? (int)dims[i] * size[i] / 100 : size[i];
    const int n = rounded(v);
    return n ? n : 1;
  };
  transform_selected(
      r,
      [&](Ravo<float> &img) {
        // The four targets are worked out as arguments, from the old size, before resize starts to
        // change the image.
        img.resize(target(img, 0), target(img, 1), target(img, 2), target(img, 3), interpolation, boundary, c[0],
                   c[1], c[2], c[3]);
      },
      [&](const Ravo<float> &img) {
        return img.get_resize(target(img, 0), target(img, 1), target(img, 2), target(img, 3), interpolation, boundary,
                              c[0], c[1], c[2], c[3]);
      });
  consume_argument(r);
}

// -------------------------------------------------------------------------------------------------
// -crop, -autocrop

void run_crop(Run &r) {
  // Reads two, four, six or eight coordinates (the first corner, then the opposite one) and an
  // optional boundary. Anything else is reported as interactive mode, leaving images and argument
  // alone.
  const char *const a = argument(r);
  char t[8][64] = {};
  unsigned boundary = 0;
  int coordinates = 0;
// Numbers with an optional percent sign, no brackets: unlike -resize, this command takes no
// references. The limit of 63 leaves room for the terminator in the 64-byte buffers.
#define PELK_C "%63[0-9.eE%+-]"
  // Coordinates come in even numbers, so an odd number of fields means that the last one is the
  // boundary: '10,20,1' is two coordinates and boundary 1.
  if (read_exactly(a, PELK_C "," PELK_C, t[0], t[1])) coordinates = 2;
  else if (read_exactly(a, PELK_C "," PELK_C ",%u", t[0], t[1], &boundary)) coordinates = 2;
  else if (read_exactly(a, PELK_C "," PELK_C "," PELK_C "," PELK_C, t[0], t[1], t[2], t[3])) coordinates = 4;
  else if (read_exactly(a, PELK_C "," PELK_C "," PELK_C "," PELK_C ",%u", t[0], t[1], t[2], t[3], &boundary))
    coordinates = 4;
  else if (read_exactly(a, PELK_C "," PELK_C "," PELK_C "," PELK_C "," PELK_C "," PELK_C, t[0], t[1], t[2], t[3], t[4],
                        t[5]))
    coordinates = 6;
  else if (read_exactly(a, PELK_C "," PELK_C "," PELK_C "," PELK_C "," PELK_C "," PELK_C ",%u", t[0], t[1], t[2], t[3],
                        t[4], t[5], &boundary))
    coordinates = 6;
  else if (read_exactly(a, PELK_C "," PELK_C "," PELK_C "," PELK_C "," PELK_C "," PELK_C "," PELK_C "," PELK_C, t[0],
                        t[1], t[2], t[3], t[4], t[5], t[6], t[7]))
    coordinates = 8;
  else if (read_exactly(a, PELK_C "," PELK_C "," PELK_C "," PELK_C "," PELK_C "," PELK_C "," PELK_C "," PELK_C ",%u",
                        t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], &boundary))
    coordinates = 8;
#undef PELK_C
  {
    // A pattern that failed may have read a boundary that the matching one does not have: the
    // boundary is the value after the last coordinate, when there is one.
    unsigned commas = 0;
    // For '10,20,30,40' the pattern with two coordinates and a boundary stores 30 before it fails.
    // Three commas make four fields, equal to the coordinates, so the boundary goes back to 0.
    for (const char *p = a; *p; ++p) commas += *p == ',';
    if (coordinates && commas + 1 == (unsigned)coordinates) boundary = 0;
  }
  float v[8] = {};
  bool pc[8] = {};
  bool valid = coordinates > 0 && boundary <= 1;
  // Stops at the first unreadable text. The character set accepts things like '--' or '5%5', so
  // this is where a text is really checked.
  for (int i = 0; valid && i < coordinates; ++i) valid = read_coordinate(t[i], v[i], pc[i]);
  if (!valid) {
    status(r, "Crop image%s in interactive mode (skipped, no display support).", selection_text(r));
    return;
  }
  const char *const sel = selection_text(r), *const bw = boundary ? "neumann" : "dirichlet";
  const auto P = [&pc](int i) { return pc[i] ? "%" : ""; };
  switch (coordinates) {
  case 2:
    status(r, "Crop image%s with selection (%g%s) x (%g%s) and %s boundary conditions.", sel, v[0], P(0), v[1], P(1),
           bw);
    break;
  case 4:
    status(r, "Crop image%s with selection (%g%s,%g%s) x (%g%s,%g%s) and %s boundary conditions.", sel, v[0], P(0),
           v[1], P(1), v[2], P(2), v[3], P(3), bw);
    break;
  case 6:
    status(r, "Crop image%s with selection (%g%s,%g%s,%g%s) x (%g%s,%g%s,%g%s) and %s boundary conditions.", sel,
           v[0], P(0), v[1], P(1), v[2], P(2), v[3], P(3), v[4], P(4), v[5], P(5), bw);
    break;
  default:
    status(r,
           "Crop image%s with selection (%g%s,%g%s,%g%s,%g%s) x (%g%s,%g%s,%g%s,%g%s) and %s boundary conditions.",
           sel, v[0], P(0), v[1], P(1), v[2], P(2), v[3], P(3), v[4], P(4), v[5], P(5), v[6], P(6), v[7], P(7), bw);
  }
  // The first half of v holds one corner and the second half the other: with four coordinates,
  // v[0] and v[1] are x and y of the first, v[2] and v[3] of the second.
  const int axes = coordinates / 2;
  // Box of one image: percentages of (size - 1), then rounded; unspecified axes are whole.
  const auto box = [&](const Ravo<float> &img, int (&b)[8]) {
    const unsigned dims[4] = {img.width, img.height, img.depth, img.spectrum};
    for (int axis = 0; axis < 4; ++axis) {
      if (axis < axes) {
        for (int corner = 0; corner < 2; ++corner) {
          // v is packed by the number of axes given, b holds four axes per corner. With two axes,
          // the second corner's x is v[2] and goes to b[4]. As 100% means the last index, 50% of a
          // width of 101 gives 50.
          const int i = corner * axes + axis;
          const float value = pc[i] ? ((int)dims[axis] - 1) * v[i] / 100 : v[i];
          b[corner * 4 + axis] = rounded(value);
        }
      } else {
        b[axis] = 0;
        b[4 + axis] = (int)dims[axis] - 1;
      }
    }
  };
  const bool neumann = boundary != 0;
  transform_selected(
      r,
      [&](Ravo<float> &img) {
        int b[8];
        box(img, b);
        // With one axis just the two x bounds are passed. The get form below passes the whole box,
        // whose other axes span the image.
        if (axes == 1) img.crop(b[0], b[4], neumann);
        else img.crop(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], neumann);
      },
      [&](const Ravo<float> &img) {
        int b[8];
        box(img, b);
        return img.get_crop(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], neumann);
      });
  consume_argument(r);
}

// The colour is optional. Text that does not read as a list of values is left unconsumed, and the
// images are cropped without a given colour.
void run_autocrop(Run &r) {
  const char *const a = argument(r);
  char list[4096] = {};
  // The letters are there for exponents, 'inf' and 'nan', but they also let a word like 'fan'
  // through, so the trial fill below has the last word.
  bool with_colour = *a && read_exactly(a, "%4095[0-9.,eEinfa+-]", list);
  if (with_colour) {
    ravo::SilenceGuard quiet;
    try {
      // Fills a throwaway pixel purely to see whether the text can be read, before any image is
      // touched. The guard is in place for the failure, which is an expected outcome here.
      Ravo<float>(1, 1, 1, 1, 0.f).fill(a, true, false);
    } catch (const RavoException &) {
      with_colour = false;
    }
  }
  if (with_colour) status(r, "Auto-crop image%s by vector '%s'.", selection_text(r), shorten80(a).c_str());
  else status(r, "Auto-crop image%s.", selection_text(r));
  const std::string colour_text = with_colour ? a : "";
  // Builds the colour for the image at hand, one entry per channel, since selected images may
  // differ in spectrum. An empty image stands for no colour given.
  const auto colour_for = [&](const Ravo<float> &img) {
    if (colour_text.empty()) return Ravo<float>();
    Ravo<float> colour(img.spectrum, 1, 1, 1, 0.f);
    colour.fill(colour_text.c_str(), true, false);
    return colour;
  };
  transform_selected(
      r, [&](Ravo<float> &img) { img.autocrop(colour_for(img)); },
      [&](const Ravo<float> &img) { return img.get_autocrop(colour_for(img)); });
  if (with_colour) consume_argument(r);
}

// -------------------------------------------------------------------------------------------------
// -append, -split

bool is_axis(char c) { return c == 'x' || c == 'y' || c == 'z' || c == 'c'; }

// In the plain form the selected images become one; in the reference form each selected image is
// extended by the referenced one and their number stays the same.
void run_append(Run &r) {
  const char *const a = argument(r);
  char axis = 0, end = 0, sel[256] = {};
  float align = 0;
  const bool plain = (read_exactly(a, "%c", &axis) || read_exactly(a, "%c,%f", &axis, &align)) && is_axis(axis);
  if (plain) {
    status(r, "Append image%s along the '%c'-axis, with alignment %g.", selection_text(r), axis, align);
    const unsigned n = selection_size(r);
    // An empty selection ends here, before selection[0] is read, but the axis argument still
    // counts as used.
    if (!n) {
      consume_argument(r);
      return;
    }
    // Empty images are left out, and the others enter as views, which avoids copying their pixels
    // before the join.
    RavoList<float> parts;
    for (unsigned k = 0; k < n; ++k) {
      Ravo<float> &img = selected_image(r, k);
      if (!img.has_no_pixels()) parts.insert(img, ~0U, true);
    }
    Ravo<float> joined = parts.get_append(axis, align);
    if (r.is_get) {
      append_result(r, joined, r.selection[0]);
    } else if (n > 1) {
      // The order matters: the join is already done, the surplus images go next, and then the
      // result takes the place of the first selected image. That image keeps its index because the
      // erased ones come later in the selection.
      erase_images(r, r.images, r.names, r.selection, 1, n - 1);
      check_image_buffer(r, r.images[r.selection[0]]);
      joined.transfer_to(r.images[r.selection[0]]);
    }
    release_images(r, false);
    consume_argument(r);
    return;
  }
  // Clears what the plain patterns may have stored before they failed, such as the opening bracket
  // in axis.
  axis = 0;
  align = 0;
  // `end` takes the character after the name, which must be the closing bracket. In '[0],y,0.5' it
  // is ']', the axis is 'y' and the alignment 0.5.
  const bool reference_form =
      (read_exactly(a, "[%255[a-zA-Z0-9_.%+-]%c,%c", sel, &end, &axis) ||
       read_exactly(a, "[%255[a-zA-Z0-9_.%+-]%c,%c,%f", sel, &end, &axis, &align)) &&
      end == ']' && is_axis(axis);
  if (!reference_form) invalid_argument(r);
  Ravo<char> no_label;
  const Ravo<unsigned> s = parse_selection(r, sel, r.images.count, r.names, "-append", true, false, no_label);
  if (s.has_no_pixels() || s.size() != 1) invalid_argument(r);
  const unsigned index = s[0];
  status(r, "Append image [%u] to image%s, along the '%c'-axis, with alignment %g.", index, selection_text(r), axis,
         align);
  const Ravo<float> reference = referenced_image(r, index);
  transform_selected(
      r, [&](Ravo<float> &img) { img.append(reference, axis, align); },
      [&](const Ravo<float> &img) {
        // With one side empty there is nothing to join, so the other is copied. The copy is
        // unshared because the result goes into the list and must not point into another image.
        if (img.has_no_pixels()) return Ravo<float>(reference, false);
        if (reference.has_no_pixels()) return Ravo<float>(img, false);
        RavoList<float> pair;
        pair.insert(img, ~0U, true);
        pair.insert(reference, ~0U, true);
        return pair.get_append(axis, align);
      });
  consume_argument(r);
}

// Chooses the kind of cut from the argument, reports it, then cuts each image. The loop is its
// own, not transform_selected, because one image may become several, or none, and later indices
// move.
void run_split(Run &r) {
  const char *const a = argument(r);
  char axes[256] = {}, first = 0, second = 0;
  float mode_value = -1;
  enum { by_axes, by_values, one_column } kind = one_column;
  bool keep = true, consumed = true;
  Ravo<float> values;
  std::size_t value_offset = 0; // where the values begin in the argument
  // The forms are tried from the most specific to the least: 'xy,4', 'xy', then a sign with a
  // value list. What fits none of them means constant columns.
  if (read_exactly(a, "%255[xyzc],%f", axes, &mode_value)) kind = by_axes;
  else if (read_exactly(a, "%255[xyzc]", axes)) kind = by_axes, mode_value = -1;
  else if (std::sscanf(a, "%c%c", &first, &second) == 2 && (first == '+' || first == '-') && second == ',') {
    // A plus keeps the listed values and a minus discards them, as the messages say; the flag is
    // passed on to get_split.
    keep = first == '+';
    const char *rest = a + 2;
    char maybe_axes[256] = {}, comma = 0;
    axes[0] = 0;
    if (std::sscanf(rest, "%255[xyzc]%c", maybe_axes, &comma) == 2 && comma == ',') {
      std::strcpy(axes, maybe_axes);
      rest += std::strlen(maybe_axes) + 1;
    }
    // One more value than commas: '1,2,3' has two commas and gets a width of 3.
    unsigned commas = 0;
    for (const char *p = rest; *p; ++p) commas += *p == ',';
    values.assign(commas + 1, 1, 1, 1, 0.f);
    try {
      ravo::SilenceGuard quiet;
      values.fill(rest, false, false);
      kind = by_values;
      value_offset = (std::size_t)(rest - a);
    } catch (const RavoException &) {
      // Drops the half-filled values; the argument is then treated as not belonging to this
      // command.
      values.assign();
      kind = one_column;
    }
  }
  if (kind == one_column) {
    axes[0] = 0;
    consumed = false;
  }
  // Counts and block sizes beyond the int range mean what the largest ones do (a block of at
  // least the axis is the whole image); the messages show the value as written.
  const int mode = ravo::round_to_int32(mode_value);
  const double as_written = ravo::round_value((double)mode_value);
  // Completes the word in the messages: 'i' gives axis, 'e' gives axes.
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

  const unsigned n = selection_size(r);
  unsigned shift = 0; // images inserted minus images removed before the current one
  for (unsigned k = 0; k < n; ++k) {
    // With images 1 and 3 selected and image 1 cut into 4 pieces, shift becomes 3 and the second
    // image is found at 6. In the get form shift stays 0.
    const unsigned index = r.selection[k] + shift;
    Ravo<float> &img = r.images[index];
    check_image_buffer(r, img);
    if (img.has_no_pixels()) {
      if (!r.is_get) {
        r.images.remove(index);
        r.names.remove(index);
        // Unsigned wrap-around is intended: 0 becomes the largest value, and adding that to an
        // index lowers it by one.
        --shift;
      }
      continue;
    }
    RavoList<float> pieces;
    if (kind == by_axes) {
      // Starts from one view of the whole image and lets each axis cut the pieces left by the one
      // before, so the pieces of the first axis stay grouped together.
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
        // Axis 0 stands for no axis: the value sequence is sought without regard to a direction.
        pieces = img.get_split(values, 0, keep);
      }
    } else {
      // Shares the buffer rather than copying it, as one column as tall as the number of values.
      // Mode 0 then cuts it into runs: 3,3,8,3 gives three columns, 3,3 then 8 then 3.
      const Ravo<float> column(img.buffer, 1, (std::uint32_t)img.size(), 1, 1, true);
      pieces = column.get_split('y', 0);
    }
    // Pieces that are still views of the image must own their values before it goes.
    for (Ravo<float> &piece : pieces)
      if (piece.is_shared) piece = Ravo<float>(piece, false);
    const unsigned m = pieces.count;
    if (r.is_get) {
      for (unsigned i = 0; i < m; ++i) append_result(r, pieces[i], index);
    } else {
      // The name is copied first, as removal takes the entry out of the list. From here on img
      // must not be used, since the image it referred to is gone.
      Ravo<char> name(r.names[index], false);
      r.images.remove(index);
      r.names.remove(index);
      for (unsigned i = 0; i < m; ++i) {
        Ravo<char> piece_name(name, false);
        // The first piece keeps the plain name and the later ones are marked as copies of it.
        if (i) mark_as_copy(piece_name);
        insert_image(r, pieces[i], piece_name.buffer ? piece_name.buffer : "", index + i);
      }
      // One image went and m came. With no pieces, m - 1 wraps and lowers the following indices by
      // one, as wanted.
      shift += m - 1;
    }
  }
  release_images(r, false);
  if (consumed) consume_argument(r);
}

// -------------------------------------------------------------------------------------------------
// -mirror, -rotate, -shift, -warp

void run_mirror(Run &r) {
  // The axes are required here, so text with any other character is an error and not something to
  // leave for the next command.
  const char *const a = argument(r);
  char axes[256] = {};
  if (!*a || !read_exactly(a, "%255[xyzc]", axes)) invalid_argument(r);
  status(r, "Mirror image%s along the '%s'-ax%cs.", selection_text(r), shorten80(a).c_str(),
         std::strlen(axes) > 1 ? 'e' : 'i');
  transform_selected(
      r,
      [&](Ravo<float> &img) {
        // The flips are applied in turn, so naming an axis twice undoes it: 'xx' leaves the image
        // as it was.
        for (const char *axis = axes; *axis; ++axis) img.mirror(*axis);
      },
      [&](const Ravo<float> &img) {
        // Works on an unshared copy, so that the in-place mirror calls leave the selected image
        // alone.
        Ravo<float> copy(img, false);
        for (const char *axis = axes; *axis; ++axis) copy.mirror(*axis);
        return copy;
      });
  consume_argument(r);
}

// Any code above 1 reads as cubic; -rotate and -warp refuse codes above 2 before they ask for a
// word.
const char *interpolation_word(unsigned code) { return code == 0 ? "nearest-neighbor" : code == 1 ? "linear" : "cubic"; }

// Accepts an angle with up to two options, or the long form with a centre and an optional zoom.
// The two forms call different overloads of rotate.
void run_rotate(Run &r) {
  const char *const a = argument(r);
  float angle = 0, zoom = 1;
  unsigned interpolation = 1, boundary = 0;
  char tx[256] = {}, ty[256] = {};
  bool centred = false;
  bool valid = true;
  // The empty branch is deliberate: one to three fields are complete as read. A centre needs both
  // coordinates, so four fields match no pattern and are refused.
  if (read_exactly(a, "%f", &angle) || read_exactly(a, "%f,%u", &angle, &interpolation) ||
      read_exactly(a, "%f,%u,%u", &angle, &interpolation, &boundary)) {
  } else if (read_exactly(a, "%f,%u,%u,%255[0-9.eE%+-],%255[0-9.eE%+-]", &angle, &interpolation, &boundary, tx, ty) ||
             read_exactly(a, "%f,%u,%u,%255[0-9.eE%+-],%255[0-9.eE%+-],%f", &angle, &interpolation, &boundary, tx, ty,
                          &zoom)) {
    centred = true;
  } else {
    valid = false;
  }
  float cx = 0, cy = 0;
  bool px = false, py = false;
  if (centred) valid = read_coordinate(tx, cx, px) && read_coordinate(ty, cy, py);
  if (!valid || interpolation > 2 || boundary > 2) invalid_argument(r);
  if (centred) {
    status(r, "Rotate image%s of %g°, %s interpolation, %s boundary conditions with center at (%g%s,%g%s).",
           selection_text(r), angle, interpolation_word(interpolation), boundary_word(boundary), cx, px ? "%" : "", cy,
           py ? "%" : "");
    // Percentages run to the last pixel, so 50% of a width of 101 is x = 50. The result is not
    // rounded, and a centre may lie between pixels. It depends on the size, hence the call for
    // each image.
    const auto centre = [&](const Ravo<float> &img, float &x, float &y) {
      x = px ? ((int)img.width - 1) * cx / 100 : cx;
      y = py ? ((int)img.height - 1) * cy / 100 : cy;
    };
    transform_selected(
        r,
        [&](Ravo<float> &img) {
          float x, y;
          centre(img, x, y);
          img.rotate(angle, x, y, zoom, (int)interpolation, (int)boundary);
        },
        [&](const Ravo<float> &img) {
          float x, y;
          centre(img, x, y);
          return img.get_rotate(angle, x, y, zoom, (int)interpolation, (int)boundary);
        });
  } else {
    status(r, "Rotate image%s of %g°, %s interpolation and %s boundary conditions.", selection_text(r), angle,
           interpolation_word(interpolation), boundary_word(boundary));
    // True for multiples of 360, negative ones too: 720 - 360 * 2 is 0, and -360 - 360 * -1 is 0,
    // while 450 leaves 90. In place, such an angle leaves the image untouched.
    const bool whole_turns = angle - 360 * std::floor(angle / 360) == 0;
    transform_selected(
        r,
        [&](Ravo<float> &img) {
          // The rotated image is built separately and then moved over the source, which is read
          // until the rotation is complete.
          if (!whole_turns) img.get_rotate(angle, (int)interpolation, (int)boundary).transfer_to(img);
        },
        [&](const Ravo<float> &img) { return img.get_rotate(angle, (int)interpolation, (int)boundary); });
  }
  consume_argument(r);
}

// Missing displacements are 0. A boundary is accepted just after all four displacements, so in
// '5,0,1' the 1 is a shift along z.
void run_shift(Run &r) {
  const char *const a = argument(r);
  char t[4][256] = {};
  unsigned boundary = 0;
  int count = 0;
#define PELK_D "%255[0-9.eE%+-]"
  if (read_exactly(a, PELK_D, t[0])) count = 1;
  else if (read_exactly(a, PELK_D "," PELK_D, t[0], t[1])) count = 2;
  else if (read_exactly(a, PELK_D "," PELK_D "," PELK_D, t[0], t[1], t[2])) count = 3;
  else if (read_exactly(a, PELK_D "," PELK_D "," PELK_D "," PELK_D, t[0], t[1], t[2], t[3])) count = 4;
  else if (read_exactly(a, PELK_D "," PELK_D "," PELK_D "," PELK_D ",%u", t[0], t[1], t[2], t[3], &boundary)) count = 4;
#undef PELK_D
  float v[4] = {0, 0, 0, 0};
  bool pc[4] = {false, false, false, false};
  // Boundary codes 0 to 2 are valid here, against 0 and 1 for -crop.
  bool valid = count > 0 && boundary <= 2;
  for (int i = 0; valid && i < count; ++i) valid = read_coordinate(t[i], v[i], pc[i]);
  if (!valid) invalid_argument(r);
  status(r, "Shift image%s by displacement vector (%g%s,%g%s,%g%s,%g%s) and %s boundary conditions.",
         selection_text(r), v[0], pc[0] ? "%" : "", v[1], pc[1] ? "%" : "", v[2], pc[2] ? "%" : "", v[3],
         pc[3] ? "%" : "", boundary_word(boundary));
  const auto offsets = [&](const Ravo<float> &img, int (&d)[4]) {
    const unsigned dims[4] = {img.width, img.height, img.depth, img.spectrum};
    // Percentages are of the full size, not of the last index as in -crop: 50% of a width of 100
    // moves by 50 pixels.
    for (int i = 0; i < 4; ++i) d[i] = rounded(pc[i] ? (float)dims[i] * v[i] / 100 : v[i]);
  };
  transform_selected(
      r,
      [&](Ravo<float> &img) {
        int d[4];
        offsets(img, d);
        img.shift(d[0], d[1], d[2], d[3], (int)boundary);
      },
      [&](const Ravo<float> &img) {
        int d[4];
        offsets(img, d);
        // The shift is done on an unshared copy, which leaves the selected image as it was.
        Ravo<float> copy(img, false);
        copy.shift(d[0], d[1], d[2], d[3], (int)boundary);
        return copy;
      });
  consume_argument(r);
}

// Warps the selected images by a referenced field, giving either one result per image or a
// sequence of frames. A single frame goes through transform_selected; several need their own loop
// because the list grows.
void run_warp(Run &r) {
  const char *const a = argument(r);
  char sel[256] = {}, end = 0;
  unsigned mode = 0, interpolation = 1, boundary = 1;
  float frames = 1;
  // Covers the reference on its own; the third conversion has to fail, which shows that the text
  // ends at the bracket.
  bool matched = std::sscanf(a, "[%255[a-zA-Z0-9_.%+-]%c%c", sel, &end, &end) == 2 && end == ']';
  if (!matched)
    matched = read_exactly(a, "[%255[a-zA-Z0-9_.%+-]],%u", sel, &mode) ||
              read_exactly(a, "[%255[a-zA-Z0-9_.%+-]],%u,%u", sel, &mode, &interpolation) ||
              read_exactly(a, "[%255[a-zA-Z0-9_.%+-]],%u,%u,%u", sel, &mode, &interpolation, &boundary) ||
              read_exactly(a, "[%255[a-zA-Z0-9_.%+-]],%u,%u,%u,%f", sel, &mode, &interpolation, &boundary, &frames);
  if (!matched) invalid_argument(r);
  Ravo<char> no_label;
  const Ravo<unsigned> s = parse_selection(r, sel, r.images.count, r.names, "-warp", true, false, no_label);
  // The frame test is negated so that NaN is refused together with negative and near-zero counts,
  // before the count is used as a divisor.
  if (s.has_no_pixels() || s.size() != 1 || mode > 3 || interpolation > 2 || boundary > 2 || !(frames >= 0.5f))
    invalid_argument(r);
  const unsigned field_index = s[0];
  const int nb_frames = ravo::round_to_int32(frames);
  // The mode packs two choices: 0 and 1 are backward, 2 and 3 forward, and odd values are
  // relative. Mode 3 is therefore forward-relative.
  const char *const direction = mode < 2 ? "backward" : "forward", *const kind = mode % 2 ? "relative" : "absolute";
  if (nb_frames == 1)
    status(r, "Warp image%s with %s-%s displacement field [%u], %s interpolation, %s boundary conditions.",
           selection_text(r), direction, kind, field_index, interpolation_word(interpolation), boundary_word(boundary));
  else
    status(r, "Warp image%s with %s-%s displacement field [%u], %s interpolation, %s boundary conditions and %d frames.",
           selection_text(r), direction, kind, field_index, interpolation_word(interpolation), boundary_word(boundary),
           nb_frames);
  const Ravo<float> field = referenced_image(r, field_index);
  if (nb_frames == 1) {
    transform_selected(
        r, [&](Ravo<float> &img) { img.warp(field, mode, (int)interpolation, (int)boundary); },
        [&](const Ravo<float> &img) { return img.get_warp(field, mode, (int)interpolation, (int)boundary); });
    consume_argument(r);
    return;
  }
  // Animated warps: frame k uses the field scaled by k / N.
  const unsigned n = selection_size(r);
  // Counts the extra frames inserted so far. With images 0 and 1 selected and 4 frames, shift is 3
  // after the first image, so the second is found at 4.
  unsigned shift = 0;
  for (unsigned k = 0; k < n; ++k) {
    const unsigned index = r.selection[k] + shift;
    check_image_buffer(r, r.images[index]);
    RavoList<float> animation;
    for (int f = 1; f <= nb_frames; ++f) {
      // Each frame starts from a fresh copy of the field, since scaling the same copy again would
      // multiply the factors together.
      Ravo<float> scaled(field, false);
      // With 4 frames the factors are 0.25, 0.5, 0.75 and 1, so the last frame is the full warp
      // and the unwarped image is not among them.
      const float factor = (float)f / nb_frames;
      // The threads can share the loop below because each step touches its own element. Fields
      // under 262144 values stay on one thread.
      const std::int64_t count = (std::int64_t)scaled.size();
      float *const values = scaled.buffer;
#pragma omp parallel for schedule(static) if (count >= 262144)
      for (std::int64_t i = 0; i < count; ++i) values[i] *= factor;
      // The source is read afresh for each frame, so it is removed from the list after the last
      // one is done.
      Ravo<float> frame = r.images[index].get_warp(scaled, mode, (int)interpolation, (int)boundary);
      frame.transfer_to(animation);
    }
    if (r.is_get) {
      for (Ravo<float> &frame : animation) append_result(r, frame, index);
    } else {
      Ravo<char> name(r.names[index], false);
      r.images.remove(index);
      r.names.remove(index);
      for (int f = 0; f < nb_frames; ++f) {
        Ravo<char> frame_name(name, false);
        // The other way round from -split: here the last frame, the full warp, keeps the plain
        // name and the earlier ones are marked as copies.
        if (f + 1 < nb_frames) mark_as_copy(frame_name);
        insert_image(r, animation[f], frame_name.buffer ? frame_name.buffer : "", index + f);
      }
      shift += nb_frames - 1;
    }
  }
  release_images(r, false);
  consume_argument(r);
}

// -------------------------------------------------------------------------------------------------
// -rows, -columns, -slices, -channels

struct AxisRange {
  // Passed to parse_selection when a bound is a reference.
  const char *command; // with its dash
  int axis;            // 0 x, 1 y, 2 z, 3 c
  // Message formats for one bound and for two; their conversions must agree with the arguments
  // that run_axis_range passes to status.
  const char *one, *two;
};

// Common body of the four commands: decodes the bounds once, then turns them into pixel indices
// for each image before cutting it.
void run_axis_range(Run &r, const AxisRange &range) {
  const char *const a = argument(r);
  char t[2][256] = {};
  int count = 0;
  if (read_exactly(a, "%255[][a-zA-Z0-9_.eE%+-]", t[0])) count = 1;
  double v[2] = {0, 0};
  bool pc[2] = {false, false};
  // Reads one bound as a reference, a plain number or a percentage, and returns false if it is
  // none of them, so that the caller can try another reading or report the error.
  const auto decode = [&](const char *text, int i) {
    char sel[256] = {}, end = 0, sign = 0;
    if (std::sscanf(text, "[%255[a-zA-Z0-9_.%+-]%c%c", sel, &end, &end) == 2 && end == ']') {
      Ravo<char> no_label;
      const Ravo<unsigned> s = parse_selection(r, sel, r.images.count, r.names, range.command, true, false, no_label);
      if (s.has_no_pixels() || s.size() != 1) return false;
      const Ravo<float> &img = r.images[s[0]];
      const unsigned dims[4] = {img.width, img.height, img.depth, img.spectrum};
      // A reference means its last index along this axis: for -rows, an image 480 high gives 479.
      v[i] = (double)dims[range.axis] - 1;
      return true;
    }
    if (read_exactly(text, "%lf", v + i)) return true;
    // The assignment both records the percentage and returns true.
    if (read_exactly(text, "%lf%c", v + i, &sign) && sign == '%') return pc[i] = true;
    return false;
  };
  bool valid = count == 1 && decode(t[0], 0);
  if (!valid) {
    pc[0] = pc[1] = false;
    // The set has no comma, so the single-bound pattern cannot have swallowed two bounds, and they
    // are read separately here.
    count = read_exactly(a, "%255[][a-zA-Z0-9_.eE%+-],%255[][a-zA-Z0-9_.eE%+-]", t[0], t[1]) ? 2 : 0;
    valid = count == 2 && decode(t[0], 0) && decode(t[1], 1);
  }
  if (!valid) invalid_argument(r);
  if (count == 1) status(r, range.one, v[0], pc[0] ? "%" : "", selection_text(r));
  else status(r, range.two, v[0], pc[0] ? "%" : "", v[1], pc[1] ? "%" : "", selection_text(r));
  const auto bounds = [&](const Ravo<float> &img, int &b0, int &b1) {
    const unsigned dims[4] = {img.width, img.height, img.depth, img.spectrum};
    // As a double, an axis of size 0 gives N - 1 = -1; in unsigned arithmetic it would wrap to a
    // huge number.
    const double N = dims[range.axis];
    // 25% of 201 rows is 200 * 25 / 100, row 50. Rounding comes last, so fractions of a pixel are
    // kept until then.
    const auto at = [&](int i) { return ravo::round_to_int32(pc[i] ? (N - 1) * v[i] / 100 : v[i]); };
    b0 = at(0);
    b1 = count == 2 ? at(1) : b0;
  };
  const auto keep = [&](const Ravo<float> &img, int b0, int b1) {
    switch (range.axis) {
    case 0: return img.get_columns(b0, b1);
    case 1: return img.get_rows(b0, b1);
    case 2: return img.get_slices(b0, b1);
    default: return img.get_channels(b0, b1);
    }
  };
  transform_selected(
      r,
      [&](Ravo<float> &img) {
        // Both bounds are fixed before the cut, because the cut changes the size that percentages
        // refer to.
        int b0, b1;
        bounds(img, b0, b1);
        switch (range.axis) {
        case 0: img.columns(b0, b1); break;
        case 1: img.rows(b0, b1); break;
        case 2: img.slices(b0, b1); break;
        default: img.channels(b0, b1);
        }
      },
      [&](const Ravo<float> &img) {
        int b0, b1;
        bounds(img, b0, b1);
        return keep(img, b0, b1);
      });
  consume_argument(r);
}

// These four wrappers supply the axis number and messages; the number must match the order x, y,
// z, c of the dims arrays above.
void run_rows(Run &r) { run_axis_range(r, {"-rows", 1, "Keep rows %g%s of image%s.", "Keep rows %g%s...%g%s of image%s."}); }
void run_columns(Run &r) {
  run_axis_range(r, {"-columns", 0, "Keep column %g%s of image%s.", "Keep columns %g%s...%g%s of image%s."});
}
void run_slices(Run &r) {
  run_axis_range(r, {"-slices", 2, "Keep slice %g%s of image%s.", "Keep slices %g%s...%g%s of image%s."});
}
void run_channels(Run &r) {
  run_axis_range(r, {"-channels", 3, "Keep channel %g%s of image%s.", "Keep channels %g%s...%g%s of image%s."});
}

// -------------------------------------------------------------------------------------------------
// -unroll, -permute, -discard

void run_unroll(Run &r) {
  // The axis is optional. Just the four exact letters count as given; any other text leaves the
  // axis at y and is not consumed.
  const char *const a = argument(r);
  const bool given = !std::strcmp(a, "x") || !std::strcmp(a, "y") || !std::strcmp(a, "z") || !std::strcmp(a, "c");
  const char axis = given ? *a : 'y';
  status(r, "Unroll image%s along the '%c'-axis.", selection_text(r), axis);
  transform_selected(
      r, [&](Ravo<float> &img) { img.unroll(axis); },
      [&](const Ravo<float> &img) {
        // Unrolls an unshared copy, so the selected image keeps its shape.
        Ravo<float> copy(img, false);
        copy.unroll(axis);
        return copy;
      });
  if (given) consume_argument(r);
}

void run_permute(Run &r) {
  // The text goes to permute_axes as written, so which orders are accepted is decided there. It
  // counts as this command's argument whatever it says.
  const char *const a = argument(r);
  status(r, "Permute axes of image%s, with permutation '%s'.", selection_text(r), shorten80(a).c_str());
  const std::string order = a;
  transform_selected(
      r, [&](Ravo<float> &img) { img.permute_axes(order.c_str()); },
      [&](const Ravo<float> &img) { return img.get_permute_axes(order.c_str()); });
  consume_argument(r);
}

// A value sequence from a comma-separated list, or the empty image when it cannot be read.
Ravo<float> read_value_sequence(const char *text) {
  // An empty result tells run_discard that there is no list, so unreadable text never surfaces as
  // an exception.
  if (!*text) return Ravo<float>();
  unsigned commas = 0;
  for (const char *p = text; *p; ++p) commas += *p == ',';
  Ravo<float> values(commas + 1, 1, 1, 1, 0.f);
  try {
    ravo::SilenceGuard quiet;
    values.fill(text, false, false);
  } catch (const RavoException &) {
    return Ravo<float>();
  }
  return values;
}

// Tries four readings in turn: axes alone, axes with values, values alone, and no argument at all.
// The last one leaves the text for the next command.
void run_discard(Run &r) {
  const char *const a = argument(r);
  char axes[256] = {}, after = 0;
  const char *const sel = selection_text(r);
  const std::string shown = shorten80(a).c_str();
  if (read_exactly(a, "%255[xyzc]", axes)) {
    status(r, "Discard neighboring duplicate values along '%s'-ax%cs, in image%s.", axes,
           std::strlen(axes) > 1 ? 'e' : 'i', sel);
    const std::string order = axes;
    transform_selected(
        r,
        [&](Ravo<float> &img) {
          // One pass per axis, each working on what the pass before it left.
          for (char axis : order) img.discard(axis);
        },
        [&](const Ravo<float> &img) { return img.get_discard(order.c_str()); });
    consume_argument(r);
    return;
  }
  if (std::sscanf(a, "%255[xyzc]%c", axes, &after) == 2 && after == ',') {
    // For 'xy,1,2' the list starts 3 characters in, after the two axes and the comma.
    const char *const list = a + std::strlen(axes) + 1;
    const Ravo<float> values = read_value_sequence(list);
    // Axes followed by a comma commit the text to this form, so a bad list is an error. Without
    // axes, an unreadable list falls through to the last form.
    if (values.has_no_pixels()) invalid_argument(r);
    const std::size_t offset = std::strlen(axes) + 1;
    status(r, "Discard sequence of values '%s' along '%s'-ax%cs, in image%s.",
           offset <= shown.size() ? shown.c_str() + offset : "", axes, std::strlen(axes) > 1 ? 'e' : 'i', sel);
    const std::string order = axes;
    transform_selected(
        r, [&](Ravo<float> &img) { img.discard(values, order.c_str()); },
        [&](const Ravo<float> &img) { return img.get_discard(values, order.c_str()); });
    consume_argument(r);
    return;
  }
  const Ravo<float> values = read_value_sequence(a);
  if (!values.has_no_pixels()) {
    status(r, "Discard sequence of values '%s' in image%s.", shown.c_str(), sel);
    // The zero character means no axis, so the values are matched without a direction.
    transform_selected(
        r, [&](Ravo<float> &img) { img.discard(values, (char)0); },
        [&](const Ravo<float> &img) { return img.get_discard(values, (char)0); });
    consume_argument(r);
    return;
  }
  // Nothing matched, so the argument is not consumed: the text after the command belongs to
  // something else.
  status(r, "Discard neighboring duplicate values in image%s.", sel);
  transform_selected(
      r, [&](Ravo<float> &img) { img.discard((char)0); },
      [&](const Ravo<float> &img) { return img.get_discard((char)0); });
}

// Ties each command name to its handler. The handlers sit in the unnamed namespace, so a new one
// becomes reachable by a row here.
const Command commands[] = {
    {"-resize", Match::name, run_resize},     {"-crop", Match::name, run_crop},
    {"-autocrop", Match::name, run_autocrop}, {"-append", Match::name, run_append},
    {"-split", Match::name, run_split},       {"-mirror", Match::name, run_mirror},
    {"-rotate", Match::name, run_rotate},     {"-shift", Match::name, run_shift},
    {"-warp", Match::name, run_warp},         {"-rows", Match::name, run_rows},
    {"-columns", Match::name, run_columns},   {"-slices", Match::name, run_slices},
    {"-channels", Match::name, run_channels}, {"-unroll", Match::name, run_unroll},
    {"-permute", Match::name, run_permute},   {"-discard", Match::name, run_discard},
};

} // namespace

// A const object at namespace scope is local to its file by default; extern makes it visible to
// the rest of the program. The size follows the table, so added rows need no change here.
extern const CommandFamily family_geometry{"geometry", commands, std::size(commands)};

} // namespace pelkd
