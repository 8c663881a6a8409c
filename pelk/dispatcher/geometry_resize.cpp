// -resize: new sizes given in pixels, percentages or by a reference image.
#include "pelk/dispatcher/geometry.h"
#include "ravo/core/text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace pelkd::geometry {

namespace {
// Resizes the selected images to sizes taken from one reference image or from a list of one to
// four sizes, each in pixels, in percent or borrowed from an image. The reference form is tried
// first, and the list form is parsed only when that returns a negative index. Both forms check the
// interpolation, boundary and alignment before reporting, then pass transform_selected an in-place
// and a copying lambda. An argument that fits neither form is reported as skipped and is not
// consumed.
const char *resize_word(int interpolation, bool reference_form) {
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

bool valid_resize_options(int interpolation, unsigned boundary, const float *centering) {
  if (interpolation < -1 || interpolation > 6 || boundary > 2) return false;
  // The test is written as a negated range so that NaN, which fails every comparison, is refused
  // too.
  for (int i = 0; i < 4; ++i)
    if (!(centering[i] >= 0 && centering[i] <= 1)) return false;
  return true;
}

// The reference form "[image],interpolation,boundary,cx,cy,cz,cc": returns the reference index.
int read_resize_reference(Run &r, const char *a, int &interpolation, unsigned &boundary, float *c) {
  char sel[256] = {}, end = 0;
  // A count of exactly 2 means that the name and the closing bracket were read and nothing
  // follows. The second %c exists only to detect trailing text, which would raise the count to 3.
  const bool read = (std::sscanf(a, PELKD_OPEN_REFERENCE "%c%c", sel, &end, &end) == 2 && end == ']') ||
                    first_match(a,
                                {PELKD_REFERENCE ",%d", PELKD_REFERENCE ",%d,%u", PELKD_REFERENCE ",%d,%u,%f",
                                 PELKD_REFERENCE ",%d,%u,%f,%f", PELKD_REFERENCE ",%d,%u,%f,%f,%f",
                                 PELKD_REFERENCE ",%d,%u,%f,%f,%f,%f"},
                                sel, &interpolation, &boundary, c, c + 1, c + 2, c + 3) >= 0;
  if (!read) return -1;
  const int index = reference_index(r, sel);
  // Bad options give the same -1 as an unknown reference, so the caller goes on to the size list
  // in both cases.
  return index >= 0 && valid_resize_options(interpolation, boundary, c) ? index : -1;
}

} // namespace
void run_resize(Run &r) {
  const char *const a = argument(r);
  int interpolation = 1;
  unsigned boundary = 0;
  float c[4] = {0, 0, 0, 0};
  const int reference = read_resize_reference(r, a, interpolation, boundary, c);
  if (reference >= 0) {
    const Ravo<float> &model = r.images[reference];
    check_image_buffer(r, const_cast<Ravo<float> &>(model));
    // The sizes are copied out first because the model may itself be among the images being
    // processed.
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
  // A rejected reference form may already have stored options, such as 9 from [0],9, so the
  // defaults are set again.
  boundary = 0;
  c[0] = c[1] = c[2] = c[3] = 0;
  char t[4][256] = {};
#define PELK_S PELKD_SIZE_TEXT
#define PELK_S4 PELK_S "," PELK_S "," PELK_S "," PELK_S
  const int form = first_match(a,
                               {PELK_S, PELK_S "," PELK_S, PELK_S "," PELK_S "," PELK_S, PELK_S4, PELK_S4 ",%d",
                                PELK_S4 ",%d,%u", PELK_S4 ",%d,%u,%f", PELK_S4 ",%d,%u,%f,%f", PELK_S4 ",%d,%u,%f,%f,%f",
                                PELK_S4 ",%d,%u,%f,%f,%f,%f"},
                               t[0], t[1], t[2], t[3], &interpolation, &boundary, c, c + 1, c + 2, c + 3);
#undef PELK_S4
#undef PELK_S
  // Forms 0 to 3 hold one to four sizes; the later forms hold four sizes plus options, so
  // 100,100,1,3,5 is form 4 with count 4 and cubic interpolation.
  const int count = form < 0 ? 0 : form < 4 ? form + 1 : 4;
  // Axes left out of the list stay at 100%, which keeps their size.
  float size[4] = {100, 100, 100, 100};
  bool percent[4] = {true, true, true, true};
  int reference_of[4] = {-1, -1, -1, -1};
  bool valid = count > 0;
  for (int i = 0; valid && i < count; ++i) {
    if (const int index = image_reference(r, t[i]); index >= 0) {
      // The position picks the axis: a reference in second place supplies the height of that
      // image.
      reference_of[i] = index;
      percent[i] = false;
      continue;
    }
    char sign = 0;
    // A bare number must be at least 1 to count as pixels. Thus 0.5 fails both reads and is
    // invalid, while 0.5% is accepted as a percentage.
    if (read_exactly(t[i], "%f", size + i) && size[i] >= 1) percent[i] = false;
    else if (read_exactly(t[i], "%f%c", size + i, &sign) && sign == '%') percent[i] = true;
    else valid = false;
  }
  // This catches what the reads let through, such as 0% or a negative percentage.
  for (int i = 0; valid && i < 4; ++i)
    if (reference_of[i] < 0 && !(size[i] > 0)) valid = false;
  // References are looked up once, after validation; an empty reference gives one pixel.
  for (int i = 0; valid && i < 4; ++i)
    if (reference_of[i] >= 0) {
      const Ravo<float> &model = r.images[reference_of[i]];
      const unsigned dims[4] = {model.width, model.height, model.depth, model.spectrum};
      size[i] = dims[i] ? (float)dims[i] : 1.f;
    }
  if (!valid || !valid_resize_options(interpolation, boundary, c)) {
    status(r, "Resize image%s in interactive mode (skipped, no display support).", selection_text(r));
    return;
  }
  status(r, "Resize image%s to %g%s%g%s%g%s%g%s, with %s interpolation, %s boundary conditions and alignment "
            "(%g,%g,%g,%g).",
         selection_text(r), size[0], percent[0] ? "%x" : "x", size[1], percent[1] ? "%x" : "x", size[2],
         percent[2] ? "%x" : "x", size[3], percent[3] ? "% " : "", resize_word(interpolation, false),
         boundary_word(boundary), c[0], c[1], c[2], c[3]);
  const auto target = [&](const Ravo<float> &img, int i) {
    const unsigned dims[4] = {img.width, img.height, img.depth, img.spectrum};
    // 50% of 640 gives 320. 10% of 3 gives 0.3, which rounds to 0 and is raised to 1 so that the
    // axis does not vanish.
    float v = percent[i] ? (int)dims[i] * size[i] / 100 : size[i];
    const int n = ravo::round_to_int32(v);
    return n ? n : 1;
  };
  transform_selected(
      r,
      [&](Ravo<float> &img) {
        // All four targets are computed before resize runs, so percentages refer to the old sizes.
        img.resize(target(img, 0), target(img, 1), target(img, 2), target(img, 3), interpolation, boundary, c[0],
                   c[1], c[2], c[3]);
      },
      [&](const Ravo<float> &img) {
        return img.get_resize(target(img, 0), target(img, 1), target(img, 2), target(img, 3), interpolation, boundary,
                              c[0], c[1], c[2], c[3]);
      });
  consume_argument(r);
}

} // namespace pelkd::geometry
