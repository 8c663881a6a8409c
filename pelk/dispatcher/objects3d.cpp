// 3D object commands: the builders (-elevation3d, -isoline3d, -isosurface3d, -streamline3d,
// -sphere3d) and the operations on objects held as Ravo3d vectors (-add3d, -sub3d, -mul3d,
// -div3d, -rotate3d, -reverse3d, -color3d, -opacity3d, -primitives3d, -texturize3d, -split3d,
// -check3d).
#include "pelk/dispatcher/toolkit.h"

#include "ravo/core/random.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace pelkd {
namespace {

// ---------------------------------------------------------------------------------------------
// Shared steps.

// Appends an object built from a formula (or -sphere3d) at the end, named as given.
void append_named(Run &r, Ravo<float> &object, const char *name) {
  // Names are cut to 255 characters.
  insert_image(r, object, std::string(name).substr(0, 255).c_str());
}

// Runs f on a selected object; a library error then reports the image as an invalid object when
// the full check refuses it (and goes on as the library error otherwise).
template <typename F> void guarded(Run &r, const char *command, unsigned index, F &&f) {
  // Only a RavoException is diagnosed here; anything else f throws passes through untouched. The
  // check runs after the failure, so a valid object pays nothing for it.
  try {
    f();
  } catch (const RavoException &) {
    char reason[1024] = {};
    // A true result means the object itself is sound, so the cause lies elsewhere and the bare
    // throw passes on the original library exception. Otherwise reason holds the text written by
    // the check, which goes into the message.
    if (r.images[index].check_Ravo3d(true, reason)) throw;
    error(r, nullptr, "Command '%s': Invalid 3d object [%d], in selected image%s (%s).", command, (int)index,
          selection_text(r), reason);
  }
}

// The selected images in turn, each through the guard; `f(image, index)` leaves the result in a
// new image, which is stored in place or appended.
template <typename F> void for_each_object(Run &r, const char *command, F &&f) {
  // The constness of the image picks the path inside f: the first callback hands over a mutable
  // image that f changes in place, and its empty return value is dropped; the second hands over a
  // const image and keeps what f returns.
  transform_selected(
      r, [&](Ravo<float> &img, unsigned index) { guarded(r, command, index, [&] { f(img); }); },
      [&](const Ravo<float> &img, unsigned index) {
        // Declared outside the guarded lambda because guarded passes no value back; the made
        // object leaves the lambda by the swap.
        Ravo<float> result;
        guarded(r, command, index, [&] {
          Ravo<float> made = f(img);
          swap_records(result, made);
        });
        return result;
      });
}


// A copy of a formula argument with its escape bytes turned back into their characters.
std::string restored(const char *formula) {
  // restore_escaped works in place on the characters, so the string object keeps its size whatever
  // is rewritten. Callers therefore hand on text.c_str() and do not rely on size().
  std::string text(formula);
  restore_escaped(text.data());
  return text;
}

// A grid size for the library: rounded, saturated to the int range, negated for a percentage.
int grid_size(float value, bool percent) {
  // Converting a float beyond the int range is undefined, hence the test first. The constant is
  // 2147483648 once stored as a float, so every value below it fits an int. NaN would fail the
  // test and reach the cast; the callers refuse it beforehand with their !(x > 0) checks.
  const int size = value >= 2147483647.0f ? 2147483647 : (int)value;
  // The sign carries the unit: 64 gives 64 grid steps, while 50 with a percent mark gives -50.
  return percent ? -size : size;
}

// Formula text as the patterns read it.
struct Formula {
  // The scan patterns read at most 4095 characters up to the closing quote, which leaves one byte
  // for the terminator. Raising the limit in a pattern needs a larger array here.
  char text[4096] = {};
};

// ---------------------------------------------------------------------------------------------
// -elevation3d

void run_elevation3d(Run &r) {
  // The argument is optional, and what follows the command may simply be the next item. The tests
  // go from a quoted formula to an image reference to a plain number, and text that fits none of
  // them leaves the form at plain.
  const char *const a = argument(r);
  Formula formula;
  float factor = 1;
  int map = -1;
  enum { by_formula, by_map, by_factor, plain } form = plain;
  if (read_exactly(a, "'%4095[^']'", formula.text)) {
    form = by_formula;
  } else if ((map = image_reference(r, a)) >= 0) {
    form = by_map;
  } else if (read_exactly(a, "%f", &factor)) {
    form = by_factor;
  }
  switch (form) {
  case by_formula:
    status(r, "Build 3d elevation of image%s, with elevation formula '%s'.", selection_text(r), formula.text);
    break;
  case by_map: status(r, "Build 3d elevation of image%s, with elevation map [%u].", selection_text(r), (unsigned)map); break;
  case by_factor: status(r, "Build 3d elevation of image%s, with elevation factor %g.", selection_text(r), factor); break;
  default: status(r, "Build 3d elevation of image%s.", selection_text(r)); break;
  }
  // The map is prepared once, before any image is replaced, because the referenced image may
  // itself be in the selection. If it were read inside the loop, later images could get an
  // elevation built from a result.
  Ravo<float> elevation_map;
  if (form == by_map) {
    Ravo<float> &reference = r.images[(unsigned)map];
    check_image_buffer(r, reference);
    // Several channels are reduced to one, since the elevation needs a single height per pixel.
    elevation_map = reference.spectrum > 1 ? reference.get_norm(2) : Ravo<float>(reference, false);
  }
  replace_selected(r, [&](const Ravo<float> &img) {
    Ravo<float> elevation;
    // The formula is evaluated again for each image, on a grid of that image's width and height.
    // The map form instead reuses the one prepared map for all of them.
    if (form == by_formula) elevation = Ravo<float>(img.width, img.height, 1, 1, formula.text, true);
    else if (form == by_map) elevation.assign(elevation_map, true);
    else if (factor == 1 && img.spectrum == 1) elevation.assign(img, true);
    else {
      elevation = img.spectrum > 1 ? img.get_norm(2) : Ravo<float>(img, false);
      elevation *= factor;
    }
    RavoList<unsigned int> primitives;
    RavoList<float> colors;
    Ravo<float> object = img.get_elevation3d(primitives, colors, elevation);
    object.object3dtoRavo3d(primitives, colors, false);
    return object;
  });
  // In the plain form the text read at the start belongs to the next item, so it must stay
  // unconsumed.
  if (form != plain) consume_argument(r);
}

// ---------------------------------------------------------------------------------------------
// -isoline3d and -isosurface3d

// The isovalue of the image forms: a number, optionally followed by one character ("%" makes it
// a percentage; any other is accepted and ignored).
bool read_isovalue(const char *a, double &value, bool &percent) {
  // "50" matches the first pattern. "50%" fails it because a character is left over, then matches
  // the second with mark set to '%'. Text that starts with a quote matches neither, and the false
  // result sends the caller on to its formula patterns.
  char mark = 0;
  percent = false;
  if (read_exactly(a, "%lf", &value)) return true;
  if (read_exactly(a, "%lf%c", &value, &mark)) {
    percent = mark == '%';
    return true;
  }
  return false;
}

// The palette of the channels: grey 220 randomised, then the fixed first rows.
Ravo<unsigned char> channel_palette(unsigned channels) {
  // One row of three bytes per channel, so the colour of channel c lies contiguously from
  // palette.data(0, c); iso_from_images relies on this layout.
  Ravo<unsigned char> palette(3, channels, 1, 1, (unsigned char)220);
  // A draw of 0 gives 220 + 35 = 255 and a draw of 32767 gives 220 - 35 = 185. Every entry takes a
  // draw, including the rows overwritten below, so an image with 4 channels uses 12 draws.
  for (std::uint64_t k = palette.size(); k-- > 0;) {
    const double v = palette[k] + 35 * (1 - 2.0 * ravo::rand() / 32767);
    palette[k] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : (int)v);
  }
  const auto set_row = [&](unsigned row, int R, int G, int B) {
    palette(0, row) = (unsigned char)R;
    palette(1, row) = (unsigned char)G;
    palette(2, row) = (unsigned char)B;
  };
  // A lone channel is light grey. Otherwise the first rows are red, green and, when there is a
  // third channel, blue; the test on channels keeps the third row from being written outside a
  // two-row palette. Only channels from the fourth on keep their random grey.
  if (channels == 1) set_row(0, 200, 200, 200);
  else {
    set_row(0, 255, 30, 30);
    set_row(1, 30, 255, 30);
    if (channels >= 3) set_row(2, 30, 30, 255);
  }
  return palette;
}

// The image forms: each channel's lines or surfaces, gathered into one object coloured by the
// channel palette.
template <typename Extract, typename Warn>
void iso_from_images(Run &r, double value, bool percent, Extract &&extract, Warn &&warn) {
  // The palette is made anew for each image, so the random rows differ from one image to the next,
  // while the fixed rows are the same in all.
  replace_selected(r, [&](const Ravo<float> &img, unsigned index) {
    if (!img.buffer) return Ravo<float>();  // nothing to extract: stays empty
    const Ravo<unsigned char> palette = channel_palette(img.spectrum);
    Ravo<float> vertices;
    RavoList<unsigned int> primitives;
    RavoList<unsigned char> colors;
    for (unsigned c = 0; c < img.spectrum; ++c) {
      const Ravo<float> channel = img.get_shared_channels(c, c);
      // The level is worked out per channel, so one percentage can stand for different isovalues
      // in the channels of the same image.
      const float isovalue = (float)percent_or_value(channel, value, percent);
      RavoList<unsigned int> channel_primitives;
      const Ravo<float> channel_vertices = extract(channel, channel_primitives, isovalue);
      // Remembers where this channel's primitives will start. With 10 primitives from the first
      // channel and 4 from the second, before is 10 and the loop below adds colours for 10 to 13,
      // so colors stays parallel to primitives.
      const unsigned before = primitives.count;
      vertices.append_object3d(primitives, channel_vertices, channel_primitives);
      const Ravo<unsigned char> colour(palette.data(0, c), 1, 3, 1, 1);
      for (unsigned p = before; p < primitives.count; ++p) colors.insert(colour);
    }
    // The warning comes only when no channel gave a vertex; one channel with a hit is enough to
    // silence it. The empty result is still packed and still replaces the image.
    if (vertices.has_no_pixels()) warn(img, index);
    vertices.object3dtoRavo3d(primitives, colors, false);
    return vertices;
  });
}

// Sizes of the formula forms: each read with an optional "%" after it.
struct Sizes {
  // A mark stays 0 when its size had none, and only '%' counts as a percentage. The patterns
  // accept any character there, so callers must test percent(k) before they take a reading.
  float value[3] = {0, 0, 0};
  char mark[3] = {0, 0, 0};
  bool percent(int k) const { return mark[k] == '%'; }
  const char *sign(int k) const { return percent_mark(percent(k)); }
};

// An isovalue alone works on the selected images and replaces each one. A quoted formula leaves
// the selection alone and adds one new object at the end of the list.
void run_isoline3d(Run &r) {
  const char *const a = argument(r);
  double value = 0;
  bool percent = false;
  if (read_isovalue(a, value, percent)) {
    status(r, "Extract 3d isolines from image%s, using isovalue %g%s.", selection_text(r), value,
           percent_mark(percent));
    iso_from_images(
        r, value, percent,
        [](const Ravo<float> &channel, RavoList<unsigned int> &primitives, float isovalue) {
          // Negative sizes are percentages, as in grid_size, so the grid covers 100% of the
          // channel in both directions.
          return channel.get_isoline3d(primitives, isovalue, -100, -100);
        },
        [&](const Ravo<float> &, unsigned index) {
          warning(r, nullptr, "Command '-isoline3d': Isovalue %g%s not found in image [%u].", value,
                  percent_mark(percent), index);
        });
    consume_argument(r);
    return;
  }
  // Defaults for the formula form: the range (-3,-3)-(3,3) on a 256 by 256 grid. The shorter
  // patterns leave out the sizes, or both range and sizes, and these values then stand.
  Formula formula;
  float x0 = -3, y0 = -3, x1 = 3, y1 = 3;
  Sizes s;
  s.value[0] = s.value[1] = 256;
  const char F[] = "'%4095[^']'";
  const auto pattern = [&](const char *rest) { return std::string(F) + rest; };
  // The patterns differ in their number of fields and each must match the whole argument, so at
  // most one of these three fits. Sizes with a percent sign fit none of them and are tried below.
  bool read = read_exactly(a, pattern(",%lf").c_str(), formula.text, &value) ||
              read_exactly(a, pattern(",%lf,%f,%f,%f,%f").c_str(), formula.text, &value, &x0, &y0, &x1, &y1) ||
              read_exactly(a, pattern(",%lf,%f,%f,%f,%f,%f,%f").c_str(), formula.text, &value, &x0, &y0, &x1, &y1,
                           &s.value[0], &s.value[1]);
  if (!read) {
    // The percent forms are read into copies, and t is reset from s before each further attempt,
    // so that a size or mark left by a refused attempt cannot leak into the next. Example:
    // "50%,60" sets only mark[0], "50%,60%" sets both.
    Sizes t = s;
    float tx0 = x0, ty0 = y0, tx1 = x1, ty1 = y1;
    if (read_exactly(a, pattern(",%lf,%f,%f,%f,%f,%f%c,%f").c_str(), formula.text, &value, &tx0, &ty0, &tx1, &ty1,
                     &t.value[0], &t.mark[0], &t.value[1]) &&
        t.percent(0))
      read = true;
    else if (t = s, read_exactly(a, pattern(",%lf,%f,%f,%f,%f,%f,%f%c").c_str(), formula.text, &value, &tx0, &ty0,
                                 &tx1, &ty1, &t.value[0], &t.value[1], &t.mark[1]) &&
                        t.percent(1))
      read = true;
    else if (t = s, read_exactly(a, pattern(",%lf,%f,%f,%f,%f,%f%c,%f%c").c_str(), formula.text, &value, &tx0, &ty0,
                                 &tx1, &ty1, &t.value[0], &t.mark[0], &t.value[1], &t.mark[1]) &&
                        t.percent(0) && t.percent(1))
      read = true;
    // Range and sizes are taken over together, and only from an attempt whose marks were all
    // percent signs.
    if (read) {
      s = t;
      x0 = tx0, y0 = ty0, x1 = tx1, y1 = ty1;
    }
  }
  // Written as !(x > 0) rather than x <= 0 so that NaN is refused as well.
  if (!read || !(s.value[0] > 0) || !(s.value[1] > 0)) invalid_argument(r);
  // Rounded before the status line, so the sizes reported are those handed to the library. The
  // third size is not used by isolines and stays 0.
  for (int k = 0; k < 2; ++k) s.value[k] = (float)ravo::round_value(s.value[k]);
  const std::string text = restored(formula.text);
  status(r, "Extract 3d isoline %g from formula '%s', in range (%g,%g)-(%g,%g) with size %g%sx%g%s.", value,
         text.c_str(), x0, y0, x1, y1, s.value[0], s.sign(0), s.value[1], s.sign(1));
  // For sizes "50%,200" this gives sx = -50 and sy = 200.
  const int sx = grid_size(s.value[0], s.percent(0)), sy = grid_size(s.value[1], s.percent(1));
  RavoList<unsigned int> primitives;
  Ravo<float> object = Ravo<float>::isoline3d(primitives, text.c_str(), (float)value, x0, y0, x1, y1, sx, sy);
  object.object3dtoRavo3d(primitives, false);
  // The buffer holds the longest formula plus the fixed words and the number. append_named then
  // cuts the name to its own limit, so a long formula is shortened only in the name, not in the
  // computation.
  char name[4352];
  std::snprintf(name, sizeof name, "[3d isoline %g of '%s']", value, text.c_str());
  append_named(r, object, name);
  release_images(r, false);
  consume_argument(r);
}

// Works as run_isoline3d does, with a third dimension: an isovalue alone replaces the selected
// images, a quoted formula adds one object at the end.
void run_isosurface3d(Run &r) {
  const char *const a = argument(r);
  double value = 0;
  bool percent = false;
  if (read_isovalue(a, value, percent)) {
    status(r, "Extract 3d isosurface from image%s, using isovalue %g%s.", selection_text(r), value,
           percent_mark(percent));
    iso_from_images(
        r, value, percent,
        [](const Ravo<float> &channel, RavoList<unsigned int> &primitives, float isovalue) {
          return channel.get_isosurface3d(primitives, isovalue, -100, -100, -100);
        },
        [&](const Ravo<float> &img, unsigned index) {
          // An image of one slice gets its own wording, because its lack of depth is the likely
          // reason that no surface was found.
          if (img.depth <= 1)
            warning(r, nullptr, "Command '-isosurface3d': Image [%u] has a single slice, isovalue %g%s not found.",
                    index, value, percent_mark(percent));
          else
            warning(r, nullptr, "Command '-isosurface3d': Isovalue %g%s not found in image [%u].", value,
                    percent_mark(percent), index);
        });
    consume_argument(r);
    return;
  }
  // Defaults for the formula form: the box from (-3,-3,-3) to (3,3,3) with 32 steps along each
  // axis.
  Formula formula;
  float box[6] = {-3, -3, -3, 3, 3, 3};
  Sizes s;
  s.value[0] = s.value[1] = s.value[2] = 32;
  const char F[] = "'%4095[^']'";
  const auto pattern = [&](const char *rest) { return std::string(F) + rest; };
  float *const b = box;
  bool read =
      read_exactly(a, pattern(",%lf").c_str(), formula.text, &value) ||
      read_exactly(a, pattern(",%lf,%f,%f,%f,%f,%f,%f").c_str(), formula.text, &value, b, b + 1, b + 2, b + 3, b + 4,
                   b + 5) ||
      read_exactly(a, pattern(",%lf,%f,%f,%f,%f,%f,%f,%f,%f,%f").c_str(), formula.text, &value, b, b + 1, b + 2,
                   b + 3, b + 4, b + 5, &s.value[0], &s.value[1], &s.value[2]);
  if (!read) {
    // The forms with percentages: the sizes that carry a "%", in the order of the patterns.
    static const int marked[7][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    // Each row says which of the three sizes carry a mark, and the pattern is built to match. The
    // row {1, 0, 1} gives ",%f%c,%f,%f%c" after the box, so "50%,32,50%" is read by that row.
    for (const auto &m : marked) {
      std::string rest = ",%lf,%f,%f,%f,%f,%f,%f";
      for (int k = 0; k < 3; ++k) rest += m[k] ? ",%f%c" : ",%f";
      // Fields in order: the three sizes, each followed by its mark when it has one.
      Sizes t = s;
      // The box and sizes of an attempt go into tb and t, so box and s change only when an attempt
      // is accepted. The formula and isovalue are read straight into their variables, as they are
      // the same leading fields in every pattern.
      float tb[6];
      std::memcpy(tb, box, sizeof tb);
      void *fields[6];
      int nf = 0;
      // Pointers are collected in the order of the conversions in rest. For {1, 0, 1} they are
      // value 0, mark 0, value 1, value 2, mark 2, five in all. If this order and the pattern
      // drift apart, the scan writes through pointers of the wrong type.
      for (int k = 0; k < 3; ++k) {
        fields[nf++] = &t.value[k];
        if (m[k]) fields[nf++] = &t.mark[k];
      }
      const std::string p = pattern(rest.c_str());
      bool ok = false;
      // The number of arguments of a call is fixed at compile time, so each possible count needs
      // its own call: three sizes plus one, two or three marks give 4, 5 or 6 fields.
      switch (nf) {
      case 4:
        ok = read_exactly(a, p.c_str(), formula.text, &value, tb, tb + 1, tb + 2, tb + 3, tb + 4, tb + 5,
                          (float *)fields[0], fields[1], fields[2], fields[3]);
        break;
      case 5:
        ok = read_exactly(a, p.c_str(), formula.text, &value, tb, tb + 1, tb + 2, tb + 3, tb + 4, tb + 5,
                          (float *)fields[0], fields[1], fields[2], fields[3], fields[4]);
        break;
      default:
        ok = read_exactly(a, p.c_str(), formula.text, &value, tb, tb + 1, tb + 2, tb + 3, tb + 4, tb + 5,
                          (float *)fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
        break;
      }
      // Every size that had a mark in this pattern must have '%' there. Another character, as in
      // "50x", refuses the row and the search goes on.
      if (ok && (!m[0] || t.percent(0)) && (!m[1] || t.percent(1)) && (!m[2] || t.percent(2))) {
        s = t;
        std::memcpy(box, tb, sizeof tb);
        read = true;
        break;
      }
    }
  }
  // The negated comparisons also refuse NaN, which grid_size cannot handle.
  if (!read || !(s.value[0] > 0) || !(s.value[1] > 0) || !(s.value[2] > 0)) invalid_argument(r);
  for (int k = 0; k < 3; ++k) s.value[k] = (float)ravo::round_value(s.value[k]);
  const std::string text = restored(formula.text);
  status(r, "Extract 3d isosurface %g from formula '%s', in range (%g,%g,%g)-(%g,%g,%g) with size %g%sx%g%sx%g%s.",
         value, text.c_str(), box[0], box[1], box[2], box[3], box[4], box[5], s.value[0], s.sign(0), s.value[1],
         s.sign(1), s.value[2], s.sign(2));
  int size[3];
  for (int k = 0; k < 3; ++k) size[k] = grid_size(s.value[k], s.percent(k));
  RavoList<unsigned int> primitives;
  Ravo<float> object = Ravo<float>::isosurface3d(primitives, text.c_str(), (float)value, box[0], box[1], box[2],
                                                 box[3], box[4], box[5], size[0], size[1], size[2]);
  object.object3dtoRavo3d(primitives, false);
  char name[4352];
  std::snprintf(name, sizeof name, "[3d isosurface %g of '%s']", value, text.c_str());
  append_named(r, object, name);
  release_images(r, false);
  consume_argument(r);
}

// ---------------------------------------------------------------------------------------------
// -streamline3d

// A streamline of K points as K-1 segments, grey.
void streamline_object(Ravo<float> &points) {
  RavoList<unsigned int> primitives;
  RavoList<unsigned char> colors;
  // A segment needs two points. With none or one, the points are dropped and an empty object is
  // packed, so callers need no special case after their warning.
  if (points.width < 2) {
    points.assign();
  } else {
    // Segment i joins points i and i + 1, so 4 points give (0,1), (1,2) and (2,3). Each segment
    // needs its own entry in colors, hence the same count K - 1 in both lists.
    const unsigned K = points.width;
    primitives.assign(K - 1);
    colors.assign(K - 1, 1, 3, 1, 1, (unsigned char)200);
    for (unsigned i = 0; i + 1 < K; ++i) {
      primitives[i].assign(1, 2, 1, 1);
      primitives[i][0] = i;
      primitives[i][1] = i + 1;
    }
  }
  points.object3dtoRavo3d(primitives, colors, false);
}

// Three coordinates start the streamline inside each selected image and replace it. A quoted
// formula with three plain numbers builds one new object at the end. The optional fields that
// follow are the same in both.
void run_streamline3d(Run &r) {
  const char *const a = argument(r);
  char C[3][256] = {};
  float L = 100, dl = 0.1f;
  unsigned interpolation = 2, is_backward = 0, is_oriented = 0;
  const char *const coords = PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT;
  const auto with = [&](const char *rest) { return std::string(coords) + rest; };
  // Coordinates are first read as text because each may carry a percent sign; read_coordinate then
  // splits them into number and unit.
  bool image_form = read_exactly(a, coords, C[0], C[1], C[2]) ||
                    read_exactly(a, with(",%f").c_str(), C[0], C[1], C[2], &L) ||
                    read_exactly(a, with(",%f,%f").c_str(), C[0], C[1], C[2], &L, &dl) ||
                    read_exactly(a, with(",%f,%f,%u").c_str(), C[0], C[1], C[2], &L, &dl, &interpolation) ||
                    read_exactly(a, with(",%f,%f,%u,%u").c_str(), C[0], C[1], C[2], &L, &dl, &interpolation,
                                 &is_backward) ||
                    read_exactly(a, with(",%f,%f,%u,%u,%u").c_str(), C[0], C[1], C[2], &L, &dl, &interpolation,
                                 &is_backward, &is_oriented);
  float start[3] = {0, 0, 0};
  bool percent[3] = {false, false, false};
  if (image_form)
    for (int k = 0; k < 3; ++k) image_form = image_form && read_coordinate(C[k], start[k], percent[k]);
  // Values out of range do not stop here: the argument goes on to the formula patterns, which need
  // a leading quote, and is refused when they fail too.
  image_form = image_form && L >= 0 && dl > 0 && interpolation <= 3 && is_backward <= 1 && is_oriented <= 1;
  if (image_form) {
    status(r, "Extract 3d streamline from image%s, starting from (%g%s,%g%s,%g%s).", selection_text(r), start[0],
           percent_mark(percent[0]), start[1], percent_mark(percent[1]), start[2], percent_mark(percent[2]));
    replace_selected(r, [&](const Ravo<float> &img, unsigned index) {
      const int extent[3] = {(int)img.width, (int)img.height, (int)img.depth};
      float at[3];
      for (int c = 0; c < 3; ++c) {
        // A percentage is taken of the last index, not of the size: 50% of a width of 101 is (101
        // - 1) * 50 / 100 = 50, and 100% is the last pixel. Both kinds are then rounded to whole
        // positions. This is done per image, since the extents differ.
        at[c] = percent[c] ? (float)(extent[c] - 1) * start[c] / 100 : start[c];
        at[c] = (float)ravo::round_value(at[c]);
      }
      Ravo<float> points = img.get_streamline(at[0], at[1], at[2], L, dl, interpolation, is_backward != 0,
                                              is_oriented != 0);
      if (points.width < 2)
        warning(r, nullptr, "Command '-streamline3d': Empty streamline starting from (%g%s,%g%s,%g%s) in image [%u].",
                start[0], percent_mark(percent[0]), start[1], percent_mark(percent[1]), start[2],
                percent_mark(percent[2]), index);
      streamline_object(points);
      return points;
    });
    consume_argument(r);
    return;
  }
  Formula formula;
  float x = 0, y = 0, z = 0;
  // Set back to the defaults because the image patterns above were given the same variables and
  // may have stored part of a reading in them.
  L = 100, dl = 0.1f, interpolation = 2, is_backward = 0, is_oriented = 0;
  const char *const head = "'%4095[^']',%f,%f,%f";
  const auto after = [&](const char *rest) { return std::string(head) + rest; };
  // The range checks apply to the whole group of patterns, through the outer parentheses. Unlike
  // the image form, any nonzero is_backward or is_oriented counts as true, and L is not limited.
  const bool formula_form =
      (read_exactly(a, head, formula.text, &x, &y, &z) ||
       read_exactly(a, after(",%f").c_str(), formula.text, &x, &y, &z, &L) ||
       read_exactly(a, after(",%f,%f").c_str(), formula.text, &x, &y, &z, &L, &dl) ||
       read_exactly(a, after(",%f,%f,%u").c_str(), formula.text, &x, &y, &z, &L, &dl, &interpolation) ||
       read_exactly(a, after(",%f,%f,%u,%u").c_str(), formula.text, &x, &y, &z, &L, &dl, &interpolation,
                    &is_backward) ||
       read_exactly(a, after(",%f,%f,%u,%u,%u").c_str(), formula.text, &x, &y, &z, &L, &dl, &interpolation,
                    &is_backward, &is_oriented)) &&
      dl > 0 && interpolation <= 3;
  if (!formula_form) invalid_argument(r);
  const std::string text = restored(formula.text);
  status(r, "Extract 3d streamline from formula '%s', starting from (%g,%g,%g).", text.c_str(), x, y, z);
  Ravo<float> points =
      Ravo<float>::streamline(text.c_str(), x, y, z, L, dl, interpolation, is_backward != 0, is_oriented != 0);
  if (points.width < 2)
    warning(r, nullptr, "Command '-streamline3d': Empty streamline starting from (%g,%g,%g) in expression '%s'.", x, y,
            z, text.c_str());
  // Must follow the warning, which depends on the number of points; this call turns the points
  // into a packed object.
  streamline_object(points);
  char name[4352];
  std::snprintf(name, sizeof name, "[3d streamline of '%s' at (%g,%g,%g)]", text.c_str(), x, y, z);
  append_named(r, points, name);
  release_images(r, false);
  consume_argument(r);
}

// ---------------------------------------------------------------------------------------------
// -sphere3d

void run_sphere3d(Run &r) {
  const char *const a = argument(r);
  float radius = 100, recursions = 3;
  if (!read_exactly(a, "%f", &radius) && !read_exactly(a, "%f,%f", &radius, &recursions)) invalid_argument(r);
  // The negated test refuses NaN as well as negative values.
  if (!(recursions >= 0)) invalid_argument(r);
  recursions = (float)ravo::round_value(recursions);
  status(r, "Input 3d sphere, with radius %g and %g recursions.", radius, recursions);
  RavoList<unsigned int> primitives;
  // recursions is a float, and a conversion beyond the unsigned range is undefined, so values
  // above 4e9 become the largest unsigned instead.
  Ravo<float> object = Ravo<float>::sphere3d(primitives, radius, recursions > 4e9f ? ~0U : (unsigned)recursions);
  object.object3dtoRavo3d(primitives, false);
  append_named(r, object, "[3d sphere]");
  release_images(r, false);
  consume_argument(r);
}

// ---------------------------------------------------------------------------------------------
// -add3d, -sub3d, -mul3d, -div3d, -rotate3d, -reverse3d

// The in-place forms change the image; the get forms return the copy that for_each_object
// appends.  One adapter per operation keeps both forms in one line.
#define OBJECT3D_OPERATION_(call)                                                                                      \
  [&](auto &img) -> Ravo<float> {                                                                                      \
    if constexpr (std::is_const_v<std::remove_reference_t<decltype(img)>>) return img.get_##call;                      \
    else {                                                                                                             \
      img.call;                                                                                                        \
      return Ravo<float>();                                                                                            \
    }                                                                                                                  \
  }

// Up to three comma-separated values: how many were read (0 when none).
int read_values(const char *a, float (&v)[3]) {
  // first_match gives the position of the pattern that fits, so adding 1 turns it into a count:
  // "5,6" fits the second pattern, position 1, and gives 2. Values that were not given keep what
  // the caller put in v.
  return first_match(a, {"%f", "%f,%f", "%f,%f,%f"}, &v[0], &v[1], &v[2]) + 1;
}

// Called from run_add3d before the argument is consumed, so argument(r) still gives the text of
// the reference.
void merge_with_object(Run &r, unsigned reference_index) {
  const char *const a = argument(r);
  status(r, "Merge 3d object%s with 3d object [%u].", selection_text(r), reference_index);
  // Taken before the loop, because the referenced object can itself be selected and would then be
  // replaced on the way.
  const Ravo<float> reference = referenced_image(r, reference_index);
  replace_selected(r, [&](const Ravo<float> &img, unsigned index) {
    try {
      const RavoList<float> pair(img, reference, true);
      return Ravo<float>::append_Ravo3d(pair);
    } catch (const RavoException &) {
      // Either operand may be the cause, so the reference is checked first and the selected object
      // next. If both pass, the library exception goes on as it is.
      char reason[1024] = {};
      if (!reference.check_Ravo3d(true, reason))
        error(r, nullptr, "Command '-add3d': Invalid 3d object [%u], in specified argument '%s' (%s).",
              reference_index, shorten80(a).c_str(), reason);
      if (!r.images[index].check_Ravo3d(true, reason))
        error(r, nullptr, "Command '-add3d': Invalid 3d object [%d], in selected image%s (%s).", (int)index,
              selection_text(r), reason);
      throw;
    }
  });
  consume_argument(r);
}

void merge_selection(Run &r) {
  status(r, "Merge 3d object%s.", selection_text(r));
  const unsigned n = selection_size(r);
  // Returns before r.selection[0] is used, which does not exist for an empty selection.
  if (!n) return;
  RavoList<float> objects;
  for (unsigned k = 0; k < n; ++k) objects.insert(selected_image(r, k), ~0U, true);
  try {
    // Done even for a single object, so that an invalid one is still reported, although a lone
    // object is left as it is in the in-place form.
    Ravo<float> merged = Ravo<float>::append_Ravo3d(objects);
    if (r.is_get) {
      append_result(r, merged, r.selection[0]);
    } else if (n > 1) {
      // The entries are released before the images they came from are erased or overwritten, so
      // none can outlast its source. The first selected image stays and receives the merged
      // object; the others go.
      objects.assign();
      erase_images(r, r.images, r.names, r.selection, 1, n - 1);
      merged.transfer_to(r.images[r.selection[0]]);
    }
  } catch (const RavoException &) {
    // The exception does not say which object failed, so all are checked in selection order and
    // the first refused one is reported.
    for (unsigned k = 0; k < n; ++k) {
      char reason[1024] = {};
      const unsigned index = r.selection[k];
      if (!r.images[index].check_Ravo3d(true, reason))
        error(r, nullptr, "Command '-add3d': Invalid 3d object [%d], in selected image%s (%s).", (int)index,
              selection_text(r), reason);
    }
    throw;
  }
  release_images(r, false);
}

// Numbers are tried first, then an image reference. Anything else is taken as the next item: the
// selection is merged and no argument is consumed. A single number shifts along the first axis
// only, since the others default to 0.
void run_add3d(Run &r) {
  const char *const a = argument(r);
  float t[3] = {0, 0, 0};
  if (read_values(a, t)) {
    status(r, "Shift 3d object%s by displacement (%g,%g,%g).", selection_text(r), t[0], t[1], t[2]);
    for_each_object(r, "-add3d", OBJECT3D_OPERATION_(shift_Ravo3d(t[0], t[1], t[2])));
    consume_argument(r);
    return;
  }
  const int reference = image_reference(r, a);
  if (reference >= 0) return merge_with_object(r, (unsigned)reference);
  merge_selection(r);
}

void run_sub3d(Run &r) {
  const char *const a = argument(r);
  float t[3] = {0, 0, 0};
  if (!read_values(a, t)) invalid_argument(r);
  status(r, "Shift 3d object%s with displacement -(%g,%g,%g).", selection_text(r), t[0], t[1], t[2]);
  for_each_object(r, "-sub3d", OBJECT3D_OPERATION_(shift_Ravo3d(-t[0], -t[1], -t[2])));
  consume_argument(r);
}

void run_scale(Run &r, bool divide) {
  const char *const a = argument(r);
  float s[3] = {1, 1, 1};
  const int n = read_values(a, s);
  if (!n) invalid_argument(r);
  // One factor scales all three axes. With two, the third keeps its default of 1, so "2,4" scales
  // by (2,4,1).
  if (n == 1) s[1] = s[2] = s[0];
  if (divide) {
    status(r, "Scale 3d object%s with factors (1/%g,1/%g,1/%g).", selection_text(r), s[0], s[1], s[2]);
    // Inverted after the status line, which shows the divisors as given: "2,4" is reported as 1/2
    // and 1/4 and applied as 0.5 and 0.25.
    for (float &f : s) f = 1 / f;
  } else {
    status(r, "Scale 3d object%s with factors (%g,%g,%g).", selection_text(r), s[0], s[1], s[2]);
  }
  for_each_object(r, divide ? "-div3d" : "-mul3d", OBJECT3D_OPERATION_(scale_Ravo3d(s[0], s[1], s[2])));
  consume_argument(r);
}
void run_mul3d(Run &r) { run_scale(r, false); }
void run_div3d(Run &r) { run_scale(r, true); }

void run_rotate3d(Run &r) {
  const char *const a = argument(r);
  float u = 0, v = 0, w = 0, angle = 0;
  if (!read_exactly(a, "%f,%f,%f,%f", &u, &v, &w, &angle)) invalid_argument(r);
  status(r, "Rotate 3d object%s around axis (%g,%g,%g), with angle %g\xC2\xB0.", selection_text(r), u, v, w, angle);
  // The angle comes in degrees and the library takes radians, so 90 becomes about 1.5708. The
  // matrix is the same for all objects and is built once.
  const Ravo<float> R = Ravo<float>::rotation3d_matrix(u, v, w, (float)(angle * 3.141592653589793 / 180), false);
  for_each_object(r, "-rotate3d", OBJECT3D_OPERATION_(rotate_Ravo3d(R)));
  consume_argument(r);
}

// Takes no argument, so none is read or consumed.
void run_reverse3d(Run &r) {
  status(r, "Reverse orientation of 3d object%s.", selection_text(r));
  for_each_object(r, "-reverse3d", OBJECT3D_OPERATION_(reverse_Ravo3d()));
}

// ---------------------------------------------------------------------------------------------
// -color3d, -opacity3d, -primitives3d, -texturize3d

void run_color3d(Run &r) {
  const char *const a = argument(r);
  // Opacity -1 stands for "not given". A negative opacity in the argument has the same effect:
  // only the colours change.
  float R = 200, G = 200, B = 200, opacity = -1;
  // One value gives a grey, and two leave blue at 0: "255" means (255,255,255) and "10,20" means
  // (10,20,0).
  if (read_exactly(a, "%f", &R)) G = B = R;
  else if (read_exactly(a, "%f,%f", &R, &G)) B = 0;
  else if (!read_exactly(a, "%f,%f,%f", &R, &G, &B) && !read_exactly(a, "%f,%f,%f,%f", &R, &G, &B, &opacity))
    invalid_argument(r, "color3d", shorten80(a).c_str());
  const bool set_opacity = opacity >= 0;
  if (set_opacity)
    status(r, "Set colors of 3d object%s to (%g,%g,%g), with opacity %g.", selection_text(r), R, G, B, opacity);
  else status(r, "Set color of 3d object%s to (%g,%g,%g).", selection_text(r), R, G, B);
  // The last two flags choose what is written, first the colours and then the opacities.
  // run_opacity3d calls the same operation with them as false and true.
  for_each_object(r, "-color3d", OBJECT3D_OPERATION_(color_Ravo3d(R, G, B, opacity, true, set_opacity)));
  consume_argument(r);
}

void run_opacity3d(Run &r) {
  const char *const a = argument(r);
  double opacity = 1;
  const bool given = read_exactly(a, "%lf", &opacity);
  // The next item may begin with a number without being one, and the refused reading may have
  // stored it; the default is therefore set again.
  if (!given) opacity = 1;
  status(r, "Set opacity of 3d object%s to %g.", selection_text(r), opacity);
  const float value = (float)opacity;
  // The three zeros are placeholders, because the colour flag is false and the existing colours
  // stay.
  for_each_object(r, "-opacity3d", OBJECT3D_OPERATION_(color_Ravo3d(0, 0, 0, value, false, true)));
  if (given) consume_argument(r);
}

void run_primitives3d(Run &r) {
  const char *const a = argument(r);
  unsigned mode = 0;
  // Must come before names[mode], which has entries for 0 to 2 only.
  if (!read_exactly(a, "%u", &mode) || mode > 2) invalid_argument(r);
  static const char *const names[] = {"points", "segments", "no-textures"};
  status(r, "Convert primitives of 3d object%s to %s.", selection_text(r), names[mode]);
  // Written out instead of using the adapter macro because the conversion is called only in its
  // in-place form here; the const branch converts a copy of its own.
  for_each_object(r, "-primitives3d", [&](auto &img) -> Ravo<float> {
    if constexpr (std::is_const_v<std::remove_reference_t<decltype(img)>>) {
      Ravo<float> copy(img, false);
      copy.convert_primitives_Ravo3d(mode);
      return copy;
    } else {
      img.convert_primitives_Ravo3d(mode);
      return Ravo<float>();
    }
  });
  consume_argument(r);
}

void run_texturize3d(Run &r) {
  const char *const a = argument(r);
  char first[256] = {}, second[256] = {}, end = 0;
  int texture = -1, coords = -1;
  // The patterns strip the brackets, and image_reference expects them, so they are put back around
  // the selection text.
  const auto reference = [&](const char *selection) {
    const std::string text = std::string("[") + selection + "]";
    return image_reference(r, text.c_str());
  };
  // The open pattern leaves the closing bracket to %c, and end proves that it was there. For
  // "[1],[2]" this pattern fails on the leftover text and the next one reads both.
  if (read_exactly(a, PELKD_OPEN_REFERENCE "%c", first, &end) && end == ']') {
    if ((texture = reference(first)) < 0) invalid_argument(r);
  } else if (read_exactly(a, PELKD_REFERENCE "," PELKD_OPEN_REFERENCE "%c", first, second, &end) && end == ']') {
    if ((texture = reference(first)) < 0 || (coords = reference(second)) < 0) invalid_argument(r);
  } else {
    invalid_argument(r);
  }
  if (coords >= 0)
    status(r, "Texturize 3d object%s with texture [%u] and texture coordinates [%u].", selection_text(r),
           (unsigned)texture, (unsigned)coords);
  else status(r, "Texturize 3d object%s with texture [%u].", selection_text(r), (unsigned)texture);
  // Both references are taken before any object changes, since they may be in the selection.
  // Without coordinates an empty image is passed.
  const Ravo<float> texture_image = referenced_image(r, (unsigned)texture);
  const Ravo<float> coords_image = coords >= 0 ? referenced_image(r, (unsigned)coords) : Ravo<float>();
  for_each_object(r, "-texturize3d", OBJECT3D_OPERATION_(texture_Ravo3d(texture_image, coords_image)));
  consume_argument(r);
}

#undef OBJECT3D_OPERATION_

// ---------------------------------------------------------------------------------------------
// -split3d, -check3d

void run_split3d(Run &r) {
  const char *const a = argument(r);
  // Only exactly "0" or "1" counts as an argument. Any other text belongs to the next item, so the
  // default 1 applies and nothing is consumed at the end.
  const bool given = !std::strcmp(a, "0") || !std::strcmp(a, "1");
  const bool keep_shared_data = !given || a[0] == '1';
  status(r, "Split 3d object%s into 6 property vectors%s.", selection_text(r),
         keep_shared_data ? "" : " and clone shared data");
  const unsigned n = selection_size(r);
  std::vector<unsigned> split_at;  // indices, as they were, of the objects split in place so far
  for (unsigned k = 0; k < n; ++k) {
    unsigned index = r.selection[k];
    // An object split in place becomes six images, which moves everything behind it by five. With
    // 2 and 4 selected, the second object is found at 4 + 5 = 9. The comparison uses the original
    // indices on both sides; in the get form split_at stays empty and nothing moves.
    for (const unsigned before : split_at) index += before < r.selection[k] ? 5 : 0;
    Ravo<float> &img = r.images[index];
    check_image_buffer(r, img);
    guarded(r, "-split3d", index, [&] {
      RavoList<float> parts;
      if (keep_shared_data) {
        parts = img.get_split_Ravo3d();
      } else {
        RavoList<unsigned int> primitives;
        RavoList<float> colors, opacities;
        // For mode 0 the object is unpacked, its colours and opacities are copied so that each
        // entry owns its data, and it is packed again before the split.
        Ravo<float> object = img.get_Ravo3dtoobject3d(primitives, colors, opacities, false);
        const RavoList<float> own_colors(colors, false), own_opacities(opacities, false);
        object.object3dtoRavo3d(primitives, own_colors, own_opacities, false);
        parts = object.get_split_Ravo3d();
      }
      // Holds the original index, not the shifted one, to match the comparison above.
      if (!r.is_get) split_at.push_back(r.selection[k]);
      // Changes r.images, so img must not be used after this call.
      place_results(r, index, parts);
    });
  }
  release_images(r, false);
  if (given) consume_argument(r);
}

void run_check3d(Run &r) {
  const char *const a = argument(r);
  const bool given = !std::strcmp(a, "0") || !std::strcmp(a, "1");
  const bool full = !given || a[0] == '1';
  const bool verbose = structure_messages_on(r.p);
  structure_status(r, "Check validity of 3d object%s (%s check)", selection_text(r), full ? "full" : "fast");
  const unsigned n = selection_size(r);
  for (unsigned k = 0; k < n; ++k) {
    const unsigned index = r.selection[k];
    Ravo<float> &img = selected_image(r, k);
    char reason[1024] = {};
    // Stops at the first object refused. The images are only read, and an empty selection counts
    // as valid.
    if (!img.check_Ravo3d(full, reason)) {
      if (verbose) status_suffix(r, " -> invalid.");
      error(r, nullptr, "Command '-check3d': Invalid 3d object [%d], in selected image%s (%s).", (int)index,
            selection_text(r), reason);
    }
  }
  // Completes the status line begun above, so it is written once, after all objects have passed.
  if (verbose) status_suffix(r, " -> valid.");
  if (given) consume_argument(r);
}

// -col3d is a second name for -color3d. -check3d alone is registered without a get form, as it
// produces no image.
const Command commands[] = {
    {"-elevation3d", Match::name, run_elevation3d},   {"-isoline3d", Match::name, run_isoline3d},
    {"-isosurface3d", Match::name, run_isosurface3d}, {"-streamline3d", Match::name, run_streamline3d},
    {"-sphere3d", Match::name, run_sphere3d},         {"-add3d", Match::name, run_add3d},
    {"-sub3d", Match::name, run_sub3d},               {"-mul3d", Match::name, run_mul3d},
    {"-div3d", Match::name, run_div3d},               {"-rotate3d", Match::name, run_rotate3d},
    {"-reverse3d", Match::name, run_reverse3d},       {"-color3d", Match::name, run_color3d},
    {"-col3d", Match::name, run_color3d},             {"-opacity3d", Match::name, run_opacity3d},
    {"-primitives3d", Match::name, run_primitives3d}, {"-texturize3d", Match::name, run_texturize3d},
    {"-split3d", Match::name, run_split3d},           {"-check3d", Match::name_no_get, run_check3d},
};

} // namespace

// A const object at namespace scope is local to its source file by default; extern gives it
// external linkage so that other sources can refer to it.
extern const CommandFamily family_objects3d{"objects3d", commands, std::size(commands)};

} // namespace pelkd
