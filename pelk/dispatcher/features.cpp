// Feature extraction commands: -distance, -dijkstra, -displacement, -watershed, -inpaint and -label.
#include "pelk/dispatcher/toolkit.h"
#include "ravo/core/prefix.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pelkd {
namespace {

// An isovalue given in percent stands, for each image with pixels, for its value at that
// fraction of the image's range.
float isovalue_of(const Ravo<float> &img, double isovalue, bool percent) {
  return (float)percent_or_value(img, isovalue, percent);
}

// A non-negative count or index rounded to the nearest integer, halves upward (saturated).
std::uint32_t rounded_count(float value) {
  // The comparison runs in double, where 4294967295 is exact; a float cannot hold it. Larger
  // values, infinity included, give the largest 32-bit count instead of reaching a cast whose
  // result would be undefined. Negative and NaN input has no such guard, so callers reject it
  // first. For example 2.5 gives 3.
  const double rounded = ravo::round_value(value);
  return rounded >= 4294967295.0 ? ~0U : (std::uint32_t)rounded;
}

// -------------------------------------------------------------------------------------------------
// -distance: by metric (0 chebyshev, 1 manhattan, 2 euclidean, 3 squared euclidean), or over a
// metric image (0 fast marching, 1/2 low/high-connectivity Dijkstra, 3/4 the same with paths).

const char *const metric_words[] = {"chebyshev", "manhattan", "euclidean", "squared-euclidean"};
// Indexed by the method number. Entries 3 and 4 repeat 1 and 2 because the path variants run the
// same algorithm and differ only in what they return.
const char *const method_words[] = {"fast-marching", "low-connectivity dijkstra", "high-connectivity dijkstra",
                                    "low-connectivity dijkstra", "high-connectivity dijkstra"};

// Plain form: "value[%][,metric]" with a metric from 0 to 3.
bool read_plain_distance(const char *a, double &isovalue, bool &percent, int &metric) {
  // A null rest means no leading value was found. An empty rest means the value stood alone, and
  // metric then keeps what the caller put in it, so the caller must preset a valid one.
  const char *const rest = read_leading_value(a, isovalue, percent);
  const bool read = rest && (!*rest || read_exactly(rest, ",%d", &metric));
  // The metric is read as signed, so a negative number is refused here too; run_distance can then
  // index metric_words without a further check.
  return read && metric >= 0 && metric <= 3;
}

// Metric-image form: "value[%],[metric][,method]"; the selection text goes to `sel`.
bool read_metric_distance(const char *a, double &isovalue, bool &percent, char (&sel)[256], unsigned &method) {
  char sign = 0, end = 0, extra = 0;
  // The plain reader has already run on the same text and may have set this flag before failing,
  // so it is cleared again.
  percent = false;
  // The closing bracket lands in end, and extra catches anything after it. A count of exactly 3
  // therefore means the text stops right at the bracket; a fourth conversion would mean trailing
  // characters. In this form method is left as the caller set it.
  if (std::sscanf(a, "%lf," PELKD_OPEN_REFERENCE "%c%c", &isovalue, sel, &end, &extra) == 3 && end == ']') return true;
  // The same test with one more conversion for the percent sign. For "5%,[1]" the pattern above
  // stops at the percent sign, while this one fills isovalue, sign, sel and end, which makes 4.
  // The assignment in the return both sets the flag and reports success.
  if (std::sscanf(a, "%lf%c," PELKD_OPEN_REFERENCE "%c%c", &isovalue, &sign, sel, &end, &extra) == 4 && sign == '%' &&
      end == ']')
    return percent = true;
  if (read_exactly(a, "%lf," PELKD_REFERENCE ",%u", &isovalue, sel, &method)) return true;
  if (read_exactly(a, "%lf%c," PELKD_REFERENCE ",%u", &isovalue, &sign, sel, &method) && sign == '%')
    return percent = true;
  return false;
}

// The plain form is tried first and the metric-image form is the fallback, so an argument is
// refused only when neither fits. The isovalue is resolved inside the per-image callbacks because
// a percentage gives a different value for each image.
void run_distance(Run &r) {
  const char *const a = argument(r);
  double isovalue = 0;
  bool percent = false;
  int metric = 2;
  if (read_plain_distance(a, isovalue, percent, metric)) {
    status(r, "Compute distance map to isovalue %g%s in image%s, with %s metric.", isovalue, percent_mark(percent),
           selection_text(r), metric_words[metric]);
    for_each_selected(r, [&](Ravo<float> &img, unsigned) {
      img.distance(isovalue_of(img, isovalue, percent), (unsigned)metric);
    });
    consume_argument(r);
    return;
  }
  char sel[256] = {};
  unsigned method = 0;
  int index = -1;
  // The conditions run in order, so the reference is looked up only once the text and method are
  // acceptable. The code below indexes method_words with method and casts index to unsigned, so it
  // depends on invalid_argument not returning.
  if (!read_metric_distance(a, isovalue, percent, sel, method) || method > 4 || (index = reference_index(r, sel)) < 0)
    invalid_argument(r);
  const bool one = selection_size(r) == 1, with_paths = method >= 3;
  status(r, "Compute distance map%s to isovalue %g%s in image%s, using %s algorithm, with metric [%u].",
         one ? (with_paths ? " and return path" : "") : (with_paths ? "s and return paths" : "s"), isovalue,
         percent_mark(percent), selection_text(r), method_words[method], (unsigned)index);
  const Ravo<float> metric_image = referenced_image(r, (unsigned)index);
  // Methods 2 and 4 are the high-connectivity ones. Method 0 never uses this flag, since it goes
  // to the fast marching call.
  const bool is_high_connectivity = method == 2 || method == 4;
  if (!with_paths) {
    for_each_selected(r, [&](Ravo<float> &img, unsigned) {
      const float value = isovalue_of(img, isovalue, percent);
      if (method == 0) img.distance_eikonal(value, metric_image);
      else img.distance_dijkstra(value, metric_image, is_high_connectivity);
    });
    consume_argument(r);
    return;
  }
  // Each image gives its distances and, after them, its path image.
  expand_selected(r, [&](const Ravo<float> &img) {
    // Slot 0 is for the distances and slot 1 for the path, which the distance call receives as its
    // last argument. The non-modifying get_ form is used because the source image is const here.
    RavoList<float> results(2);
    results[1].assign(1, 1, 1, 1, 0.f);
    Ravo<float> distances = img.get_distance_dijkstra(isovalue_of(img, isovalue, percent), metric_image,
                                                      is_high_connectivity, results[1]);
    swap_records(results[0], distances);
    return results;
  });
  consume_argument(r);
}

// -------------------------------------------------------------------------------------------------
// -dijkstra starting_node,ending_node: distances from the start in each adjacency matrix, with
// the previous node of every node inserted after it.

void run_dijkstra(Run &r) {
  const char *const a = argument(r);
  // Both nodes are required, so the defaults are negative. The negated comparisons below also turn
  // away NaN, which rounded_count could not convert. An argument of "1.6,3" selects nodes 2 and 3.
  float start = -1, end = -1;
  if (!read_exactly(a, "%f,%f", &start, &end) || !(start >= 0) || !(end >= 0)) invalid_argument(r);
  const std::uint32_t starting_node = rounded_count(start), ending_node = rounded_count(end);
  status(r, "Compute minimal path from adjacency matri%s%s with the Dijkstra algorithm.",
         selection_size(r) == 1 ? "x" : "ce", selection_text(r));
  // Each image gives its distances and, after them, the previous nodes; in place the distances are
  // computed in the image itself.
  expand_selected(r, [&](Ravo<float> &img) {
    RavoList<float> results(2);
    // With is_get set the input image must keep its content, so the static function computes into
    // a separate image. It is handed a node count instead of working on the instance, hence the
    // check first that the matrix is square with a single slice and channel; width is then the
    // number of nodes.
    if (r.is_get) {
      if (img.width != img.height || img.depth != 1 || img.spectrum != 1)
        throw RavoInstanceException(RAVO_IMAGE_PREFIX "dijkstra(): Instance is not a graph adjacency matrix.",
                                    RAVO_IMAGE_ARGS(img));
      Ravo<float> distances = Ravo<float>::dijkstra(img, img.width, starting_node, ending_node, results[1]);
      swap_records(results[0], distances);
    } else {
      // Here the image itself becomes the distances, and its record is then swapped into slot 0,
      // so both branches return the same layout.
      img.dijkstra(starting_node, ending_node, results[1]);
      swap_records(results[0], img);
    }
    return results;
  });
  consume_argument(r);
}

// -------------------------------------------------------------------------------------------------
// -displacement [source][,smoothness,precision,nb_scales,iteration_max,is_backward,[constraints]]

void run_displacement(Run &r) {
  const char *const a = argument(r);
  char sel[256] = {}, constraints_sel[256] = {}, end = 0, extra = 0;
  float smoothness = 0.1f, precision = 7, nb_scales = 0, iteration_max = 10000;
  unsigned is_backward = 1;
  bool with_constraints = false;
  constexpr const char *R = PELKD_REFERENCE;
  // Each pattern extends the previous one by a field, and they are tried from shortest to longest.
  // An attempt that fails may already have overwritten some defaults, but the longer pattern reads
  // those same fields again. With "[0],0.2,5" the r2 pattern matches, and the scales, iterations
  // and direction keep their defaults.
  const std::string r1 = std::string(R) + ",%f", r2 = r1 + ",%f", r3 = r2 + ",%f", r4 = r3 + ",%f", r5 = r4 + ",%u";
  const std::string r6 = r5 + "," PELKD_OPEN_REFERENCE "%c%c";
  bool read = std::sscanf(a, PELKD_OPEN_REFERENCE "%c%c", sel, &end, &extra) == 2 && end == ']';
  if (!read) read = read_exactly(a, r1.c_str(), sel, &smoothness);
  if (!read) read = read_exactly(a, r2.c_str(), sel, &smoothness, &precision);
  if (!read) read = read_exactly(a, r3.c_str(), sel, &smoothness, &precision, &nb_scales);
  if (!read) read = read_exactly(a, r4.c_str(), sel, &smoothness, &precision, &nb_scales, &iteration_max);
  if (!read) read = read_exactly(a, r5.c_str(), sel, &smoothness, &precision, &nb_scales, &iteration_max, &is_backward);
  if (!read) {
    end = 0;
    // Eight conversions are the source, four floats, the direction flag, the constraints reference
    // and its closing bracket; a ninth would mean trailing text. Setting with_constraints together
    // with read keeps the later lookup of the constraints limited to this form.
    read = with_constraints = std::sscanf(a, r6.c_str(), sel, &smoothness, &precision, &nb_scales, &iteration_max,
                                          &is_backward, constraints_sel, &end, &extra) == 8 &&
                              end == ']';
  }
  int index = -1, constraints_index = -1;
  // Smoothness has no range test because its sign carries meaning: a negative value is reported as
  // anisotropic with its absolute value, and is passed on with the sign intact. The other numbers
  // must be zero or more, and writing the tests negated refuses NaN as well.
  if (!read || !(precision >= 0) || !(nb_scales >= 0) || !(iteration_max >= 0) || is_backward > 1 ||
      (index = reference_index(r, sel)) < 0 ||
      (with_constraints && (constraints_index = reference_index(r, constraints_sel)) < 0))
    invalid_argument(r);
  // The text joins directly onto "scales" in the message, so the default 0 prints "auto-scales"
  // and 3 prints "3 scales".
  char scales_text[64] = "auto-", constraints_text[64] = "";
  if (nb_scales != 0) std::snprintf(scales_text, sizeof(scales_text), "%g ", nb_scales);
  if (with_constraints) std::snprintf(constraints_text, sizeof(constraints_text), " with constraints [%u]",
                                      (unsigned)constraints_index);
  status(r, "Estimate displacement field from source [%u] to image%s, with %s smoothness %g, precision %g, %sscales, "
            "%g iterations, in %s direction%s.",
         (unsigned)index, selection_text(r), smoothness >= 0 ? "isotropic" : "anisotropic", std::fabs(smoothness),
         precision, scales_text, iteration_max, is_backward ? "backward" : "forward", constraints_text);
  const Ravo<float> source = referenced_image(r, (unsigned)index);
  // Without a constraints argument an empty image is passed on.
  const Ravo<float> constraints = with_constraints ? referenced_image(r, (unsigned)constraints_index) : Ravo<float>();
  const std::uint32_t scales = rounded_count(nb_scales), iterations = rounded_count(iteration_max);
  for_each_selected(r, [&](Ravo<float> &img, unsigned) {
    // The field is computed into its own image, since img is an input to the estimate, and
    // replaces img only afterwards.
    Ravo<float> field = img.get_displacement(source, smoothness, precision, scales, iterations, is_backward != 0,
                                             constraints);
    field.transfer_to(img);
  });
  consume_argument(r);
}

// -------------------------------------------------------------------------------------------------
// -watershed [priority][,fill_lines]

void run_watershed(Run &r) {
  const char *const a = argument(r);
  char sel[256] = {}, end = 0, extra = 0;
  unsigned fill_lines = 1;
  int index = -1;
  // Either the text ends at the closing bracket, leaving fill_lines at 1, or a number follows.
  // That number is read as unsigned and anything above 1 is refused below, so "[1],0" turns
  // filling off.
  const bool read = (std::sscanf(a, PELKD_OPEN_REFERENCE "%c%c", sel, &end, &extra) == 2 && end == ']') ||
                    read_exactly(a, PELKD_REFERENCE ",%u", sel, &fill_lines);
  if (!read || fill_lines > 1 || (index = reference_index(r, sel)) < 0) invalid_argument(r);
  status(r, "Compute watershed transform of image%s with priority map [%u] and %sfilling.", selection_text(r),
         (unsigned)index, fill_lines ? "" : "no ");
  const Ravo<float> priority = referenced_image(r, (unsigned)index);
  for_each_selected(r, [&](Ravo<float> &img, unsigned) { img.watershed(priority, fill_lines != 0); });
  consume_argument(r);
}

// -------------------------------------------------------------------------------------------------
// -inpaint [mask][,0[,fast_method]] from known neighbours, or [mask],patch_size,... by patches.

const char *const fast_method_words[] = {"low-connectivity average", "high-connectivity average",
                                         "low-connectivity median", "high-connectivity median"};

// The fast forms: the mask alone, "[mask],0" or "[mask],0,method".
bool read_fast_inpaint(const char *a, char (&sel)[256], unsigned &method) {
  char end = 0, extra = 0;
  // Set before parsing because the two shorter forms give no method and so mean the
  // high-connectivity average.
  method = 1;
  if (std::sscanf(a, PELKD_OPEN_REFERENCE "%c%c", sel, &end, &extra) == 2 && end == ']') return true;
  // The zero is read as a single character, and extra must stay unread. So "[2],0" matches, while
  // "[2],0.5" does not: it also fails the next pattern and goes on to be read as a patch size.
  if (std::sscanf(a, PELKD_REFERENCE ",%c%c", sel, &end, &extra) == 2 && end == '0') return true;
  return read_exactly(a, PELKD_REFERENCE ",0,%u", sel, &method);
}

// Fields missing at the end of the argument keep these defaults. The positions are the order of
// the numbers in the argument, and run_inpaint uses the same indices for its checks.
struct PatchArguments {
  // patch size, lookup size, lookup factor, lookup increment, blend size, blend threshold, blend
  // decay, blend scales
  float values[8] = {11, 22, 0.5f, 1, 0, 0, 0.05f, 10};
  unsigned is_blend_outer = 1;
};

// The patch forms: the mask followed by one to eight numbers, then, after all eight, the
// outer-blending flag; each number is read as "%f" reads it and nothing may follow.
bool read_patch_inpaint(const char *a, char (&sel)[256], PatchArguments &p) {
  char end = 0, extra = 0;
  if (std::sscanf(a, PELKD_OPEN_REFERENCE "%c%c", sel, &end, &extra) == 2 && end == ']') return true;
  int used = 0;
  // The %n conversion is not included in the returned count, so used is tested on its own: it
  // stays 0 when matching stops before the end of the reference.
  if (std::sscanf(a, PELKD_REFERENCE "%n", sel, &used) != 1 || !used) return false;
  const char *text = a + used;
  if (!*text) return false;
  // On each pass text stands at the comma before the next field. After "[0],7,14" fields 0 and 1
  // hold 7 and 14, and the loop ends at the terminator with the rest at their defaults. A trailing
  // comma fails, because strtof then consumes nothing and after stays at its start. Field 8 is the
  // flag and must finish the text.
  for (int field = 0; *text; ++field) {
    if (*text != ',' || field > 8) return false;
    if (field == 8) return read_exactly(text + 1, "%u", &p.is_blend_outer);
    char *after = nullptr;
    p.values[field] = std::strtof(text + 1, &after);
    if (after == text + 1) return false;
    text = after;
  }
  return true;
}

// A leading zero after the mask separates the two families: "[2],0,3" is fast method 3, and
// "[2],5" is a patch size of 5. An argument the fast test refuses is tried as patches, where
// "[2],0,7" is then rejected because its patch size would be 0.
void run_inpaint(Run &r) {
  const char *const a = argument(r);
  char sel[256] = {};
  unsigned method = 1;
  int index = -1;
  if (read_fast_inpaint(a, sel, method) && method <= 3 && (index = reference_index(r, sel)) >= 0) {
    status(r, "Inpaint image%s masked by image [%u], with %s algorithm.", selection_text(r), (unsigned)index,
           fast_method_words[method]);
    const Ravo<float> mask = referenced_image(r, (unsigned)index);
    for_each_selected(r, [&](Ravo<float> &img, unsigned) { img.inpaint(mask, method); });
    consume_argument(r);
    return;
  }
  PatchArguments p;
  // Points into p, so the checks in the condition below see the numbers that read_patch_inpaint
  // has just stored.
  const float *const v = p.values;
  // Patch size, lookup size and blend scales must be at least 0.5 so that rounded_count gives 1 or
  // more. The lookup increment v[3] is left unchecked, as negative values are accepted. The
  // negated comparisons refuse NaN for the fields they cover.
  if (!read_patch_inpaint(a, sel, p) || !(v[0] >= 0.5f) || !(v[1] >= 0.5f) || !(v[2] >= 0) || !(v[4] >= 0) ||
      !(v[5] >= 0) || !(v[5] <= 1) || !(v[6] >= 0) || !(v[7] >= 0.5f) || p.is_blend_outer > 1 ||
      (index = reference_index(r, sel)) < 0)
    invalid_argument(r);
  status(r, "Inpaint image%s masked by image [%d], with patch size %g, lookup size %g, lookup factor %g, "
            "lookup_increment %g, blend size %g, blend threshold %g, blend decay %g, %g blend scale%s and outer "
            "blending %s.",
         selection_text(r), index, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[7] == 1 ? "" : "s",
         p.is_blend_outer ? "enabled" : "disabled");
  const Ravo<float> mask = referenced_image(r, (unsigned)index);
  const double increment = ravo::round_value(v[3]);
  // Clamped before the cast, since converting an out-of-range double to int is undefined. The
  // first test is negated so that a NaN takes the lower bound instead of reaching the cast.
  const int lookup_increment = !(increment > -2147483648.0) ? INT32_MIN
                               : increment >= 2147483647.0  ? INT32_MAX
                                                            : (int)increment;
  for_each_selected(r, [&](Ravo<float> &img, unsigned) {
    // Sizes and the scale count are rounded to integers, while the lookup factor, blend threshold
    // and blend decay pass through as floats.
    img.inpaint_patch(mask, rounded_count(v[0]), rounded_count(v[1]), v[2], lookup_increment, rounded_count(v[4]),
                      v[5], v[6], rounded_count(v[7]), p.is_blend_outer != 0);
  });
  consume_argument(r);
}

// -------------------------------------------------------------------------------------------------
// -label [tolerance[,is_high_connectivity]]: an argument that does not read as a tolerance of 0
// or more is left as the next item.

void run_label(Run &r) {
  const char *const a = argument(r);
  float tolerance = 0;
  unsigned connectivity = 0;
  // A tolerance alone is tried before the pair. A number that parses but is negative counts as not
  // read, so "-1" is treated like unrelated text.
  const bool read = (read_exactly(a, "%f", &tolerance) || read_exactly(a, "%f,%u", &tolerance, &connectivity)) &&
                    tolerance >= 0;
  // A failed read may have left a partial value, for example the 3 of "3,x", so both settings
  // return to their defaults before the labelling runs.
  if (!read) {
    tolerance = 0;
    connectivity = 0;
  }
  status(r, "Label connected components on image%s, with tolerance %g and %s connectivity.", selection_text(r),
         tolerance, connectivity ? "high" : "low");
  for_each_selected(r, [&](Ravo<float> &img, unsigned) { img.label(connectivity != 0, tolerance); });
  // Consumed only when it was used; otherwise the item stays for the dispatcher to handle.
  if (read) consume_argument(r);
}

// Each row ties a command name to its handler. A new command needs only a row here, as the count
// passed on below is taken from the array.
const Command commands[] = {
    {"-distance", Match::name, run_distance},
    {"-dijkstra", Match::name, run_dijkstra},
    {"-displacement", Match::name, run_displacement},
    {"-watershed", Match::name, run_watershed},
    {"-inpaint", Match::name, run_inpaint},
    {"-label", Match::name, run_label},
};

} // namespace

// A namespace-scope const has internal linkage by default; extern makes this object visible to
// other source files, while the table and handlers stay private to this one.
extern const CommandFamily family_features{"features", commands, std::size(commands)};

} // namespace pelkd
