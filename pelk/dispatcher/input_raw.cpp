// -input of the files whose options select a part or give the layout: .ravo crops, videos, raw
// data, YUV sequences and TIFF frames.
#include "pelk/dispatcher/pkz.h"
#include "pelk/dispatcher/parallel.h"
#include "pelk/dispatcher/input.h"
#include "ravo/core/file.h"
#include "ravo/core/system.h"
#include "ravo/core/text.h"
#include "ravo/io_external/network.h"

#include <tiffio.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pelkd::input {

// Called by read_file for formats without options; empty options pass.
void refuse_options(Run &r, const char *name0, const char *options) {
  if (*options)
    error(r, nullptr, "Command '-input': File '%s', format does not take any input options (options '%s' specified).",
          name0, options);
}

void read_ravo_crop(Run &r, Input &in, const char *filename, const char *name0, const char *options) {
  float v[10];
  // -1 marks a bound that is not given, and may also be typed to leave one open.
  for (float &f : v) f = -1;
  int fields = 0;
  // Bounds come in pairs, with all starts before all ends: "0,2,10,20" means images 0 to 2 and x
  // from 10 to 20. A shorter pattern may leave values in some slots, but the pattern that fits
  // overwrites them.
  if (read_exactly(options, "%f,%f", v, v + 1)) fields = 2;
  else if (read_exactly(options, "%f,%f,%f,%f", v, v + 1, v + 2, v + 6)) fields = 4;
  else if (read_exactly(options, "%f,%f,%f,%f,%f,%f", v, v + 1, v + 2, v + 3, v + 6, v + 7)) fields = 6;
  else if (read_exactly(options, "%f,%f,%f,%f,%f,%f,%f,%f", v, v + 1, v + 2, v + 3, v + 4, v + 6, v + 7, v + 8))
    fields = 8;
  else if (read_exactly(options, "%f,%f,%f,%f,%f,%f,%f,%f,%f,%f", v, v + 1, v + 2, v + 3, v + 4, v + 5, v + 6, v + 7,
                        v + 8, v + 9))
    fields = 10;
  // An odd number of fields fits no pattern. Each slot must be -1 or at least 0, a test written so
  // that NaN fails it too.
  bool valid = fields > 0;
  for (float f : v)
    if (!(f == -1 || f >= 0)) valid = false;
  if (!valid) error(r, nullptr, "Command '-input': .ravo file '%s', invalid file options '%s'.", name0, options);
  // v: i0, i1, x0, y0, z0, c0, x1, y1, z1, c1.
  int i[10];
  for (int k = 0; k < 10; ++k) i[k] = ravo::round_to_int32(v[k]);
  const char *const pos = positions_text(in);
  int highest = -1; // 0 x, 1 y, 2 z, 3 c
  // Finds the last axis with a bound other than -1, which decides how many coordinates the status
  // line shows. "0,2,-1,-1" leaves it at -1 and reads as a plain range of images.
  for (int axis = 0; axis < 4; ++axis)
    if (i[2 + axis] != -1 || i[6 + axis] != -1) highest = axis;
  switch (highest) {
  case 3:
    status(r, "Input crop [%d](%d,%d,%d,%d) -> [%d](%d,%d,%d,%d) of file '%s' at position%s", i[0], i[2], i[3], i[4],
           i[5], i[1], i[6], i[7], i[8], i[9], name0, pos);
    break;
  case 2:
    status(r, "Input crop [%d](%d,%d,%d) -> [%d](%d,%d,%d) of file '%s' at position%s", i[0], i[2], i[3], i[4], i[1],
           i[6], i[7], i[8], name0, pos);
    break;
  case 1:
    status(r, "Input crop [%d](%d,%d) -> [%d](%d,%d) of file '%s' at position%s", i[0], i[2], i[3], i[1], i[6], i[7],
           name0, pos);
    break;
  case 0:
    status(r, "Input crop [%d](%d) -> [%d](%d) of file '%s' at position%s", i[0], i[2], i[1], i[6], name0, pos);
    break;
  default: status(r, "Input crop [%d] -> [%d] of file '%s' at position%s", i[0], i[1], name0, pos);
  }
  // Axes beyond the highest one run from 0 to an open end. For "0,2,10,20" these are y, z and c,
  // so only x is cropped.
  for (int axis = highest + 1; axis < 4; ++axis) i[2 + axis] = 0, i[6 + axis] = -1;
  // The loader takes unsigned bounds, so a negative value is passed as ~0U.
  const auto bound = [](int value) { return value < 0 ? ~0U : (std::uint32_t)value; };
  in.images._load_ravo(nullptr, filename, bound(i[0]), bound(i[1]), bound(i[2]), bound(i[3]), bound(i[4]),
                       bound(i[5]), bound(i[6]), bound(i[7]), bound(i[8]), bound(i[9]));
  name_after_file(in, name0);
}

void read_video(Run &r, Input &in, const char *filename, const char *name0, const char *options) {
  // The defaults stand for all frames: from 0, with last -1 as the open end, in steps of 1.
  float first = 0, last = -1, step = 1;
  const char *const pos = positions_text(in);
  // A range needs two or three numbers: "10,50" reads frames 10 to 50, and "10,-1,5" every fifth
  // frame from 10 to the end.
  if (read_exactly(options, "%f,%f", &first, &last) || read_exactly(options, "%f,%f,%f", &first, &last, &step)) {
    if (!(first >= 0 && (last >= first || last == -1) && step >= 0))
      error(r, nullptr, "Command '-input': video file '%s', invalid file options '%s'.", name0, options);
    // Rounded before the message, so that the step shown is the step passed to the loader.
    step = (float)ravo::round_value((double)step);
    if (last == -1)
      status(r, "Input frames %u...(last) with step %g of file '%s' at position%s", (unsigned)first, step, name0, pos);
    else
      status(r, "Input frames %u...%u with step %g of file '%s' at position%s", (unsigned)first, (unsigned)last, step,
             name0, pos);
  } else if (read_exactly(options, "%f", &first) && first >= 0) {
    status(r, "Input frame %u of file '%s' at position%s", (unsigned)first, name0, pos);
    // A single frame is a range that starts and ends at the same number.
    last = first;
    step = 1;
  } else if (!*options) {
    status(r, "Input all frames of file '%s' at position%s", name0, pos);
  } else {
    error(r, nullptr, "Command '-input': video file '%s', invalid file options '%s'.", name0, options);
  }
  // The open end -1 has to be mapped by hand, since casting a negative float to unsigned is
  // undefined.
  in.images.load_video(filename, (std::uint32_t)first, last == -1 ? ~0U : (std::uint32_t)last, (std::uint32_t)step);
  name_after_file(in, name0);
}

namespace {

// Reads the file with pixels of type T. The list holds float images, so other types end up as
// float, and large integers lose digits: 16777217 becomes 16777216.
template <typename T>
void load_raw_as(RavoList<float> &images, const char *filename, const double *sizes, unsigned long offset) {
  Ravo<T> raw = Ravo<T>::get_load_raw(filename, (std::uint32_t)sizes[0], (std::uint32_t)sizes[1],
                                      (std::uint32_t)sizes[2], (std::uint32_t)sizes[3], false, false,
                                      (std::uint32_t)offset);
  if constexpr (std::is_same_v<T, float>) raw.transfer_to(images);
  else raw.transfer_to(images, ~0U);
}

} // namespace

void read_raw(Run &r, Input &in, const char *filename, const char *name0, const char *options) {
  // Options that start with a number leave this type in place. "640,480" is read as float with w
  // 640, h 480 and the other sizes 1.
  char type[256] = "float";
  float w = 0, h = 1, d = 1, s = 1;
  unsigned long offset = 0;
  // Options may be left out altogether; the type is then float and the width 0.
  bool matched = !*options;
  if (!matched)
    matched = read_exactly(options, "%f", &w) || read_exactly(options, "%f,%f", &w, &h) ||
              read_exactly(options, "%f,%f,%f", &w, &h, &d) || read_exactly(options, "%f,%f,%f,%f", &w, &h, &d, &s) ||
              read_exactly(options, "%f,%f,%f,%f,%lu", &w, &h, &d, &s, &offset) ||
              read_exactly(options, "%255[a-zA-Z]", type) || read_exactly(options, "%255[a-zA-Z],%f", type, &w) ||
              read_exactly(options, "%255[a-zA-Z],%f,%f", type, &w, &h) ||
              read_exactly(options, "%255[a-zA-Z],%f,%f,%f", type, &w, &h, &d) ||
              read_exactly(options, "%255[a-zA-Z],%f,%f,%f,%f", type, &w, &h, &d, &s) ||
              read_exactly(options, "%255[a-zA-Z],%f,%f,%f,%f,%lu", type, &w, &h, &d, &s, &offset);
  if (!matched) error(r, nullptr, "Command '-input': raw file '%s', invalid file options '%s'.", name0, options);
  const double sizes[4] = {ravo::round_value((double)w), ravo::round_value((double)h), ravo::round_value((double)d),
                           ravo::round_value((double)s)};
  // The width may be 0, its value when no size is given, while the other three must be positive.
  // The negated tests also catch NaN, for which every comparison is false.
  if (!(sizes[0] >= 0) || !(sizes[1] > 0) || !(sizes[2] > 0) || !(sizes[3] > 0) || sizes[0] > 4294967295.0 ||
      sizes[1] > 4294967295.0 || sizes[2] > 4294967295.0 || sizes[3] > 4294967295.0)
    error(r, nullptr, "Command '-input': raw file '%s', invalid specified dimensions %gx%gx%gx%g.", name0, sizes[0],
          sizes[1], sizes[2], sizes[3]);
  // The loader takes a 32-bit offset; without this check 4294967296 would be cut to 0 and the file
  // read from its start.
  if (offset > 0xFFFFFFFFUL)
    error(r, nullptr, "Command '-input': raw file '%s', invalid file options '%s'.", name0, options);
  if (offset)
    status(r, "Input raw file '%s' (offset: %lu) with type '%s' at position%s", name0, offset, type,
           positions_text(in));
  else
    status(r, "Input raw file '%s' with type '%s' at position%s", name0, type, positions_text(in));
  // The type word is letters only, compared without regard to case.
  char word[sizeof type];
  // The whole buffer is converted, terminator included, so word ends where type does; type itself
  // keeps its case for the messages.
  for (std::size_t k = 0; k < sizeof type; ++k) word[k] = (char)std::tolower((unsigned char)type[k]);
  // The load happens inside this condition: the visitor calls the lambda with the pixel type that
  // the word names, and a false result means that no type matched.
  if (!ravo::visit_pixel_type(word, [&]<typename T>() { load_raw_as<T>(in.images, filename, sizes, offset); }))
    error(r, nullptr, "Command '-input': raw file '%s', invalid specified pixel type '%s'.\n", name0, type);
  name_after_file(in, name0);
}

void read_yuv(Run &r, Input &in, const char *filename, const char *name0, const char *options) {
  // Width, height, first frame, last frame, step. The height defaults to 1, but the width has no
  // usable default, so at least one number is required.
  float v[5] = {0, 1, 0, 0, 1};
  const int fields = *options ? std::sscanf(options, "%f,%f,%f,%f,%f", v, v + 1, v + 2, v + 3, v + 4) : 0;
  if (fields < 1)
    error(r, nullptr, "Command '-input': YUV file '%s', invalid or missing file options '%s'.", name0, options);
  const double w = ravo::round_value((double)v[0]), h = ravo::round_value((double)v[1]);
  // Unlike raw files, a width of 0 is refused here.
  if (!(w > 0) || !(h > 0) || w > 4294967295.0 || h > 4294967295.0)
    error(r, nullptr, "Command '-input': YUV file '%s', invalid specified dimensions %gx%g.", name0, w, h);
  const char *const pos = positions_text(in);
  double first = 0, last = -1, step = 1;
  // The number of fields selects the meaning: "352,288" reads all frames, "352,288,10" frame 10
  // alone, and "352,288,10,20" frames 10 to 20 with step 1.
  if (fields >= 4) {
    first = ravo::round_value((double)v[2]);
    last = ravo::round_value((double)v[3]);
    step = fields == 5 ? ravo::round_value((double)v[4]) : 1;
    status(r, "Input frames %g...%g with step %g of YUV file '%s' at position%s", first, last, step, name0, pos);
  } else if (fields == 3) {
    first = last = ravo::round_value((double)v[2]);
    status(r, "Input frames %g of YUV file '%s' at position%s", first, name0, pos);
  } else {
    status(r, "Input all frames of YUV file '%s' at position%s", name0, pos);
  }
  // A negative number, such as the default last -1, becomes ~0U as the open end; others are
  // limited to the 32-bit range.
  const auto frame = [](double f) { return f < 0 ? ~0U : ravo::saturate_to_uint32(f); };
  // A step below 1 is raised to 1, after the status line has shown the number as it was given.
  in.images._load_yuv(nullptr, filename, (std::uint32_t)w, (std::uint32_t)h, frame(first), frame(last),
                      step < 1 ? 1U : frame(step), true);
  name_after_file(in, name0);
}

// libtiff's warnings print only when messages are wanted; its default handler is recorded once.

namespace {

void set_tiff_warnings(const pelk &p) {
  // Setting a handler returns the previous one, and that is how the default is obtained. The
  // static runs this once; a repeat could return the null handler set by an earlier call and lose
  // the default.
  static const TIFFErrorHandler default_handler = TIFFSetWarningHandler(nullptr);
  // The handler belongs to the whole process, so it is chosen anew for each file from the current
  // verbosity and debug mode.
  TIFFSetWarningHandler(p.verbosity_level > 0 || p.debug_mode ? default_handler : nullptr);
}

} // namespace

void read_tiff(Run &r, Input &in, const char *filename, const char *name0, const char *options) {
  float v[3] = {0, 0, 1};
  // Counts the leading numbers: none reads all frames, one a single frame, two a range with step
  // 1, and three a range with its own step.
  const int fields = *options ? std::sscanf(options, "%f,%f,%f", v, v + 1, v + 2) : 0;
  const char *const pos = positions_text(in);
  double first = 0, last = -1, step = 1;
  if (fields < 1) {
    // Empty options are the normal way to ask for all frames; text that does not begin with a
    // number is an error.
    if (*options) error(r, nullptr, "Command '-input': TIFF file '%s', invalid file options '%s'.", name0, options);
    status(r, "Input all frames of TIFF file '%s' at position%s", name0, pos);
  } else if (fields == 1) {
    first = last = ravo::round_value((double)v[0]);
    status(r, "Input frames %g of TIFF file '%s' at position%s", first, name0, pos);
  } else {
    first = ravo::round_value((double)v[0]);
    last = ravo::round_value((double)v[1]);
    step = fields == 3 ? ravo::round_value((double)v[2]) : 1;
    status(r, "Input frames %g...%g with step %g of TIFF file '%s' at position%s", first, last, step, name0, pos);
  }
  // Must come before the load, because libtiff reports its warnings while it reads.
  set_tiff_warnings(r.p);
  const auto frame = [](double f) { return f < 0 ? ~0U : ravo::saturate_to_uint32(f); };
  // A negative first frame means 0, whereas a negative last frame means the open end: "2,-1" reads
  // from frame 2 to the last one.
  in.images.load_tiff(filename, first < 0 ? 0U : frame(first), frame(last), step < 1 ? 1U : frame(step));
  name_after_file(in, name0);
}

} // namespace pelkd::input
