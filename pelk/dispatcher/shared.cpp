// -shared: views of points, rows, slices, channels or the whole of each selected image.
#include "pelk/dispatcher/toolkit.h"

#include "ravo/core/text.h"

#include <cstdio>

namespace pelkd {
namespace {

// A coordinate as typed. A percentage stays unresolved here because its value depends on the
// extent of the image it is applied to, which differs between selected images.
struct Coordinate {
  float value = 0;
  bool percent = false;
};

bool read_coordinate(const char *text, Coordinate &c) { return pelkd::read_coordinate(text, c.value, c.percent); }

// The coordinate in image units: a percentage of (extent - 1), rounded, halves up.
std::uint32_t resolve(const Coordinate &c, std::uint32_t extent) {
  // With extent 101, 50% gives 100 * 50 / 100 = 50. An extent of 0 counts as 0, because extent - 1
  // would wrap to 4294967295.
  const float v = c.percent ? (float)((extent ? extent - 1 : 0)) * c.value / 100 : c.value;
  return ravo::round_to_uint32(v);
}

const char *pct(const Coordinate &c) { return percent_mark(c.percent); }

void run_shared(Run &r) {
  const char *a = argument(r);
  char f[5][256];
  char end = 0;
  Coordinate c[5];
  int form = 0;  // number of coordinates; 0 is the whole image
  // The character sets in the formats below also let through texts that are no number, such as
  // "e+". This check rejects them and fills c as it goes; it runs after sscanf has stored the
  // first n texts.
  const auto valid = [&](int n) {
    for (int k = 0; k < n; ++k)
      if (!read_coordinate(f[k], c[k])) return false;
    return true;
  };
  // A count of exactly 5 means that the final %c found nothing, so the text ends with the fifth
  // coordinate. A sixth character field would raise the count to 6 and this form would be refused.
  if (std::sscanf(a, "%255[0-9.eE%+],%255[0-9.eE%+],%255[0-9.eE%+],%255[0-9.eE%+],%255[0-9.eE%+]%c", f[0], f[1],
                  f[2], f[3], f[4], &end) == 5 &&
      valid(5))
    form = 5;
  else if (std::sscanf(a, "%255[0-9.eE%+],%255[0-9.eE%+],%255[0-9.eE%+],%255[0-9.eE%+],%c", f[0], f[1], f[2], f[3],
                       &end) == 4 &&
           valid(4))
    form = 4;
  else if (std::sscanf(a, "%255[0-9.eE%+],%255[0-9.eE%+],%255[0-9.eE%+]%c", f[0], f[1], f[2], &end) == 3 && valid(3))
    form = 3;
  else if (std::sscanf(a, "%255[0-9.eE%+],%255[0-9.eE%+]%c", f[0], f[1], &end) == 2 && valid(2))
    form = 2;

  const char *plural = selection_size(r) > 1 ? "s" : "";
  const char *sel = selection_text(r);
  // The messages show coordinates as typed, with their percent marks, since one message covers
  // images that may resolve them differently.
  switch (form) {
  case 5:
    status(r, "Insert shared buffer%s from points (%g%s->%g%s,%g%s,%g%s,%g%s) of image%s.", plural, c[0].value,
           pct(c[0]), c[1].value, pct(c[1]), c[2].value, pct(c[2]), c[3].value, pct(c[3]), c[4].value, pct(c[4]), sel);
    break;
  case 4:
    status(r, "Insert shared buffer%s from lines (%g%s->%g%s,%g%s,%g%s) of image%s.", plural, c[0].value, pct(c[0]),
           c[1].value, pct(c[1]), c[2].value, pct(c[2]), c[3].value, pct(c[3]), sel);
    break;
  case 3:
    status(r, "Insert shared buffer%s from planes (%g%s->%g%s,%g%s) of image%s.", plural, c[0].value, pct(c[0]),
           c[1].value, pct(c[1]), c[2].value, pct(c[2]), sel);
    break;
  case 2:
    status(r, "Insert shared buffer%s from channels (%g%s->%g%s) of image%s.", plural, c[0].value, pct(c[0]),
           c[1].value, pct(c[1]), sel);
    break;
  default: status(r, "Insert shared buffer%s from image%s.", plural, sel); break;
  }

  const unsigned n = selection_size(r);
  for (unsigned k = 0; k < n; ++k) {
    const unsigned index = r.selection[k];
    Ravo<float> &img = selected_image(r, k);
    Ravo<float> view;
    switch (form) {
    case 5:
      // Each coordinate is resolved against its own axis: the first two against the width, then
      // height, depth and spectrum. The shorter forms drop axes from the left, so form 4 starts
      // with the height.
      view = img.get_shared_points(resolve(c[0], img.width), resolve(c[1], img.width), resolve(c[2], img.height),
                                   resolve(c[3], img.depth), resolve(c[4], img.spectrum));
      break;
    case 4:
      view = img.get_shared_rows(resolve(c[0], img.height), resolve(c[1], img.height), resolve(c[2], img.depth),
                                 resolve(c[3], img.spectrum));
      break;
    case 3:
      view = img.get_shared_slices(resolve(c[0], img.depth), resolve(c[1], img.depth), resolve(c[2], img.spectrum));
      break;
    case 2: view = img.get_shared_channels(resolve(c[0], img.spectrum), resolve(c[1], img.spectrum)); break;
    default: view = Ravo<float>(img, true); break;
    }
    // The mark goes on a separate copy of the name, so the source image keeps its own.
    Ravo<char> name(r.names[index], false);
    mark_as_copy(name);
    // An empty record goes in first and is swapped with the view, so the view's own record ends up
    // in the list. Adding at the end keeps the indices in r.selection valid for the next rounds.
    r.images.insert(Ravo<float>());
    swap_records(r.images.back(), view);
    r.names.insert(Ravo<char>());
    swap_records(r.names.back(), name);
  }
  // With form 0 the argument was no range, so it stays in place for the next command.
  if (form) consume_argument(r);
  release_images(r, false);
}

const Command commands[] = {
    {"-shared", Match::name, run_shared},
};

} // namespace

extern const CommandFamily family_shared{"shared", commands, std::size(commands)};

} // namespace pelkd
