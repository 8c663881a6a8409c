// Filter commands: -blur, -boxfilter, -deriche and -vanvliet.
#include "pelk/dispatcher/toolkit.h"

#include <cstdio>
#include <cstring>

namespace pelkd {
namespace {

// A value, optionally followed by "%", then up to two comma-separated unsigned integers; the
// text must end after the last field.  Returns how many integers were read, or -1.
int read_value_and_flags(const char *text, float &value, bool &percent, unsigned &first, unsigned &second) {
  char sign = 0;
  percent = false;
  if (read_exactly(text, "%f", &value)) return 0;
  if (read_exactly(text, "%f%c", &value, &sign) && sign == '%') return percent = true, 0;
  if (read_exactly(text, "%f,%u", &value, &first)) return 1;
  if (read_exactly(text, "%f%c,%u", &value, &sign, &first) && sign == '%') return percent = true, 1;
  if (read_exactly(text, "%f,%u,%u", &value, &first, &second)) return 2;
  if (read_exactly(text, "%f%c,%u,%u", &value, &sign, &first, &second) && sign == '%') return percent = true, 2;
  return -1;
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

const char *boundary_name(unsigned boundary) { return boundary ? "neumann" : "dirichlet"; }

// -blur and -boxfilter: one value (deviation or box size) with two flags, along x, y and z or
// along the axes of an "axes," prefix.  For -blur the flags are boundary and kernel, for
// -boxfilter order and boundary.
void run_separable(Run &r, bool is_box) {
  const char *const a = argument(r);
  char axes[256];
  const char *const text = read_axes(a, axes);
  float value = -1;
  bool percent = false;
  unsigned first = is_box ? 0 : 1, second = is_box ? 1 : 0;
  const unsigned boundary_limit = 1, kernel_limit = 1, order_limit = 2;
  if (read_value_and_flags(text, value, percent, first, second) < 0 || !(value >= 0) ||
      (is_box ? second > boundary_limit || first > order_limit : first > boundary_limit || second > kernel_limit))
    invalid_argument(r);
  const unsigned boundary = is_box ? second : first;
  const bool along = *axes != 0;
  const char *const along_text = along ? " along the '" : "";
  const char *const axes_end = along ? (std::strlen(axes) == 1 ? "'-axis," : "'-axes,") : "";
  if (is_box)
    status(r, "Blur image%s%s%s%s with normalized box filter of size %g%s, order %u and %s boundary conditions.",
           selection_text(r), along_text, axes, axes_end, value, percent ? "%" : "", first, boundary_name(boundary));
  else
    status(r, "Blur image%s%s%s%s with standard deviation %g%s, %s boundary conditions and %s kernel.",
           selection_text(r), along_text, axes, axes_end, value, percent ? "%" : "", boundary_name(boundary),
           second ? "gaussian" : "quasi-gaussian");
  if (percent) value = -value;
  float s[4] = {value, value, value, value};
  if (along) per_axis_values(axes, value, s);
  const bool neumann = boundary != 0;
  for_each_selected(r, [&](Ravo<float> &img, unsigned) {
    if (is_box) {
      if (along) img.boxfilter(s[0], s[1], s[2], s[3], (int)first, neumann);
      else img.boxfilter(value, (int)first, neumann);
    } else {
      if (along) img.blur(s[0], s[1], s[2], s[3], neumann, second != 0);
      else img.blur(value, neumann, second != 0);
    }
  });
  consume_argument(r);
}

void run_blur(Run &r) { run_separable(r, false); }
void run_boxfilter(Run &r) { run_separable(r, true); }

// -deriche and -vanvliet: one recursive filter along one axis.
void run_recursive(Run &r, bool is_vanvliet) {
  const char *const a = argument(r);
  float sigma = -1;
  unsigned order = 0, boundary = 1;
  char axis = 0, sign = 0;
  bool percent = false, read = true;
  if (read_exactly(a, "%f,%u,%c", &sigma, &order, &axis)) {
  } else if (read_exactly(a, "%f%c,%u,%c", &sigma, &sign, &order, &axis) && sign == '%') {
    percent = true;
  } else if (read_exactly(a, "%f,%u,%c,%u", &sigma, &order, &axis, &boundary)) {
  } else if (read_exactly(a, "%f%c,%u,%c,%u", &sigma, &sign, &order, &axis, &boundary) && sign == '%') {
    percent = true;
  } else {
    read = false;
  }
  if (!read || !(sigma >= 0) || order > (is_vanvliet ? 3U : 2U) ||
      (axis != 'x' && axis != 'y' && axis != 'z' && axis != 'c') || boundary > 1)
    invalid_argument(r);
  status(r, is_vanvliet ? "Apply %u-order Vanvliet filter on image%s, along axis '%c' with standard deviation %g%s "
                          "and %s boundary conditions."
                        : "Apply %u-order Deriche filter on image%s, along axis '%c' with standard deviation %g%s "
                          "and %s boundary conditions.",
         order, selection_text(r), axis, sigma, percent ? "%" : "", boundary_name(boundary));
  if (percent) sigma = -sigma;
  for_each_selected(r, [&](Ravo<float> &img, unsigned) {
    if (is_vanvliet) img.vanvliet(sigma, order, axis, boundary != 0);
    else img.deriche(sigma, order, axis, boundary != 0);
  });
  consume_argument(r);
}

void run_deriche(Run &r) { run_recursive(r, false); }
void run_vanvliet(Run &r) { run_recursive(r, true); }

const Command commands[] = {
    {"-blur", Match::name, run_blur},
    {"-boxfilter", Match::name, run_boxfilter},
    {"-deriche", Match::name, run_deriche},
    {"-vanvliet", Match::name, run_vanvliet},
};

} // namespace

extern const CommandFamily family_filters{"filters", commands, std::size(commands)};

} // namespace pelkd
