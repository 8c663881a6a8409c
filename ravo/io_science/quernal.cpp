// Quernal objects: the reader of the 33 object kinds (images, colour and multiband images, region
// maps, points; either byte order) and the writers, which choose the kind from the image's shape.
#include "ravo/core/filename_check.h"
#include "ravo/core/prefix.h"
#include "ravo/io_raster/conventions.h"
#include "ravo/io_science/detail.h"

#include <memory>

namespace {

// The tables in kind_of never give u16; it comes from the label count of a region map.
enum class Element { u8, u16, s32, u32, f32 };

// What the reader makes of an object id: how many size words follow the header, which image
// sizes they give, and the data element.
struct Kind {
  unsigned words = 0;    // size words in the file
  unsigned axes = 0;     // 1, 2 or 3: W; H, W; D, H, W after the band word
  unsigned bands = 1;    // spectrum: 1, 3, or 0 for "the band word"
  bool region = false;   // a label-count word ends the sizes and chooses the element
  Element element = Element::u8;
};

// Fills k from the id, relying on the defaults of a fresh Kind; false for an id outside the ranges
// below. Ids 34 to 36 are points, which _load_quernal handles before calling this.
bool kind_of(unsigned id, Kind &k) {
  static constexpr Element by_family[3] = {Element::u8, Element::s32, Element::f32};
  // Three ids per number of axes, one for each element: id 6 has 4 / 3 + 1 = 2 axes and 4 % 3 = 1,
  // so s32, after 3 size words.
  if (id >= 2 && id <= 10) {
    k.axes = (id - 2) / 3 + 1;
    k.words = 1 + k.axes;
    k.element = by_family[(id - 2) % 3];
  } else if (id >= 11 && id <= 13) {
    // The second extra word is the label count. The element cannot be known before that word is
    // read, so the caller sets it.
    k.axes = id - 10;
    k.words = 2 + k.axes;
    k.region = true;
  } else if (id >= 16 && id <= 21) {
    // The word after the sizes is where _save_quernal puts the colour space; the reader takes it
    // in but does not use it.
    k.axes = id <= 18 ? 2 : 3;
    k.words = 2 + k.axes;
    k.bands = 3;
    k.element = by_family[(id - 16) % 3];
  } else if (id >= 22 && id <= 33) {
    static constexpr Element multiband[4] = {Element::u8, Element::s32, Element::u32, Element::f32};
    // Four ids per number of axes, as u32 is added: id 27 has 5 / 4 + 1 = 2 axes and 5 % 4 = 1, so
    // s32.
    k.axes = (id - 22) / 4 + 1;
    k.words = 1 + k.axes;
    k.bands = 0;
    k.element = multiband[(id - 22) % 4];
  } else {
    return false;
  }
  return true;
}

unsigned element_bytes(Element e) { return e == Element::u8 ? 1 : e == Element::u16 ? 2 : 4; }

// Reads n values of the file's type S and converts them to float; false, with out untouched, if
// fewer are there. The bytes must be reversed before the conversion, while they still form an S. n
// has to fit 32 bits, which the caller checks.
template <typename S> bool read_elements(std::FILE *f, float *out, std::uint64_t n, bool swap) {
  std::unique_ptr<S[]> values(new S[n]);
  if (ravo::fread(values.get(), (unsigned)n, f) != n) return false;
  if (swap) ravo::science::reverse_values(values.get(), n);
  ravo::science::convert_values(values.get(), out, n, [](S v) { return (float)v; });
  return true;
}

// The element written for a value of type T: 8-bit unsigned, 32-bit integer or 32-bit float.
template <typename T> struct QuernalFamily {
  using element = std::conditional_t<std::is_same_v<T, unsigned char> || std::is_same_v<T, bool>, unsigned char,
                                     std::conditional_t<std::is_floating_point_v<T> || std::is_same_v<T, ravo::ulong32>,
                                                        float, std::int32_t>>;
  // Indexed by the rule that _save_quernal picks from the shape. The ids must agree with kind_of,
  // or files written here would be read with another shape or element. Of the multiband ids, the
  // u32 ones (24, 28, 32) are not written.
  static constexpr unsigned ids[8] = {
      std::is_same_v<element, unsigned char> ? 2U : std::is_same_v<element, float> ? 4U : 3U,
      std::is_same_v<element, unsigned char> ? 5U : std::is_same_v<element, float> ? 7U : 6U,
      std::is_same_v<element, unsigned char> ? 8U : std::is_same_v<element, float> ? 10U : 9U,
      std::is_same_v<element, unsigned char> ? 16U : std::is_same_v<element, float> ? 18U : 17U,
      std::is_same_v<element, unsigned char> ? 19U : std::is_same_v<element, float> ? 21U : 20U,
      std::is_same_v<element, unsigned char> ? 22U : std::is_same_v<element, float> ? 25U : 23U,
      std::is_same_v<element, unsigned char> ? 26U : std::is_same_v<element, float> ? 29U : 27U,
      std::is_same_v<element, unsigned char> ? 30U : std::is_same_v<element, float> ? 33U : 31U};
};

// A value as the element of its family: integers keep their 32-bit pattern.
template <typename E, typename T> inline E to_element(T v) {
  // The signed and short types listed keep their value when widened. Others go through unsigned 32
  // bits, so 4294967295 is stored as -1 with the same bits.
  if constexpr (std::is_same_v<E, std::int32_t>) {
    if constexpr (std::is_same_v<T, unsigned short> || std::is_same_v<T, char> || std::is_same_v<T, short>)
      return (std::int32_t)v;
    else return (std::int32_t)(std::uint32_t)v;
  } else {
    return (E)v;
  }
}

} // namespace

template <typename T>
Ravo<T> &Ravo<T>::load_quernal(const char *filename)
  RAVO_FLOAT_ONLY
{
  return _load_quernal(nullptr, filename);
}

// Reads the 36-byte header, the size words and then the values. Everything is built in result and
// handed over at the end, so an exception leaves the instance as it was.
template <typename T>
Ravo<T> &Ravo<T>::_load_quernal(std::FILE *file, const char *filename)
  RAVO_FLOAT_ONLY
{
  if (!file) ravo::require_filename(*this, filename, "load_quernal");
  const char *const label = ravo::raster::file_label(filename);
  ravo::raster::Stream stream(file, filename, "rb");
  std::FILE *const f = stream.get();
  unsigned char magic[12] = {};
  ravo::fread(magic, 12, f);
  // Just the seven letters are compared, in either case; the version digits after them are not
  // checked. A file too short for them fails here, as magic starts as zeros.
  for (unsigned k = 0; k < 7; ++k) {
    const unsigned char c = magic[k] >= 'A' && magic[k] <= 'Z' ? (unsigned char)(magic[k] + 32) : magic[k];
    if (c != (unsigned char)"quernal"[k])
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_quernal(): QUERNAL header not found in file '%s'.",
                            RAVO_IMAGE_ARGS(*this), label);
  }
  unsigned id = 0;
  ravo::fread(&id, 1, f);
  // Known ids are below 256, so a larger number means the file has the other byte order: id 7 then
  // reads as 117440512. The same flag governs the size words and the values.
  const bool swap = id > 255;
  if (swap) ravo::reverse_byte_order(&id, 1);
  unsigned char ignored[20];
  // Skips the rest of the header: 12 + 4 + 20 = 36 bytes.
  ravo::fread(ignored, 20, f);
  // Data that ends early loses values: such a file is refused rather than read with zeros.
  const auto ends_early = [&]() {
    return RavoIOException(RAVO_IMAGE_PREFIX "load_quernal(): File '%s' ends before all its data.",
                           RAVO_IMAGE_ARGS(*this), label);
  };

  Ravo<float> result;
  if (id >= 34 && id <= 36) {
    const unsigned n = id - 33;
    std::int32_t coordinates[4] = {};
    if (ravo::fread(coordinates, n, f) != n) throw ends_early();
    if (swap) ravo::reverse_byte_order(coordinates, n);
    result.assign(n, 1, 1, 1);
    // Coordinates are stored outer axis first and turned round here: 5, 6, 7 for id 36 becomes 7,
    // 6, 5.
    for (unsigned k = 0; k < n; ++k) result.buffer[k] = (float)coordinates[n - 1 - k];
  } else {
    Kind kind;
    if (!kind_of(id, kind))
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_quernal(): Unable to load data with ID_type %u in file '%s'.",
                            RAVO_IMAGE_ARGS(*this), id, label);
    unsigned words[5] = {};
    // At most 5 words are asked for (two extra words and three axes), which is the size of the
    // array.
    if (ravo::fread(words, kind.words, f) != kind.words) throw ends_early();
    if (swap) ravo::reverse_byte_order(words, kind.words);
    // words: band, then depth, height, width as far as the kind has them (outer axis first).
    unsigned W = words[kind.axes], H = kind.axes >= 2 ? words[kind.axes - 1] : 1, D = kind.axes == 3 ? words[1] : 1;
    // The band word is used for multiband kinds only; the others have a fixed count.
    const unsigned S = kind.bands ? kind.bands : words[0];
    if (kind.region) {
      // The label count follows the last size word. 255 labels still fit one byte, 256 need two
      // and 65536 need four.
      const unsigned labels = words[kind.axes + 1];
      kind.element = labels <= 255 ? Element::u8 : labels <= 65535 ? Element::u16 : Element::u32;
    }
    const std::uint64_t n = (std::uint64_t)W * H * D * S;
    // read_elements passes the count on as 32 bits, so more values than that are refused.
    if (n > 0xFFFFFFFFULL)
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_quernal(): Invalid sizes (%u,%u,%u,%u) defined in file '%s'.",
                            RAVO_IMAGE_ARGS(*this), W, H, D, S, label);
    // A size of 0 is no error: result stays empty and so does the instance.
    if (n) {
      // Compared with what is left in the file before allocating, so that false sizes cannot
      // demand a huge image.
      if (n * element_bytes(kind.element) > ravo::remaining_bytes(f)) throw ends_early();
      result.assign(W, H, D, S);
      bool complete = false;
      switch (kind.element) {
      case Element::u8: complete = read_elements<unsigned char>(f, result.buffer, n, swap); break;
      case Element::u16: complete = read_elements<unsigned short>(f, result.buffer, n, swap); break;
      case Element::s32: complete = read_elements<std::int32_t>(f, result.buffer, n, swap); break;
      case Element::u32: complete = read_elements<std::uint32_t>(f, result.buffer, n, swap); break;
      case Element::f32: complete = read_elements<float>(f, result.buffer, n, swap); break;
      }
      if (!complete) throw ends_early();
    }
  }
  stream.finish();
  result.transfer_to(*this);
  return *this;
}

template <typename T> const Ravo<T> &Ravo<T>::save_quernal(const char *filename, unsigned int colorspace) const {
  return _save_quernal(nullptr, filename, colorspace);
}

// Picks the kind from the shape, converts all values in memory, then writes header, size words and
// values in the order in which _load_quernal reads them.
template <typename T>
const Ravo<T> &Ravo<T>::_save_quernal(std::FILE *file, const char *filename, unsigned int colorspace) const {
  if (!file) ravo::require_filename(*this, filename, "save_quernal");
  if (has_no_pixels()) {
    ravo::create_empty_file(file, filename);
    return *this;
  }
  const unsigned W = width, H = height, D = depth, S = spectrum;
  // rule selects the column of QuernalFamily::ids. The first matching test wins, so three channels
  // go to the colour kinds before the multiband ones are tried. A 640 x 480 float image with 3
  // channels gets rule 3, words 3, 480, 640, colorspace, and id 18.
  unsigned rule, words[5], word_count;
  if (H == 1 && D == 1 && S == 1) rule = 0, word_count = 2, words[0] = 1, words[1] = W;
  else if (D == 1 && S == 1) rule = 1, word_count = 3, words[0] = 1, words[1] = H, words[2] = W;
  else if (S == 1) rule = 2, word_count = 4, words[0] = 1, words[1] = D, words[2] = H, words[3] = W;
  else if (D == 1 && S == 3) rule = 3, word_count = 4, words[0] = 3, words[1] = H, words[2] = W, words[3] = colorspace;
  else if (S == 3)
    rule = 4, word_count = 5, words[0] = 3, words[1] = D, words[2] = H, words[3] = W, words[4] = colorspace;
  else if (H == 1 && D == 1) rule = 5, word_count = 2, words[0] = S, words[1] = W;
  else if (D == 1) rule = 6, word_count = 3, words[0] = S, words[1] = H, words[2] = W;
  else rule = 7, word_count = 4, words[0] = S, words[1] = D, words[2] = H, words[3] = W;

  using E = typename QuernalFamily<T>::element;
  // Starts as zeros, so the bytes not set below are 0.
  unsigned char header[36] = {};
  std::memcpy(header, "QUERNAL04", 9);
  const unsigned id = QuernalFamily<T>::ids[rule];
  // The id and the size words are written in the machine's own byte order; a reader detects it
  // from the id.
  std::memcpy(header + 12, &id, 4);
  std::memcpy(header + 16, "Ravo", 4);
  std::memcpy(header + 25, "No date", 7);
  const std::uint64_t n = size();
  std::unique_ptr<E[]> elements(new E[n]);
  const T *const src = buffer;
  E *const dst = elements.get();
#pragma omp parallel for schedule(static) if (n >= 262144)
  // Each pass writes its own element, so the passes can run in parallel.
  for (std::int64_t i = 0; i < (std::int64_t)n; ++i) dst[i] = to_element<E>(src[i]);

  ravo::raster::Stream stream(file, filename, "wb");
  stream.write(header, 36);
  stream.write(words, word_count);
  stream.write(elements.get(), n);
  RAVO_RASTER_FINISH_WRITE(stream, *this, "save_quernal", filename);
  return *this;
}

// Reading is provided for float alone, while the macro below instantiates the writers for each
// pixel type.
template Ravo<float> &Ravo<float>::load_quernal(const char *);
template Ravo<float> &Ravo<float>::_load_quernal(std::FILE *, const char *);
#define RAVO_SAVE_QUERNAL_(T)                                                                                          \
  template const Ravo<T> &Ravo<T>::save_quernal(const char *, unsigned int) const;                                    \
  template const Ravo<T> &Ravo<T>::_save_quernal(std::FILE *, const char *, unsigned int) const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_SAVE_QUERNAL_)
#undef RAVO_SAVE_QUERNAL_
