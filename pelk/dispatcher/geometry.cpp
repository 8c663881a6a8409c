// Geometry commands: -resize, -crop, -autocrop, -append, -split, -mirror, -rotate, -shift, -warp,
// -rows, -columns, -slices, -channels, -unroll, -permute and -discard. This file holds the family's
// table and the commands that reorder values (-unroll, -permute, -discard); the others live in
// geometry_<section>.cpp.
#include "pelk/dispatcher/geometry.h"
#include "ravo/core/text.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace pelkd {
namespace geometry {
// -------------------------------------------------------------------------------------------------
// -unroll, -permute, -discard

void run_unroll(Run &r) {
  const char *const a = argument(r);
  // The axis is optional: only a whole argument of x, y, z or c counts, so "xy" or the next
  // command's name falls back to 'y' and is left unconsumed below.
  const bool given = !std::strcmp(a, "x") || !std::strcmp(a, "y") || !std::strcmp(a, "z") || !std::strcmp(a, "c");
  const char axis = given ? *a : 'y';
  status(r, "Unroll image%s along the '%c'-axis.", selection_text(r), axis);
  transform_selected(
      r, [&](Ravo<float> &img) { img.unroll(axis); },
      [&](const Ravo<float> &img) {
        Ravo<float> copy(img, false);
        copy.unroll(axis);
        return copy;
      });
  if (given) consume_argument(r);
}

void run_permute(Run &r) {
  const char *const a = argument(r);
  status(r, "Permute axes of image%s, with permutation '%s'.", selection_text(r), shorten80(a).c_str());
  const std::string order = a;
  transform_selected(
      r, [&](Ravo<float> &img) { img.permute_axes(order.c_str()); },
      [&](const Ravo<float> &img) { return img.get_permute_axes(order.c_str()); });
  // Consumed unconditionally, unlike in run_unroll: the permutation is mandatory, and its text
  // reaches permute_axes without a check here.
  consume_argument(r);
}

namespace {
// A value sequence from a comma-separated list, or the empty image when it cannot be read.
Ravo<float> read_value_sequence(const char *text) {
  // Without this exit, an empty text would count zero commas and still allocate a one-value image.
  if (!*text) return Ravo<float>();
  unsigned commas = 0;
  // One value more than there are commas: "1,2,3" has two, giving an image 3 wide.
  for (const char *p = text; *p; ++p) commas += *p == ',';
  Ravo<float> values(commas + 1, 1, 1, 1, 0.f);
  try {
    ravo::SilenceGuard quiet;
    values.fill(text, false, false);
  } catch (const RavoException &) {
    // A failed parse becomes the empty image, which run_discard tests with has_no_pixels().
    return Ravo<float>();
  }
  return values;
}

} // namespace
// Tries the argument as axes ("xy"), then axes with values ("x,1,2"), then bare values ("1,2"). If
// none fits, it removes neighboring duplicates without an axis and leaves the argument for the
// next command.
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
          // Letters apply in order, each on the previous result: "xy" discards along x, then along
          // y.
          for (char axis : order) img.discard(axis);
        },
        [&](const Ravo<float> &img) { return img.get_discard(order.c_str()); });
    consume_argument(r);
    return;
  }
  // Both conversions must succeed, so `after` is only tested once at least one axis letter was
  // read.
  if (std::sscanf(a, "%255[xyzc]%c", axes, &after) == 2 && after == ',') {
    const char *const list = a + std::strlen(axes) + 1;
    const Ravo<float> values = read_value_sequence(list);
    // After an axes prefix and comma, an unreadable list is an error; it does not fall through to
    // the forms below.
    if (values.has_no_pixels()) invalid_argument(r);
    const std::size_t offset = std::strlen(axes) + 1;
    // `shown` is the shortened text, so the offset is checked against its length before skipping
    // the prefix; for "xy,1,2" the offset is 3 and "1,2" is printed.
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
    // The cast selects the char overload; a plain 0 would also convert to a null const char
    // pointer and make the call ambiguous.
    transform_selected(
        r, [&](Ravo<float> &img) { img.discard(values, (char)0); },
        [&](const Ravo<float> &img) { return img.get_discard(values, (char)0); });
    consume_argument(r);
    return;
  }
  status(r, "Discard neighboring duplicate values in image%s.", sel);
  transform_selected(
      r, [&](Ravo<float> &img) { img.discard((char)0); },
      [&](const Ravo<float> &img) { return img.get_discard((char)0); });
}

} // namespace geometry

namespace {
using namespace geometry;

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

// A namespace-scope const has internal linkage by default; extern lets other files link to this
// family. The count follows the table, so a new row needs no change here.
extern const CommandFamily family_geometry{"geometry", commands, std::size(commands)};

} // namespace pelkd
