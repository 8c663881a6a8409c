// Value ranges: -cut, -normalize, -threshold, -equalize, -histogram and -cumulate.
#include "pelk/dispatcher/values.h"
#include "ravo/core/text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace pelkd::values {

// Two bounds "a,b" (each a reference, a percentage or a number) or one reference: false when the
// argument is neither.  `shown` receives the message form.
namespace {
// Parses range arguments and applies them to the selected images to clip, rescale, threshold,
// equalize, count or accumulate values. Bounds and Levels keep percentages unresolved, because
// their meaning depends on the image; the handlers parse once and ask for actual limits inside the
// callable run on each image. Text that does not parse makes cutting and thresholding report a
// skipped interactive mode, is refused by normalizing, and lets equalizing and histograms go on
// with defaults. An argument is consumed only if it was parsed.
struct Bounds {
  double value[2] = {0, 0};
  bool percent[2] = {false, false};
  // Set when both bounds came from one image; range_status then prints them without percent marks.
  bool single_reference = false;
  // The bounds for one image, percentages taken of its own range.
  double low(const Ravo<float> &img) const { return percent_or_value(img, value[0], percent[0]); }
  double high(const Ravo<float> &img) const { return percent_or_value(img, value[1], percent[1]); }
};

// Tries the two-part form first and then the whole text as one reference. The two parts may differ
// in kind, as in "[0],50%". When it returns false, b may be partly written, so callers must not
// use it.
bool read_bounds(Run &r, const char *a, Bounds &b) {
  char t0[256] = {}, t1[256] = {};
  if (read_exactly(a, PELKD_SIZE_TEXT "," PELKD_SIZE_TEXT, t0, t1)) {
    const char *texts[2] = {t0, t1};
    bool ok = true;
    for (int i = 0; ok && i < 2; ++i) {
      const int ref = image_reference(r, texts[i]);
      if (ref >= 0) {
        Ravo<float> &img = r.images[ref];
        check_image_buffer(r, img);
        // A reference on the left gives that image's minimum and one on the right its maximum, so
        // "[0],[1]" runs from the lowest value of image 0 to the highest of image 1.
        b.value[i] = i == 0 ? img.min() : img.max();
        b.percent[i] = false;
      } else {
        ok = read_coordinate(texts[i], b.value[i], b.percent[i]);
      }
    }
    if (ok) return true;
  }
  const int ref = image_reference(r, a);
  if (ref < 0) return false;
  Ravo<float> &img = r.images[ref];
  check_image_buffer(r, img);
  b.percent[0] = b.percent[1] = false;
  b.single_reference = true;
  // An image without pixels has no extremes, so both bounds become 0 and max_min is not called.
  if (img.has_no_pixels()) {
    b.value[0] = b.value[1] = 0;
  } else {
    float m = 0;
    // One call yields both extremes: the maximum is returned and the minimum is written to m.
    const float M = img.max_min(m);
    b.value[0] = m;
    b.value[1] = M;
  }
  return true;
}
} // namespace

namespace {
// "Cut image [0] in range [0,255]." and its -normalize form.
void range_status(Run &r, const char *verb, const Bounds &b) {
  if (b.single_reference) status(r, "%s image%s in range [%g,%g].", verb, selection_text(r), b.value[0], b.value[1]);
  else
    status(r, "%s image%s in range [%g%s,%g%s].", verb, selection_text(r), b.value[0], percent_mark(b.percent[0]),
           b.value[1], percent_mark(b.percent[1]));
}
} // namespace

void run_cut(Run &r) {
  Bounds b;
  if (!read_bounds(r, argument(r), b)) {
    status(r, "Cut image%s in interactive mode (skipped, no display support).", selection_text(r));
    // Leaves before consume_argument, so both the images and the argument stay as they were.
    return;
  }
  range_status(r, "Cut", b);
  // Both limits are worked out before cut changes the image, so percentages refer to its range as
  // it was.
  for_each_selected(r, [&](Ravo<float> &img) { img.cut((float)b.low(img), (float)b.high(img)); });
  consume_argument(r);
}

void run_normalize(Run &r) {
  Bounds b;
  if (!read_bounds(r, argument(r), b)) invalid_argument(r);
  range_status(r, "Normalize", b);
  for_each_selected(r, [&](Ravo<float> &img) { img.normalize((float)b.low(img), (float)b.high(img)); });
  consume_argument(r);
}

// Reads a value with an optional percent mark and then an optional flag, where 1 selects the soft
// form. A text of "50%,1" is a soft threshold at 50 percent.
void run_threshold(Run &r) {
  double value = 0;
  unsigned soft = 0;
  bool percent = false;
  const char *const rest = read_leading_value(argument(r), value, percent);
  const bool matched = rest && (!*rest || read_exactly(rest, ",%u", &soft));
  // A flag above 1 counts as unreadable, so "5,2" ends in the skipped mode as well.
  if (!matched || soft > 1) {
    status(r, "Threshold image%s in interactive mode (skipped, no display support).", selection_text(r));
    return;
  }
  status(r, "%s-threshold image%s by %g%s.", soft ? "Soft" : "Hard", selection_text(r), value, percent_mark(percent));
  for_each_selected(r, [&](Ravo<float> &img) { img.threshold((float)percent_or_value(img, value, percent), soft != 0, false); });
  consume_argument(r);
}

// The argument of -equalize and -histogram: levels[%][,min[%],max[%]].
namespace {
// The number of levels and the value range for one image.
struct LevelRange {
  std::uint32_t levels;
  float low, high;
};

struct Levels {
  // The member defaults describe the whole command when no argument is parsed: 256 levels over 0%
  // to 100% of each image.
  float levels = 256;
  bool levels_percent = false;
  double bound[2] = {0, 100};
  bool percent[2] = {true, true};

  LevelRange range_of(const Ravo<float> &img) const {
    const double lo = percent_or_value(img, bound[0], percent[0]), hi = percent_or_value(img, bound[1], percent[1]);
    // A percentage of levels is taken of the number of whole steps in the range: 50% over 0 to 255
    // gives 50 * (1 + 255 - 0) / 100 = 128.
    double count = levels_percent ? levels * (1 + hi - lo) / 100 : levels;
    count = ravo::round_value(count);
    // Catches a NaN count and also the negative one that reversed bounds can give: from 10 down to
    // 0 the factor is 1 + 0 - 10 = -9.
    if (!(count >= 1)) count = 1;
    // Limits the count to the largest 32-bit value, because converting a larger double to that
    // type is undefined.
    if (count > 4294967295.0) count = 4294967295.0;
    return {(std::uint32_t)count, (float)lo, (float)hi};
  }
};

// Parses into a local object and assigns it to l only on success, so a failed read leaves the
// caller's defaults whole. It accepts a count alone or a count with both bounds; a count with a
// single bound is refused.
bool read_levels(const char *a, Levels &l) {
  char s0 = 0, s1 = 0, s2 = 0;
  float v = 0;
  double m = 0, M = 0;
  Levels read;
  bool ok = false;
  if (read_exactly(a, "%f", &v)) ok = true;
  else if (read_exactly(a, "%f%c", &v, &s0) && s0 == '%') ok = true, read.levels_percent = true;
  else {
    // A scan pattern cannot make a character optional, so each combination of percent marks has a
    // pattern of its own, with flags for the positions that must hold one.
    struct Form {
      const char *pattern;
      bool p0, p1, p2;
    } forms[] = {{"%f,%lf,%lf", false, false, false},       {"%f%c,%lf,%lf", true, false, false},
                 {"%f,%lf%c,%lf", false, true, false},      {"%f%c,%lf%c,%lf", true, true, false},
                 {"%f,%lf,%lf%c", false, false, true},      {"%f%c,%lf,%lf%c", true, false, true},
                 {"%f,%lf%c,%lf%c", false, true, true},     {"%f%c,%lf%c,%lf%c", true, true, true}};
    for (const Form &f : forms) {
      // Clears characters that an earlier pattern may have stored before it failed.
      s0 = s1 = s2 = 0;
      bool matched = false;
      // The pointers must follow the conversions of the pattern in order and type, which is why
      // each combination needs a separate call.
      if (!f.p0 && !f.p1 && !f.p2) matched = read_exactly(a, f.pattern, &v, &m, &M);
      else if (f.p0 && !f.p1 && !f.p2) matched = read_exactly(a, f.pattern, &v, &s0, &m, &M);
      else if (!f.p0 && f.p1 && !f.p2) matched = read_exactly(a, f.pattern, &v, &m, &s1, &M);
      else if (f.p0 && f.p1 && !f.p2) matched = read_exactly(a, f.pattern, &v, &s0, &m, &s1, &M);
      else if (!f.p0 && !f.p1 && f.p2) matched = read_exactly(a, f.pattern, &v, &m, &M, &s2);
      else if (f.p0 && !f.p1 && f.p2) matched = read_exactly(a, f.pattern, &v, &s0, &m, &M, &s2);
      else if (!f.p0 && f.p1 && f.p2) matched = read_exactly(a, f.pattern, &v, &m, &s1, &M, &s2);
      else matched = read_exactly(a, f.pattern, &v, &s0, &m, &s1, &M, &s2);
      // The %c conversion takes any character, so "64x,0,255" fits a pattern and is refused only
      // by this check.
      if (matched && (!f.p0 || s0 == '%') && (!f.p1 || s1 == '%') && (!f.p2 || s2 == '%')) {
        ok = true;
        read.levels_percent = f.p0;
        read.bound[0] = m;
        read.bound[1] = M;
        read.percent[0] = f.p1;
        read.percent[1] = f.p2;
        break;
      }
    }
  }
  // The limit of 0.5 applies to plain counts and percentages alike, and the negated test refuses
  // NaN too.
  if (!ok || !(v >= 0.5f)) return false;
  read.levels = (float)ravo::round_value((double)v);
  l = read;
  return true;
}
} // namespace

void run_equalize(Run &r) {
  Levels l;
  const bool consumed = read_levels(argument(r), l);
  status(r, "Equalize histogram of image%s, with %g%s levels in range [%g%s,%g%s].", selection_text(r), l.levels,
         percent_mark(l.levels_percent), l.bound[0], percent_mark(l.percent[0]), l.bound[1],
         percent_mark(l.percent[1]));
  transform_selected(
      r,
      [&](Ravo<float> &img) {
        // Resolved from the image before equalize changes its values, since percentages depend on
        // them.
        const LevelRange g = l.range_of(img);
        img.equalize(g.levels, g.low, g.high);
      },
      [&](const Ravo<float> &img) {
        const LevelRange g = l.range_of(img);
        return img.get_equalize(g.levels, g.low, g.high);
      });
  if (consumed) consume_argument(r);
}

// Takes the same argument and follows the same flow as run_equalize, with unreadable text again
// leaving the defaults in force.
void run_histogram(Run &r) {
  Levels l;
  const bool consumed = read_levels(argument(r), l);
  status(r, "Compute histogram of image%s, using %g%s level%s in range [%g%s,%g%s].", selection_text(r), l.levels,
         percent_mark(l.levels_percent), l.levels > 1 ? "s" : "", l.bound[0], percent_mark(l.percent[0]), l.bound[1],
         percent_mark(l.percent[1]));
  transform_selected(
      r,
      [&](Ravo<float> &img) {
        const LevelRange g = l.range_of(img);
        img.histogram(g.levels, g.low, g.high);
      },
      [&](const Ravo<float> &img) {
        const LevelRange g = l.range_of(img);
        return Ravo<float>(img.get_histogram(g.levels, g.low, g.high));
      });
  if (consumed) consume_argument(r);
}

void run_cumulate(Run &r) {
  const char *const a = argument(r);
  char axes[256] = {};
  // The whole argument must consist of axis letters: "xy" is accepted, while "xq" is not and leads
  // to the form without axes, with the argument left unconsumed.
  const bool with_axes = *a && read_exactly(a, "%255[xyzc]", axes);
  if (with_axes) {
    // The inserted letter completes the word: one axis prints "axis" and two or more print "axes".
    status(r, "Cumulate values of image%s along the '%s'-ax%cs.", selection_text(r), shorten80(a).c_str(),
           std::strlen(axes) > 1 ? 'e' : 'i');
    const std::string order = axes;
    transform_selected(
        r, [&](Ravo<float> &img) {
          // The axes are applied one after another in the order given, each pass working on the
          // result of the one before.
          for (char axis : order) img.cumulate(axis);
        },
        [&](const Ravo<float> &img) { return img.get_cumulate(order.c_str()); });
    consume_argument(r);
    return;
  }
  status(r, "Cumulate values of image%s.", selection_text(r));
  for_each_selected(r, [](Ravo<float> &img) { img.cumulate(0); });
}

} // namespace pelkd::values
