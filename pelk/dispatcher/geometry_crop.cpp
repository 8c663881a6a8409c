// -crop and -autocrop: boxes of pixel or percent coordinates, and the tight box of a value.
#include "pelk/dispatcher/geometry.h"
#include "ravo/core/text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace pelkd::geometry {

// Turns the text of a crop or autocrop argument into numbers, reports the operation, then gives
// transform_selected two lambdas: one changes an image in place, the other returns a new one.
// Percentages depend on the sizes of each image, so parsed values are kept as given and become
// pixel boxes only inside the lambdas. An unusable crop argument ends in a status message and is
// not consumed; autocrop treats its argument as optional and consumes it only when it is a usable
// vector.
void run_crop(Run &r) {
  const char *const a = argument(r);
  char t[8][64] = {};
  unsigned boundary = 0;
  int coordinates = 0;
#define PELK_C "%63[0-9.eE%+-]"
  // The scan set holds no comma, so commas separate the coordinates. An odd number of values means
  // that the last one is the boundary, as in 10,20,1.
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
    for (const char *p = a; *p; ++p) commas += *p == ',';
    // For 10,20,30,40 the form with two coordinates and a boundary stores 30 in boundary before it
    // fails; three commas plus one equals four coordinates, so it is reset. For 10,20,30,40,1 the
    // sum is five and the 1 stays.
    if (coordinates && commas + 1 == (unsigned)coordinates) boundary = 0;
  }
  float v[8] = {};
  bool pc[8] = {};
  bool valid = coordinates > 0 && boundary <= 1;
  for (int i = 0; valid && i < coordinates; ++i) valid = read_coordinate(t[i], v[i], pc[i]);
  if (!valid) {
    status(r, "Crop image%s in interactive mode (skipped, no display support).", selection_text(r));
    return;
  }
  const char *const sel = selection_text(r), *const bw = boundary_word(boundary);
  const auto P = [&pc](int i) { return percent_mark(pc[i]); };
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
  const int axes = coordinates / 2;
  // Box of one image: percentages of (size - 1), then rounded; unspecified axes are whole.
  const auto box = [&](const Ravo<float> &img, int (&b)[8]) {
    const unsigned dims[4] = {img.width, img.height, img.depth, img.spectrum};
    for (int axis = 0; axis < 4; ++axis) {
      if (axis < axes) {
        for (int corner = 0; corner < 2; ++corner) {
          // The input lists the axes of the first corner, then those of the second, while b keeps
          // four slots per corner. With four coordinates, i = 3 is corner 1, axis 1, and lands in
          // b[5].
          const int i = corner * axes + axis;
          // On a width of 200, 0% gives 0 and 100% gives 199, the last column. The cast to int
          // makes a size of 0 yield -1 instead of wrapping around as unsigned.
          const float value = pc[i] ? ((int)dims[axis] - 1) * v[i] / 100 : v[i];
          b[corner * 4 + axis] = ravo::round_to_int32(value);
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

void run_autocrop(Run &r) {
  const char *const a = argument(r);
  char list[4096] = {};
  bool with_colour = *a && read_exactly(a, "%4095[0-9.,eEinfa+-]", list);
  if (with_colour) {
    ravo::SilenceGuard quiet;
    try {
      // Trial fill of a single pixel: text made only of allowed characters can still be malformed,
      // and an exception here means that the argument is not a vector, not that the command
      // failed.
      Ravo<float>(1, 1, 1, 1, 0.f).fill(a, true, false);
    } catch (const RavoException &) {
      with_colour = false;
    }
  }
  if (with_colour) status(r, "Auto-crop image%s by vector '%s'.", selection_text(r), shorten80(a).c_str());
  else status(r, "Auto-crop image%s.", selection_text(r));
  const std::string colour_text = with_colour ? a : "";
  const auto colour_for = [&](const Ravo<float> &img) {
    if (colour_text.empty()) return Ravo<float>();
    // The colour is rebuilt per image because its length follows the channel count: three channels
    // give a 3x1x1x1 vector.
    Ravo<float> colour(img.spectrum, 1, 1, 1, 0.f);
    colour.fill(colour_text.c_str(), true, false);
    return colour;
  };
  transform_selected(
      r, [&](Ravo<float> &img) { img.autocrop(colour_for(img)); },
      [&](const Ravo<float> &img) { return img.get_autocrop(colour_for(img)); });
  if (with_colour) consume_argument(r);
}

} // namespace pelkd::geometry
