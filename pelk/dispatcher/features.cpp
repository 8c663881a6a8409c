// Feature extraction commands: -distance, -dijkstra, -watershed and -label.
#include "pelk/dispatcher/toolkit.h"
#include "ravo/core/prefix.h"

#include <cstdio>
#include <string>

namespace pelkd {
namespace {

// The image designated by the selection text between brackets (exactly one image), or -1.
int reference_index(Run &r, const char *selection) {
  return image_reference(r, ("[" + std::string(selection) + "]").c_str());
}

// An isovalue given in percent stands, for each image with pixels, for its value at that
// fraction of the image's range.
float isovalue_of(const Ravo<float> &img, double isovalue, bool percent) {
  return (float)(percent && !img.has_no_pixels() ? percent_value(img, isovalue) : isovalue);
}

// A non-negative node number rounded to the nearest integer, halves upward (saturated).
std::uint32_t node_number(float value) {
  const double rounded = ravo_round(value);
  return rounded >= 4294967295.0 ? ~0U : (std::uint32_t)rounded;
}

// -------------------------------------------------------------------------------------------------
// -distance: by metric (0 chebyshev, 1 manhattan, 2 euclidean, 3 squared euclidean), or over a
// metric image (0 fast marching, 1/2 low/high-connectivity Dijkstra, 3/4 the same with paths).

const char *const metric_words[] = {"chebyshev", "manhattan", "euclidean", "squared-euclidean"};
const char *const method_words[] = {"fast-marching", "low-connectivity dijkstra", "high-connectivity dijkstra",
                                    "low-connectivity dijkstra", "high-connectivity dijkstra"};

// Plain form: "value[%][,metric]" with a metric from 0 to 3.
bool read_plain_distance(const char *a, double &isovalue, bool &percent, int &metric) {
  char sign = 0;
  percent = false;
  bool read = read_exactly(a, "%lf", &isovalue);
  if (!read && read_exactly(a, "%lf%c", &isovalue, &sign) && sign == '%') read = percent = true;
  if (!read) read = read_exactly(a, "%lf,%d", &isovalue, &metric);
  if (!read && read_exactly(a, "%lf%c,%d", &isovalue, &sign, &metric) && sign == '%') read = percent = true;
  return read && metric >= 0 && metric <= 3;
}

// Metric-image form: "value[%],[metric][,method]"; the selection text goes to `sel`.
bool read_metric_distance(const char *a, double &isovalue, bool &percent, char (&sel)[256], unsigned &method) {
  char sign = 0, end = 0, extra = 0;
  percent = false;
  if (std::sscanf(a, "%lf,[%255[a-zA-Z0-9_.%+-]%c%c", &isovalue, sel, &end, &extra) == 3 && end == ']') return true;
  if (std::sscanf(a, "%lf%c,[%255[a-zA-Z0-9_.%+-]%c%c", &isovalue, &sign, sel, &end, &extra) == 4 && sign == '%' &&
      end == ']')
    return percent = true;
  if (read_exactly(a, "%lf,[%255[a-zA-Z0-9_.%+-]],%u", &isovalue, sel, &method)) return true;
  if (read_exactly(a, "%lf%c,[%255[a-zA-Z0-9_.%+-]],%u", &isovalue, &sign, sel, &method) && sign == '%')
    return percent = true;
  return false;
}

void run_distance(Run &r) {
  const char *const a = argument(r);
  double isovalue = 0;
  bool percent = false;
  int metric = 2;
  if (read_plain_distance(a, isovalue, percent, metric)) {
    status(r, "Compute distance map to isovalue %g%s in image%s, with %s metric.", isovalue, percent ? "%" : "",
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
  if (!read_metric_distance(a, isovalue, percent, sel, method) || method > 4 || (index = reference_index(r, sel)) < 0)
    invalid_argument(r);
  const bool one = selection_size(r) == 1, with_paths = method >= 3;
  status(r, "Compute distance map%s to isovalue %g%s in image%s, using %s algorithm, with metric [%u].",
         one ? (with_paths ? " and return path" : "") : (with_paths ? "s and return paths" : "s"), isovalue,
         percent ? "%" : "", selection_text(r), method_words[method], (unsigned)index);
  const Ravo<float> metric_image = referenced_image(r, (unsigned)index);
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
  // Each image adds its path image to the list: later selected indices move by one.
  const unsigned n = selection_size(r);
  unsigned shift = 0;
  for (unsigned k = 0; k < n; ++k) {
    const unsigned at = r.selection[k] + shift;
    Ravo<float> &img = r.images[at];
    check_image_buffer(r, img);
    Ravo<float> path(1, 1, 1, 1, 0.f);
    Ravo<float> distances = img.get_distance_dijkstra(isovalue_of(img, isovalue, percent), metric_image,
                                                      is_high_connectivity, path);
    if (r.is_get) {
      append_result(r, distances, at);
      append_result(r, path, at);
    } else {
      distances.transfer_to(img);
      Ravo<char> name(r.names[at], false);
      mark_as_copy(name);
      insert_image(r, path, name.buffer ? name.buffer : "", at + 1);
      ++shift;
    }
  }
  release_images(r, false);
  consume_argument(r);
}

// -------------------------------------------------------------------------------------------------
// -dijkstra starting_node,ending_node: distances from the start in each adjacency matrix, with
// the previous node of every node inserted after it.

void run_dijkstra(Run &r) {
  const char *const a = argument(r);
  float start = -1, end = -1;
  if (!read_exactly(a, "%f,%f", &start, &end) || !(start >= 0) || !(end >= 0)) invalid_argument(r);
  const std::uint32_t starting_node = node_number(start), ending_node = node_number(end);
  status(r, "Compute minimal path from adjacency matri%s%s with the Dijkstra algorithm.",
         selection_size(r) == 1 ? "x" : "ce", selection_text(r));
  const unsigned n = selection_size(r);
  unsigned shift = 0;
  for (unsigned k = 0; k < n; ++k) {
    const unsigned at = r.selection[k] + shift;
    Ravo<float> &img = r.images[at];
    check_image_buffer(r, img);
    Ravo<float> previous;
    if (r.is_get) {
      if (img.width != img.height || img.depth != 1 || img.spectrum != 1)
        throw RavoInstanceException(RAVO_IMAGE_PREFIX "dijkstra(): Instance is not a graph adjacency matrix.",
                                    RAVO_IMAGE_ARGS(img));
      Ravo<float> distances = Ravo<float>::dijkstra(img, img.width, starting_node, ending_node, previous);
      append_result(r, distances, at);
      append_result(r, previous, at);
    } else {
      img.dijkstra(starting_node, ending_node, previous);
      Ravo<char> name(r.names[at], false);
      mark_as_copy(name);
      insert_image(r, previous, name.buffer ? name.buffer : "", at + 1);
      ++shift;
    }
  }
  release_images(r, false);
  consume_argument(r);
}

// -------------------------------------------------------------------------------------------------
// -watershed [priority][,fill_lines]

void run_watershed(Run &r) {
  const char *const a = argument(r);
  char sel[256] = {}, end = 0, extra = 0;
  unsigned fill_lines = 1;
  int index = -1;
  const bool read = (std::sscanf(a, "[%255[a-zA-Z0-9_.%+-]%c%c", sel, &end, &extra) == 2 && end == ']') ||
                    read_exactly(a, "[%255[a-zA-Z0-9_.%+-]],%u", sel, &fill_lines);
  if (!read || fill_lines > 1 || (index = reference_index(r, sel)) < 0) invalid_argument(r);
  status(r, "Compute watershed transform of image%s with priority map [%u] and %sfilling.", selection_text(r),
         (unsigned)index, fill_lines ? "" : "no ");
  const Ravo<float> priority = referenced_image(r, (unsigned)index);
  for_each_selected(r, [&](Ravo<float> &img, unsigned) { img.watershed(priority, fill_lines != 0); });
  consume_argument(r);
}

// -------------------------------------------------------------------------------------------------
// -label [tolerance[,is_high_connectivity]]: an argument that does not read as a tolerance of 0
// or more is left as the next item.

void run_label(Run &r) {
  const char *const a = argument(r);
  float tolerance = 0;
  unsigned connectivity = 0;
  const bool read = (read_exactly(a, "%f", &tolerance) || read_exactly(a, "%f,%u", &tolerance, &connectivity)) &&
                    tolerance >= 0;
  if (!read) {
    tolerance = 0;
    connectivity = 0;
  }
  status(r, "Label connected components on image%s, with tolerance %g and %s connectivity.", selection_text(r),
         tolerance, connectivity ? "high" : "low");
  for_each_selected(r, [&](Ravo<float> &img, unsigned) { img.label(connectivity != 0, tolerance); });
  if (read) consume_argument(r);
}

const Command commands[] = {
    {"-distance", Match::name, run_distance},
    {"-dijkstra", Match::name, run_dijkstra},
    {"-watershed", Match::name, run_watershed},
    {"-label", Match::name, run_label},
};

} // namespace

extern const CommandFamily family_features{"features", commands, std::size(commands)};

} // namespace pelkd
