// Console views of images (no display): descriptions with a value preview and statistics,
// the shared-buffer test, and the removal of selected images.
#include "pelk/interpreter/pelk.h"
#include "ravo/core/mutex.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Prints images as text and removes selected images from the lists. Printing, displaying and
// plotting share one path: an empty selection ends with a short message, otherwise each selected
// image is tested for a live buffer and then summarized. This mutex is held during each summary
// and while the display header is completed, and it is released between the two. Removal works on
// ranges of neighbouring indices, so it relies on a selection in ascending order.
constexpr unsigned console_mutex = ravo::mutex_index::console;

// "[%u] = '%s'" cut at 255 characters, then shortened to 80 (38, "(...)", 37).
std::string image_title(unsigned index, const RavoList<char> &names) {
  char title[256];
  std::snprintf(title, sizeof title, "[%u] = '%s'", index,
                index < names.count && names[index].buffer ? names[index].buffer : "");
  std::string text = title;
  // The result is exactly 80 characters, 38 + 5 + 37. A title of 100 characters loses the 25 in
  // its middle.
  if (text.size() > 80) text = text.substr(0, 38) + "(...)" + text.substr(text.size() - 37);
  return text;
}

// Tests an image with messages off, keeping the status text of a failure.
template <typename T> bool is_valid_silently(pelk &p, const RavoList<T> &images, const Ravo<T> &image) {
  const QuietGuard quiet(p);
  try {
    p.check_image_buffer(images, image);
  } catch (pelk_exception &) {
    // The exception becomes a plain answer here, so one dead view does not stop the listing of the
    // remaining images.
    return false;
  }
  return true;
}

// An empty name list counts as an empty selection too, even when images exist. The callers then
// print "[]" and return before they describe or read anything.
bool selection_is_empty(const Ravo<unsigned int> &selection, std::uint32_t image_count, std::uint32_t name_count) {
  return selection.has_no_pixels() || !image_count || !name_count;
}

// Console description of one image: title, size, a preview of its values and statistics.
template <typename T> void print_summary(const Ravo<T> &img, const char *title, bool is_debug, bool is_valid) {
  ravo::MutexGuard guard(console_mutex);
  std::FILE *const stream = ravo::message_stream();
  // Statistics read the pixels, so they are computed only when the buffer is alive and the image
  // is not empty. Both early returns below depend on the same two conditions.
  const bool has_values = is_valid && !img.has_no_pixels();
  Ravo<double> statistics;
  if (has_values) statistics = img.get_statistics(1);
  const std::uint64_t n = img.has_no_pixels() ? 0 : img.size();
  const std::uint64_t bytes = (std::uint64_t)img.width * img.height * img.depth * img.spectrum * sizeof(T);
  const char *unit = "b";
  std::uint64_t amount = bytes;
  // Units change at 8 Kio and 8 Mio, not at 1, so that small sizes keep their detail: 8191 stays
  // in bytes, 8192 prints as 8 Kio, and 8388608 prints as 8 Mio. The division rounds down.
  if (bytes > 8191) {
    if (bytes < 8388608) {
      unit = "Kio";
      amount = bytes / 1024;
    } else {
      unit = "Mio";
      amount = bytes / 1048576;
    }
  }
  std::fprintf(stream, "%s:\n  size = (%u,%u,%u,%u) [%lu %s of %s%ss].\n  data = %s", title, img.width, img.height,
               img.depth, img.spectrum, (unsigned long)amount, unit, img.is_shared ? "shared " : "",
               ravo::type_name<T>(), is_debug ? "" : "(");
  // In debug mode the opening parenthesis comes after the address instead of after the type name,
  // so each mode opens exactly one for the endings below to close.
  if (is_debug) std::fprintf(stream, "%p = (", (void *)img.buffer);
  // The pixels of a dead view must not be touched, so only its sizes and this notice are printed.
  if (!is_valid) {
    std::fprintf(stream, "invalid pointer) [shared %s].\n", ravo::type_name<T>());
    std::fflush(stream);
    return;
  }
  if (!has_values) {
    std::fprintf(stream, ") [%s].\n", ravo::type_name<T>());
    std::fflush(stream);
    return;
  }
  const std::uint64_t channel = (std::uint64_t)img.width * img.height * img.depth,
                      slice = (std::uint64_t)img.width * img.height;
  for (std::uint64_t i = 0; i < n; ++i) {
    std::fprintf(stream, "%.16g", (double)img.buffer[i]);
    if (i + 1 < n) {
      const std::uint64_t k = i + 1;
      // The largest boundary is tested first, because the end of a channel also ends a slice and a
      // row. For an image of 2x2x1x3, a ';' follows value 2, a '^' follows value 4 and a ';'
      // follows value 6.
      std::fputc(k % channel == 0 ? '^' : k % slice == 0 ? '\\' : k % img.width == 0 ? ';' : ',', stream);
    }
    // Long images show their first 12 and last 12 values. With n = 25, i jumps from 11 to 12 and
    // the loop's increment moves it to 13, so only value 12 is skipped. The separator after value
    // 11 has already been written, hence the comma only after the dots.
    if (n > 24 && i == 11) {
      std::fputs("(...),", stream);
      i = n - 13;
    }
  }
  // The fourth statistic is a variance, so its square root is printed as the deviation. The last
  // eight are coordinates stored as doubles, four for the minimum and four for the maximum.
  std::fprintf(stream,
               ")%s.\n  min = %g, max = %g, mean = %g, std = %g, coords_min = (%u,%u,%u,%u), "
               "coords_max = (%u,%u,%u,%u).\n",
               img.is_shared ? " [shared]" : "", statistics[0], statistics[1], statistics[2], std::sqrt(statistics[3]),
               (unsigned)statistics[4], (unsigned)statistics[5], (unsigned)statistics[6], (unsigned)statistics[7],
               (unsigned)statistics[8], (unsigned)statistics[9], (unsigned)statistics[10], (unsigned)statistics[11]);
  std::fflush(stream);
}

// The summary of each selected image, when messages print; the console lines start anew.
template <typename T>
void print_summaries(pelk &p, const RavoList<T> &images, const RavoList<char> &names,
                     const Ravo<unsigned int> &selection) {
  if (p.is_verbose())
    for (std::uint64_t k = 0; k < selection.size(); ++k) {
      const unsigned index = selection[k];
      // An index past the end of the list is skipped silently, which keeps the access below in
      // range.
      if (index >= images.count) continue;
      // The test runs before print_summary takes the console mutex, and its result decides whether
      // any pixel is read.
      const bool valid = is_valid_silently(p, images, images[index]);
      print_summary(images[index], image_title(index, names).c_str(), p.debug_mode, valid);
    }
  // Reset even when nothing was printed.
  p.pending_newlines = 0;
}

} // namespace

template <typename T> const Ravo<T> &pelk::check_image_buffer(const RavoList<T> &images, const Ravo<T> &image) {
  // A view is readable only while the buffer it was made from is alive: the allocator keeps the
  // registry of live buffers, so a view left behind by a freed image is caught here.
  if (ravo::has_readable_values(image)) return image;
  // Debug mode differs only in adding the buffer address to the message. The method returns the
  // image it was given or leaves through raise_error.
  if (debug_mode)
    raise_error(images, nullptr, nullptr,
                "Image list contains an invalid shared image (%p,%d,%d,%d,%d) (references a deallocated buffer).",
                (void *)image.buffer, (int)image.width, (int)image.height, (int)image.depth, (int)image.spectrum);
  raise_error(images, nullptr, nullptr,
              "Image list contains an invalid shared image (%d,%d,%d,%d) (references a deallocated buffer).",
              (int)image.width, (int)image.height, (int)image.depth, (int)image.spectrum);
}
// The template body is in this source file, so other sources can link only to the types listed
// here. The float lists are printed and the double lists are plotted.
template const Ravo<float> &pelk::check_image_buffer(const RavoList<float> &, const Ravo<float> &);
template const Ravo<double> &pelk::check_image_buffer(const RavoList<double> &, const Ravo<double> &);

pelk &pelk::print_image_list(const RavoList<float> &images, const RavoList<char> &names,
                             const Ravo<unsigned int> &selection, bool with_header) {
  if (selection_is_empty(selection, images.count, names.count)) {
    if (with_header) print_message(images, "Print image [].");
    return *this;
  }
  if (with_header) {
    // The text is copied into a string at once, because the image returned by describe_selection
    // is gone at the end of this statement.
    std::string shown = describe_selection(selection, names, 2).buffer;
    if (shown.size() > 80) shown = shown.substr(0, 38) + "(...)" + shown.substr(shown.size() - 37);
    print_message(images, "Print image%s = '%s'.\n", describe_selection(selection, names, 1).buffer, shown.c_str());
  }
  print_summaries(*this, images, names, selection);
  return *this;
}

pelk &pelk::show_images(const RavoList<float> &images, const RavoList<char> &names,
                        const Ravo<unsigned int> &selection, const unsigned *point) {
  if (selection_is_empty(selection, images.count, names.count)) {
    print_message(images, "Display image [].");
    return *this;
  }
  // The message has no ending yet: the block below writes the optional point and the closing words
  // straight to the stream. That is why a quiet run must return first.
  print_message(images, "Display image%s", describe_selection(selection, names, 1).buffer);
  if (!is_verbose()) return *this;
  {
    // The braces around this guard matter. The call after them locks the same mutex for each
    // summary, so it must be released by then.
    ravo::MutexGuard guard(console_mutex);
    std::FILE *const stream = ravo::message_stream();
    if (point) std::fprintf(stream, ", from point (%u,%u,%u)", point[0], point[1], point[2]);
    std::fputs(" (console output only, no display support).\n", stream);
    std::fflush(stream);
  }
  return print_image_list(images, names, selection, false);
}

// The unnamed parameters have no effect on the output, which is the same kind of summary that
// print_image_list gives.
pelk &pelk::plot_images(const RavoList<double> &images, const RavoList<char> &names,
                        const Ravo<unsigned int> &selection, unsigned, unsigned, double, double, double, double) {
  if (selection_is_empty(selection, images.count, names.count)) {
    print_message(images, "Plot image [].");
    return *this;
  }
  print_message(images, "Plot image%s (console output only, no display support).\n",
                describe_selection(selection, names, 1).buffer);
  print_summaries(*this, images, names, selection);
  return *this;
}

// `start` and `end` are inclusive positions within the selection, not image indices. When the
// whole selection is as long as the list, both lists are simply cleared, which relies on indices
// without duplicates.
pelk &pelk::erase_images(RavoList<float> &images, RavoList<char> &names, const Ravo<unsigned int> &selection,
                         unsigned start, unsigned end) {
  const std::uint64_t n = selection.has_no_pixels() ? 0 : selection.size();
  if (!start && n && end == n - 1 && n == images.count) {
    images.assign();
    names.assign();
    return *this;
  }
  // An empty selection also ends here, since n is 0 and no `end` is below it.
  if (end < start || end >= n) return *this;
  // Going from the back keeps the smaller indices valid after each removal. For the selection {1,
  // 2, 3, 6}, image 6 is removed first, then the inner loop walks 3 down to 1 and removes that
  // range in one call.
  for (unsigned k = end + 1; k-- > start;) {
    const unsigned last = selection[k];
    unsigned first = last;
    while (k > start && selection[k - 1] + 1 == first) first = selection[--k];
    images.remove(first, last);
    if (last < names.count) names.remove(first, last < names.count ? last : names.count - 1);
  }
  return *this;
}
