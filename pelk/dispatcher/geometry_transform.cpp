// -mirror, -rotate, -shift and -warp: moving pixels without changing the image sizes (rotate aside).
#include "pelk/dispatcher/geometry.h"
#include "ravo/core/text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace pelkd::geometry {

// Parses the arguments of four pixel-moving commands, refuses bad ones through invalid_argument,
// reports the operation and applies it to the selection. Three of the commands, and warp with a
// single frame, give transform_selected an in-place and a copying lambda; a warp with more frames
// goes through expand_selected, which receives a list of images per input. Percentages are
// resolved inside the lambdas, against the sizes of the image at hand. The argument is consumed
// last, after the images have been processed.
void run_mirror(Run &r) {
  const char *const a = argument(r);
  char axes[256] = {};
  if (!*a || !read_exactly(a, "%255[xyzc]", axes)) invalid_argument(r);
  // The inserted letter completes the word: one axis prints axis, several print axes.
  status(r, "Mirror image%s along the '%s'-ax%cs.", selection_text(r), shorten80(a).c_str(),
         std::strlen(axes) > 1 ? 'e' : 'i');
  transform_selected(
      r,
      [&](Ravo<float> &img) {
        // Letters are applied from left to right, and repeats are not removed, so xx mirrors twice
        // and restores the image.
        for (const char *axis = axes; *axis; ++axis) img.mirror(*axis);
      },
      [&](const Ravo<float> &img) {
        Ravo<float> copy(img, false);
        for (const char *axis = axes; *axis; ++axis) copy.mirror(*axis);
        return copy;
      });
  consume_argument(r);
}

namespace {
const char *interpolation_word(unsigned code) { return code == 0 ? "nearest-neighbor" : code == 1 ? "linear" : "cubic"; }

} // namespace
void run_rotate(Run &r) {
  const char *const a = argument(r);
  float angle = 0, zoom = 1;
  unsigned interpolation = 1, boundary = 0;
  char tx[256] = {}, ty[256] = {};
  bool centred = false;
  bool valid = true;
  // One to three numbers rotate without a given centre, and five or six set one. Four values match
  // no form, since a centre needs both coordinates. Only the sixth value changes the zoom from 1.
  if (read_exactly(a, "%f", &angle) || read_exactly(a, "%f,%u", &angle, &interpolation) ||
      read_exactly(a, "%f,%u,%u", &angle, &interpolation, &boundary)) {
  } else if (read_exactly(a, "%f,%u,%u," PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT, &angle, &interpolation, &boundary, tx,
                          ty) ||
             read_exactly(a, "%f,%u,%u," PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT ",%f", &angle, &interpolation,
                          &boundary, tx, ty, &zoom)) {
    centred = true;
  } else {
    valid = false;
  }
  float cx = 0, cy = 0;
  bool px = false, py = false;
  // The centre texts are converted only in the centred forms; in the others tx and ty are still
  // blank and would not be coordinates.
  if (centred) valid = read_coordinate(tx, cx, px) && read_coordinate(ty, cy, py);
  if (!valid || interpolation > 2 || boundary > 2) invalid_argument(r);
  if (centred) {
    status(r, "Rotate image%s of %g°, %s interpolation, %s boundary conditions with center at (%g%s,%g%s).",
           selection_text(r), angle, interpolation_word(interpolation), boundary_word(boundary), cx, percent_mark(px),
           cy, percent_mark(py));
    const auto centre = [&](const Ravo<float> &img, float &x, float &y) {
      // Percentages span pixel positions, so 50% of a width of 101 is 100 * 50 / 100 = 50, the
      // middle column.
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
    // Taking the floor makes this work for negative angles as well: -360 gives -360 - 360 * -1 =
    // 0, and 720 gives 0, while 90 stays 90.
    const bool whole_turns = angle - 360 * std::floor(angle / 360) == 0;
    transform_selected(
        r,
        [&](Ravo<float> &img) {
          // A whole number of turns leaves the image untouched in place. The copying lambda has no
          // such shortcut, as it must return an image anyway.
          if (!whole_turns) img.get_rotate(angle, (int)interpolation, (int)boundary).transfer_to(img);
        },
        [&](const Ravo<float> &img) { return img.get_rotate(angle, (int)interpolation, (int)boundary); });
  }
  consume_argument(r);
}

void run_shift(Run &r) {
  const char *const a = argument(r);
  char t[4][256] = {};
  unsigned boundary = 0;
#define PELK_N PELKD_NUMBER_TEXT
  const int form = first_match(a,
                               {PELK_N, PELK_N "," PELK_N, PELK_N "," PELK_N "," PELK_N,
                                PELK_N "," PELK_N "," PELK_N "," PELK_N, PELK_N "," PELK_N "," PELK_N "," PELK_N ",%u"},
                               t[0], t[1], t[2], t[3], &boundary);
#undef PELK_N
  // Forms 0 to 3 carry one to four offsets and form 4 adds the boundary to four, so a boundary can
  // be given only after all four offsets. Missing offsets stay 0.
  const int count = form < 0 ? 0 : form < 4 ? form + 1 : 4;
  float v[4] = {0, 0, 0, 0};
  bool pc[4] = {false, false, false, false};
  bool valid = count > 0 && boundary <= 2;
  for (int i = 0; valid && i < count; ++i) valid = read_coordinate(t[i], v[i], pc[i]);
  if (!valid) invalid_argument(r);
  status(r, "Shift image%s by displacement vector (%g%s,%g%s,%g%s,%g%s) and %s boundary conditions.", selection_text(r),
         v[0], percent_mark(pc[0]), v[1], percent_mark(pc[1]), v[2], percent_mark(pc[2]), v[3], percent_mark(pc[3]),
         boundary_word(boundary));
  const auto offsets = [&](const Ravo<float> &img, int (&d)[4]) {
    const unsigned dims[4] = {img.width, img.height, img.depth, img.spectrum};
    // Percentages here are of the full size, not of size - 1 as for a rotation centre: 50% of a
    // width of 200 shifts by 100.
    for (int i = 0; i < 4; ++i) d[i] = ravo::round_to_int32(pc[i] ? (float)dims[i] * v[i] / 100 : v[i]);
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
        // The shift works in place, so it is applied to a copy and the const source stays as it
        // was.
        Ravo<float> copy(img, false);
        copy.shift(d[0], d[1], d[2], d[3], (int)boundary);
        return copy;
      });
  consume_argument(r);
}

void run_warp(Run &r) {
  const char *const a = argument(r);
  char sel[256] = {}, end = 0;
  // These defaults serve a bare reference: a backward-absolute warp with linear interpolation,
  // boundary 1 and one frame.
  unsigned mode = 0, interpolation = 1, boundary = 1;
  float frames = 1;
  // Exactly two items read means that nothing follows the closing bracket; longer arguments go on
  // to the patterns with options.
  const bool matched = (std::sscanf(a, PELKD_OPEN_REFERENCE "%c%c", sel, &end, &end) == 2 && end == ']') ||
                       first_match(a,
                                   {PELKD_REFERENCE ",%u", PELKD_REFERENCE ",%u,%u", PELKD_REFERENCE ",%u,%u,%u",
                                    PELKD_REFERENCE ",%u,%u,%u,%f"},
                                   sel, &mode, &interpolation, &boundary, &frames) >= 0;
  if (!matched) invalid_argument(r);
  const int index = reference_index(r, sel);
  // Frame counts below 0.5 would round to no frame at all, and the negated test also refuses NaN.
  // The cast of index below relies on negative values being stopped here.
  if (index < 0 || mode > 3 || interpolation > 2 || boundary > 2 || !(frames >= 0.5f)) invalid_argument(r);
  const unsigned field_index = (unsigned)index;
  const int nb_frames = ravo::round_to_int32(frames);
  // Mode packs two choices: 0 and 1 are backward, 2 and 3 forward, and odd values are relative.
  // Mode 3 is therefore forward-relative.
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
  const auto animate = [&](const Ravo<float> &img) {
    RavoList<float> animation;
    // Counting from 1 to nb_frames gives factors 0.25, 0.5, 0.75 and 1 for four frames, so the
    // last frame uses the full field.
    for (int f = 1; f <= nb_frames; ++f) {
      // Each frame scales a new copy of the field. Reusing one copy would multiply the factors
      // together, giving 0.125 instead of 0.5 at the second of four frames.
      Ravo<float> scaled(field, false);
      // Without the cast, integer division would give 0 for all frames but the last.
      const float factor = (float)f / nb_frames;
      // Each iteration below changes only its own value, so the loop can be split among threads;
      // short fields run on one thread.
      const std::int64_t count = (std::int64_t)scaled.size();
      float *const values = scaled.buffer;
#pragma omp parallel for schedule(static) if (count >= 262144)
      for (std::int64_t i = 0; i < count; ++i) values[i] *= factor;
      Ravo<float> frame = img.get_warp(scaled, mode, (int)interpolation, (int)boundary);
      frame.transfer_to(animation);
    }
    return animation;
  };
  expand_selected(r, animate, (unsigned)nb_frames - 1);  // the last frame keeps the name
  consume_argument(r);
}

} // namespace pelkd::geometry
