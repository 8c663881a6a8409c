// Palettes, noise, fill and set: -index, -map, -noise, -fill and -set.
#include "pelk/dispatcher/values.h"
#include "ravo/core/text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace pelkd::values {

namespace {
// Applies palettes to the selected images and writes noise, constants, image values, expressions
// or single values into them. The two palette handlers try an image reference first and fall back
// to a numbered palette, whose names stand here in the order of the cases in predefined_palette.
// Some handlers pass transform_selected a pair of callables, one that edits an image and one that
// returns a new image, and others edit through for_each_selected. Accepted arguments are consumed
// after the work is done.
const char *const palette_names[] = {"default", "HSV", "lines", "hot", "cool", "jet", "flag", "cube"};

// Returns the palette for a number whose range the callers have already checked: they refuse
// anything above 7, so the default case stands for 7.
const Ravo<float> &predefined_palette(unsigned number) {
  switch (number) {
  case 0: return Ravo<float>::default_palette();
  case 1: return Ravo<float>::HSV_palette();
  case 2: return Ravo<float>::lines_palette();
  case 3: return Ravo<float>::hot_palette();
  case 4: return Ravo<float>::cool_palette();
  case 5: return Ravo<float>::jet_palette();
  case 6: return Ravo<float>::flag_palette();
  default: return Ravo<float>::cube_palette();
  }
}
} // namespace

// Reads a palette, given as an image reference or a number, then an optional dithering level and
// an optional mapping flag. A text such as "3,0.5,1" means palette 3 (hot), dithering 0.5, with
// index mapping.
void run_index(Run &r) {
  const char *const a = argument(r);
  char inner[256] = {}, end = 0;
  float dithering = 0;
  unsigned mapping = 0, number = 0;
  int index = -1;
  // The count is 2 only when a single character follows the inner text, so this branch takes a
  // lone reference such as "[2]". With options behind the bracket the count is 3 and the next
  // forms are tried.
  if (std::sscanf(a, PELKD_OPEN_REFERENCE "%c%c", inner, &end, &end) == 2 && end == ']')
    index = image_reference(r, a);
  else if (read_exactly(a, PELKD_REFERENCE ",%f", inner, &dithering) ||
           read_exactly(a, PELKD_REFERENCE ",%f,%u", inner, &dithering, &mapping))
    index = reference_index(r, inner);
  // Filled once before the selection is worked on, so that both callables below capture the same
  // palette.
  Ravo<float> palette;
  if (index < 0) {
    // A reference form that gave a negative index may have written these two already, so they are
    // cleared before the numeric forms are tried.
    dithering = 0;
    mapping = 0;
    // The upper limit of 7 matters because the number indexes the eight entries of palette_names
    // in the status line.
    if (!(read_exactly(a, "%u", &number) || read_exactly(a, "%u,%f", &number, &dithering) ||
          read_exactly(a, "%u,%f,%u", &number, &dithering, &mapping)) ||
        number > 7)
      invalid_argument(r);
  }
  // Dithering is clamped to the range 0 to 1: 1.5 becomes 1 and -2 becomes 0.
  dithering = dithering < 0 ? 0 : dithering > 1 ? 1 : dithering;
  const char *const with_mapping = mapping ? " and index mapping" : "";
  if (index >= 0) {
    status(r, "Index values in image%s by LUT [%u], with dithering level %g%s.", selection_text(r), (unsigned)index,
           dithering, with_mapping);
    palette = Ravo<float>(referenced_image(r, (unsigned)index), false);
  } else {
    status(r, "Index values in image%s by %s color LUT, with dithering level %g%s.", selection_text(r),
           palette_names[number], dithering, with_mapping);
    palette = Ravo<float>(predefined_palette(number), false);
  }
  transform_selected(
      r, [&](Ravo<float> &img) { img.index(palette, dithering, mapping != 0); },
      [&](const Ravo<float> &img) { return img.get_index(palette, dithering, mapping != 0); });
  consume_argument(r);
}

// Follows the order of forms in run_index, with a boundary code from 0 to 2 in place of the
// dithering level and mapping flag.
void run_map(Run &r) {
  const char *const a = argument(r);
  char inner[256] = {}, end = 0;
  unsigned boundary = 0, number = 0;
  int index = -1;
  if (std::sscanf(a, PELKD_OPEN_REFERENCE "%c%c", inner, &end, &end) == 2 && end == ']')
    index = image_reference(r, a);
  else if (read_exactly(a, PELKD_REFERENCE ",%u", inner, &boundary) && boundary <= 2)
    index = reference_index(r, inner);
  if (index < 0) {
    // A reference with a bad boundary, such as "[1],7", leaves the index at -1 but has already
    // stored the 7, so it is cleared here.
    boundary = 0;
    if (!(read_exactly(a, "%u", &number) || read_exactly(a, "%u,%u", &number, &boundary)) || number > 7 ||
        boundary > 2)
      invalid_argument(r);
  }
  Ravo<float> palette;
  if (index >= 0) {
    status(r, "Map LUT [%u] on image%s, with %s boundary conditions.", (unsigned)index, selection_text(r),
           boundary_word(boundary));
    palette = Ravo<float>(referenced_image(r, (unsigned)index), false);
  } else {
    status(r, "Map %s color LUT on image%s, with %s boundary conditions.", palette_names[number], selection_text(r),
           boundary_word(boundary));
    palette = Ravo<float>(predefined_palette(number), false);
  }
  transform_selected(
      r, [&](Ravo<float> &img) { img.map(palette, boundary); },
      [&](const Ravo<float> &img) { return img.get_map(palette, boundary); });
  consume_argument(r);
}

// Reads a deviation with an optional percent mark and then an optional type from 0 to 4, which
// indexes the names below. A text of "10%,1" means uniform noise at 10 percent.
void run_noise(Run &r) {
  float sigma = 0;
  int type = 0;
  bool percent = false;
  const char *const rest = read_leading_value(argument(r), sigma, percent);
  // A null rest counts as no match, while an empty rest means that nothing followed the deviation
  // and leaves the type at 0, gaussian.
  const bool matched = rest && (!*rest || read_exactly(rest, ",%d", &type));
  // Written as a negated comparison so that a NaN deviation is refused too.
  if (!matched || !(sigma >= 0) || type < 0 || type > 4) invalid_argument(r);
  const char *const names[] = {"gaussian", "uniform", "salt&pepper", "poisson", "rice"};
  status(r, "Add %s noise to image%s, with standard deviation %g%s.", names[type], selection_text(r), std::fabs(sigma),
         percent_mark(percent));
  // The sign carries the percent flag to noise: "10%" is passed as -10 and "10" as 10. A negative
  // input would be mistaken for a percentage, hence the check above.
  const double deviation = percent ? -(double)sigma : (double)sigma;
  for_each_selected(r, [&](Ravo<float> &img) { img.noise(deviation, (unsigned)type); });
  consume_argument(r);
}

// Tries the argument as a number, then as an image reference, and takes whatever is left as an
// expression. The order matters, since the expression branch tests nothing and would also take the
// first two forms.
void run_fill(Run &r) {
  const char *const a = argument(r);
  double value = 0;
  if (read_exactly(a, "%lf", &value)) {
    status(r, "Fill image%s with %g.", selection_text(r), value);
    transform_selected(
        r, [&](Ravo<float> &img) { img.fill((float)value); },
        [&](const Ravo<float> &img) {
          // Built from the four sizes and the value alone, so the old pixels are not copied just
          // to be overwritten.
          return Ravo<float>(img.width, img.height, img.depth, img.spectrum, (float)value);
        });
    consume_argument(r);
    return;
  }
  const int index = image_reference(r, a);
  if (index >= 0) {
    status(r, "Fill image%s with values from image [%u].", selection_text(r), (unsigned)index);
    const Ravo<float> values(referenced_image(r, (unsigned)index), false);
    transform_selected(
        r, [&](Ravo<float> &img) { img.fill(values, true); },
        [&](const Ravo<float> &img) {
          Ravo<float> result(img.width, img.height, img.depth, img.spectrum);
          result.fill(values, true);
          return result;
        });
    release_images(r, false);
    consume_argument(r);
    return;
  }
  // Copied together with its terminating zero, because the trimming and unescaping below edit the
  // text in place and the argument is const.
  std::vector<char> text(a, a + std::strlen(a) + 1);
  ravo::trim_delimiters(text.data(), '\'', true, false);
  // A second copy serves the message, so that shortening it does not touch the expression that is
  // evaluated. It is made before restore_escaped and shows the text still escaped.
  std::vector<char> shown(text);
  const ShortText short_text = shorten80(shown.data());
  status(r, "Fill image%s with expression '%s'.", selection_text(r), short_text.c_str());
  restore_escaped(text.data());
  for_each_selected(r, [&](Ravo<float> &img) { img.fill(text.data(), true, true); });
  consume_argument(r);
}

// Reads a value and up to four coordinates in the order x, y, z, channel; those left out stay 0. A
// text of "5,10,20" writes 5 at x = 10, y = 20, z = 0, channel 0.
void run_set(Run &r) {
  const char *const a = argument(r);
  double value = 0;
  char t[4][256] = {};
  // Stays at -1 when no form matches; otherwise it is the number of coordinates given.
  int count = -1;
  if (read_exactly(a, "%lf", &value)) count = 0;
  else if (read_exactly(a, "%lf," PELKD_NUMBER_TEXT, &value, t[0]))
    count = 1;
  else if (read_exactly(a, "%lf," PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT, &value, t[0], t[1]))
    count = 2;
  else if (read_exactly(a, "%lf," PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT, &value, t[0], t[1],
                        t[2]))
    count = 3;
  else if (read_exactly(a, "%lf," PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT,
                        &value, t[0], t[1], t[2], t[3]))
    count = 4;
  if (count < 0) invalid_argument(r);
  float c[4] = {0, 0, 0, 0};
  bool pc[4] = {false, false, false, false};
  // All coordinates are converted before the loop over the images, so a bad one is refused before
  // any image is changed.
  for (int i = 0; i < count; ++i)
    if (!read_coordinate(t[i], c[i], pc[i])) invalid_argument(r);
  status(r, "Set value %g in image%s, at coordinates (%g%s,%g%s,%g%s,%g%s).", value, selection_text(r), c[0],
         percent_mark(pc[0]), c[1], percent_mark(pc[1]), c[2], percent_mark(pc[2]), c[3], percent_mark(pc[3]));
  for_each_selected(r, [&](Ravo<float> &img) {
    const unsigned dims[4] = {img.width, img.height, img.depth, img.spectrum};
    unsigned at[4];
    for (int i = 0; i < 4; ++i) {
      // A percentage runs from the first index to the last: at width 101, 50% gives 100 * 50 / 100
      // = 50 and 100% gives 100. The cast to int makes a size of 0 yield -1 instead of wrapping
      // round.
      const float v = pc[i] ? ((int)dims[i] - 1) * c[i] / 100 : c[i];
      // Compared before the conversion: a huge or infinite coordinate is simply outside.
      const double rounded = ravo::round_value((double)v);
      // The return leaves only the callable, so an image that lacks this position stays unchanged
      // and the others are still handled. The negated test also catches NaN.
      if (!(rounded >= 0 && rounded < (double)dims[i])) return;
      at[i] = (unsigned)rounded;
    }
    img(at[0], at[1], at[2], at[3]) = (float)value;
  });
  consume_argument(r);
}

} // namespace pelkd::values
