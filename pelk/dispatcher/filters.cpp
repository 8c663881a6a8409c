// Filter commands: -blur, -boxfilter, -deriche, -vanvliet, -convolve, -correlate, -erode,
// -dilate, -median, -sharpen, -gradient and -hessian.
#include "pelk/dispatcher/toolkit.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace pelkd {
namespace {

// A value, optionally followed by "%", then up to two comma-separated unsigned integers; the
// text must end after the last field.  Returns how many integers were read, or -1.
int read_value_and_flags(const char *text, float &value, bool &percent, unsigned &first, unsigned &second) {
  const char *const rest = read_leading_value(text, value, percent);
  if (!rest) return -1;
  if (!*rest) return 0;
  const int form = first_match(rest, {",%u", ",%u,%u"}, &first, &second);
  return form < 0 ? -1 : form + 1;
}

// An "axes," prefix of x, y, z and c letters: returns the text after the comma and fills `axes`,
// or returns the whole text with `axes` empty.
const char *read_axes(const char *text, char (&axes)[256]) {
  char separator = 0;
  axes[0] = 0;
  if (std::sscanf(text, "%255[xyzc]%c", axes, &separator) == 2 && separator == ',')
    return text + std::strlen(axes) + 1;
  axes[0] = 0;
  return text;
}

// Adds the value to each axis of the axes text, in order (a letter given twice adds twice).
void per_axis_values(const char *axes, float value, float (&values)[4]) {
  values[0] = values[1] = values[2] = values[3] = 0;
  for (const char *a = axes; *a; ++a) values[*a == 'x' ? 0 : *a == 'y' ? 1 : *a == 'z' ? 2 : 3] += value;
}

// The argument of -blur and -boxfilter: one value (deviation or box size) with two flags, along x,
// y and z or along the axes of an "axes," prefix. The flags keep their defaults when not given;
// `read` is false when the text does not have this form or the value is negative.
struct SeparableArgument {
  char axes[256];
  float value = -1;
  bool percent = false, read = false;
  unsigned first, second;
  float per_axis[4] = {};

  bool along() const { return *axes != 0; }
  const char *along_text() const { return along() ? " along the '" : ""; }
  const char *axes_end() const { return along() ? (std::strlen(axes) == 1 ? "'-axis," : "'-axes,") : ""; }
  const char *percent_sign() const { return percent_mark(percent); }
  // After the message: a percentage is passed to the library as a negative value.
  void prepare() {
    if (percent) value = -value;
    per_axis[0] = per_axis[1] = per_axis[2] = per_axis[3] = value;
    if (along()) per_axis_values(axes, value, per_axis);
  }
};

SeparableArgument read_separable(Run &r, unsigned first, unsigned second) {
  SeparableArgument s;
  s.first = first;
  s.second = second;
  const char *const text = read_axes(argument(r), s.axes);
  s.read = read_value_and_flags(text, s.value, s.percent, s.first, s.second) >= 0 && s.value >= 0;
  return s;
}

// -blur: flags boundary and kernel.
void run_blur(Run &r) {
  SeparableArgument s = read_separable(r, 1, 0);
  const unsigned boundary = s.first;
  const bool gaussian = s.second != 0;
  if (!s.read || boundary > 1 || s.second > 1) invalid_argument(r);
  status(r, "Blur image%s%s%s%s with standard deviation %g%s, %s boundary conditions and %s kernel.",
         selection_text(r), s.along_text(), s.axes, s.axes_end(), s.value, s.percent_sign(), boundary_word(boundary),
         gaussian ? "gaussian" : "quasi-gaussian");
  s.prepare();
  const bool neumann = boundary != 0;
  for_each_selected(r, [&](Ravo<float> &img, unsigned) {
    if (s.along()) img.blur(s.per_axis[0], s.per_axis[1], s.per_axis[2], s.per_axis[3], neumann, gaussian);
    else img.blur(s.value, neumann, gaussian);
  });
  consume_argument(r);
}

// -boxfilter: flags order and boundary.
void run_boxfilter(Run &r) {
  SeparableArgument s = read_separable(r, 0, 1);
  const unsigned order = s.first, boundary = s.second;
  if (!s.read || boundary > 1 || order > 2) invalid_argument(r);
  status(r, "Blur image%s%s%s%s with normalized box filter of size %g%s, order %u and %s boundary conditions.",
         selection_text(r), s.along_text(), s.axes, s.axes_end(), s.value, s.percent_sign(), order,
         boundary_word(boundary));
  s.prepare();
  const bool neumann = boundary != 0;
  for_each_selected(r, [&](Ravo<float> &img, unsigned) {
    if (s.along()) img.boxfilter(s.per_axis[0], s.per_axis[1], s.per_axis[2], s.per_axis[3], (int)order, neumann);
    else img.boxfilter(s.value, (int)order, neumann);
  });
  consume_argument(r);
}

// The argument of -deriche and -vanvliet, "sigma[%],order,axis[,boundary]", checked against the
// filter's highest order; prints the message naming the filter.
struct RecursiveArgument {
  float sigma = -1;
  unsigned order = 0, boundary = 1;
  char axis = 0;
};

RecursiveArgument read_recursive(Run &r, const char *filter, unsigned max_order) {
  RecursiveArgument f;
  bool percent = false;
  const char *const rest = read_leading_value(argument(r), f.sigma, percent);
  const bool read = rest && first_match(rest, {",%u,%c", ",%u,%c,%u"}, &f.order, &f.axis, &f.boundary) >= 0;
  if (!read || !(f.sigma >= 0) || f.order > max_order ||
      (f.axis != 'x' && f.axis != 'y' && f.axis != 'z' && f.axis != 'c') || f.boundary > 1)
    invalid_argument(r);
  status(r,
         "Apply %u-order %s filter on image%s, along axis '%c' with standard deviation %g%s and %s boundary "
         "conditions.",
         f.order, filter, selection_text(r), f.axis, f.sigma, percent_mark(percent), boundary_word(f.boundary));
  if (percent) f.sigma = -f.sigma;
  return f;
}

void run_deriche(Run &r) {
  const RecursiveArgument f = read_recursive(r, "Deriche", 2);
  for_each_selected(r, [&](Ravo<float> &img, unsigned) { img.deriche(f.sigma, f.order, f.axis, f.boundary != 0); });
  consume_argument(r);
}

void run_vanvliet(Run &r) {
  const RecursiveArgument f = read_recursive(r, "Vanvliet", 3);
  for_each_selected(r, [&](Ravo<float> &img, unsigned) { img.vanvliet(f.sigma, f.order, f.axis, f.boundary != 0); });
  consume_argument(r);
}

// A mask argument "[mask]", "[mask],boundary" or "[mask],boundary,normalization".
struct MaskArgument {
  int index = -1;
  unsigned boundary = 1, normalization = 0;
};

// The mask form, or index -1 when the argument is not one (or its boundary is above 1).
MaskArgument read_mask_argument(Run &r, const char *a) {
  MaskArgument m;
  char reference[256], end = 0;
  bool read =
      std::sscanf(a, PELKD_OPEN_REFERENCE "%c", reference, &end) == 2 && end == ']' && !a[std::strlen(reference) + 2];
  if (!read) read = read_exactly(a, PELKD_REFERENCE ",%u", reference, &m.boundary);
  if (!read) read = read_exactly(a, PELKD_REFERENCE ",%u,%u", reference, &m.boundary, &m.normalization);
  if (!read || m.boundary > 1) return MaskArgument{};
  char bracketed[260];
  std::snprintf(bracketed, sizeof bracketed, "[%s]", reference);
  m.index = image_reference(r, bracketed);
  return m;
}

void mask_status(Run &r, const char *verb, const MaskArgument &m) {
  status(r, "%s image%s with mask [%u] and %s boundary conditions, with%s normalization.", verb, selection_text(r),
         (unsigned)m.index, boundary_word(m.boundary), m.normalization ? "" : "out");
}

enum class MaskFilter { convolve, correlate, erode, dilate };

void apply_mask(Run &r, MaskFilter kind, const MaskArgument &m) {
  const Ravo<float> mask = referenced_image(r, (unsigned)m.index);
  const bool neumann = m.boundary != 0, normalized = m.normalization != 0;
  switch (kind) {
  case MaskFilter::convolve:
    transform_selected(r, [&](Ravo<float> &img) { img.convolve(mask, neumann, normalized); },
                    [&](const Ravo<float> &img) { return img.get_convolve(mask, neumann, normalized); });
    break;
  case MaskFilter::correlate:
    transform_selected(r, [&](Ravo<float> &img) { img.correlate(mask, neumann, normalized); },
                    [&](const Ravo<float> &img) { return img.get_correlate(mask, neumann, normalized); });
    break;
  case MaskFilter::erode:
    transform_selected(r, [&](Ravo<float> &img) { img.erode(mask, neumann, normalized); },
                    [&](const Ravo<float> &img) { return img.get_erode(mask, neumann, normalized); });
    break;
  case MaskFilter::dilate:
    transform_selected(r, [&](Ravo<float> &img) { img.dilate(mask, neumann, normalized); },
                    [&](const Ravo<float> &img) { return img.get_dilate(mask, neumann, normalized); });
    break;
  }
}

// -convolve and -correlate.
void run_linear_mask(Run &r, MaskFilter kind, const char *verb) {
  const MaskArgument m = read_mask_argument(r, argument(r));
  if (m.index < 0) invalid_argument(r);
  mask_status(r, verb, m);
  apply_mask(r, kind, m);
  consume_argument(r);
}

void run_convolve(Run &r) { run_linear_mask(r, MaskFilter::convolve, "Convolve"); }
void run_correlate(Run &r) { run_linear_mask(r, MaskFilter::correlate, "Correlate"); }

// A rounded box size as the library's unsigned size (sizes beyond 32 bits saturate).
std::uint32_t box_size(float size) {
  const double rounded = ravo::round_value(size);
  return rounded >= 4294967295.0 ? 4294967295U : (std::uint32_t)rounded;
}

// -erode and -dilate: a mask, else one, two or three box sizes.
void run_morphology(Run &r, bool is_erode) {
  const char *const a = argument(r);
  const char *const verb = is_erode ? "Erode" : "Dilate";
  const MaskArgument m = read_mask_argument(r, a);
  if (m.index >= 0) {
    mask_status(r, verb, m);
    apply_mask(r, is_erode ? MaskFilter::erode : MaskFilter::dilate, m);
    consume_argument(r);
    return;
  }
  float sx = 3, sy = 3, sz = 1;
  bool single = false;
  if (read_exactly(a, "%f", &sx) && sx >= 0) {
    single = true;
  } else if (!(read_exactly(a, "%f,%f", &sx, &sy) || read_exactly(a, "%f,%f,%f", &sx, &sy, &sz)) ||
             !(sx >= 0 && sy >= 0 && sz >= 0)) {
    invalid_argument(r);
  }
  if (single) sy = sz = sx;
  sx = (float)ravo::round_value(sx);
  sy = (float)ravo::round_value(sy);
  sz = (float)ravo::round_value(sz);
  if (single)
    status(r, "%s image%s with mask of size %g and neumann boundary conditions.", verb, selection_text(r), sx);
  else
    status(r, "%s image%s with %gx%gx%g mask and neumann boundary conditions.", verb, selection_text(r), sx, sy, sz);
  const std::uint32_t bx = box_size(sx), by = box_size(sy), bz = box_size(sz);
  for_each_selected(r, [&](Ravo<float> &img, unsigned) {
    if (is_erode) img.erode(bx, by, bz);
    else img.dilate(bx, by, bz);
  });
  consume_argument(r);
}

void run_erode(Run &r) { run_morphology(r, true); }
void run_dilate(Run &r) { run_morphology(r, false); }

// -median size[,threshold].
void run_median(Run &r) {
  const char *const a = argument(r);
  float size = 3, threshold = 0;
  if (!(read_exactly(a, "%f", &size) || read_exactly(a, "%f,%f", &size, &threshold)) || !(size >= 0) ||
      !(threshold >= 0))
    invalid_argument(r);
  size = (float)ravo::round_value(size);
  if (threshold != 0)
    status(r, "Apply median filter of size %g with threshold %g, on image%s.", size, threshold, selection_text(r));
  else
    status(r, "Apply median filter of size %g, on image%s.", size, selection_text(r));
  const std::uint32_t n = box_size(size);
  transform_selected(r, [&](Ravo<float> &img) { img.median_filter(n, threshold); },
                  [&](const Ravo<float> &img) { return img.get_median_filter(n, threshold); });
  consume_argument(r);
}

// -sharpen amplitude[,edge[,alpha[,sigma]]]: an edge of -1 (the default) is inverse diffusion.
void run_sharpen(Run &r) {
  const char *const a = argument(r);
  float amplitude = 0, edge = -1, alpha = 0, sigma = 0;
  if (!(read_exactly(a, "%f", &amplitude) || read_exactly(a, "%f,%f", &amplitude, &edge) ||
        read_exactly(a, "%f,%f,%f", &amplitude, &edge, &alpha) ||
        read_exactly(a, "%f,%f,%f,%f", &amplitude, &edge, &alpha, &sigma)) ||
      !(amplitude >= 0) || !(edge == -1 || edge >= 0))
    invalid_argument(r);
  const bool shock = edge != -1;
  if (shock)
    status(r, "Sharpen image%s with shock filters, amplitude %g, edge %g, alpha %g and sigma %g.", selection_text(r),
           amplitude, edge, alpha, sigma);
  else
    status(r, "Sharpen image%s with inverse diffusion and amplitude %g.", selection_text(r), amplitude);
  for_each_selected(r, [&](Ravo<float> &img, unsigned) { img.sharpen(amplitude, shock, edge, alpha, sigma); });
  consume_argument(r);
}

// Puts the derivative images of each selected image into the list: in place the first replaces
// the image and the others follow it under the copy-marked name (later selected indices move by
// the images inserted so far); in the get form all are appended.
template <typename Derivatives> void place_derivatives(Run &r, const Derivatives &derivatives) {
  const unsigned n = selection_size(r);
  unsigned offset = 0;
  for (unsigned k = 0; k < n; ++k) {
    const unsigned index = r.selection[k] + offset;
    Ravo<float> &img = r.images[index];
    check_image_buffer(r, img);
    RavoList<float> results = derivatives(img);
    if (results.count || r.is_get) offset += place_results(r, index, results);
  }
  release_images(r, false);
}

const char *gradient_scheme_name(int scheme) {
  static const char *const names[] = {"backward differences", "centered differences", "forward differences",
                                      "sobel",                "rotation invariant",   "deriche",
                                      "vanvliet"};
  return names[scheme + 1];
}

// -gradient [axes[,scheme]]: an argument that does not read leaves the item for the next command.
void run_gradient(Run &r) {
  const char *const a = argument(r);
  char axes[16] = {};
  int scheme = 3;
  const bool accepted = (read_exactly(a, "%15[xyz]", axes) || read_exactly(a, "%15[xyz],%d", axes, &scheme)) &&
                        scheme >= -1 && scheme <= 5;
  if (accepted) {
    consume_argument(r);
    status(r, "Compute gradient of image%s along axes '%s', with %s scheme.", selection_text(r), axes,
           gradient_scheme_name(scheme));
  } else {
    axes[0] = 0;
    scheme = 3;
    status(r, "Compute gradient of image%s, with rotation invariant scheme.", selection_text(r));
  }
  place_derivatives(r, [&](const Ravo<float> &img) { return img.get_gradient(*axes ? axes : nullptr, scheme); });
}

// -hessian [axes].
void run_hessian(Run &r) {
  const char *const a = argument(r);
  char axes[256] = {};
  if (read_exactly(a, "%255[xyz]", axes)) {
    consume_argument(r);
    status(r, "Compute Hessian of image%s along axes '%s'.", selection_text(r), axes);
  } else {
    axes[0] = 0;
    status(r, "Compute Hessian of image%s.", selection_text(r));
  }
  place_derivatives(r, [&](const Ravo<float> &img) { return img.get_hessian(*axes ? axes : nullptr); });
}

const Command commands[] = {
    {"-blur", Match::name, run_blur},
    {"-boxfilter", Match::name, run_boxfilter},
    {"-deriche", Match::name, run_deriche},
    {"-vanvliet", Match::name, run_vanvliet},
    {"-convolve", Match::name, run_convolve},
    {"-correlate", Match::name, run_correlate},
    {"-erode", Match::name, run_erode},
    {"-dilate", Match::name, run_dilate},
    {"-median", Match::name, run_median},
    {"-sharpen", Match::name, run_sharpen},
    {"-gradient", Match::name, run_gradient},
    {"-hessian", Match::name, run_hessian},
};

} // namespace

extern const CommandFamily family_filters{"filters", commands, std::size(commands)};

} // namespace pelkd
