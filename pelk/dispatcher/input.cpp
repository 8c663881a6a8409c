// -input: copies of images, new images of a size, value lists, and the content of files.
#include "pelk/dispatcher/pkz.h"
#include "pelk/dispatcher/parallel.h"
#include "pelk/dispatcher/toolkit.h"
#include "ravo/core/file.h"
#include "ravo/core/system.h"
#include "ravo/core/text.h"
#include "ravo/io_external/network.h"

#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pelkd {
namespace {

const char *const video_extensions[] = {"avi", "mov", "asf", "divx", "flv", "mpg", "m1v", "m2v", "m4v", "mjp", "mp4",
                                        "mkv", "mpe", "movie", "ogm", "ogg", "qt", "rm", "vob", "wmv", "xvid", "mpeg"};

bool is_video_extension(const char *extension) {
  for (const char *v : video_extensions)
    if (!ravo::compare_nocase(extension, v)) return true;
  return false;
}

// What one run of the command builds before it touches the list.
struct Input {
  RavoList<float> images;
  RavoList<char> names;
  Ravo<unsigned> positions;
  Ravo<char> positions_text; // bare-index description of the positions
  bool no_suffix = false;    // a command file adds no image and prints its own ending
};

const char *positions_text(Input &in) { return in.positions_text.buffer ? in.positions_text.buffer : ""; }

void add_image(Input &in, Ravo<float> &img, const char *name) {
  img.transfer_to(in.images);
  append_text(in.names, name);
}

// Names the images of a file: the first after the file, the others as its copies.
void name_after_file(Input &in, const char *name0) {
  in.names.assign();
  for (std::uint32_t i = 0; i < in.images.count; ++i) {
    Ravo<char> name = text_image(name0);
    if (i) mark_as_copy(name);
    name.transfer_to(in.names);
  }
}

// The nearest integer, halves upward.
double rounded(double v) { return ravo::round_value(v); }

// --- form 2: copies "[selection]" or "[selection]xN" ------------------------------------------

bool read_copies(Run &r, Input &in, const char *text) {
  char selection[256] = {}, end = 0;
  float count = 1;
  bool matched = std::sscanf(text, "[%255[a-zA-Z_0-9%.eE%^,:+-]%c%c", selection, &end, &end) == 2 && end == ']';
  if (!matched) matched = read_exactly(text, "[%255[a-zA-Z_0-9%.eE%^,:+-]]x%f", selection, &count);
  if (!matched) return false;
  Ravo<char> no_label;
  const Ravo<unsigned> sources =
      parse_selection(r, selection, r.images.count, r.names, "-input", true, false, no_label);
  const std::uint32_t copies = ravo::round_to_uint32(count);
  if (!copies) invalid_argument(r);
  Ravo<char> sources_text = describe_selection(r, sources, r.names, 1);
  char shown[256];
  std::snprintf(shown, sizeof shown, "%s", sources_text.buffer ? sources_text.buffer : "");
  if (copies == 1) status(r, "Input copy of image%s at position%s", shown, positions_text(in));
  else status(r, "Input %u copies of image%s at position%s", copies, shown, positions_text(in));
  const std::uint32_t n = sources.has_no_pixels() ? 0 : (std::uint32_t)sources.size();
  // A list holds at most 2^31 images: a larger request fails before any copy is made.
  const std::uint64_t total = (std::uint64_t)copies * n + in.images.count;
  if (total > 0x80000000ULL)
    ravo::detail::throw_list_allocation_failure(in.images.count, in.images.capacity, in.images.images, "float",
                                                "insert", total, sizeof(Ravo<float>));
  for (std::uint32_t round = 0; round < copies; ++round)
    for (std::uint32_t k = 0; k < n; ++k) {
      const unsigned index = sources[k];
      check_image_buffer(r, r.images[index]);
      Ravo<float> copy(r.images[index], false);
      Ravo<char> name(r.names[index], false);
      mark_as_copy(name);
      copy.transfer_to(in.images);
      name.transfer_to(in.names);
    }
  return true;
}

// --- form 3: sizes "w[,h[,d[,s[,values]]]]" ---------------------------------------------------

enum class SizeToken { invalid, reference, number, percent };

struct ParsedToken {
  SizeToken kind = SizeToken::invalid;
  float value = 0;
  unsigned reference = 0;
};

ParsedToken read_size_token(Run &r, const char *token) {
  ParsedToken t;
  char inner[256] = {}, end = 0, sign = 0;
  if (std::sscanf(token, "[%255[a-zA-Z0-9_.%+-]%c%c", inner, &end, &end) == 2 && end == ']') {
    Ravo<char> no_label;
    const Ravo<unsigned> s = parse_selection(r, inner, r.images.count, r.names, "-input", true, false, no_label);
    if (!s.has_no_pixels() && s.size() == 1) {
      t.kind = SizeToken::reference;
      t.reference = s[0];
    }
    return t;
  }
  if (read_exactly(token, "%f", &t.value)) {
    if (t.value >= 1) t.kind = SizeToken::number;
    return t;
  }
  if (read_exactly(token, "%f%c", &t.value, &sign) && t.value > 0 && sign == '%') t.kind = SizeToken::percent;
  return t;
}

bool read_sizes(Run &r, Input &in, const char *text) {
  char tokens[4][256] = {};
  char end = 0;
#define PELK_SIZE_TOKEN "%255[][a-zA-Z0-9_.eE%+-]"
  int count = 0;
  bool with_values = false;
  if (read_exactly(text, PELK_SIZE_TOKEN, tokens[0])) count = 1;
  else if (read_exactly(text, PELK_SIZE_TOKEN "," PELK_SIZE_TOKEN, tokens[0], tokens[1])) count = 2;
  else if (read_exactly(text, PELK_SIZE_TOKEN "," PELK_SIZE_TOKEN "," PELK_SIZE_TOKEN, tokens[0], tokens[1], tokens[2]))
    count = 3;
  else if (read_exactly(text, PELK_SIZE_TOKEN "," PELK_SIZE_TOKEN "," PELK_SIZE_TOKEN "," PELK_SIZE_TOKEN, tokens[0],
                        tokens[1], tokens[2], tokens[3]))
    count = 4;
  else if (std::sscanf(text, PELK_SIZE_TOKEN "," PELK_SIZE_TOKEN "," PELK_SIZE_TOKEN "," PELK_SIZE_TOKEN ",%c",
                       tokens[0], tokens[1], tokens[2], tokens[3], &end) == 5)
    count = 4, with_values = true;
#undef PELK_SIZE_TOKEN
  if (!count) return false;
  ParsedToken parsed[4];
  for (int i = 0; i < count; ++i) {
    parsed[i] = read_size_token(r, tokens[i]);
    if (parsed[i].kind == SizeToken::invalid) return false;
  }
  // Every size is settled before the list is read for anything else.
  const Ravo<float> &last = r.images.count ? r.images.back() : Ravo<float>::empty_instance();
  const unsigned last_sizes[4] = {last.width, last.height, last.depth, last.spectrum};
  double sizes[4] = {1, 1, 1, 1};
  for (int i = 0; i < count; ++i) {
    switch (parsed[i].kind) {
    case SizeToken::reference: {
      const Ravo<float> &img = r.images[parsed[i].reference];
      check_image_buffer(r, const_cast<Ravo<float> &>(img));
      const unsigned dims[4] = {img.width, img.height, img.depth, img.spectrum};
      sizes[i] = dims[i];
    } break;
    case SizeToken::number: sizes[i] = rounded(parsed[i].value); break;
    case SizeToken::percent: {
      const float scaled = last_sizes[i] * parsed[i].value / 100;
      sizes[i] = ravo::round_value(scaled, 0);
      if (!sizes[i]) sizes[i] = 1;
    } break;
    default: break;
    }
  }
  for (double s : sizes)
    if (s < 1 || s > 4294967295.0) invalid_argument(r);

  std::string values;
  if (with_values) {
    const char *p = text;
    for (int commas = 0; *p && commas < 4; ++p)
      if (*p == ',') ++commas;
    values = p;
    std::vector<char> buffer(values.begin(), values.end());
    buffer.push_back(0);
    ravo::trim_delimiters(buffer.data(), '\'', true, false);
    restore_escaped(buffer.data());
    values = buffer.data();
  }
  Ravo<float> img;
  {
    // The new image is this thread's own until it is added: -parallel jobs may go on meanwhile.
    const ListWork unlocked;
    Ravo<float> made((std::uint32_t)sizes[0], (std::uint32_t)sizes[1], (std::uint32_t)sizes[2],
                     (std::uint32_t)sizes[3], 0.f);
    swap_records(img, made);
  }
  char name[256];
  if (with_values) {
    std::string shown = values.size() <= 71 ? values : values.substr(0, 32) + "(...)" + values.substr(values.size() - 34);
    status(r, "Input image at position%s, with values '%s'", positions_text(in), shown.c_str());
    {
      const ListWork unlocked;
      img.fill(values.c_str(), true, true);
    }
    std::snprintf(name, sizeof name, "[image of '%s']", values.c_str());
  } else {
    status(r, "Input black image at position%s", positions_text(in));
    std::snprintf(name, sizeof name, "[unnamed]");
  }
  add_image(in, img, name);
  return true;
}

// --- form 4: value list "(1,2;3,4/...^...)" ---------------------------------------------------

void read_value_list(Run &r, Input &in, const char *text) {
  // Two passes over the tokens: the first sizes the image, the second writes the values.
  unsigned max_x = 0, max_y = 0, max_z = 0, last_c = 0;
  Ravo<float> img;
  for (int pass = 0; pass < 2; ++pass) {
    unsigned x = 0, y = 0, z = 0, c = 0;
    const char *p = text + 1;
    while (*p) {
      char token[256] = {}, separator = 0, end = 0;
      double value = 0;
      if (std::sscanf(p, "%255[0-9.eE+-]%c", token, &separator) != 2 || std::sscanf(token, "%lf%c", &value, &end) != 1)
        invalid_argument(r);
      if (!pass) {
        if (x > max_x) max_x = x;
        if (y > max_y) max_y = y;
        if (z > max_z) max_z = z;
      } else if (x < img.width && y < img.height && z < img.depth && c < img.spectrum) {
        img(x, y, z, c) = (float)value;
      }
      switch (separator) {
      case ',': ++x; break;
      case ';': x = 0, ++y; break;
      case '/': x = y = 0, ++z; break;
      case '^': x = y = z = 0, ++c; break;
      case ')': break;
      default: invalid_argument(r);
      }
      p += std::strlen(token) + 1;
    }
    if (!pass) {
      last_c = c;
      img.assign(max_x + 1, max_y + 1, max_z + 1, last_c + 1, 0.f);
    }
  }
  status(r, "Input image at position%s, with values %s", positions_text(in), shorten80(text).c_str());
  add_image(in, img, text);
}

// --- form 5: files ------------------------------------------------------------------------------

// Removes the temporary copy and download of one command run, on every path.
struct TemporaryFiles {
  std::string copy, download;
  ~TemporaryFiles() {
    if (!copy.empty()) std::remove(copy.c_str());
    if (!download.empty()) std::remove(download.c_str());
  }
};

void refuse_options(Run &r, const char *name0, const char *options) {
  if (*options)
    error(r, nullptr, "Command '-input': File '%s', format does not take any input options (options '%s' specified).",
          name0, options);
}

void read_ravo_crop(Run &r, Input &in, const char *filename, const char *name0, const char *options) {
  float v[10];
  for (float &f : v) f = -1;
  int fields = 0;
  if (read_exactly(options, "%f,%f", v, v + 1)) fields = 2;
  else if (read_exactly(options, "%f,%f,%f,%f", v, v + 1, v + 2, v + 6)) fields = 4;
  else if (read_exactly(options, "%f,%f,%f,%f,%f,%f", v, v + 1, v + 2, v + 3, v + 6, v + 7)) fields = 6;
  else if (read_exactly(options, "%f,%f,%f,%f,%f,%f,%f,%f", v, v + 1, v + 2, v + 3, v + 4, v + 6, v + 7, v + 8))
    fields = 8;
  else if (read_exactly(options, "%f,%f,%f,%f,%f,%f,%f,%f,%f,%f", v, v + 1, v + 2, v + 3, v + 4, v + 5, v + 6, v + 7,
                        v + 8, v + 9))
    fields = 10;
  bool valid = fields > 0;
  for (float f : v)
    if (!(f == -1 || f >= 0)) valid = false;
  if (!valid) error(r, nullptr, "Command '-input': .ravo file '%s', invalid file options '%s'.", name0, options);
  // v: i0, i1, x0, y0, z0, c0, x1, y1, z1, c1.
  int i[10];
  for (int k = 0; k < 10; ++k) i[k] = ravo::round_to_int32(v[k]);
  const char *const pos = positions_text(in);
  int highest = -1; // 0 x, 1 y, 2 z, 3 c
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
  for (int axis = highest + 1; axis < 4; ++axis) i[2 + axis] = 0, i[6 + axis] = -1;
  const auto bound = [](int value) { return value < 0 ? ~0U : (std::uint32_t)value; };
  in.images._load_ravo(nullptr, filename, bound(i[0]), bound(i[1]), bound(i[2]), bound(i[3]), bound(i[4]),
                       bound(i[5]), bound(i[6]), bound(i[7]), bound(i[8]), bound(i[9]));
  name_after_file(in, name0);
}

void read_video(Run &r, Input &in, const char *filename, const char *name0, const char *options) {
  float first = 0, last = -1, step = 1;
  const char *const pos = positions_text(in);
  if (read_exactly(options, "%f,%f", &first, &last) || read_exactly(options, "%f,%f,%f", &first, &last, &step)) {
    if (!(first >= 0 && (last >= first || last == -1) && step >= 0))
      error(r, nullptr, "Command '-input': video file '%s', invalid file options '%s'.", name0, options);
    step = (float)ravo::round_value((double)step);
    if (last == -1)
      status(r, "Input frames %u...(last) with step %g of file '%s' at position%s", (unsigned)first, step, name0, pos);
    else
      status(r, "Input frames %u...%u with step %g of file '%s' at position%s", (unsigned)first, (unsigned)last, step,
             name0, pos);
  } else if (read_exactly(options, "%f", &first) && first >= 0) {
    status(r, "Input frame %u of file '%s' at position%s", (unsigned)first, name0, pos);
    last = first;
    step = 1;
  } else if (!*options) {
    status(r, "Input all frames of file '%s' at position%s", name0, pos);
  } else {
    error(r, nullptr, "Command '-input': video file '%s', invalid file options '%s'.", name0, options);
  }
  in.images.load_video(filename, (std::uint32_t)first, last == -1 ? ~0U : (std::uint32_t)last, (std::uint32_t)step);
  name_after_file(in, name0);
}

template <typename T>
void load_raw_as(RavoList<float> &images, const char *filename, const double *sizes, unsigned long offset) {
  Ravo<T> raw = Ravo<T>::get_load_raw(filename, (std::uint32_t)sizes[0], (std::uint32_t)sizes[1],
                                      (std::uint32_t)sizes[2], (std::uint32_t)sizes[3], false, false,
                                      (std::uint32_t)offset);
  if constexpr (std::is_same_v<T, float>) raw.transfer_to(images);
  else raw.transfer_to(images, ~0U);
}

void read_raw(Run &r, Input &in, const char *filename, const char *name0, const char *options) {
  char type[256] = "float";
  float w = 0, h = 1, d = 1, s = 1;
  unsigned long offset = 0;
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
  if (!(sizes[0] >= 0) || !(sizes[1] > 0) || !(sizes[2] > 0) || !(sizes[3] > 0) || sizes[0] > 4294967295.0 ||
      sizes[1] > 4294967295.0 || sizes[2] > 4294967295.0 || sizes[3] > 4294967295.0)
    error(r, nullptr, "Command '-input': raw file '%s', invalid specified dimensions %gx%gx%gx%g.", name0, sizes[0],
          sizes[1], sizes[2], sizes[3]);
  if (offset > 0xFFFFFFFFUL)
    error(r, nullptr, "Command '-input': raw file '%s', invalid file options '%s'.", name0, options);
  if (offset)
    status(r, "Input raw file '%s' (offset: %lu) with type '%s' at position%s", name0, offset, type,
           positions_text(in));
  else
    status(r, "Input raw file '%s' with type '%s' at position%s", name0, type, positions_text(in));
  const auto is = [&type](const char *word) { return !ravo::compare_nocase(type, word); };
  if (is("uchar") || is("unsigned char")) load_raw_as<unsigned char>(in.images, filename, sizes, offset);
  else if (is("char")) load_raw_as<char>(in.images, filename, sizes, offset);
  else if (is("ushort") || is("unsigned short")) load_raw_as<unsigned short>(in.images, filename, sizes, offset);
  else if (is("short")) load_raw_as<short>(in.images, filename, sizes, offset);
  else if (is("uint") || is("unsigned int") || is("ulong") || is("unsigned long"))
    load_raw_as<unsigned int>(in.images, filename, sizes, offset);
  else if (is("int") || is("long")) load_raw_as<int>(in.images, filename, sizes, offset);
  else if (is("float")) load_raw_as<float>(in.images, filename, sizes, offset);
  else if (is("double")) load_raw_as<double>(in.images, filename, sizes, offset);
  else error(r, nullptr, "Command '-input': raw file '%s', invalid specified pixel type '%s'.\n", name0, type);
  name_after_file(in, name0);
}

void read_yuv(Run &r, Input &in, const char *filename, const char *name0, const char *options) {
  float v[5] = {0, 1, 0, 0, 1};
  const int fields = *options ? std::sscanf(options, "%f,%f,%f,%f,%f", v, v + 1, v + 2, v + 3, v + 4) : 0;
  if (fields < 1)
    error(r, nullptr, "Command '-input': YUV file '%s', invalid or missing file options '%s'.", name0, options);
  const double w = ravo::round_value((double)v[0]), h = ravo::round_value((double)v[1]);
  if (!(w > 0) || !(h > 0) || w > 4294967295.0 || h > 4294967295.0)
    error(r, nullptr, "Command '-input': YUV file '%s', invalid specified dimensions %gx%g.", name0, w, h);
  const char *const pos = positions_text(in);
  double first = 0, last = -1, step = 1;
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
  const auto frame = [](double f) { return f < 0 ? ~0U : ravo::saturate_to_uint32(f); };
  in.images._load_yuv(nullptr, filename, (std::uint32_t)w, (std::uint32_t)h, frame(first), frame(last),
                      step < 1 ? 1U : frame(step), true);
  name_after_file(in, name0);
}

// libtiff's warnings print only when messages are wanted; its default handler is recorded once.
void set_tiff_warnings(const pelk &p) {
  static const TIFFErrorHandler default_handler = TIFFSetWarningHandler(nullptr);
  TIFFSetWarningHandler(p.verbosity_level > 0 || p.debug_mode ? default_handler : nullptr);
}

void read_tiff(Run &r, Input &in, const char *filename, const char *name0, const char *options) {
  float v[3] = {0, 0, 1};
  const int fields = *options ? std::sscanf(options, "%f,%f,%f", v, v + 1, v + 2) : 0;
  const char *const pos = positions_text(in);
  double first = 0, last = -1, step = 1;
  if (fields < 1) {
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
  set_tiff_warnings(r.p);
  const auto frame = [](double f) { return f < 0 ? ~0U : ravo::saturate_to_uint32(f); };
  in.images.load_tiff(filename, first < 0 ? 0U : frame(first), frame(last), step < 1 ? 1U : frame(step));
  name_after_file(in, name0);
}

unsigned count_commands(const pelk &p) {
  unsigned total = 0;
  for (unsigned b = 0; b < 256; ++b) total += p.command_names[b].count;
  return total;
}

void read_command_file(Run &r, Input &in, const char *filename, const char *name0, const char *options) {
  const bool no_debug = *options == '0';
  status(r, "Input custom commands file '%s'%s", name0, no_debug ? " without debug info" : "");
  const unsigned before = count_commands(r.p);
  std::FILE *file = ravo::fopen(filename, "rb");
  try {
    r.p.import_commands(file, no_debug ? nullptr : filename);
  } catch (...) {
    ravo::fclose(file);
    throw;
  }
  ravo::fclose(file);
  const unsigned after = count_commands(r.p);
  status_suffix(r, " (added %u command%s, total %u).", after - before, after - before > 1 ? "s" : "", after);
  in.no_suffix = true;
}

void read_file(Run &r, Input &in, const char *expanded) {
  char prefix[12] = {}, filename[4096] = {}, options[256] = {};
  const int with_prefix = std::sscanf(expanded, "%11[a-zA-Z]:%4095[^,],%255s", prefix, filename, options);
  if (!(with_prefix >= 2 && std::strlen(prefix) >= 2 && ravo::compare_nocase(prefix, "http") &&
        ravo::compare_nocase(prefix, "https"))) {
    prefix[0] = filename[0] = options[0] = 0;
    if (std::sscanf(expanded, "%4095[^,],%255s", filename, options) != 2) {
      options[0] = 0;
      std::snprintf(filename, sizeof filename, "%s", expanded);
    }
  }
  restore_escaped(filename);
  restore_escaped(options);
  const std::string name0 = filename;
  const char *const pos = positions_text(in);
  TemporaryFiles temporary;
  std::string to_read = filename;

  if (!ravo::compare_nocase(filename, "http://", 7) || !ravo::compare_nocase(filename, "https://", 8)) {
    try {
      ravo::SilenceGuard quiet;
      char local[256] = {};
      temporary.download = ravo::load_network(filename, local);
    } catch (const RavoIOException &) {
      status(r, "Input file '%s' at position%s", name0.c_str(), pos);
      error(r, nullptr, "Unreachable network file '%s'.", shorten80(expanded).c_str());
    }
    to_read = temporary.download;
  }
  if (*prefix) {
    if (to_read == "-" || !std::strncmp(to_read.c_str(), "-.", 2)) {
      to_read = std::string("-.") + prefix;
    } else {
      temporary.copy = ravo::create_temporary_file("", (std::string(".") + prefix).c_str());
      ravo::copy_file(to_read.c_str(), temporary.copy.c_str());
      to_read = temporary.copy;
    }
  }
  const char *const file = to_read.c_str();
  const char *const extension = ravo::split_extension(file);
  const auto ext_is = [extension](const char *word) { return !ravo::compare_nocase(extension, word); };
  const char *type = nullptr;
  const bool standard_stream = !std::strcmp(file, "-") || !std::strncmp(file, "-.", 2);
  if (!standard_stream)
    if (std::FILE *probe = std::fopen(file, "rb")) {
      struct stat info;
      const bool empty = !::fstat(fileno(probe), &info) && S_ISREG(info.st_mode) && info.st_size == 0;
      if (!empty) {
        ravo::SilenceGuard quiet;
        try {
          type = ravo::file_type(probe, nullptr);
        } catch (const RavoException &) {
          type = nullptr;
        }
      }
      std::fclose(probe);
      if (empty) {
        status(r, "Input file '%s' at position%s", name0.c_str(), pos);
        Ravo<float> nothing;
        add_image(in, nothing, name0.c_str());
        return;
      }
    }
  const auto type_is = [type](const char *word) { return type && !std::strcmp(type, word); };

  if (ext_is("off") || type_is("off")) {
    status(r, "Input 3d object '%s' at position%s", name0.c_str(), pos);
    refuse_options(r, name0.c_str(), options);
    RavoList<unsigned int> primitives;
    RavoList<float> colours;
    Ravo<float> object;
    object._load_off(primitives, colours, nullptr, file);
    // Every primitive opaque: one opacity value per primitive.
    const Ravo<float> opacities(primitives.count, 1, 1, 1, 1.0f);
    object.object3dtoRavo3d(primitives, colours, opacities, false);
    add_image(in, object, name0.c_str());
  } else if (ext_is("ravo") && *options) {
    read_ravo_crop(r, in, file, name0.c_str(), options);
  } else if (ext_is("ravo") || ext_is("ravoz")) {
    status(r, "Input file '%s' at position%s", name0.c_str(), pos);
    in.images._load_ravo(nullptr, file);
    name_after_file(in, name0.c_str());
  } else if (ext_is("pkz")) {
    status(r, "Input file '%s' at position%s", name0.c_str(), pos);
    in.images._load_ravo(nullptr, file);
    if (!decode_names(in.images, in.names))
      error(r, nullptr, "Command '-input': File '%s' is not in .pkz format (magic number not found).", name0.c_str());
    if (in.names.count != in.images.count)
      error(r, nullptr, "Command '-input': File '%s' is not in .pkz format (numbers of images and names do not match).",
            name0.c_str());
  } else if (is_video_extension(extension)) {
    read_video(r, in, file, name0.c_str(), options);
  } else if (ext_is("raw")) {
    read_raw(r, in, file, name0.c_str(), options);
  } else if (ext_is("yuv")) {
    read_yuv(r, in, file, name0.c_str(), options);
  } else if (ext_is("tif") || ext_is("tiff") || type_is("tif")) {
    read_tiff(r, in, file, name0.c_str(), options);
  } else if (ext_is("pelk")) {
    read_command_file(r, in, file, name0.c_str(), options);
  } else {
    status(r, "Input file '%s' at position%s", name0.c_str(), pos);
    refuse_options(r, name0.c_str(), options);
    try {
      in.images.load(file);
    } catch (const RavoException &) {
      raise_unknown_item(r, shorten80(expanded).c_str(), file);
    }
    if (decode_names(in.images, in.names)) {
      if (in.names.count != in.images.count)
        error(r, nullptr,
              "Command '-input': File '%s' is not in .pkz format (numbers of images and names do not match).",
              name0.c_str());
    } else {
      name_after_file(in, name0.c_str());
    }
  }
}

void print_size_suffix(Run &r, const Input &in) {
  const RavoList<float> &images = in.images;
  if (!images.count) return status_suffix(r, " (no available data).");
  if (images.count == 1) {
    const Ravo<float> &img = images[0];
    if (img.check_Ravo3d(false, nullptr)) {
      const auto as_count = [](float v) { return v >= 0 && v < 4294967296.f ? (unsigned)v : 0U; };
      return status_suffix(r, " (%u vertices, %u primitives).", as_count(img[6]), as_count(img[7]));
    }
    return status_suffix(r, " (1 image %dx%dx%dx%d).", (int)img.width, (int)img.height, (int)img.depth,
                         (int)img.spectrum);
  }
  const Ravo<float> &first = images[0], &last = images.back();
  status_suffix(r, " (%u images [0] = %dx%dx%dx%d, %s[%u] = %dx%dx%dx%d).", images.count, (int)first.width,
                (int)first.height, (int)first.depth, (int)first.spectrum, images.count == 2 ? "" : "(...),",
                images.count - 1, (int)last.width, (int)last.height, (int)last.depth, (int)last.spectrum);
}

void run_input(Run &r) {
  const char *const expanded = argument(r);
  Input in;
  const unsigned n = r.images.count;
  if (r.is_selection && selection_size(r)) in.positions = r.selection;
  else in.positions.assign(1, 1, 1, 1, n);
  in.positions_text = describe_selection(r, in.positions, r.names, 0);

  std::vector<char> restored(expanded, expanded + std::strlen(expanded) + 1);
  restore_escaped(restored.data());
  const char *const text = restored.data();
  const std::size_t length = std::strlen(text);

  if (!std::strcmp(text, "0")) {
    status(r, "Input empty image at position%s", positions_text(in));
    Ravo<float> nothing;
    add_image(in, nothing, "[empty]");
  } else if (read_copies(r, in, text)) {
  } else if (read_sizes(r, in, text)) {
  } else if (length >= 2 && text[0] == '(' && text[length - 1] == ')') {
    read_value_list(r, in, text);
  } else {
    read_file(r, in, expanded);
  }

  if (!in.no_suffix) {
    print_size_suffix(r, in);
    // Insert at every position; later positions shift by the images inserted before them.
    const std::uint32_t count = in.images.count;
    const std::uint32_t npos = (std::uint32_t)in.positions.size();
    if (count) {
      for (std::uint32_t i = 0; i < npos; ++i) {
        const std::uint32_t at = in.positions[i] + i * count;
        if (i + 1 < npos) {
          for (std::uint32_t k = 0; k < count; ++k) {
            r.images.insert(in.images[k], at + k);
            r.names.insert(in.names[k], at + k);
          }
        } else {
          in.images.transfer_to(r.images, at);
          in.names.transfer_to(r.names, at);
        }
      }
      if (r.new_image_name.buffer && *r.new_image_name.buffer)
        r.names[in.positions[0]].assign(r.new_image_name);
    }
  }
  release_images(r, false);
  consume_argument(r);
}

const Command commands[] = {
    {"-input", Match::name_no_get, run_input},
};

} // namespace

extern const CommandFamily family_input{"input", commands, std::size(commands)};

} // namespace pelkd
