// -rows, -columns, -slices and -channels: keeping a range along one axis.
#include "pelk/dispatcher/geometry.h"
#include "ravo/core/text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace pelkd::geometry {

namespace {
// What differs between the four commands. The formats must fit the status calls below: `one` takes
// a value, its percent mark and the selection, `two` takes two such pairs and the selection.
struct AxisRange {
  const char *command; // with its dash
  int axis;            // 0 x, 1 y, 2 z, 3 c
  const char *one, *two;
};

// Reads one or two bounds, then cuts each selected image to that range, working the bounds out
// anew for each image because percentages depend on its size.
void run_axis_range(Run &r, const AxisRange &range) {
  const char *const a = argument(r);
  char t[2][256] = {};
  int count = 0;
  if (read_exactly(a, PELKD_SIZE_TEXT, t[0])) count = 1;
  double v[2] = {0, 0};
  bool pc[2] = {false, false};
  // Fills v[i] and pc[i] from one bound. A reference stands for the last index of that image along
  // the axis, so a width of 640 gives 639. A count of exactly 2 means that nothing follows the
  // bracket.
  const auto decode = [&](const char *text, int i) {
    char sel[256] = {}, end = 0;
    if (std::sscanf(text, PELKD_OPEN_REFERENCE "%c%c", sel, &end, &end) == 2 && end == ']') {
      const int index = reference_index(r, sel);
      if (index < 0) return false;
      const Ravo<float> &img = r.images[index];
      const unsigned dims[4] = {img.width, img.height, img.depth, img.spectrum};
      v[i] = (double)dims[range.axis] - 1;
      return true;
    }
    return read_coordinate(text, v[i], pc[i]);
  };
  bool valid = count == 1 && decode(t[0], 0);
  if (!valid) {
    pc[0] = pc[1] = false;
    // Reached when the argument is not one readable bound; now it must be two.
    count = read_exactly(a, PELKD_SIZE_TEXT "," PELKD_SIZE_TEXT, t[0], t[1]) ? 2 : 0;
    valid = count == 2 && decode(t[0], 0) && decode(t[1], 1);
  }
  if (!valid) invalid_argument(r);
  if (count == 1)
    status(r, range.one, v[0], percent_mark(pc[0]), selection_text(r));
  else
    status(r, range.two, v[0], percent_mark(pc[0]), v[1], percent_mark(pc[1]), selection_text(r));
  // A percentage is taken of the last index, not of the size: 50% of 101 rows is row 50. With one
  // bound, b1 equals b0 and a single line is kept.
  const auto bounds = [&](const Ravo<float> &img, int &b0, int &b1) {
    const unsigned dims[4] = {img.width, img.height, img.depth, img.spectrum};
    const double N = dims[range.axis];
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

} // namespace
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

} // namespace pelkd::geometry
