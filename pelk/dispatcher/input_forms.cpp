// -input of copies "[selection]xN", of new images "w,h,d,s[,values]" and of value lists "(1,2;3,4)".
#include "pelk/dispatcher/pkz.h"
#include "pelk/dispatcher/parallel.h"
#include "pelk/dispatcher/input.h"
#include "ravo/core/file.h"
#include "ravo/core/system.h"
#include "ravo/core/text.h"
#include "ravo/io_external/network.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pelkd::input {

// --- form 2: copies "[selection]" or "[selection]xN" ------------------------------------------

bool read_copies(Run &r, Input &in, const char *text) {
  char selection[256] = {}, end = 0;
  float count = 1;
  // Exactly two conversions mean that one character follows the selection and nothing after it.
  // "[0,1]" matches; "[0]x3" converts three and is left to the next pattern.
  bool matched = std::sscanf(text, "[%255[a-zA-Z_0-9%.eE%^,:+-]%c%c", selection, &end, &end) == 2 && end == ']';
  if (!matched) matched = read_exactly(text, "[%255[a-zA-Z_0-9%.eE%^,:+-]]x%f", selection, &count);
  if (!matched) return false;
  Ravo<char> no_label;
  const Ravo<unsigned> sources =
      parse_selection(r, selection, r.images.count, r.names, "-input", true, false, no_label);
  const std::uint32_t copies = ravo::round_to_uint32(count);
  // A count that rounds to 0, as in "[0]x0", is an error and not an empty result.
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
  // Whole rounds follow each other: "[0,1]x2" yields copies of 0, 1, 0, 1. They gather in the
  // Input, so r.images does not grow and the indices in sources stay valid.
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

namespace {

// One size as written, before it is turned into a number of pixels. The reference field counts
// only for that kind, and value only for number and percent.
struct ParsedToken {
  SizeToken kind = SizeToken::invalid;
  float value = 0;
  unsigned reference = 0;
};

ParsedToken read_size_token(Run &r, const char *token) {
  ParsedToken t;
  char inner[256] = {}, end = 0, sign = 0;
  // A bracketed token is settled here for good: if reference_index finds no image, the kind stays
  // invalid and no number is tried.
  if (std::sscanf(token, PELKD_OPEN_REFERENCE "%c%c", inner, &end, &end) == 2 && end == ']') {
    if (const int index = reference_index(r, inner); index >= 0) {
      t.kind = SizeToken::reference;
      t.reference = (unsigned)index;
    }
    return t;
  }
  if (read_exactly(token, "%f", &t.value)) {
    // A plain number below 1, or NaN, stays invalid, so the text is then tried as another form
    // instead of raising an error here.
    if (t.value >= 1) t.kind = SizeToken::number;
    return t;
  }
  // The sign is read as a character of its own, so "50%" gives value 50 and sign '%', while "50x"
  // is refused.
  if (read_exactly(token, "%f%c", &t.value, &sign) && t.value > 0 && sign == '%') t.kind = SizeToken::percent;
  return t;
}

} // namespace

bool read_sizes(Run &r, Input &in, const char *text) {
  char tokens[4][256] = {};
  char end = 0;
#define PELK_S PELKD_SIZE_TEXT
  const int form = first_match(text, {PELK_S, PELK_S "," PELK_S, PELK_S "," PELK_S "," PELK_S,
                                      PELK_S "," PELK_S "," PELK_S "," PELK_S},
                               tokens[0], tokens[1], tokens[2], tokens[3]);
  // The index of the matching pattern plus one is the number of sizes; no match gives 0, which the
  // pattern with values may still raise to 4.
  int count = form + 1;
  bool with_values = false;
  // The last %c wants at least one character after the fourth comma, so four sizes with a bare
  // trailing comma do not match.
  if (form < 0 && std::sscanf(text, PELK_S "," PELK_S "," PELK_S "," PELK_S ",%c", tokens[0], tokens[1], tokens[2],
                              tokens[3], &end) == 5)
    count = 4, with_values = true;
#undef PELK_S
  if (!count) return false;
  ParsedToken parsed[4];
  for (int i = 0; i < count; ++i) {
    parsed[i] = read_size_token(r, tokens[i]);
    // Returning false leaves the list and the Input as they were, so run_input can go on to the
    // value list and file forms.
    if (parsed[i].kind == SizeToken::invalid) return false;
  }
  // Every size is settled before the list is read for anything else.
  const Ravo<float> &last = r.images.count ? r.images.back() : Ravo<float>::empty_instance();
  const unsigned last_sizes[4] = {last.width, last.height, last.depth, last.spectrum};
  // Sizes that are not given stay 1. Doubles hold each 32-bit size exactly, which the range check
  // below depends on.
  double sizes[4] = {1, 1, 1, 1};
  for (int i = 0; i < count; ++i) {
    switch (parsed[i].kind) {
    case SizeToken::reference: {
      const Ravo<float> &img = r.images[parsed[i].reference];
      check_image_buffer(r, const_cast<Ravo<float> &>(img));
      const unsigned dims[4] = {img.width, img.height, img.depth, img.spectrum};
      sizes[i] = dims[i];
    } break;
    case SizeToken::number: sizes[i] = ravo::round_value(parsed[i].value); break;
    case SizeToken::percent: {
      // A percentage refers to the same axis of the last image, with a floor of 1: 1% of width 30
      // is 0.3 and ends as 1. With an empty list the base is 0, which also gives 1.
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
    // Stops just past the fourth comma: "2,2,1,3,5,6" leaves "5,6" as the values.
    for (int commas = 0; *p && commas < 4; ++p)
      if (*p == ',') ++commas;
    values = p;
    // Trimming the quotes and restoring escapes both edit in place, so they work on a writable,
    // zero-terminated buffer.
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
    // Long values are cut in the middle for the status line: 32 + 5 + 34 characters make 71, the
    // longest text shown whole.
    std::string shown = values.size() <= 71 ? values : values.substr(0, 32) + "(...)" + values.substr(values.size() - 34);
    status(r, "Input image at position%s, with values '%s'", positions_text(in), shown.c_str());
    {
      const ListWork unlocked;
      // The fill gets the complete text, not the shortened one from the status line.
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
      // The first scan cuts off a token and its separator, the second demands that the token is
      // one whole number: "1-2" has only allowed characters but leaves "-2" over and is refused.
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
      // A separator resets the lower axes and steps its own, so rows may differ in length.
      case ';': x = 0, ++y; break;
      case '/': x = y = 0, ++z; break;
      case '^': x = y = z = 0, ++c; break;
      case ')': break;
      default: invalid_argument(r);
      }
      p += std::strlen(token) + 1;
    }
    if (!pass) {
      // The channel index only ever grows, so its final value is also its maximum; x, y and z fall
      // back to 0 and need a running maximum.
      last_c = c;
      // "(1,2;3)" gives a 2x2 image. The zero fill matters because the short second row never
      // writes its last pixel.
      img.assign(max_x + 1, max_y + 1, max_z + 1, last_c + 1, 0.f);
    }
  }
  status(r, "Input image at position%s, with values %s", positions_text(in), shorten80(text).c_str());
  add_image(in, img, text);
}

} // namespace pelkd::input
