// OFF meshes: the reader of vertices and faces (faces of five to eight vertices cut into
// quadrangles and triangles) and the writer of 3D objects in list form.
#include "ravo/core/filename_check.h"
#include "ravo/core/prefix.h"
#include "ravo/io_raster/conventions.h"
#include "ravo/io_science/detail.h"

#include <algorithm>

namespace {

// Reads the next line that is not a comment, at most 255 characters of it, skipping the white
// space (blank lines included) around it; false at the end of the input.
bool read_line(std::FILE *f, char (&line)[256]) {
  do {
    *line = 0;
    // The width 255 leaves room in the 256-character array for the terminating zero. The trailing
    // blank in the format also eats the line end and the indentation of what follows, so the next
    // read starts at text.
    if (std::fscanf(f, " %255[^\n] ", line) != 1) return false;
  } while (*line == '#');
  return true;
}

// The primitives of a face of k vertices (indices in file order), with the winding reversed:
// up to three quadrangles and triangles, as index lists of 3 or 4 values ended by ~0.
struct Piece {
  // How many entries of at are in use; cut_face sets the others to 0.
  unsigned count;
  unsigned at[4];
};
// Returns the number of pieces filled, 1 to 3. k must be 1 to 8, since 8 is what the default case
// handles. Larger faces are mostly fanned around vertex 0: k = 5 gives the quadrangle 0 3 2 1 and
// the triangle 0 4 3. For k = 7 the corner at vertex 2 is cut off as the triangle 3 2 1, and two
// quadrangles cover the rest.
unsigned cut_face(unsigned k, const unsigned *i, Piece (&pieces)[3]) {
  // The arguments are positions within the face; i turns them into the vertex indices read from
  // the file.
  const auto quad = [&](unsigned a, unsigned b, unsigned c, unsigned d) { return Piece{4, {i[a], i[b], i[c], i[d]}}; };
  const auto tri = [&](unsigned a, unsigned b, unsigned c) { return Piece{3, {i[a], i[b], i[c], 0}}; };
  switch (k) {
  case 1: pieces[0] = Piece{1, {i[0], 0, 0, 0}}; return 1;
  case 2: pieces[0] = Piece{2, {i[0], i[1], 0, 0}}; return 1;
  case 3: pieces[0] = tri(0, 2, 1); return 1;
  case 4: pieces[0] = quad(0, 3, 2, 1); return 1;
  case 5: pieces[0] = quad(0, 3, 2, 1), pieces[1] = tri(0, 4, 3); return 2;
  case 6: pieces[0] = quad(0, 3, 2, 1), pieces[1] = quad(0, 5, 4, 3); return 2;
  case 7: pieces[0] = quad(0, 4, 3, 1), pieces[1] = quad(0, 6, 5, 4), pieces[2] = tri(3, 2, 1); return 3;
  default: pieces[0] = quad(0, 3, 2, 1), pieces[1] = quad(0, 5, 4, 3), pieces[2] = quad(0, 7, 6, 5); return 3;
  }
}

} // namespace

// Reads in file order: header, counts, vertices, faces. An error up to the last vertex throws,
// while a bad face gives a warning and is skipped, so the object returned may be incomplete.
template <typename T>
Ravo<T> &Ravo<T>::_load_off(RavoList<unsigned int> &primitives, RavoList<float> &colors, std::FILE *file,
                            const char *filename)
  RAVO_FLOAT_ONLY
{
  if (!file) ravo::require_filename(*this, filename, "load_off");
  const char *const label = ravo::raster::file_label(filename);
  ravo::raster::Stream stream(file, filename, "r");
  std::FILE *const f = stream.get();
  char line[256];
  // The counts are taken from the next line that is not a comment, so anything else on the header
  // line is ignored.
  const bool header = read_line(f, line) && (!ravo::compare_nocase(line, "OFF", 3) || !ravo::compare_nocase(line, "COFF", 4));
  if (!header)
    throw RavoIOException(RAVO_IMAGE_PREFIX "load_off(): OFF header not found in file '%s'.", RAVO_IMAGE_ARGS(*this),
                          label);
  // N is limited so that its 3 * N coordinates can be counted in 32 bits: 1431655765 is the
  // largest value that passes. F sizes nothing; it just starts the count of expected primitives.
  // An edge count after them is not read.
  unsigned N = 0, F = 0;
  // A vertex takes at least a few bytes of text: a count that the file cannot hold is refused
  // before the table is allocated.
  if (!read_line(f, line) || std::sscanf(line, "%u%u", &N, &F) != 2 || 3ULL * N > 0xFFFFFFFFULL ||
      !ravo::claim_fits_file(f, {12, N}))
    throw RavoIOException(RAVO_IMAGE_PREFIX "load_off(): Invalid number of vertices or primitives specified in file "
                                            "'%s'.",
                          RAVO_IMAGE_ARGS(*this), label);
  // One column per vertex, with x, y and z in rows 0, 1 and 2. With N = 4, vertex 1 goes to
  // buffer[1], buffer[5] and buffer[9].
  assign(N, 3, 1, 1, 0.f);
  for (unsigned l = 0; l < N; ++l) {
    float x, y, z;
    // Values after the third, such as vertex colours, are ignored.
    if (!read_line(f, line) || std::sscanf(line, "%f%f%f", &x, &y, &z) != 3)
      throw RavoIOException(RAVO_IMAGE_PREFIX "load_off(): Failed to read vertex %u/%u in file '%s'.",
                            RAVO_IMAGE_ARGS(*this), l + 1, N, label);
    buffer[l] = x;
    buffer[N + l] = y;
    buffer[2 * (std::uint64_t)N + l] = z;
  }
  // The lists are reset only after the whole vertex table was read, so an exception before this
  // point leaves them as the caller passed them.
  primitives.assign();
  colors.assign();
  // expected counts primitives after cutting, records counts faces met in the file; they differ as
  // soon as a face is cut.
  unsigned expected = F, records = 0;
  // Entry k - 1 reads k indices and then the rest of the line. A face without colour text stops at
  // the line end and yields k conversions instead of k + 1, which is still accepted below.
  static const char *const patterns[8] = {"%u%255[^\n] ",           "%u%u%255[^\n] ",
                                          "%u%u%u%255[^\n] ",       "%u%u%u%u%255[^\n] ",
                                          "%u%u%u%u%u%255[^\n] ",   "%u%u%u%u%u%u%255[^\n] ",
                                          "%u%u%u%u%u%u%u%255[^\n] ", "%u%u%u%u%u%u%u%u%255[^\n] "};
  // Runs until no further number can be read; F does not bound it. The conversion skips a line end
  // left over from the previous face.
  for (unsigned k; std::fscanf(f, "%u", &k) == 1;) {
    ++records;
    // A skipped face stays in expected, so it also shows up in the final warning.
    if (!k || k > 8) {
      ravo::print_warning(RAVO_IMAGE_PREFIX "load_off(): Failed to read primitive %u/%u (%u vertices) from file '%s'.",
                          RAVO_IMAGE_ARGS(*this), records, expected, k, label);
      // Drops the rest of the line, so that its indices are not taken for the next vertex count.
      // EOF means that nothing is left to read.
      if (std::fscanf(f, "%*[^\n] ") == EOF) break;
      continue;
    }
    unsigned i[8] = {};
    char colour_text[256] = {};
    // The k indices, then the rest of the line as the colour text.
    void *targets[9] = {};
    for (unsigned j = 0; j < k; ++j) targets[j] = i + j;
    targets[k] = colour_text;
    // With k = 3 the format uses targets 0 to 2 for indices and target 3 for the text. The
    // remaining null pointers are surplus arguments, which fscanf ignores.
    const int got = std::fscanf(f, patterns[k - 1], targets[0], targets[1], targets[2], targets[3], targets[4],
                                targets[5], targets[6], targets[7], targets[8]);
    // The cast matters: compared as unsigned, an EOF of -1 would become a huge number and pass as
    // a complete face.
    if (got < (int)k) {
      ravo::print_warning(RAVO_IMAGE_PREFIX "load_off(): Failed to read primitive %u/%u from file '%s'.",
                          RAVO_IMAGE_ARGS(*this), records, expected, label);
      if (std::fscanf(f, "%*[^\n] ") == EOF) break;
      continue;
    }
    // Components missing from the text keep this grey, because sscanf leaves them untouched: "0.2"
    // gives 0.2, 0.7, 0.7.
    float c[3] = {0.7f, 0.7f, 0.7f};
    std::sscanf(colour_text, "%f%f%f", c, c + 1, c + 2);
    Piece pieces[3];
    const unsigned n = cut_face(k, i, pieces);
    // Every piece gets its own copy of the face's colour, which keeps both lists parallel.
    for (unsigned p = 0; p < n; ++p) {
      Ravo<unsigned int> primitive(1, pieces[p].count, 1, 1);
      std::copy(pieces[p].at, pieces[p].at + pieces[p].count, primitive.buffer);
      primitive.transfer_to(primitives);
      Ravo<float> colour(1, 3, 1, 1);
      // Colours are kept on a scale where 1 in the file is 255, the inverse of the division in
      // _save_off.
      for (unsigned q = 0; q < 3; ++q) colour.buffer[q] = c[q] * 255;
      colour.transfer_to(colors);
    }
    // A face cut into n pieces was counted once in F. With F = 2, a pentagon and a triangle make
    // expected 3.
    expected += n - 1;
  }
  stream.finish();
  if (primitives.count != expected)
    ravo::print_warning(RAVO_IMAGE_PREFIX "load_off(): Only %u/%u primitives read from file '%s'.",
                        RAVO_IMAGE_ARGS(*this), primitives.count, expected, label);
  return *this;
}

// All checks on the object come before the stream is opened for writing, so a refused object does
// not cost the caller an existing file.
template <typename T>
const Ravo<T> &Ravo<T>::_save_off(const RavoList<unsigned int> &primitives, const RavoList<float> &colors,
                                  std::FILE *file, const char *filename) const
  RAVO_FLOAT_ONLY
{
  if (!file) ravo::require_filename(*this, filename, "save_off");
  const char *const label = ravo::raster::file_label(filename);
  if (has_no_pixels())
    throw RavoInstanceException(RAVO_IMAGE_PREFIX "save_off(): Empty instance, for file '%s'.", RAVO_IMAGE_ARGS(*this),
                                label);
  // Stays empty for a valid object; any text in it is the reason for the refusal.
  char message[1024] = {};
  const unsigned N = width, P = primitives.count;
  if (height != 3 || depth != 1 || spectrum != 1)
    std::snprintf(message, sizeof message, "3d object (%u,%u) has invalid vertex dimensions (%u,%u,%u,%u)", N, P,
                  width, height, depth, spectrum);
  else if (colors.count > P + 1)
    std::snprintf(message, sizeof message, "3d object (%u,%u) defines %u colors", N, P, colors.count);
  else
    check_object3d(primitives, colors, message);
  if (*message)
    throw RavoInstanceException(RAVO_IMAGE_PREFIX "save_off(): Invalid specified 3d object, for file '%s' (%s).",
                                RAVO_IMAGE_ARGS(*this), label, message);
  ravo::raster::Stream stream(file, filename, "w");
  std::FILE *const f = stream.get();
  // The third number is derived from the primitive count and is not a count of real edges;
  // _load_off does not read it.
  std::fprintf(f, "OFF\n%u %u %u\n", N, P, 3 * P);
  for (unsigned l = 0; l < N; ++l)
    std::fprintf(f, "%f %f %f\n", (double)buffer[l], (double)buffer[N + l], (double)buffer[2 * (std::uint64_t)N + l]);
  for (unsigned l = 0; l < P; ++l) {
    const Ravo<unsigned int> &p = primitives[l];
    const unsigned *const v = p.buffer;
    // Grey for a primitive that has no entry in colors.
    float rgb[3] = {200, 200, 200};
    const Ravo<float> *const colour = l < colors.count ? &colors[l] : nullptr;
    const unsigned size = (unsigned)p.size();
    if (colour && (size == 6 || size == 9 || size == 12)) {
      // A textured primitive takes the texel at its first vertex's texture coordinates.
      const unsigned first = size == 6 ? 2 : size == 9 ? 3 : 4;
      // Values from 0x80000000 up are negative coordinates held as unsigned and become 0; those
      // past the end take the last texel. For n = 64, 70 gives 63.
      const auto clamp = [](unsigned value, unsigned n) { return value >= 0x80000000U ? 0 : std::min(value, n - 1); };
      const unsigned u = clamp(v[first], colour->width), w = clamp(v[first + 1], colour->height);
      // A missing channel repeats the one before it: a two-channel texel 10, 20 gives 10, 20, 20.
      for (unsigned c = 0; c < 3; ++c)
        rgb[c] = c < colour->spectrum ? (*colour)(u, w, 0, c) : rgb[c ? c - 1 : 0];
    } else if (colour) {
      const std::uint64_t n = colour->size();
      rgb[0] = colour->buffer[0];
      rgb[1] = n > 1 ? colour->buffer[1] : rgb[0];
      rgb[2] = n > 2 ? colour->buffer[2] : rgb[1];
    }
    const double r = rgb[0] / 255.0f, g = rgb[1] / 255.0f, b = rgb[2] / 255.0f;
    // Triangles and quadrangles are written with their winding reversed again, undoing cut_face: a
    // file face 5 6 7 is held as 5 7 6 and written as 5 6 7. Size 5 is written as a segment of its
    // first two values.
    switch (size) {
    case 1: std::fprintf(f, "1 %u %f %f %f\n", v[0], r, g, b); break;
    case 2:
    case 5:
    case 6: std::fprintf(f, "2 %u %u %f %f %f\n", v[0], v[1], r, g, b); break;
    case 3:
    case 9: std::fprintf(f, "3 %u %u %u %f %f %f\n", v[0], v[2], v[1], r, g, b); break;
    default: std::fprintf(f, "4 %u %u %u %u %f %f %f\n", v[0], v[3], v[2], v[1], r, g, b); break;
    }
  }
  RAVO_RASTER_FINISH_WRITE(stream, *this, "save_off", filename);
  return *this;
}

// The bodies are in this source file, so other files can link only to the instantiations named
// here.
template Ravo<float> &Ravo<float>::_load_off(RavoList<unsigned int> &, RavoList<float> &, std::FILE *, const char *);
template const Ravo<float> &Ravo<float>::_save_off(const RavoList<unsigned int> &, const RavoList<float> &, std::FILE *,
                                                   const char *) const;
