// Value commands: linear algebra and statistics (-solve, -trisolve, -invert, -eigen, -svd, -mse,
// -sort), colour spaces, value ranges (-cut, -normalize, -threshold, -equalize, -histogram,
// -cumulate) and palettes, noise, fill and set.
#include "pelk/dispatcher/toolkit.h"
#include "ravo/core/text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace pelkd {
namespace {

// The image that a "[selection]" text names, or -1 when the text is no reference to exactly one
// image (a malformed selection raises the parser's error).
int reference_of(Run &r, const char *text, const char *command) {
  // One byte more than the 255 characters the scan below may store, so the terminator fits.
  char inner[256] = {}, end = 0;
  // Both %c write to `end`, and the count tells the cases apart: "[3]" gives 2 with end == ']',
  // while "[3]x" gives 3 because a character follows the bracket. An unclosed "[3" gives 1. Only
  // the first case goes on.
  if (!(std::sscanf(text, "[%255[a-zA-Z0-9_.%+-]%c%c", inner, &end, &end) == 2 && end == ']')) return -1;
  Ravo<char> no_label;
  const Ravo<unsigned> s = parse_selection(r, inner, r.images.count, r.names, command, true, false, no_label);
  // A selection of several images, or of none, counts as no reference. Callers treat -1 as "try
  // the next argument form" or as an error.
  return !s.has_no_pixels() && s.size() == 1 ? (int)s[0] : -1;
}

// Applies `f` to each selected image, or in the get form to an appended copy.
template <typename F> void on_each(Run &r, F &&f) {
  // The count is taken before the loop, so results appended in the get form are not visited
  // themselves. `f` edits the image it receives; in the get form that is the copy, and the
  // selected image keeps its values. The release comes once, after the last image.
  const unsigned n = selection_size(r);
  for (unsigned k = 0; k < n; ++k) {
    Ravo<float> &img = selected_image(r, k);
    if (r.is_get) {
      Ravo<float> copy(img, false);
      f(copy);
      // Appended after `f` has run, since the appended image has to hold the result. `img` is not
      // used past this call, which adds to the image list.
      append_result(r, copy, r.selection[k]);
    } else {
      f(img);
    }
  }
  release_images(r, false);
}

// Turns a bound into an absolute value for one image. A plain number passes unchanged. A
// percentage depends on the values of `img`, so it must be worked out before those values are
// modified; on an empty image it gives 0.
double percent_of(const Ravo<float> &img, double value, bool percent) {
  if (!percent) return value;
  return img.has_no_pixels() ? 0 : percent_value(img, value);
}

// A number, or a number followed by "%".
bool read_value(const char *text, double &value, bool &percent) {
  // "50" gives value 50 with percent false, "50%" gives 50 with percent true. The percentage stays
  // unresolved here, because no image is known yet; `percent_of` does that later. When the result
  // is false, `value` is not to be used.
  char sign = 0;
  percent = false;
  if (read_exactly(text, "%lf", &value)) return true;
  // The assignment is intended: it sets the flag and returns true in one statement.
  if (read_exactly(text, "%lf%c", &value, &sign) && sign == '%') return percent = true;
  return false;
}

// -------------------------------------------------------------------------------------------------
// Linear algebra and statistics.

void run_solve(Run &r, bool tridiagonal) {
  // Shared body of -solve and -trisolve. The argument has to name exactly one image, the matrix A;
  // each selected image is a right-hand side B that is replaced by its solution, or whose solution
  // is appended in the get form.
  const char *const a = argument(r);
  const int index = reference_of(r, a, tridiagonal ? "-trisolve" : "-solve");
  // The code below relies on this call not returning: a negative index would become a huge one in
  // the cast to unsigned.
  if (index < 0) invalid_argument(r);
  if (tridiagonal)
    status(r, "Solve tridiagonal system AX = B, with B-vector%s and tridiagonal A-matrix [%d].", selection_text(r),
           index);
  else status(r, "Solve linear system AX = B, with B-vector%s and A-matrix [%d].", selection_text(r), index);
  // Taken before the loop, because the loop modifies the selected images and the matrix may be one
  // of them.
  const Ravo<float> A = referenced_image(r, (unsigned)index);
  on_each(r, [&](Ravo<float> &B) {
    if (tridiagonal) B.solve_tridiagonal(A);
    else B.solve(A);
  });
  consume_argument(r);
}
void run_solve(Run &r) { run_solve(r, false); }
void run_trisolve(Run &r) { run_solve(r, true); }

void run_invert(Run &r) {
  status(r, "Invert matrix image%s.", selection_text(r));
  on_each(r, [](Ravo<float> &img) { img.invert(true); });
}

// -eigen and -svd: each selected image gives two or three results, inserted after it in place.
void run_decomposition(Run &r, bool svd) {
  // `on_each` does not fit here because one image yields several results. In place, the first
  // result takes the slot of the image and the others are inserted right behind it, which moves
  // the selected images that follow.
  const unsigned n = selection_size(r);
  if (svd)
    status(r, "Compute SVD decomposition%s of matri%s%s.", n >= 2 ? "s" : "", n >= 2 ? "ce" : "x", selection_text(r));
  else status(r, "Compute eigen-values/vectors of symmetric matri%s or matrix field%s.", n <= 1 ? "x" : "ce", selection_text(r));
  unsigned shift = 0;
  for (unsigned k = 0; k < n; ++k) {
    // `shift` counts the images inserted so far, and adding it assumes a selection in ascending
    // order. Example: -svd in place on images 0 and 1 leaves the first three results at 0, 1 and
    // 2, sets shift to 2, and finds the second image at 1 + 2 = 3.
    const unsigned index = r.selection[k] + shift;
    // A separate copy of the name, as the insertions below change the list that holds it.
    Ravo<char> name(r.names[index], false);
    Ravo<float> &img = r.images[index];
    check_image_buffer(r, img);
    RavoList<float> results(svd ? 3U : 2U);
    if (svd) img.svd(results[0], results[1], results[2], true, 100, 0.f);
    else img.eigen_symmetric_field(results[0], results[1]);
    Ravo<char> copy_name(name, false);
    mark_as_copy(copy_name);
    // Falls back to an empty text so that the insertions never receive a null name.
    const char *const marked = copy_name.buffer ? copy_name.buffer : "";
    if (r.is_get) {
      // No position is given here and `shift` stays as it is, so the selected images must keep
      // their indices in this form.
      for (Ravo<float> &result : results) insert_image(r, result, marked);
    } else {
      // Only the slot's content is replaced; its name is left alone. The further results carry the
      // marked copy name.
      results[0].transfer_to(r.images[index]);
      // Position index + i keeps the results in order directly behind the first one.
      for (unsigned i = 1; i < results.count; ++i) insert_image(r, results[i], marked, index + i);
      shift += results.count - 1;
    }
  }
  release_images(r, false);
}
void run_eigen(Run &r) { run_decomposition(r, false); }
void run_svd(Run &r) { run_decomposition(r, true); }

// Fills a symmetric n x n matrix by computing each pair once and storing it on both sides; the
// diagonal keeps its initial 0. In place, the matrix replaces the first selected image and the
// other selected ones are removed. With an empty selection nothing changes.
void run_mse(Run &r) {
  const unsigned n = selection_size(r);
  status(r, "Compute the %dx%d matrix of MSE values, from image%s.", (int)n, (int)n, selection_text(r));
  if (!n) return;
  Ravo<float> mse(n, n, 1, 1, 0.f);
  // Every buffer is checked before the first difference is computed, so the pair loop can read
  // them directly.
  for (unsigned k = 0; k < n; ++k) check_image_buffer(r, r.images[r.selection[k]]);
  for (unsigned p = 0; p < n; ++p)
    for (unsigned q = p + 1; q < n; ++q) {
      const Ravo<float> &Ip = r.images[r.selection[p]], &Iq = r.images[r.selection[q]];
      // Only the total number of values is compared: a 4x2 image and an 8x1 image of one channel
      // can be paired, and are then read in buffer order.
      if (Ip.size() != Iq.size())
        throw RavoArgumentException("[instance(%u,%u,%u,%u,%p,%sshared)] Ravo<%s>::MSE(): Instance and specified image "
                                    "(%u,%u,%u,%u,%p) have different dimensions.",
                                    Iq.width, Iq.height, Iq.depth, Iq.spectrum, (void *)Iq.buffer,
                                    Iq.is_shared ? "" : "non-", "float", Ip.width, Ip.height, Ip.depth, Ip.spectrum,
                                    (void *)Ip.buffer);
      double sum = 0;
      const std::uint64_t N = Ip.size();
      for (std::uint64_t i = 0; i < N; ++i) {
        // Both values are widened before the subtraction, so neither the difference nor the sum is
        // rounded to float on the way. Example: {1,2} against {3,2} gives sum 4 and a mean of 4 /
        // 2 = 2.
        const double d = (double)Iq.buffer[i] - (double)Ip.buffer[i];
        sum += d * d;
      }
      // Two empty images have no mean; they count as equal and avoid a division by zero.
      const float value = N ? (float)(sum / (double)N) : 0.f;
      mse(q, p) = value;
      mse(p, q) = value;
    }
  if (r.is_get) {
    insert_image(r, mse, "[MSE]");
  } else {
    // The first selected image moves down by the removed images that stood before it.
    unsigned first = r.selection[0];
    // Example: for the selection 5, 2, 3 the images 2 and 3 vanish from before image 5, so `first`
    // goes from 5 to 3. With an ascending selection it does not move.
    for (unsigned k = 1; k < n; ++k)
      if (r.selection[k] < r.selection[0]) --first;
    // Entries 1 to n - 1 of the selection are erased, which spares entry 0. This must follow the
    // loops above, which still read the erased images.
    if (n > 1) erase_images(r, r.images, r.names, r.selection, 1, n - 1);
    check_image_buffer(r, r.images[first]);
    mse.transfer_to(r.images[first]);
    r.names[first].assign(text_image("[MSE]"));
  }
  release_images(r, false);
}

// The argument is optional: "+" or "-", or either with an axis as in "-,x". Any other text is
// taken to belong to what follows on the command line, so the sort runs ascending without an axis
// and leaves that text unconsumed.
void run_sort(Run &r) {
  const char *const a = argument(r);
  char ordering = '+', axis = 0;
  bool consumed = false;
  if (read_exactly(a, "%c", &ordering)) consumed = true;
  else if (read_exactly(a, "%c,%c", &ordering, &axis) && (axis == 'x' || axis == 'y' || axis == 'z' || axis == 'c'))
    consumed = true;
  // A single character such as "5" matches the first pattern without being an ordering. The failed
  // reads may also have written to `ordering` and `axis`, so all three variables go back to their
  // defaults.
  if (!consumed || (ordering != '+' && ordering != '-')) {
    ordering = '+';
    axis = 0;
    consumed = false;
  }
  const char *const order = ordering == '+' ? "ascending" : "descending";
  if (axis) status(r, "Sort values of image%s in %s order, according to axis '%c'.", selection_text(r), order, axis);
  else status(r, "Sort values of image%s in %s order.", selection_text(r), order);
  // Axis 0 stands for "no axis given".
  on_each(r, [&](Ravo<float> &img) { img.sort(ordering == '+', axis); });
  if (consumed) consume_argument(r);
}

// -------------------------------------------------------------------------------------------------
// Colour spaces.

struct ColourCommand {
  // `message` is used as a format string and must contain exactly one %s, which receives the
  // selection text.
  const char *name, *message;
  // Converts in place. The get form needs no entry of its own, since `on_each` hands over a copy.
  void (*convert)(Ravo<float> &);
};

// Transfer functions of sRGB, on every value of any number of channels.
void rgb_to_srgb(Ravo<float> &img) { img.get_rgb2srgb().transfer_to(img); }
// The get_ function builds a new image, which is then moved into `img`; this gives the in-place
// behaviour that the table's `convert` expects.
void srgb_to_rgb(Ravo<float> &img) { img.get_srgb2rgb().transfer_to(img); }

// Each row supplies the command name, its message and its conversion. `command_rows` registers all
// of them with `run_colour`, so a new conversion needs only a new row here.
const ColourCommand colour_commands[] = {
    {"-rgb2hsi", "Convert image%s from RGB to HSI color bases.", [](Ravo<float> &i) { i.RGBtoHSI(); }},
    {"-rgb2hsl", "Convert image%s from RGB to HSL color bases.", [](Ravo<float> &i) { i.RGBtoHSL(); }},
    {"-rgb2hsv", "Convert image%s from RGB to HSV color bases.", [](Ravo<float> &i) { i.RGBtoHSV(); }},
    {"-rgb2lab", "Convert image%s from RGB to Lab color bases.", [](Ravo<float> &i) { i.rgb2lab(); }},
    {"-rgb2srgb", "Convert image%s from RGB to sRGB color bases.", rgb_to_srgb},
    {"-hsi2rgb", "Convert image%s from HSI to RGB color bases.", [](Ravo<float> &i) { i.HSItoRGB(); }},
    {"-hsl2rgb", "Convert image%s from HSL to RGB color bases.", [](Ravo<float> &i) { i.HSLtoRGB(); }},
    {"-hsv2rgb", "Convert image%s from HSV to RGB color bases.", [](Ravo<float> &i) { i.HSVtoRGB(); }},
    {"-lab2rgb", "Convert image%s from Lab to RGB color bases.", [](Ravo<float> &i) { i.lab2rgb(); }},
    {"-srgb2rgb", "Convert image%s from sRGB to RGB color bases.", srgb_to_rgb},
};

// One handler serves every colour command; the descriptor of the running command tells which row
// of the table applies.
void run_colour(Run &r) {
  const ColourCommand *const c = &descriptor_of<ColourCommand>(r);
  status(r, c->message, selection_text(r));
  on_each(r, [c](Ravo<float> &img) { c->convert(img); });
}

// -------------------------------------------------------------------------------------------------
// Value ranges.

// Two bounds "a,b" (each a reference, a percentage or a number) or one reference: false when the
// argument is neither.  `shown` receives the message form.
struct Bounds {
  // Numbers as written in the argument. An entry flagged in `percent` is still a percentage and
  // must go through `percent_of` for each image.
  double value[2] = {0, 0};
  bool percent[2] = {false, false};
  // Affects only the wording of the status message, not the bounds.
  bool single_reference = false;
};

// Tries the pair first, then the whole text as one reference. In a pair, a reference in first
// place supplies its minimum and one in second place its maximum: "[2],50%" gives the minimum of
// image 2 and an unresolved 50%. On false, `b` may be partly written and must not be used.
bool read_bounds(Run &r, const char *a, const char *command, Bounds &b) {
  char t0[256] = {}, t1[256] = {};
  // The "]" stands first in the scan set because only there it is an ordinary character. Brackets
  // are admitted so that each half can be a reference.
  if (read_exactly(a, "%255[][a-zA-Z0-9_.eE%+-],%255[][a-zA-Z0-9_.eE%+-]", t0, t1)) {
    const char *texts[2] = {t0, t1};
    bool ok = true;
    for (int i = 0; ok && i < 2; ++i) {
      const int ref = reference_of(r, texts[i], command);
      if (ref >= 0) {
        Ravo<float> &img = r.images[ref];
        check_image_buffer(r, img);
        b.value[i] = i == 0 ? img.min() : img.max();
        b.percent[i] = false;
      } else {
        ok = read_value(texts[i], b.value[i], b.percent[i]);
      }
    }
    // If either half is unreadable, control falls through to the single-reference form, which
    // overwrites both values and both flags.
    if (ok) return true;
  }
  const int ref = reference_of(r, a, command);
  if (ref < 0) return false;
  Ravo<float> &img = r.images[ref];
  check_image_buffer(r, img);
  b.percent[0] = b.percent[1] = false;
  b.single_reference = true;
  // An empty image has no minimum or maximum, so the range becomes [0,0].
  if (img.has_no_pixels()) {
    b.value[0] = b.value[1] = 0;
  } else {
    float m = 0;
    // One pass yields both ends: the maximum is returned and the minimum is written to `m`.
    const float M = img.max_min(m);
    b.value[0] = m;
    b.value[1] = M;
  }
  return true;
}

// Shared body of -cut and -normalize, which differ in their treatment of an unreadable argument:
// -normalize raises an error, while -cut reports a skipped interactive mode and leaves both the
// images and the argument as they were.
void run_cut_or_normalize(Run &r, bool normalize) {
  const char *const a = argument(r);
  Bounds b;
  const char *const verb = normalize ? "Normalize" : "Cut";
  if (!read_bounds(r, a, normalize ? "-normalize" : "-cut", b)) {
    if (normalize) invalid_argument(r);
    status(r, "Cut image%s in interactive mode (skipped, no display support).", selection_text(r));
    return;
  }
  if (b.single_reference) status(r, "%s image%s in range [%g,%g].", verb, selection_text(r), b.value[0], b.value[1]);
  else
    status(r, "%s image%s in range [%g%s,%g%s].", verb, selection_text(r), b.value[0], b.percent[0] ? "%" : "",
           b.value[1], b.percent[1] ? "%" : "");
  on_each(r, [&](Ravo<float> &img) {
    // Both bounds are resolved before the image is modified, as percentages are read from its
    // current values. They are resolved per image, so one argument can give each image a different
    // range.
    const float lo = (float)percent_of(img, b.value[0], b.percent[0]);
    const float hi = (float)percent_of(img, b.value[1], b.percent[1]);
    if (normalize) img.normalize(lo, hi);
    else img.cut(lo, hi);
  });
  consume_argument(r);
}
void run_cut(Run &r) { run_cut_or_normalize(r, false); }
void run_normalize(Run &r) { run_cut_or_normalize(r, true); }

// Accepts value[%][,soft], where soft is 0 or 1: "50%,1" is a soft threshold at 50 percent.
// Anything else, including a soft flag above 1, skips the command and does not consume the
// argument.
void run_threshold(Run &r) {
  const char *const a = argument(r);
  double value = 0;
  unsigned soft = 0;
  char sign = 0;
  bool percent = false, matched = true;
  // The empty branches are deliberate: a successful read has stored all that is needed, and
  // `matched` is already true.
  if (read_exactly(a, "%lf", &value)) {
  } else if (read_exactly(a, "%lf%c", &value, &sign) && sign == '%') {
    percent = true;
  } else if (read_exactly(a, "%lf,%u", &value, &soft)) {
  } else if (read_exactly(a, "%lf%c,%u", &value, &sign, &soft) && sign == '%') {
    percent = true;
  } else {
    matched = false;
  }
  if (!matched || soft > 1) {
    status(r, "Threshold image%s in interactive mode (skipped, no display support).", selection_text(r));
    return;
  }
  status(r, "%s-threshold image%s by %g%s.", soft ? "Soft" : "Hard", selection_text(r), value, percent ? "%" : "");
  // The percentage is resolved inside the call's arguments, hence before the threshold alters the
  // image it is based on.
  on_each(r, [&](Ravo<float> &img) { img.threshold((float)percent_of(img, value, percent), soft != 0, false); });
  consume_argument(r);
}

// The argument of -equalize and -histogram: levels[%][,min[%],max[%]].
struct Levels {
  // The defaults apply when the command has no readable argument: 256 levels from 0% to 100% of
  // each image.
  float levels = 256;
  bool levels_percent = false;
  double bound[2] = {0, 100};
  bool percent[2] = {true, true};
};

// Parses into a local `read` and assigns `l` only on success, so a false result leaves the
// caller's defaults intact. Example: "64,10%,90%" gives 64 levels, bounds 10 and 90, and both
// bounds flagged as percentages.
bool read_levels(const char *a, Levels &l) {
  char s0 = 0, s1 = 0, s2 = 0;
  float v = 0;
  double m = 0, M = 0;
  Levels read;
  bool ok = false;
  // The short forms set the level count alone; the bounds keep their defaults of 0% and 100%.
  if (read_exactly(a, "%f", &v)) ok = true;
  else if (read_exactly(a, "%f%c", &v, &s0) && s0 == '%') ok = true, read.levels_percent = true;
  else {
    struct Form {
      const char *pattern;
      bool p0, p1, p2;
    } forms[] = {{"%f,%lf,%lf", false, false, false},       {"%f%c,%lf,%lf", true, false, false},
                 {"%f,%lf%c,%lf", false, true, false},      {"%f%c,%lf%c,%lf", true, true, false},
                 {"%f,%lf,%lf%c", false, false, true},      {"%f%c,%lf,%lf%c", true, false, true},
                 {"%f,%lf%c,%lf%c", false, true, true},     {"%f%c,%lf%c,%lf%c", true, true, true}};
    // Eight patterns cover each combination of the three optional "%" signs. p0, p1 and p2 say
    // which numbers are followed by a sign in the pattern.
    for (const Form &f : forms) {
      // Cleared for each pattern so that a sign stored by an earlier failed attempt cannot count
      // for this one.
      s0 = s1 = s2 = 0;
      bool matched = false;
      // The calls are spelled out because the list of pointers has to match the conversions of the
      // pattern in number, type and order.
      if (!f.p0 && !f.p1 && !f.p2) matched = read_exactly(a, f.pattern, &v, &m, &M);
      else if (f.p0 && !f.p1 && !f.p2) matched = read_exactly(a, f.pattern, &v, &s0, &m, &M);
      else if (!f.p0 && f.p1 && !f.p2) matched = read_exactly(a, f.pattern, &v, &m, &s1, &M);
      else if (f.p0 && f.p1 && !f.p2) matched = read_exactly(a, f.pattern, &v, &s0, &m, &s1, &M);
      else if (!f.p0 && !f.p1 && f.p2) matched = read_exactly(a, f.pattern, &v, &m, &M, &s2);
      else if (f.p0 && !f.p1 && f.p2) matched = read_exactly(a, f.pattern, &v, &s0, &m, &M, &s2);
      else if (!f.p0 && f.p1 && f.p2) matched = read_exactly(a, f.pattern, &v, &m, &s1, &M, &s2);
      else matched = read_exactly(a, f.pattern, &v, &s0, &m, &s1, &M, &s2);
      // %c accepts any character, so a match counts only if each captured one really is "%".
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
  // The negated comparison also refuses NaN, for which every ordered comparison is false.
  if (!ok || !(v >= 0.5f)) return false;
  read.levels = (float)ravo::round_value((double)v);
  l = read;
  return true;
}

// Shared body of -equalize and -histogram. An unreadable argument is no error: the defaults are
// used and the text is left for what follows.
void run_levels(Run &r, bool histogram) {
  const char *const a = argument(r);
  Levels l;
  const bool consumed = read_levels(a, l);
  if (histogram)
    status(r, "Compute histogram of image%s, using %g%s level%s in range [%g%s,%g%s].", selection_text(r), l.levels,
           l.levels_percent ? "%" : "", l.levels > 1 ? "s" : "", l.bound[0], l.percent[0] ? "%" : "", l.bound[1],
           l.percent[1] ? "%" : "");
  else
    status(r, "Equalize histogram of image%s, with %g%s levels in range [%g%s,%g%s].", selection_text(r), l.levels,
           l.levels_percent ? "%" : "", l.bound[0], l.percent[0] ? "%" : "", l.bound[1], l.percent[1] ? "%" : "");
  const unsigned n = selection_size(r);
  for (unsigned k = 0; k < n; ++k) {
    Ravo<float> &img = selected_image(r, k);
    // Bounds and level count are worked out anew for each image, before it is changed.
    const double lo = percent_of(img, l.bound[0], l.percent[0]), hi = percent_of(img, l.bound[1], l.percent[1]);
    // A percentage of levels refers to the width of the range, counted as hi - lo + 1. Example:
    // 50% on the range 0 to 255 gives 50 * 256 / 100 = 128 levels.
    double levels = l.levels_percent ? l.levels * (1 + hi - lo) / 100 : l.levels;
    levels = ravo::round_value(levels);
    // Together with the next test this brings the number into the range of a 32-bit unsigned
    // before the conversion, which is undefined outside it. The negated form also turns NaN into
    // 1, and an inverted range with a negative count ends up at 1 too.
    if (!(levels >= 1)) levels = 1;
    if (levels > 4294967295.0) levels = 4294967295.0;
    const std::uint32_t nb = (std::uint32_t)levels;
    if (histogram) {
      if (r.is_get) {
        Ravo<float> result(img.get_histogram(nb, (float)lo, (float)hi));
        append_result(r, result, r.selection[k]);
      } else {
        img.histogram(nb, (float)lo, (float)hi);
      }
    } else if (r.is_get) {
      Ravo<float> result = img.get_equalize(nb, (float)lo, (float)hi);
      append_result(r, result, r.selection[k]);
    } else {
      img.equalize(nb, (float)lo, (float)hi);
    }
  }
  release_images(r, false);
  if (consumed) consume_argument(r);
}
void run_equalize(Run &r) { run_levels(r, false); }
void run_histogram(Run &r) { run_levels(r, true); }

// With a text made only of the letters x, y, z and c, sums run along those axes one after the
// other; a repeated letter is applied again. Any other argument is left unconsumed and the values
// are cumulated without an axis.
void run_cumulate(Run &r) {
  const char *const a = argument(r);
  char axes[256] = {};
  const bool with_axes = *a && read_exactly(a, "%255[xyzc]", axes);
  if (with_axes) {
    // The inserted letter makes "axis" for one axis and "axes" for several.
    status(r, "Cumulate values of image%s along the '%s'-ax%cs.", selection_text(r), shorten80(a).c_str(),
           std::strlen(axes) > 1 ? 'e' : 'i');
    const std::string order = axes;
    const unsigned n = selection_size(r);
    for (unsigned k = 0; k < n; ++k) {
      Ravo<float> &img = selected_image(r, k);
      if (r.is_get) {
        Ravo<float> result = img.get_cumulate(order.c_str());
        append_result(r, result, r.selection[k]);
      } else {
        // In place, the axes are applied one at a time in the order written, each pass working on
        // the result of the one before.
        for (char axis : order) img.cumulate(axis);
      }
    }
    release_images(r, false);
    consume_argument(r);
    return;
  }
  status(r, "Cumulate values of image%s.", selection_text(r));
  // Axis 0 stands for "no axis".
  on_each(r, [](Ravo<float> &img) { img.cumulate(0); });
}

// -------------------------------------------------------------------------------------------------
// Palettes, noise, fill and set.

const char *const palette_names[] = {"default", "HSV", "lines", "hot", "cool", "jet", "flag", "cube"};

// The case numbers must follow the order of `palette_names`, or the messages would name another
// palette than the one used. Callers refuse numbers above 7, so the default branch stands for 7.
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

// The palette is either an image, "[ref]", or a number from 0 to 7, each optionally followed by a
// dithering level and a mapping flag. "2,0.5,1" takes the palette "lines" with dithering 0.5 and
// index mapping.
void run_index(Run &r) {
  const char *const a = argument(r);
  char inner[256] = {}, end = 0;
  float dithering = 0;
  unsigned mapping = 0, number = 0;
  int index = -1;
  // A bare reference is recognised first. The longer forms capture only the text between the
  // brackets, so the brackets are put back before it is resolved.
  if (std::sscanf(a, "[%255[a-zA-Z0-9_.%+-]%c%c", inner, &end, &end) == 2 && end == ']')
    index = reference_of(r, a, "-index");
  else if (read_exactly(a, "[%255[a-zA-Z0-9_.%+-]],%f", inner, &dithering) ||
           read_exactly(a, "[%255[a-zA-Z0-9_.%+-]],%f,%u", inner, &dithering, &mapping))
    index = reference_of(r, (std::string("[") + inner + "]").c_str(), "-index");
  Ravo<float> palette;
  if (index < 0) {
    // The attempts above may have stored values, so both options are reset before the numeric
    // forms are tried. A reference that names several images also gets here and is then refused,
    // as "[" starts no number.
    dithering = 0;
    mapping = 0;
    if (!(read_exactly(a, "%u", &number) || read_exactly(a, "%u,%f", &number, &dithering) ||
          read_exactly(a, "%u,%f,%u", &number, &dithering, &mapping)) ||
        number > 7)
      invalid_argument(r);
  }
  // Brought into 0 to 1 rather than refused: 1.5 becomes 1 and -0.2 becomes 0.
  dithering = dithering < 0 ? 0 : dithering > 1 ? 1 : dithering;
  const char *const with_mapping = mapping ? " and index mapping" : "";
  if (index >= 0) {
    status(r, "Index values in image%s by LUT [%u], with dithering level %g%s.", selection_text(r), (unsigned)index,
           dithering, with_mapping);
    // The palette is fetched before the loop because its image may itself be selected; indexing it
    // in place must not alter the palette used for later images.
    palette = Ravo<float>(referenced_image(r, (unsigned)index), false);
  } else {
    status(r, "Index values in image%s by %s color LUT, with dithering level %g%s.", selection_text(r),
           palette_names[number], dithering, with_mapping);
    palette = Ravo<float>(predefined_palette(number), false);
  }
  const unsigned n = selection_size(r);
  for (unsigned k = 0; k < n; ++k) {
    Ravo<float> &img = selected_image(r, k);
    if (r.is_get) {
      Ravo<float> result = img.get_index(palette, dithering, mapping != 0);
      append_result(r, result, r.selection[k]);
    } else {
      img.index(palette, dithering, mapping != 0);
    }
  }
  release_images(r, false);
  consume_argument(r);
}

// Reads its argument like `run_index`, with a single option behind the palette: the boundary
// condition 0, 1 or 2. "[1],2" maps image 1 with periodic boundaries.
void run_map(Run &r) {
  const char *const a = argument(r);
  char inner[256] = {}, end = 0;
  unsigned boundary = 0, number = 0;
  int index = -1;
  if (std::sscanf(a, "[%255[a-zA-Z0-9_.%+-]%c%c", inner, &end, &end) == 2 && end == ']')
    index = reference_of(r, a, "-map");
  else if (read_exactly(a, "[%255[a-zA-Z0-9_.%+-]],%u", inner, &boundary) && boundary <= 2)
    index = reference_of(r, (std::string("[") + inner + "]").c_str(), "-map");
  // A reference with a boundary above 2 also ends up here; the numeric forms cannot read its
  // bracket, so it raises the error.
  if (index < 0) {
    boundary = 0;
    if (!(read_exactly(a, "%u", &number) || read_exactly(a, "%u,%u", &number, &boundary)) || number > 7 ||
        boundary > 2)
      invalid_argument(r);
  }
  // Indexed by `boundary`, which both argument forms limit to 2.
  const char *const words[] = {"dirichlet", "neumann", "periodic"};
  Ravo<float> palette;
  if (index >= 0) {
    status(r, "Map LUT [%u] on image%s, with %s boundary conditions.", (unsigned)index, selection_text(r),
           words[boundary]);
    // Fetched before the loop, since the selection may include the palette image itself.
    palette = Ravo<float>(referenced_image(r, (unsigned)index), false);
  } else {
    status(r, "Map %s color LUT on image%s, with %s boundary conditions.", palette_names[number], selection_text(r),
           words[boundary]);
    palette = Ravo<float>(predefined_palette(number), false);
  }
  const unsigned n = selection_size(r);
  for (unsigned k = 0; k < n; ++k) {
    Ravo<float> &img = selected_image(r, k);
    if (r.is_get) {
      Ravo<float> result = img.get_map(palette, boundary);
      append_result(r, result, r.selection[k]);
    } else {
      img.map(palette, boundary);
    }
  }
  release_images(r, false);
  consume_argument(r);
}

// Accepts sigma[%][,type] with type 0 to 4, where 0 is the default. Unlike -threshold, an
// unreadable argument is an error.
void run_noise(Run &r) {
  const char *const a = argument(r);
  float sigma = 0;
  int type = 0;
  char sign = 0;
  bool percent = false, matched = true;
  if (read_exactly(a, "%f", &sigma)) {
  } else if (read_exactly(a, "%f%c", &sigma, &sign) && sign == '%') {
    percent = true;
  } else if (read_exactly(a, "%f,%d", &sigma, &type)) {
  } else if (read_exactly(a, "%f%c,%d", &sigma, &sign, &type) && sign == '%') {
    percent = true;
  } else {
    matched = false;
  }
  // The negated test refuses NaN as well as negative numbers. The limit on `type` also protects
  // the lookup in `names`, which has five entries.
  if (!matched || !(sigma >= 0) || type < 0 || type > 4) invalid_argument(r);
  const char *const names[] = {"gaussian", "uniform", "salt&pepper", "poisson", "rice"};
  // The absolute value only matters for "-0", which passes the check above and would otherwise be
  // shown with its sign.
  status(r, "Add %s noise to image%s, with standard deviation %g%s.", names[type], selection_text(r), std::fabs(sigma),
         percent ? "%" : "");
  // The sign carries the unit: "10" is passed as 10 and "10%" as -10. This is why a negative sigma
  // must be refused above, as it would be mistaken for a percentage.
  const double deviation = percent ? -(double)sigma : (double)sigma;
  on_each(r, [&](Ravo<float> &img) { img.noise(deviation, (unsigned)type); });
  consume_argument(r);
}

// Tries a number, then a reference to one image, and takes everything else as an expression. The
// order matters: "5" is filled as a constant and never reaches the expression form.
void run_fill(Run &r) {
  const char *const a = argument(r);
  double value = 0;
  const unsigned n = selection_size(r);
  if (read_exactly(a, "%lf", &value)) {
    status(r, "Fill image%s with %g.", selection_text(r), value);
    for (unsigned k = 0; k < n; ++k) {
      Ravo<float> &img = selected_image(r, k);
      if (r.is_get) {
        // The old values do not matter for a constant, so only the dimensions are taken over and
        // no copy of the image is made.
        Ravo<float> result(img.width, img.height, img.depth, img.spectrum, (float)value);
        append_result(r, result, r.selection[k]);
      } else {
        img.fill((float)value);
      }
    }
    release_images(r, false);
    consume_argument(r);
    return;
  }
  const int index = reference_of(r, a, "-fill");
  if (index >= 0) {
    status(r, "Fill image%s with values from image [%u].", selection_text(r), (unsigned)index);
    // Fetched before the loop, because the source image may be among those being filled.
    const Ravo<float> values(referenced_image(r, (unsigned)index), false);
    for (unsigned k = 0; k < n; ++k) {
      Ravo<float> &img = selected_image(r, k);
      if (r.is_get) {
        Ravo<float> result(img.width, img.height, img.depth, img.spectrum);
        result.fill(values, true);
        append_result(r, result, r.selection[k]);
      } else {
        img.fill(values, true);
      }
    }
    release_images(r, false);
    consume_argument(r);
    return;
  }
  // A writable copy including the terminator, since trimming and unescaping edit the text in
  // place.
  std::vector<char> text(a, a + std::strlen(a) + 1);
  ravo::trim_delimiters(text.data(), '\'', true, false);
  // The message gets its own copy, made after the quotes are trimmed but before the escapes are
  // restored; shortening it therefore cannot touch the expression that is evaluated.
  std::vector<char> shown(text);
  const ShortText short_text = shorten80(shown.data());
  status(r, "Fill image%s with expression '%s'.", selection_text(r), short_text.c_str());
  restore_escaped(text.data());
  // Goes through `on_each`, so in the get form the expression is applied to a copy of the selected
  // image, not to a blank one as in the two forms above.
  on_each(r, [&](Ravo<float> &img) { img.fill(text.data(), true, true); });
  consume_argument(r);
}

// Reads value[,x[%][,y[%][,z[%][,c[%]]]]]. Coordinates left out are 0, so "7" alone writes to the
// first value of each image.
void run_set(Run &r) {
  const char *const a = argument(r);
  double value = 0;
  char t[4][256] = {};
  int count = -1;
// A coordinate is first captured as text, with room for a "%", and interpreted further down. This
// avoids a separate pattern for each combination of signs. The width of 255 matches the buffers in
// `t`.
#define PELK_K "%255[0-9.eE%+-]"
  if (read_exactly(a, "%lf", &value)) count = 0;
  else if (read_exactly(a, "%lf," PELK_K, &value, t[0])) count = 1;
  else if (read_exactly(a, "%lf," PELK_K "," PELK_K, &value, t[0], t[1])) count = 2;
  else if (read_exactly(a, "%lf," PELK_K "," PELK_K "," PELK_K, &value, t[0], t[1], t[2])) count = 3;
  else if (read_exactly(a, "%lf," PELK_K "," PELK_K "," PELK_K "," PELK_K, &value, t[0], t[1], t[2], t[3])) count = 4;
#undef PELK_K
  if (count < 0) invalid_argument(r);
  float c[4] = {0, 0, 0, 0};
  bool pc[4] = {false, false, false, false};
  for (int i = 0; i < count; ++i) {
    char sign = 0;
    // The form with a sign is tried first; a plain number then overwrites whatever that attempt
    // stored.
    if (read_exactly(t[i], "%f%c", c + i, &sign) && sign == '%') pc[i] = true;
    else if (!read_exactly(t[i], "%f", c + i)) invalid_argument(r);
  }
  status(r, "Set value %g in image%s, at coordinates (%g%s,%g%s,%g%s,%g%s).", value, selection_text(r), c[0],
         pc[0] ? "%" : "", c[1], pc[1] ? "%" : "", c[2], pc[2] ? "%" : "", c[3], pc[3] ? "%" : "");
  on_each(r, [&](Ravo<float> &img) {
    // Dimensions are read per image, so a percentage can point to a different position in each
    // one.
    const unsigned dims[4] = {img.width, img.height, img.depth, img.spectrum};
    unsigned at[4];
    for (int i = 0; i < 4; ++i) {
      // 100% means the last index, not the size: with a width of 101, 50% gives 100 * 50 / 100 =
      // 50.
      const float v = pc[i] ? ((int)dims[i] - 1) * c[i] / 100 : c[i];
      // Compared before the conversion: a huge or infinite coordinate is simply outside.
      const double rounded = ravo::round_value((double)v);
      // Leaves only the lambda: this image stays unchanged and the loop goes on with the next. In
      // the get form an unchanged copy is still appended. The negated test catches NaN, and a zero
      // dimension accepts no coordinate.
      if (!(rounded >= 0 && rounded < (double)dims[i])) return;
      at[i] = (unsigned)rounded;
    }
    img(at[0], at[1], at[2], at[3]) = (float)value;
  });
  consume_argument(r);
}

// Commands with a handler of their own. The colour conversions are added by `command_rows`, as
// they share one.
const Command other_commands[] = {
    {"-solve", Match::name, run_solve},         {"-trisolve", Match::name, run_trisolve},
    {"-invert", Match::name, run_invert},       {"-eigen", Match::name, run_eigen},
    {"-svd", Match::name, run_svd},             {"-mse", Match::name, run_mse},
    {"-sort", Match::name, run_sort},           {"-cut", Match::name, run_cut},
    {"-normalize", Match::name, run_normalize}, {"-threshold", Match::name, run_threshold},
    {"-equalize", Match::name, run_equalize},   {"-histogram", Match::name, run_histogram},
    {"-cumulate", Match::name, run_cumulate},   {"-index", Match::name, run_index},
    {"-map", Match::name, run_map},             {"-noise", Match::name, run_noise},
    {"-fill", Match::name, run_fill},           {"-set", Match::name, run_set},
};

// The colour conversions pass their entry to the shared handler.
std::vector<Command> command_rows() {
  std::vector<Command> rows(std::begin(other_commands), std::end(other_commands));
  append_rows(rows, colour_commands, Match::name, run_colour);
  return rows;
}
// Must be defined after both tables and before `family_values`, because objects of one source file
// are initialised in order of definition. Being const, the vector never reallocates, so the
// pointer taken from it below stays valid.
const std::vector<Command> commands = command_rows();

} // namespace

// A const object at namespace scope is local to its source file by default; `extern` makes it
// visible to the others. It is filled at run time, so initialisers of static objects in other
// source files must not rely on it.
extern const CommandFamily family_values{"values", commands.data(), commands.size()};

} // namespace pelkd
