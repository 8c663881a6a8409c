// Console views (-display, -display3d, -print, -plot, -window, -wait, -cursor), which describe
// images on the console since there is no display, and -camera, which captures frames.
#include "pelk/dispatcher/parallel.h"

#include "ravo/core/clock.h"
#include "ravo/core/messages.h"
#include "ravo/core/mutex.h"
#include "ravo/expression/math_parser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pelkd {
namespace {

// Describes images on the console in place of showing them, plots formulas, waits for a delay and
// appends camera frames to the image list. The handlers compare their argument with fixed forms
// and consume it only when a form applies; otherwise defaults stand and, in general, the command
// still runs. Display, print, plot and window commands finish by releasing the images, whereas the
// camera command releases before it appends. Progress text goes through console_text, which holds
// the mutex named here while it writes.
constexpr unsigned console_mutex = ravo::mutex_index::console;

// Writes to the message stream under the console mutex, when messages print.
void console_text(Run &r, const char *text) {
  // Tested before the lock is taken, so a quiet run does not wait for the mutex.
  if (!messages_on(r.p)) return;
  const ravo::MutexGuard guard(console_mutex);
  std::FILE *out = ravo::message_stream();
  std::fputs(text, out);
  // Flushed while the lock is held, so that text without a newline, such as the progress line of
  // run_camera, appears at once.
  std::fflush(out);
}

void run_display(Run &r) {
  const char *a = argument(r);
  // Needs no initial value, because it is passed on only when all three numbers were read;
  // otherwise a null pointer says that there is no point.
  unsigned point[3];
  const bool has_point = read_exactly(a, "%u,%u,%u", point, point + 1, point + 2);
  if (has_point) consume_argument(r);
  show_selected_images(r, has_point ? point : nullptr);
  release_images(r, true);
}

void run_display3d(Run &r) {
  const char *a = argument(r);
  char text[256], end = 0, extra = 0;
  // A count of exactly 2 means that the bracket ends the argument; any further character would be
  // stored in extra and raise the count to 3.
  if (std::sscanf(a, PELKD_OPEN_REFERENCE "%c%c", text, &end, &extra) == 2 && end == ']') {
    // A reference that gives no valid index is left unconsumed, and the objects are shown all the
    // same.
    if (const int background = reference_index(r, text); background >= 0) {
      consume_argument(r);
      check_image_buffer(r, r.images[background]);
    }
  }
  show_selected_objects3d(r);
  release_images(r, true);
}

void run_print(Run &r) {
  print_selected_images(r, true);
  release_images(r, true);
}

// -plot 'formula'[,resolution[,plot_type[,vertex_type[,x0,x1[,y0,y1]]]]]: true when the form applied.
bool plot_formula(Run &r, const char *a) {
  // Room for the 1023 characters that the patterns below allow, plus the terminating zero. The
  // string keeps its size of 1024 whatever is read, so later code uses f, which ends at the zero.
  std::string formula(1024, '\0');
  char *f = formula.data();
  float resolution = 65536;
  unsigned plot_type = 1, vertex_type = 1;
  double x_min = 0, x_max = 0, y_min = 0, y_max = 0;
  char end = 0;
  // For a formula alone, the character read after it must be the closing quote and the text must
  // end there. The offset of 2 counts both quotes: in 'x^2' the formula has 3 characters, so a[5]
  // must be the terminating zero.
  const bool read = (std::sscanf(a, "'%1023[^']%c", f, &end) == 2 && end == '\'' && !a[std::strlen(f) + 2]) ||
                    read_exactly(a, "'%1023[^']',%f", f, &resolution) ||
                    read_exactly(a, "'%1023[^']',%f,%u", f, &resolution, &plot_type) ||
                    read_exactly(a, "'%1023[^']',%f,%u,%u", f, &resolution, &plot_type, &vertex_type) ||
                    read_exactly(a, "'%1023[^']',%f,%u,%u,%lf,%lf", f, &resolution, &plot_type, &vertex_type, &x_min,
                                 &x_max) ||
                    read_exactly(a, "'%1023[^']',%f,%u,%u,%lf,%lf,%lf,%lf", f, &resolution, &plot_type, &vertex_type,
                                 &x_min, &x_max, &y_min, &y_max);
  // Returning false consumes nothing, which lets run_plot try the same text as numeric options.
  // The negated test refuses a NaN resolution as well.
  if (!read || !(resolution > 0) || plot_type > 3 || vertex_type > 7) return false;
  double rounded = ravo::round_value(resolution);
  restore_escaped(f);
  // Two zeros mean that no range was given, even if they were typed. A range of 0 to 5 is kept,
  // since only one end is zero.
  if (!x_min && !x_max) {
    x_min = -4;
    x_max = 4;
  }
  if (!plot_type && !vertex_type) plot_type = 1;
  // A resolution such as 0.3 passes the check above but rounds to 0, so it falls back to the
  // default number of samples.
  if (rounded < 1) rounded = 65536;
  // Capped before the conversion, because turning a larger double into unsigned is undefined.
  const unsigned n = rounded > 4294967295.0 ? 4294967295U : (unsigned)rounded;
  // Each sample is a row of four values; only the first, x, is filled in below and the other three
  // stay 0.
  Ravo<double> points(4, n, 1, 1, 0.0);
  // One sample sits at x_min (the step would divide by zero).
  const double step = n > 1 ? (x_max - x_min) / (n - 1) : 0;
  // Both ends are included: 5 samples over -4 to 4 have a step of 8 / 4 = 2 and give -4, -2, 0, 2,
  // 4. The cast to size_t keeps 4 * i from wrapping for very large sample counts.
  for (unsigned i = 0; i < n; ++i) points.buffer[4 * (std::size_t)i] = x_min + i * step;
  RavoList<double> plotted;
  // An empty image is inserted first, so that the evaluated values can be swapped into its place
  // in the list.
  plotted.insert(Ravo<double>());
  Ravo<double> values = ravo::eval_points(f, points);
  swap_records(plotted.back(), values);
  RavoList<char> names;
  const std::string title = std::string("[Plot of '") + f + "']";
  append_text(names, title.c_str());
  // A selection of one element with the value 0, the index of the single image in plotted.
  Ravo<unsigned> first(1U, 1U, 1U, 1U, 0U);
  plot_images(r, plotted, names, first, plot_type, vertex_type, x_min, x_max, y_min, y_max);
  consume_argument(r);
  return true;
}

void run_plot(Run &r) {
  const char *a = argument(r);
  // The quoted formula is tried first; only when it is refused does the argument serve as options
  // for plotting the selected images.
  if (!plot_formula(r, a)) {
    unsigned plot_type = 1, vertex_type = 0;
    double bounds[4] = {0, 0, 0, 0};
    const bool read = read_exactly(a, "%u", &plot_type) || read_exactly(a, "%u,%u", &plot_type, &vertex_type) ||
                      read_exactly(a, "%u,%u,%lf,%lf", &plot_type, &vertex_type, bounds, bounds + 1) ||
                      read_exactly(a, "%u,%u,%lf,%lf,%lf,%lf", &plot_type, &vertex_type, bounds, bounds + 1,
                                   bounds + 2, bounds + 3);
    // Options out of range leave the argument unconsumed, but the images are printed regardless.
    if (read && plot_type <= 3 && vertex_type <= 7) consume_argument(r);
    if (r.images.count && selection_size(r)) {
      status(r, "Plot image%s (console output only, no display support).\n", selection_text(r));
      print_selected_images(r, false);
    } else status(r, "Plot image [].");
  }
  release_images(r, true);
}

void run_window(Run &r) {
  unsigned window = 0;
  char extra = 0;
  // The window number is taken from the command name. A result of 1 means that the name ends with
  // the digits, so "-w3" gives 3, and a plain "-window" matches neither pattern and gives 0.
  if (std::sscanf(r.command_name, "-window%u%c", &window, &extra) != 1 &&
      std::sscanf(r.command_name, "-w%u%c", &window, &extra) != 1)
    window = 0;
  const char *a = argument(r);
  char w[256] = "", h[256] = "", xs[256] = "", ys[256] = "", title[256] = "";
  int normalization = -1, fullscreen = -1;
  char end = 0;
  const auto count = [&](int got, int wanted) { return got == wanted; };
  // The first form that fits wins. The numeric forms end in a %c that raises the count when text
  // is left over, so they fit only if they cover the whole argument. The shorter forms ending in a
  // title come last, since a title accepts nearly any text, including numbers that belong to a
  // longer form.
  bool read =
      count(std::sscanf(a, PELKD_NUMBER_TEXT "%c", w, &end), 1) ||
      count(std::sscanf(a, PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT "%c", w, h, &end), 2) ||
      count(std::sscanf(a, PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT ",%d%c", w, h, &normalization, &end), 3) ||
      count(std::sscanf(a, PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT ",%d,%d%c", w, h, &normalization, &fullscreen, &end),
            4) ||
      count(std::sscanf(a,
                        PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT ",%d,%d," PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT "%c",
                        w, h, &normalization, &fullscreen, xs, ys, &end),
            6) ||
      count(std::sscanf(a,
                        PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT ",%d,%d," PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT
                                          ",%255[^\n]",
                        w, h, &normalization, &fullscreen, xs, ys, title),
            7) ||
      count(std::sscanf(a, PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT ",%d,%d,%255[^\n]", w, h, &normalization,
                        &fullscreen, title),
            5) ||
      count(std::sscanf(a, PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT ",%d,%255[^\n]", w, h, &normalization, title), 4) ||
      count(std::sscanf(a, PELKD_NUMBER_TEXT "," PELKD_NUMBER_TEXT ",%255[^\n]", w, h, title), 3);
  // A value of -1 marks a size or position that was not given.
  float width = -1, height = -1, x = -1, y = -1;
  bool width_percent = false, height_percent = false, x_percent = false, y_percent = false;
  if (read) {
    // An empty text means that the part was absent and keeps its -1, while the width must be
    // readable. Sizes may be -1 or at least 0, so -5 refuses the whole argument.
    read = read_coordinate(w, width, width_percent) && (!*h || read_coordinate(h, height, height_percent)) &&
           (!*xs || read_coordinate(xs, x, x_percent)) && (!*ys || read_coordinate(ys, y, y_percent)) &&
           (width >= 0 || width == -1) && (height >= 0 || height == -1) && normalization >= -1 && normalization <= 3;
  }
  if (read) consume_argument(r);
  else {
    // Takes back sizes and a title that a form may have stored before the argument was refused.
    width = height = -1;
    width_percent = height_percent = false;
    title[0] = 0;
  }
  if (!height) width = 0;
  restore_escaped(title);
  if (width_percent || height_percent) {
    // A percentage needs something to be measured against, so this looks for a selected image with
    // pixels and stops at the first one.
    bool reference = false;
    for (unsigned k = 0; k < selection_size(r) && !reference; ++k) reference = !r.images[r.selection[k]].has_no_pixels();
    if (!reference || !width || !height) RavoDisplay();
  }
  status(r, "Display image%s in display window [%d] (skipped, no display support).", selection_text(r), (int)window);
  release_images(r, true);
}

// The selected display windows: all ten when the item has no selection.
const char *window_text(Run &r) {
  // Kept for each thread, so the returned pointer outlives the call. The next call on the same
  // thread replaces the text, so a caller should use it at once, as the status lines here do.
  thread_local Ravo<char> text;
  Ravo<unsigned> windows;
  if (r.is_selection) windows = r.selection;
  else {
    windows.assign(1, 10);
    for (unsigned k = 0; k < 10; ++k) windows[k] = k;
  }
  text = describe_selection(r, windows, RavoList<char>::empty_instance(), 1);
  // The callers print the result with %s, which needs a valid string, so a null buffer becomes an
  // empty text.
  return text.buffer ? text.buffer : "";
}

// The sign of the delay selects the action: a positive value paces the run, a negative one sleeps,
// and zero only reports.
void run_wait(Run &r) {
  const char *a = argument(r);
  float delay = 0;
  if (read_exactly(a, "%f", &delay)) consume_argument(r);
  else delay = 0;
  // Covers a missing argument, unreadable text and a typed 0. A delay of 0.3 gets past this test
  // and rounds to 0 afterwards.
  if (!delay) {
    status(r, "Wait for user events on display window%s (skipped, no display support).", window_text(r));
    return;
  }
  const double rounded = ravo::round_value(delay);
  status(r, "%s for %g milliseconds according to display window%s.", rounded < 0 ? "Sleep" : "Wait", rounded,
         window_text(r));
  // Lives until the function returns and so spans both waiting calls; the status line is already
  // out by then.
  const WaitUnlocked unlocked;
  // The sign has done its work as a selector, so -250 is turned back into 250 milliseconds for the
  // sleep.
  if (rounded < 0) ravo::sleep_ms(ravo::saturate_to_uint32(-rounded));
  else ravo::keep_pace(ravo::saturate_to_uint32(rounded));
}

void run_cursor(Run &r) {
  const char *a = argument(r);
  bool show = true;
  // Only the exact texts "0" and "1" are taken; anything else, even "01", stays unconsumed and the
  // cursor is reported as shown.
  if ((a[0] == '0' || a[0] == '1') && !a[1]) {
    show = a[0] == '1';
    consume_argument(r);
  }
  status(r, "%s mouse cursor for display window%s (skipped, no display support).", show ? "Show" : "Hide",
         window_text(r));
}

void run_camera(Run &r) {
  const char *a = argument(r);
  // The values in use start as camera 0, one frame, no skipping and sizes of 0. Parsing goes to a
  // second array, so a refused argument cannot disturb these defaults.
  float v[5] = {0, 1, 0, 0, 0};
  float t[5] = {0, 1, 0, 0, 0};
  const bool read = read_exactly(a, "%f", t) || read_exactly(a, "%f,%f", t, t + 1) ||
                    read_exactly(a, "%f,%f,%f", t, t + 1, t + 2) ||
                    read_exactly(a, "%f,%f,%f,%f,%f", t, t + 1, t + 2, t + 3, t + 4);
  // The two sizes must be both zero or both positive, so "0,1,0,640,0" is refused and the defaults
  // apply.
  if (read && t[0] >= 0 && t[1] >= 0 && t[2] >= 0 && ((!t[3] && !t[4]) || (t[3] > 0 && t[4] > 0))) {
    for (unsigned k = 0; k < 5; ++k) v[k] = t[k];
    consume_argument(r);
  }
  double value[5];
  for (unsigned k = 0; k < 5; ++k) value[k] = ravo::round_value(v[k]);
  const double index = value[0], frames = value[1], skip = value[2], cw = value[3], ch = value[4];
  // Limits the value before the conversion, which is undefined outside the range of unsigned: 5e9
  // becomes 4294967295 and negative values become 0.
  const auto as_unsigned = [](double d) { return d <= 0 ? 0U : d >= 4294967295.0 ? 4294967295U : (unsigned)d; };
  // A frame count of 0 asks for the camera to be released, and 0.4 does too because it has been
  // rounded by now. No image is inserted in that case.
  if (!frames) {
    status(r, "Release camera #%g.", index);
    Ravo<float>::get_load_camera(as_unsigned(index), 0, true, 0, 0);
    release_images(r, false);
    return;
  }
  if (!cw)
    status(r, "Insert %g image%s from camera #%g, with %g frames skipping.", frames, frames > 1 ? "s" : "", index, skip);
  else
    status(r, "Insert %g image%s from camera #%g, with %g frames skipping and resolution %gx%g.", frames,
           frames > 1 ? "s" : "", index, skip, cw, ch);
  char name[64];
  std::snprintf(name, sizeof name, "[Camera #%g]", index);
  const unsigned n = as_unsigned(frames);
  // Progress lines start with a carriage return, so without this newline they would overwrite the
  // status line. A single frame prints no progress.
  if (n > 1) console_text(r, "\n");
  // Comes before the loop, so it acts on the list as it was before any frame is appended.
  release_images(r, false);
  for (unsigned k = 1; k <= n; ++k) {
    if (n > 1) {
      char progress[64];
      std::snprintf(progress, sizeof progress, "\r  > Image %u/%u        ", k, n);
      console_text(r, progress);
    }
    // The frame is loaded before the list grows, so a load that throws adds neither an empty image
    // nor a name. Each pass then appends one image and one name, which keeps the two lists paired.
    Ravo<float> frame =
        Ravo<float>::get_load_camera(as_unsigned(index), as_unsigned(skip), false, as_unsigned(cw), as_unsigned(ch));
    r.images.insert(Ravo<float>());
    swap_records(r.images.back(), frame);
    append_text(r.names, name);
  }
}

// Each numbered window has its own row because rows are matched by name; they share run_window,
// which reads the digit back from the command name. The rows marked Selects::windows have their
// selection read as window numbers, as window_text does.
const Command commands[] = {
    {"-display", Match::name_no_get, run_display}, {"-display3d", Match::name_no_get, run_display3d},
    {"-print", Match::name_no_get, run_print},     {"-plot", Match::name_no_get, run_plot},
    {"-window", Match::name_no_get, run_window},   {"-window0", Match::name_no_get, run_window},
    {"-window1", Match::name_no_get, run_window},  {"-window2", Match::name_no_get, run_window},
    {"-window3", Match::name_no_get, run_window},  {"-window4", Match::name_no_get, run_window},
    {"-window5", Match::name_no_get, run_window},  {"-window6", Match::name_no_get, run_window},
    {"-window7", Match::name_no_get, run_window},  {"-window8", Match::name_no_get, run_window},
    {"-window9", Match::name_no_get, run_window},  {"-w0", Match::name_no_get, run_window},
    {"-w1", Match::name_no_get, run_window},       {"-w2", Match::name_no_get, run_window},
    {"-w3", Match::name_no_get, run_window},       {"-w4", Match::name_no_get, run_window},
    {"-w5", Match::name_no_get, run_window},       {"-w6", Match::name_no_get, run_window},
    {"-w7", Match::name_no_get, run_window},       {"-w8", Match::name_no_get, run_window},
    {"-w9", Match::name_no_get, run_window},       {"-camera", Match::item, run_camera},
    {"-wait", Match::name_no_get, run_wait, Selects::windows},
    {"-cursor", Match::name_no_get, run_cursor, Selects::windows},
};

} // namespace

// A const object at namespace scope has internal linkage by default, so extern is needed for other
// sources to link to it. Taking the size from the array keeps the count in step with the table.
extern const CommandFamily family_views{"views", commands, std::size(commands)};

} // namespace pelkd
