// Drawing commands: -point, -line, -polygon, -ellipse, -image, -flood, -text, -graph, -axes,
// -quiver, -plasma and -mandelbrot.
#include "pelk/dispatcher/toolkit.h"
#include "ravo/expression/math_parser.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace pelkd {
namespace {

// One coordinate text and a colour text ("%4095[0-9.eEinfa,+-]").
#define PELK_C PELKD_NUMBER_TEXT
// The width leaves room for the terminator in the 4096-byte buffers. The set has no 'x', so a
// colour text cannot swallow a pattern such as 0xff, a fact the parsers below depend on.
#define PELK_COLOR "%4095[0-9.eEinfa,+-]"

using Text = char[256];

// A number with an optional percent sign. It is stored unresolved because the pixel depends on the
// size of each image: the same argument gives different positions on images of different sizes.
struct Coordinate {
  float value = 0;
  bool percent = false;
  const char *mark() const { return percent_mark(percent); }
  // The pixel index along an axis of `size` pixels: percentages of size - 1, then the nearest
  // integer (halves up), saturated to the 32-bit range; NaN lies outside every image.
  int pixel(unsigned size) const {
    // The size is converted before 1 is subtracted, so a size of 0 gives -1 instead of wrapping.
    // 100% of 640 pixels is 639, the last column, and 50% of 101 is 50.
    const double v = percent ? ((double)size - 1) * value / 100 : value;
    return saturate(ravo::round_value(v, 0));
  }
  static int saturate(double v) {
    // The comparisons come before the cast because converting a NaN or an out-of-range double to
    // int is undefined.
    return !(v == v) ? INT_MIN : v >= INT_MAX ? INT_MAX : v <= INT_MIN ? INT_MIN : (int)v;
  }
};

// Reads just the first n texts; the remaining coordinates keep their default of 0. Stops at the
// first text that is not a number.
bool read_coordinates(const Text *texts, Coordinate *c, int n) {
  for (int i = 0; i < n; ++i)
    if (!read_coordinate(texts[i], c[i].value, c[i].percent)) return false;
  return true;
}

// The colour vector of one image: `count` values set to 0, then filled from the colour text
// (values repeated cyclically, formulas allowed).  At least one value, so that the vector is
// never null.
Ravo<float> colour_vector(const char *color_text, unsigned count) {
  Ravo<float> color(1, std::max(count, 1U), 1, 1, 0.f);
  // With a spectrum of 3, the text "255,0" gives 255,0,255. An empty text leaves the zeros.
  if (*color_text) color.fill(color_text, true);
  return color;
}
const char *colour_shown(const char *color_text) { return *color_text ? color_text : "default"; }

// Written as !(r > 0) so that NaN gives 0 along with the negative values. Values from 4294967295
// up are capped before the cast, which would otherwise be undefined.
unsigned rounded_unsigned(double v) {
  const double r = ravo::round_value(v, 0);
  return !(r > 0) ? 0U : r >= 4294967295.0 ? UINT_MAX : (unsigned)r;
}

// A line pattern read by "0%c%x": valid when the character after "0" was 'x'.
bool pattern_ok(char x) { return x == 'x'; }

// -------------------------------------------------------------------------------------------------
void run_point(Run &r) {
  const char *const a = argument(r);
  Text t[3] = {};
  char color_text[4096] = {};
  float opacity = 1;
  // The formats share one list of targets, so each format must be a prefix of the longest in the
  // order of its fields. The shorter ones leave the later targets at their defaults.
  const int form = first_match(a,
                               {PELK_C, PELK_C "," PELK_C, PELK_C "," PELK_C "," PELK_C, PELK_C "," PELK_C "," PELK_C ",%f",
                                PELK_C "," PELK_C "," PELK_C ",%f," PELK_COLOR},
                               t[0], t[1], t[2], &opacity, color_text);
  // Forms 0 to 2 hold 1 to 3 coordinates and the later ones hold 3: form 1 gives 2, form 4 gives
  // 3. No match gives 0, which is rejected.
  const int count = form < 0 ? 0 : form < 3 ? form + 1 : 3;
  Coordinate c[3];
  if (!count || !read_coordinates(t, c, count)) invalid_argument(r);
  status(r, "Draw point (%g%s,%g%s,%g%s) on image%s, with opacity %g and color (%s).", c[0].value, c[0].mark(),
         c[1].value, c[1].mark(), c[2].value, c[2].mark(), selection_text(r), opacity, colour_shown(color_text));
  // Percentages and the default colour depend on the image, so both are worked out inside the
  // loop.
  for_each_selected(r, [&](Ravo<float> &img, unsigned) {
    const Ravo<float> color = colour_vector(color_text, img.spectrum);
    img.draw_point(c[0].pixel(img.width), c[1].pixel(img.height), c[2].pixel(img.depth), color.buffer, opacity);
  });
  consume_argument(r);
}

void run_line(Run &r) {
  const char *const a = argument(r);
  Text t[4] = {};
  char color_text[4096] = {}, x = 0;
  float opacity = 1;
  unsigned pattern = ~0U;
#define PELK_C4 PELK_C "," PELK_C "," PELK_C "," PELK_C
  // Forms without a colour are tried first. The character after the 0 is read and then checked by
  // pattern_ok, because scanf alone would accept any character there.
  bool ok = read_exactly(a, PELK_C4, t[0], t[1], t[2], t[3]) ||
            read_exactly(a, PELK_C4 ",%f", t[0], t[1], t[2], t[3], &opacity) ||
            (read_exactly(a, PELK_C4 ",%f,0%c%x", t[0], t[1], t[2], t[3], &opacity, &x, &pattern) && pattern_ok(x));
  if (!ok) {
    // A rejected attempt may already have written the pattern. For "0,0,9,9,1,0,255" the format
    // 0%c%x matches with a comma as character and 0x255 as pattern; without this reset the line
    // with colour 0,255 would be drawn with that pattern.
    pattern = ~0U;
    // The colour is tried before the pattern with colour. In "1,0xff,255" the colour set stops at
    // the 'x', so the first read fails and the second takes over.
    ok = read_exactly(a, PELK_C4 ",%f," PELK_COLOR, t[0], t[1], t[2], t[3], &opacity, color_text) ||
         (read_exactly(a, PELK_C4 ",%f,0%c%x," PELK_COLOR, t[0], t[1], t[2], t[3], &opacity, &x, &pattern,
                       color_text) &&
          pattern_ok(x));
  }
#undef PELK_C4
  Coordinate c[4];
  if (!ok || !read_coordinates(t, c, 4)) invalid_argument(r);
  status(r, "Draw line (%g%s,%g%s) - (%g%s,%g%s) on image%s, with opacity %g, pattern 0x%x and color (%s).",
         c[0].value, c[0].mark(), c[1].value, c[1].mark(), c[2].value, c[2].mark(), c[3].value, c[3].mark(),
         selection_text(r), opacity, pattern, colour_shown(color_text));
  for_each_selected(r, [&](Ravo<float> &img, unsigned) {
    const Ravo<float> color = colour_vector(color_text, img.spectrum);
    // The even entries scale with the width and the odd ones with the height.
    img.draw_line(c[0].pixel(img.width), c[1].pixel(img.height), c[2].pixel(img.width), c[3].pixel(img.height),
                  color.buffer, opacity, pattern, true);
  });
  consume_argument(r);
}

void run_polygon(Run &r) {
  const char *const a = argument(r);
  float N = 0;
  char separator = 0;
  int at = 0;
  // %n stores how many characters were read and is not counted in the result, so 2 means success.
  // The vertex list starts at that offset. The test is written so that NaN fails too.
  if (std::sscanf(a, "%f%c%n", &N, &separator, &at) != 2 || !(N >= 1)) invalid_argument(r);
  const unsigned n = rounded_unsigned(N);
  std::vector<Coordinate> xs, ys;
  const char *p = a + at;
  // The vectors grow one vertex at a time, so a count larger than the list stops at the first
  // missing pair instead of reserving memory for it beforehand.
  for (unsigned i = 0; i < n; ++i) {
    Text tx = {}, ty = {};
    Coordinate cx, cy;
    if (std::sscanf(p, PELK_C "," PELK_C, tx, ty) != 2 || !read_coordinate(tx, cx.value, cx.percent) ||
        !read_coordinate(ty, cy.value, cy.percent))
      invalid_argument(r);
    xs.push_back(cx);
    ys.push_back(cy);
    // Advances by the two texts and the comma between them, then over one separator if the text
    // has not ended. For "10,20,30,40" that is 2 + 1 + 2 + 1 = 6, the start of 30.
    p += std::strlen(tx) + 1 + std::strlen(ty);
    if (*p) ++p;
  }
  float opacity = 1;
  unsigned pattern = ~0U;
  bool outlined = false;
  char token[4096] = {}, x = 0;
  // The set leaves out the comma, so the token ends at the next field. Opacity has to come before
  // the pattern, as this step takes the first number after the vertices.
  if (*p && std::sscanf(p, "%4095[0-9.eEinfa+-]", token) == 1 && std::sscanf(token, "%f", &opacity) == 1) {
    p += std::strlen(token);
    if (*p) ++p;
  }
  if (*p && std::sscanf(p, "0%c%4095[0-9a-fA-F]", &x, token) == 2 && x == 'x') {
    // The presence of a pattern is what selects an outline; without one the polygon is filled.
    outlined = true;
    char end = 0;
    if (std::sscanf(token, "%x%c", &pattern, &end) != 1) pattern = ~0U;
    p += 2 + std::strlen(token);
    if (*p) ++p;
  }
  // Points into the argument text instead of a copy, so that text has to stay in place until the
  // images are drawn.
  const char *const color_text = p;
  if (outlined)
    status(r, "Draw %g-vertices outlined polygon on image%s, with opacity %g, pattern 0x%x and color (%s).",
           (double)n, selection_text(r), opacity, pattern, colour_shown(color_text));
  else
    status(r, "Draw %g-vertices filled polygon on image%s, with opacity %g and color (%s).", (double)n,
           selection_text(r), opacity, colour_shown(color_text));
  for_each_selected(r, [&](Ravo<float> &img, unsigned) {
    const Ravo<float> color = colour_vector(color_text, img.spectrum);
    // The x values fill the first row and the y values the second: with 3 vertices, indices 0 to 2
    // are x and 3 to 5 are y.
    Ravo<int> points(n, 2, 1, 1);
    for (unsigned i = 0; i < n; ++i) {
      points[i] = xs[i].pixel(img.width);
      points[i + n] = ys[i].pixel(img.height);
    }
    if (outlined) img.draw_polygon(points, color.buffer, opacity, pattern);
    else img.draw_polygon(points, color.buffer, opacity);
  });
  consume_argument(r);
}

void run_ellipse(Run &r) {
  const char *const a = argument(r);
  Text t[4] = {};
  char color_text[4096] = {}, x = 0;
  float angle = 0, opacity = 1;
  unsigned pattern = ~0U;
  bool outlined = false, ok = false, copy_radius = false;
#define PELK_C4 PELK_C "," PELK_C "," PELK_C "," PELK_C
  // Three values mean a single radius, which is copied to the second one after the texts are read.
  // The other forms give both radii, then the angle, then the opacity.
  if (read_exactly(a, PELK_C "," PELK_C "," PELK_C, t[0], t[1], t[2])) ok = copy_radius = true;
  else
    ok = read_exactly(a, PELK_C4, t[0], t[1], t[2], t[3]) ||
         read_exactly(a, PELK_C4 ",%f", t[0], t[1], t[2], t[3], &angle) ||
         read_exactly(a, PELK_C4 ",%f,%f", t[0], t[1], t[2], t[3], &angle, &opacity);
  if (!ok)
    ok = outlined = read_exactly(a, PELK_C4 ",%f,%f,0%c%x", t[0], t[1], t[2], t[3], &angle, &opacity, &x, &pattern) &&
                    pattern_ok(x);
  if (!ok) {
    pattern = ~0U;
    ok = read_exactly(a, PELK_C4 ",%f,%f," PELK_COLOR, t[0], t[1], t[2], t[3], &angle, &opacity, color_text);
  }
  if (!ok)
    ok = outlined = read_exactly(a, PELK_C4 ",%f,%f,0%c%x," PELK_COLOR, t[0], t[1], t[2], t[3], &angle, &opacity,
                                 &x, &pattern, color_text) &&
                    pattern_ok(x);
#undef PELK_C4
  Coordinate c[4];
  // With a single radius t[3] is still empty and would not read as a number, hence the count of 3.
  if (!ok || !read_coordinates(t, c, copy_radius ? 3 : 4)) invalid_argument(r);
  if (copy_radius) c[3] = c[2];
  status(r, "Draw %s ellipse at (%g%s,%g%s) with radii (%g%s,%g%s) on image%s, with orientation %g°, opacity %g "
            "and color (%s).",
         outlined ? "outlined" : "filled", c[0].value, c[0].mark(), c[1].value, c[1].mark(), c[2].value, c[2].mark(),
         c[3].value, c[3].mark(), selection_text(r), angle, opacity, colour_shown(color_text));
  for_each_selected(r, [&](Ravo<float> &img, unsigned) {
    const Ravo<float> color = colour_vector(color_text, img.spectrum);
    // Percent radii refer to the image diagonal: on 300 by 400 pixels d is 500, and 10% gives 50.
    // The squares are formed in 64 bits because a side of 65536 already overflows 32.
    const float d = std::sqrt((float)((std::uint64_t)img.width * img.width + (std::uint64_t)img.height * img.height));
    const auto radius = [&](const Coordinate &k) {
      return (float)ravo::round_value(k.percent ? d * k.value / 100 : k.value, 0);
    };
    const float R = radius(c[2]), rr = radius(c[3]);
    const int x0 = c[0].pixel(img.width), y0 = c[1].pixel(img.height);
    // Equal radii make the angle irrelevant, so the circle calls are used. They take an integer
    // radius, which is saturated first.
    if (R == rr) {
      const int ir = Coordinate::saturate(R);
      if (outlined) img.draw_circle(x0, y0, ir, color.buffer, opacity, ~0U);
      else img.draw_circle(x0, y0, ir, color.buffer, opacity);
    } else if (outlined) img.draw_ellipse(x0, y0, R, rr, angle, color.buffer, opacity, ~0U);
    else img.draw_ellipse(x0, y0, R, rr, angle, color.buffer, opacity);
  });
  consume_argument(r);
}

// -------------------------------------------------------------------------------------------------
void run_image(Run &r) {
  const char *const a = argument(r);
  char sprite_ref[256] = {}, mask_ref[256] = {}, end = 0, extra = 0;
  Text t[4] = {};
  float opacity = 1, mask_max = 1;
  // Tells apart no match, -1, from the bare reference, which is valid with 0 coordinates and draws
  // at the origin.
  int count = -1;
  bool has_mask = false;
#define PELK_S4 PELKD_REFERENCE "," PELK_C "," PELK_C "," PELK_C "," PELK_C
  // The closing bracket is read into end to prove that it is there, and extra must stay unread: a
  // result of 3 would mean that more text follows. The masked form below does the same with a
  // count of 8.
  if (std::sscanf(a, PELKD_OPEN_REFERENCE "%c%c", sprite_ref, &end, &extra) == 2 && end == ']') count = 0;
  else if (read_exactly(a, PELKD_REFERENCE "," PELK_C, sprite_ref, t[0])) count = 1;
  else if (read_exactly(a, PELKD_REFERENCE "," PELK_C "," PELK_C, sprite_ref, t[0], t[1])) count = 2;
  else if (read_exactly(a, PELKD_REFERENCE "," PELK_C "," PELK_C "," PELK_C, sprite_ref, t[0], t[1], t[2])) count = 3;
  else if (read_exactly(a, PELK_S4, sprite_ref, t[0], t[1], t[2], t[3])) count = 4;
  else if (read_exactly(a, PELK_S4 ",%f", sprite_ref, t[0], t[1], t[2], t[3], &opacity)) count = 4;
  else if (std::sscanf(a, PELK_S4 ",%f," PELKD_OPEN_REFERENCE "%c%c", sprite_ref, t[0], t[1], t[2], t[3], &opacity, mask_ref,
                       &end, &extra) == 8 &&
           end == ']')
    count = 4, has_mask = true;
  else if (read_exactly(a, PELK_S4 ",%f," PELKD_REFERENCE ",%f", sprite_ref, t[0], t[1], t[2], t[3], &opacity, mask_ref,
                        &mask_max))
    count = 4, has_mask = true;
#undef PELK_S4
  Coordinate c[4];
  if (count < 0 || !read_coordinates(t, c, count)) invalid_argument(r);
  // Without a mask the index is set to 0 so that the shared check for negative indices passes; the
  // value is not used otherwise.
  const int sprite_index = reference_index(r, sprite_ref), mask_index = has_mask ? reference_index(r, mask_ref) : 0;
  if (sprite_index < 0 || mask_index < 0) invalid_argument(r);
  // Sprite and mask are resolved once, before the loop starts changing images.
  const Ravo<float> sprite = referenced_image(r, (unsigned)sprite_index);
  const Ravo<float> mask = has_mask ? Ravo<float>(referenced_image(r, (unsigned)mask_index), false) : Ravo<float>();
  if (has_mask)
    status(r, "Draw image [%u] at (%g%s,%g%s,%g%s,%g%s) on image%s, with opacity %g and mask [%u].",
           (unsigned)sprite_index, c[0].value, c[0].mark(), c[1].value, c[1].mark(), c[2].value, c[2].mark(),
           c[3].value, c[3].mark(), selection_text(r), opacity, (unsigned)mask_index);
  else
    status(r, "Draw image [%u] at (%g%s,%g%s,%g%s,%g%s) on image%s, with opacity %g.", (unsigned)sprite_index,
           c[0].value, c[0].mark(), c[1].value, c[1].mark(), c[2].value, c[2].mark(), c[3].value, c[3].mark(),
           selection_text(r), opacity);
  for_each_selected(r, [&](Ravo<float> &img, unsigned) {
    // Each offset is resolved against the target's own dimension, the last one against its
    // channels.
    const int x = c[0].pixel(img.width), y = c[1].pixel(img.height), z = c[2].pixel(img.depth),
              ch = c[3].pixel(img.spectrum);
    if (has_mask) img.draw_image(x, y, z, ch, sprite, mask, opacity, mask_max);
    else img.draw_image(x, y, z, ch, sprite, opacity);
  });
  consume_argument(r);
}

void run_flood(Run &r) {
  const char *const a = argument(r);
  Text t[3] = {};
  char color_text[4096] = {};
  float tolerance = 0, opacity = 1;
  unsigned connectivity = 0;
#define PELK_F PELK_C "," PELK_C ",%255[0-9.eEinfa%+-],%f"
  // The order of the targets follows the formats: tolerance, connectivity, opacity, colour.
  // Connectivity comes before opacity here, so the list cannot be rearranged to match the other
  // commands.
  const int form = first_match(a,
                               {PELK_C, PELK_C "," PELK_C, PELK_C "," PELK_C "," PELK_C, PELK_F, PELK_F ",%u",
                                PELK_F ",%u,%f", PELK_F ",%u,%f," PELK_COLOR},
                               t[0], t[1], t[2], &tolerance, &connectivity, &opacity, color_text);
#undef PELK_F
  // The first three forms hold 1 to 3 coordinates; the forms that carry a tolerance need all
  // three.
  const int count = form < 0 ? 0 : form < 3 ? form + 1 : 3;
  Coordinate c[3];
  if (!count || !read_coordinates(t, c, count) || !(tolerance >= 0)) invalid_argument(r);
  status(r, "Flood fill image%s from (%g%s,%g%s,%g%s), with tolerance %g, %s connectivity,opacity %g and color (%s).",
         selection_text(r), c[0].value, c[0].mark(), c[1].value, c[1].mark(), c[2].value, c[2].mark(), tolerance,
         connectivity ? "high" : "low", opacity, colour_shown(color_text));
  for_each_selected(r, [&](Ravo<float> &img, unsigned) {
    const Ravo<float> color = colour_vector(color_text, img.spectrum);
    // Required by the call and dropped after each image.
    Ravo<bool> region;
    img.draw_fill(c[0].pixel(img.width), c[1].pixel(img.height), c[2].pixel(img.depth), color.buffer, opacity, region,
                  tolerance, connectivity != 0);
  });
  consume_argument(r);
}

void run_text(Run &r) {
  const char *const a = argument(r);
  std::vector<char> text(4096, 0);
  Text t[3] = {};
  char color_text[4096] = {};
  float opacity = 1;
  int count = -1;
  Coordinate c[3];
  // The third entry is the font height, not a position. It is kept as a Coordinate because it
  // accepts a percent sign too; 13 holds when the argument gives none.
  c[2].value = 13;
#define PELK_T "%4095[^,]"
  const int form = first_match(a,
                               {PELK_T, PELK_T "," PELK_C, PELK_T "," PELK_C "," PELK_C,
                                PELK_T "," PELK_C "," PELK_C "," PELK_C, PELK_T "," PELK_C "," PELK_C "," PELK_C ",%f",
                                PELK_T "," PELK_C "," PELK_C "," PELK_C ",%f," PELK_COLOR},
                               text.data(), t[0], t[1], t[2], &opacity, color_text);
#undef PELK_T
  // The number of the form equals the number of values after the text, up to 3; the last two forms
  // add opacity and colour. Form 2 therefore has a position but keeps the default height.
  count = form < 0 ? -1 : form < 4 ? form : 3;
  if (count < 0 || !read_coordinates(t, c, count) || !(c[2].value >= 0)) invalid_argument(r);
  // Done after the split, since the text field ends at the first comma. Backslash sequences are
  // converted further down, after the message, which thus shows them as typed.
  restore_escaped(text.data());
  status(r, "Draw text '%s' at position (%g%s,%g%s) on image%s, with font height %g%s, opacity %g and color (%s).",
         text.data(), c[0].value, c[0].mark(), c[1].value, c[1].mark(), selection_text(r), c[2].value, c[2].mark(),
         opacity, colour_shown(color_text));
  unescape_backslashes(text.data());
  unsigned nb_colors = 1;
  // Counts the colour values as commas plus one: "255,0,0" gives 3, and an empty text gives 1.
  for (const char *k = color_text; *k; ++k) nb_colors += *k == ',';
  for_each_selected(r, [&](Ravo<float> &img, unsigned) {
    const unsigned font_height =
        rounded_unsigned(c[2].percent ? (double)img.height * c[2].value / 100 : (double)c[2].value);
    // The vector must hold nb_colors values even on an image with fewer channels, since that count
    // is passed along with the pointer.
    const Ravo<float> color = colour_vector(color_text, std::max(img.spectrum, nb_colors));
    img.draw_text_auto(c[0].pixel(img.width), c[1].pixel(img.height), text.data(), color.buffer, opacity, font_height,
                       nb_colors);
  });
  consume_argument(r);
}

// -------------------------------------------------------------------------------------------------
const char *plot_word(unsigned plot) {
  // The index is not checked here: callers reject values above 3 first, as they do with values
  // above 7 for vertex_word.
  static const char *const words[] = {"no", "linear", "spline", "bar"};
  return words[plot];
}
const char *vertex_word(unsigned vertex) {
  static const char *const words[] = {"no",           "dot",    "straight cross", "diagonal cross", "filled circle",
                                      "outlined circle", "square", "diamond"};
  return words[vertex];
}

// The formula form of -graph; false when the argument is not one.
bool run_graph_formula(Run &r, const char *a) {
  // Returns false before it reports or draws anything, which lets run_graph go on and read the
  // same argument as a dataset reference. It does not consume the argument; the caller does that
  // on true.
  std::vector<char> formula(1024, 0);
  float resolution = 65536, opacity = 1;
  unsigned plot = 1, vertex = 1, pattern = ~0U;
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  char color_text[4096] = {}, end = 0, extra = 0, x = 0;
  char *const f = formula.data();
#define PELK_G "'%1023[^']',%f,%u,%u,%lf,%lf,%lf,%lf,%f"
  // Trying the forms from short to long works because each must match the whole argument. The
  // closing quote of the bare formula is checked through end and extra.
  bool ok = (std::sscanf(a, "'%1023[^']%c%c", f, &end, &extra) == 2 && end == '\'') ||
            read_exactly(a, "'%1023[^']',%f", f, &resolution) ||
            read_exactly(a, "'%1023[^']',%f,%u", f, &resolution, &plot) ||
            read_exactly(a, "'%1023[^']',%f,%u,%u", f, &resolution, &plot, &vertex) ||
            read_exactly(a, "'%1023[^']',%f,%u,%u,%lf,%lf", f, &resolution, &plot, &vertex, &xmin, &xmax) ||
            read_exactly(a, "'%1023[^']',%f,%u,%u,%lf,%lf,%lf,%lf", f, &resolution, &plot, &vertex, &xmin, &xmax,
                         &ymin, &ymax) ||
            read_exactly(a, PELK_G, f, &resolution, &plot, &vertex, &xmin, &xmax, &ymin, &ymax, &opacity) ||
            (read_exactly(a, PELK_G ",0%c%x", f, &resolution, &plot, &vertex, &xmin, &xmax, &ymin, &ymax, &opacity,
                          &x, &pattern) &&
             pattern_ok(x));
  if (!ok) {
    // Undoes a pattern left by a rejected attempt, for the same reason as in run_line.
    pattern = ~0U;
    ok = read_exactly(a, PELK_G "," PELK_COLOR, f, &resolution, &plot, &vertex, &xmin, &xmax, &ymin, &ymax, &opacity,
                      color_text) ||
         (read_exactly(a, PELK_G ",0%c%x," PELK_COLOR, f, &resolution, &plot, &vertex, &xmin, &xmax, &ymin, &ymax,
                       &opacity, &x, &pattern, color_text) &&
          pattern_ok(x));
  }
#undef PELK_G
  if (!ok || !(resolution > 0) || plot > 3 || vertex > 7) return false;
  const unsigned n_asked = rounded_unsigned(resolution);
  restore_escaped(f);
  // Drawing neither lines nor vertices would show nothing, so lines are turned on.
  if (!plot && !vertex) plot = 1;
  status(r, "Draw graph of formula '%s' on image%s, with resolution %g, %s contours, %s vertices, x-range = (%g,%g), "
            "y-range = (%g,%g), opacity %g, pattern 0x%x and color (%s).",
         f, selection_text(r), (double)n_asked, plot_word(plot), vertex_word(vertex), xmin, xmax, ymin, ymax, opacity,
         pattern, colour_shown(color_text));
  // Two zeros stand for an unset range. The message above has already printed the values as given.
  if (xmin == 0 && xmax == 0) xmin = -4, xmax = 4;
  // A resolution below 0.5 passes the check but rounds to 0, and the default of 65536 is used
  // instead.
  const unsigned n = n_asked >= 1 ? n_asked : 65536;
  Ravo<double> points(4, n, 1, 1, 0.0);
  // Both ends are included: 5 points from -4 to 4 give -4, -2, 0, 2, 4. A single point would
  // divide by zero and takes xmin. The index is widened first, as 4 * i can exceed 32 bits.
  for (unsigned i = 0; i < n; ++i) points[4 * (std::size_t)i] = n > 1 ? xmin + i * (xmax - xmin) / (n - 1) : xmin;
  // Evaluated once, because the values depend on the formula and range alone and serve each
  // selected image.
  const Ravo<double> values = ravo::eval_points(f, points);
  for_each_selected(r, [&](Ravo<float> &img, unsigned) {
    const Ravo<float> color = colour_vector(color_text, img.spectrum);
    img.draw_graph(values, color.buffer, opacity, plot, (int)vertex, ymin, ymax, pattern);
  });
  return true;
}

void run_graph(Run &r) {
  const char *const a = argument(r);
  // The formula form is tried first. It needs a leading quote, so a bracketed reference falls
  // through to the code below.
  if (run_graph_formula(r, a)) {
    consume_argument(r);
    return;
  }
  char ref[256] = {}, color_text[4096] = {}, end = 0, extra = 0, x = 0;
  unsigned plot = 1, vertex = 1, pattern = ~0U;
  double ymin = 0, ymax = 0;
  float opacity = 1;
#define PELK_D PELKD_REFERENCE ",%u,%u,%lf,%lf,%f"
  bool ok = (std::sscanf(a, PELKD_OPEN_REFERENCE "%c%c", ref, &end, &extra) == 2 && end == ']') ||
            read_exactly(a, PELKD_REFERENCE ",%u", ref, &plot) || read_exactly(a, PELKD_REFERENCE ",%u,%u", ref, &plot, &vertex) ||
            read_exactly(a, PELKD_REFERENCE ",%u,%u,%lf,%lf", ref, &plot, &vertex, &ymin, &ymax) ||
            read_exactly(a, PELK_D, ref, &plot, &vertex, &ymin, &ymax, &opacity) ||
            (read_exactly(a, PELK_D ",0%c%x", ref, &plot, &vertex, &ymin, &ymax, &opacity, &x, &pattern) &&
             pattern_ok(x));
  if (!ok) {
    // Resets what a rejected pattern attempt may have stored before the colour forms are tried.
    pattern = ~0U;
    ok = read_exactly(a, PELK_D "," PELK_COLOR, ref, &plot, &vertex, &ymin, &ymax, &opacity, color_text) ||
         (read_exactly(a, PELK_D ",0%c%x," PELK_COLOR, ref, &plot, &vertex, &ymin, &ymax, &opacity, &x, &pattern,
                       color_text) &&
          pattern_ok(x));
  }
#undef PELK_D
  if (!ok || plot > 3 || vertex > 7) invalid_argument(r);
  const int index = reference_index(r, ref);
  if (index < 0) invalid_argument(r);
  if (!plot && !vertex) plot = 1;
  status(r, "Draw graph of dataset [%u] on image%s, with %s contours, %s vertices, y-range = (%g,%g), opacity %g, "
            "pattern 0x%x and color (%s).",
         (unsigned)index, selection_text(r), plot_word(plot), vertex_word(vertex), ymin, ymax, opacity, pattern,
         colour_shown(color_text));
  // Fetched before the loop, so one dataset serves the whole selection.
  const Ravo<float> dataset = referenced_image(r, (unsigned)index);
  for_each_selected(r, [&](Ravo<float> &img, unsigned) {
    const Ravo<float> color = colour_vector(color_text, img.spectrum);
    img.draw_graph(dataset, color.buffer, opacity, plot, (int)vertex, ymin, ymax, pattern);
  });
  consume_argument(r);
}

void run_axes(Run &r) {
  const char *const a = argument(r);
  float x0 = 0, x1 = 0, y0 = 0, y1 = 0, font_height = 13, opacity = 1;
  unsigned pattern = ~0U;
  char color_text[4096] = {}, x = 0;
  // Two numbers give just the x-range and leave the y-range at 0,0; three do not match any form.
  bool ok = read_exactly(a, "%f,%f", &x0, &x1) || read_exactly(a, "%f,%f,%f,%f", &x0, &x1, &y0, &y1) ||
            read_exactly(a, "%f,%f,%f,%f,%f", &x0, &x1, &y0, &y1, &font_height) ||
            read_exactly(a, "%f,%f,%f,%f,%f,%f", &x0, &x1, &y0, &y1, &font_height, &opacity) ||
            (read_exactly(a, "%f,%f,%f,%f,%f,%f,0%c%x", &x0, &x1, &y0, &y1, &font_height, &opacity, &x, &pattern) &&
             pattern_ok(x));
  if (!ok) {
    // A colour beginning with 0 can pass for a pattern here too, so the default is restored first.
    pattern = ~0U;
    ok = read_exactly(a, "%f,%f,%f,%f,%f,%f," PELK_COLOR, &x0, &x1, &y0, &y1, &font_height, &opacity, color_text) ||
         (read_exactly(a, "%f,%f,%f,%f,%f,%f,0%c%x," PELK_COLOR, &x0, &x1, &y0, &y1, &font_height, &opacity, &x,
                       &pattern, color_text) &&
          pattern_ok(x));
  }
  if (!ok) invalid_argument(r);
  // Rounded before the message so that it shows the height after rounding: 13.5 is reported and
  // drawn as 14.
  const double rounded_height = ravo::round_value(font_height, 0);
  status(r, "Draw xy-axes on image%s, with x-range (%g,%g), y-range (%g,%g), font height %g, opacity %g, pattern 0x%x "
            "and color (%s).",
         selection_text(r), x0, x1, y0, y1, rounded_height, opacity, pattern, colour_shown(color_text));
  const unsigned fh = rounded_unsigned(rounded_height);
  for_each_selected(r, [&](Ravo<float> &img, unsigned) {
    const Ravo<float> color = colour_vector(color_text, img.spectrum);
    img.draw_xy_axes(x0, x1, y0, y1, color.buffer, opacity, -60, -60, 0, 0, pattern, pattern, fh);
  });
  consume_argument(r);
}

void run_quiver(Run &r) {
  const char *const a = argument(r);
  char ref[256] = {}, color_text[4096] = {}, x = 0;
  float sampling = 25, factor = -20, opacity = 1;
  unsigned arrows = 1, pattern = ~0U;
#define PELK_Q PELKD_REFERENCE ",%f,%f,%u,%f"
  bool ok = read_exactly(a, PELKD_REFERENCE, ref) || read_exactly(a, PELKD_REFERENCE ",%f", ref, &sampling) ||
            read_exactly(a, PELKD_REFERENCE ",%f,%f", ref, &sampling, &factor) ||
            read_exactly(a, PELKD_REFERENCE ",%f,%f,%u", ref, &sampling, &factor, &arrows) ||
            read_exactly(a, PELK_Q, ref, &sampling, &factor, &arrows, &opacity) ||
            (read_exactly(a, PELK_Q ",0%c%x", ref, &sampling, &factor, &arrows, &opacity, &x, &pattern) &&
             pattern_ok(x));
  if (!ok) {
    pattern = ~0U;
    ok = read_exactly(a, PELK_Q "," PELK_COLOR, ref, &sampling, &factor, &arrows, &opacity, color_text) ||
         (read_exactly(a, PELK_Q ",0%c%x," PELK_COLOR, ref, &sampling, &factor, &arrows, &opacity, &x, &pattern,
                       color_text) &&
          pattern_ok(x));
  }
#undef PELK_Q
  // Arrows is a switch, so values above 1 are refused. The sampling test also rejects NaN.
  if (!ok || !(sampling > 0) || arrows > 1) invalid_argument(r);
  const int index = reference_index(r, ref);
  if (index < 0) invalid_argument(r);
  // A sampling of 0.3 is positive but rounds to 0; the step is held at 1 or more.
  const unsigned step = std::max(rounded_unsigned(sampling), 1U);
  status(r, "Draw 2d vector field [%u] on image%s, with sampling %g, factor %g, arrows %s, opacity %g, pattern 0x%x "
            "and color (%s).",
         (unsigned)index, selection_text(r), (double)rounded_unsigned(sampling), factor,
         arrows ? "enabled" : "disabled", opacity, pattern, colour_shown(color_text));
  const Ravo<float> field = referenced_image(r, (unsigned)index);
  for_each_selected(r, [&](Ravo<float> &img, unsigned) {
    // Here the colour is passed as an image and not as a pointer, so it stays empty for an image
    // without channels. colour_vector would give it one value in that case.
    Ravo<float> color;
    if (img.spectrum) {
      color.assign(img.spectrum, 1, 1, 1, 0.f);
      if (*color_text) color.fill(color_text, true);
    }
    img.draw_quiver(field, color, opacity, step, factor, arrows != 0, pattern);
  });
  consume_argument(r);
}

void run_plasma(Run &r) {
  const char *const a = argument(r);
  float alpha = 1, beta = 1, scale = 8;
  const bool read = read_exactly(a, "%f", &alpha) || read_exactly(a, "%f,%f", &alpha, &beta) ||
                    read_exactly(a, "%f,%f,%f", &alpha, &beta, &scale);
  // The argument is optional. Text that does not read as one to three numbers, or a negative
  // scale, is taken to belong to the next command and is left unconsumed.
  const bool consumed = read && scale >= 0;
  // A failed read may have stored some fields already, as "2,x" does with alpha, so the defaults
  // are put back together.
  if (!consumed) alpha = beta = 1, scale = 8;
  const unsigned s = rounded_unsigned(scale);
  status(r, "Draw plasma fractal on image%s, with alpha %g, beta %g and scale %u.", selection_text(r), alpha, beta, s);
  for_each_selected(r, [&](Ravo<float> &img, unsigned) { img.draw_plasma_fractal(alpha, beta, s); });
  if (consumed) consume_argument(r);
}

void run_mandelbrot(Run &r) {
  const char *const a = argument(r);
  double z0r = -2, z0i = -2, z1r = 2, z1i = 2, c0r = 0, c0i = 0;
  float iterations = 100, opacity = 1;
  unsigned julia = 0;
  // At least the four corners of the area are needed. The constant c0 comes as a pair, so seven
  // numbers match no form.
  const bool ok =
      read_exactly(a, "%lf,%lf,%lf,%lf", &z0r, &z0i, &z1r, &z1i) ||
      read_exactly(a, "%lf,%lf,%lf,%lf,%f", &z0r, &z0i, &z1r, &z1i, &iterations) ||
      read_exactly(a, "%lf,%lf,%lf,%lf,%f,%u", &z0r, &z0i, &z1r, &z1i, &iterations, &julia) ||
      read_exactly(a, "%lf,%lf,%lf,%lf,%f,%u,%lf,%lf", &z0r, &z0i, &z1r, &z1i, &iterations, &julia, &c0r, &c0i) ||
      read_exactly(a, "%lf,%lf,%lf,%lf,%f,%u,%lf,%lf,%f", &z0r, &z0i, &z1r, &z1i, &iterations, &julia, &c0r, &c0i,
                   &opacity);
  if (!ok || !(iterations >= 0) || julia > 1) invalid_argument(r);
  const unsigned n = rounded_unsigned(iterations);
  status(r, "Draw %s fractal on image%s, from complex area (%g,%g)-(%g,%g) with c0 = (%g,%g) and %g iterations.",
         julia ? "julia" : "mandelbrot", selection_text(r), z0r, z0i, z1r, z1i, c0r, c0i, (double)n);
  // An empty colormap is handed over for each image.
  const Ravo<float> no_colormap;
  for_each_selected(r, [&](Ravo<float> &img, unsigned) {
    img.draw_mandelbrot(no_colormap, opacity, z0r, z0i, z1r, z1i, n, true, julia != 0, c0r, c0i);
  });
  consume_argument(r);
}

#undef PELK_C
#undef PELK_COLOR

const Command commands[] = {
    {"-point", Match::name, run_point},     {"-line", Match::name, run_line},
    {"-polygon", Match::name, run_polygon}, {"-ellipse", Match::name, run_ellipse},
    {"-image", Match::name, run_image},     {"-flood", Match::name, run_flood},
    {"-text", Match::name, run_text},       {"-graph", Match::name, run_graph},
    {"-axes", Match::name, run_axes},       {"-quiver", Match::name, run_quiver},
    {"-plasma", Match::name, run_plasma},   {"-mandelbrot", Match::name, run_mandelbrot},
};

} // namespace
// Declared extern because a const object at namespace scope would otherwise be private to this
// source file.
extern const CommandFamily family_drawing{"drawing", commands, std::size(commands)};
} // namespace pelkd
