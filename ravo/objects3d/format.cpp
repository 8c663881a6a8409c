// The Ravo3d vector format: writing the list form of an object into a vector, reading it back,
// splitting a vector into its six parts, and the bounded walk over its blocks.
#include "ravo/core/ravo.h"
#include "ravo/objects3d/detail.h"

#include <cstring>
#include <vector>

namespace ravo::objects3d_detail {

// Converts 3d objects between the list form and a single column of floats. Writing validates the
// lists, computes the exact length, then fills the column in one pass. Reading goes through
// checked_layout, whose quick check must come before walk because walk reads the two counts
// without testing the height. The resulting Layout gives the start of each part, which both the
// reader and the splitter use. Colours and opacities share one block scheme, in which a block may
// refer to an earlier one, so blocks are written and read in ascending order.
bool walk(const Ravo<float> &vector, Layout &layout) {
  const float *const v = vector.buffer;
  const std::uint64_t L = vector.height;
  layout.L = L;
  layout.N = ravo::float_to_index(v[6]);
  layout.P = ravo::float_to_index(v[7]);
  std::uint64_t p = 8 + 3ULL * layout.N;
  // Equality is allowed here: it means that nothing follows the vertices, which is fine when P is
  // 0.
  if (p > L) return false;
  layout.primitives = p;
  for (std::uint32_t i = 0; i < layout.P; ++i) {
    if (p >= L) return false;
    const long long s = truncated(v[p]);
    // The size value and its s values must fit in the rest. With 4 values left, s = 3 fits and s =
    // 4 does not. Sizes the full check refuses, such as 7, pass here as long as they fit.
    if (s < 0 || (std::uint64_t)s >= L - p) return false;
    p += 1 + (std::uint64_t)s;
  }
  layout.colors = p;
  for (std::uint32_t j = 0; j < layout.P; ++j) {
    const Block b = read_block(v, p, L, 3);
    // p never exceeds L, so the subtraction cannot wrap. At the very end the rest is 0 and any
    // block fails. Whether a reference names an earlier block is not tested here.
    if (b.span > L - p) return false;
    p += b.span;
  }
  layout.opacities = p;
  for (std::uint32_t j = 0; j < layout.P; ++j) {
    const Block b = read_block(v, p, L, 1);
    if (p >= L || b.span > L - p) return false;
    p += b.span;
  }
  // May be less than L: values after the last opacity do not make the walk fail.
  layout.end = p;
  return true;
}

void throw_not_Ravo3d(const Ravo<float> &img, const char *method, const char *reason) {
  throw RavoInstanceException("[instance(%u,%u,%u,%u,%p,%sshared)] Ravo<%s>::%s(): image instance is not a Ravo3d (%s).",
                              img.width, img.height, img.depth, img.spectrum, (void *)img.buffer,
                              img.is_shared ? "" : "non-", "float", method, reason);
}

namespace {
// The reason given when a vector that passed the quick check cannot be walked: the full check's
// first failed rule (the full check rejects every such vector).
[[noreturn]] void throw_unwalkable(const Ravo<float> &img, const char *method) {
  // Must hold 1024 characters, the limit up to which the check writes its message.
  char reason[1024];
  // The check is run for its text. If it returned true the reason would be empty, so a general one
  // is put in its place.
  if (img.check_Ravo3d(true, reason))
    std::snprintf(reason, sizeof reason, "Ravo3d (%u,%u) holds blocks that run past its last value",
                  ravo::float_to_index(img[6]), ravo::float_to_index(img[7]));
  throw_not_Ravo3d(img, method, reason);
}
} // namespace

// Leaves by exception on any failure, so callers can use the returned positions without further
// bounds tests.
Layout checked_layout(const Ravo<float> &img, const char *method) {
  char reason[1024];
  if (!img.check_Ravo3d(false, reason)) throw_not_Ravo3d(img, method, reason);
  Layout layout;
  if (!walk(img, layout)) throw_unwalkable(img, method);
  return layout;
}

} // namespace ravo::objects3d_detail

namespace {

using namespace ravo::objects3d_detail;

// Each value is a character code plus 0.5, the middle of the range the check accepts, so a small
// change in value does not break the header.
const float header_values[6] = {82.5f, 97.5f, 118.5f, 111.5f, 51.5f, 100.5f};

// How each texture or opacity-image entry is stored: -1 in full, else the index of the earlier
// entry whose buffer it views.
template <typename t> long long shared_with(const RavoList<t> &list, std::uint32_t i) {
  const Ravo<t> &entry = list[i];
  // Only entries marked as shared are looked up, and the first entry has nothing before it to
  // refer to.
  if (!entry.is_shared || !i || !entry.buffer) return -1;
  // Compares buffer pointers and not contents, so equal but separate copies are each stored in
  // full. The result is below i, as the reader requires of a reference.
  for (std::uint32_t k = 0; k < i; ++k)
    if (list[k].buffer == entry.buffer) return k;
  return -1;
}

std::uint64_t value_count(const auto &img) { return img.has_no_pixels() ? 0 : img.size(); }

// Writes one texture (or opacity image) entry: -128 and a reference, or -128, W, H, S and the
// values.  A stack of slices is stored as one slice of H*D rows, so that its block stays as long
// as its value count says.
template <typename t> float *write_image_block(float *out, const Ravo<t> &entry, long long reference) {
  *out++ = -128.0f;
  // The two zeros after the index stand where H and S would be, and are what tells a reference
  // from an image.
  if (reference >= 0) {
    *out++ = (float)reference;
    *out++ = 0;
    *out++ = 0;
    return out;
  }
  // An entry of 4x2 pixels, 3 slices and 1 channel is written as 4, 6, 1 and then its 24 values.
  const std::uint64_t n = value_count(entry);
  *out++ = n ? (float)entry.width : 0.0f;
  *out++ = n ? (float)((std::uint64_t)entry.height * entry.depth) : 0.0f;
  *out++ = n ? (float)entry.spectrum : 0.0f;
  for (std::uint64_t k = 0; k < n; ++k) *out++ = (float)entry.buffer[k];
  return out;
}

template <typename tc, typename O>
Ravo<float> write_vector(const Ravo<float> &vertices, const RavoList<unsigned int> &primitives,
                         const RavoList<tc> &colors, const O &opacities, bool full_check) {
  char reason[1024];
  // Must come first: it guarantees that there are no more opacities than primitives, without which
  // P - O_count below would wrap.
  if (!vertices.check_object3d_lists(primitives, colors, opacities, full_check, reason))
    throw RavoInstanceException(
        "[instance(%u,%u,%u,%u,%p,%sshared)] Ravo<%s>::object3dtoRavo3d(): Invalid specified 3d object (%u,%u) (%s).",
        vertices.width, vertices.height, vertices.depth, vertices.spectrum, (void *)vertices.buffer,
        vertices.is_shared ? "" : "non-", "float", vertices.has_no_pixels() ? 0U : vertices.width, primitives.count,
        reason);
  const std::uint32_t N = vertices.has_no_pixels() ? 0 : vertices.width, P = primitives.count;
  // A light texture, stored as one colour beyond P, is left out of the vector.
  const std::uint32_t C = colors.count < P ? colors.count : P;
  constexpr bool single_image = std::is_same_v<O, Ravo<float>>;
  std::uint32_t O_count = 0;
  // A single image supplies one opacity per value, a list supplies one per entry.
  if constexpr (single_image) O_count = (std::uint32_t)value_count(opacities);
  else O_count = opacities.count;

  // Exact length first, so that the vector is allocated once and written in one pass.
  std::vector<long long> color_ref(C, -1), opacity_ref;
  // Summed in 64 bits so that the limit test below sees the true length. Three vertices and one
  // triangle with default colour and opacity give 8 + 9 + 4 + 3 + 1 = 25.
  std::uint64_t L = 8 + 3ULL * N;
  for (std::uint32_t i = 0; i < P; ++i) L += 1 + value_count(primitives[i]);
  for (std::uint32_t i = 0; i < C; ++i) {
    const std::uint64_t n = value_count(colors[i]);
    // Any entry with exactly three values is stored as a plain colour, even if it shares its
    // buffer, so this test comes before the search for a reference.
    if (n == 3) L += 3;
    else if ((color_ref[i] = shared_with(colors, i)) >= 0) L += 4;
    else L += 4 + n;
  }
  // Primitives without a colour still take three values, filled with a default further down.
  L += 3ULL * (P - C);
  if constexpr (single_image) {
    // Given and default opacities together take one value per primitive.
    L += P;
  } else {
    opacity_ref.assign(O_count, -1);
    for (std::uint32_t i = 0; i < O_count; ++i) {
      const std::uint64_t n = value_count(opacities[i]);
      // As with colours, the plain form is chosen before sharing is considered.
      if (n == 1) L += 1;
      else if ((opacity_ref[i] = shared_with(opacities, i)) >= 0) L += 4;
      else L += 4 + n;
    }
    L += P - O_count;
  }
  // The length becomes the image height, which is a 32-bit number.
  if (L > 0xFFFFFFFFULL)
    ravo::detail::throw_allocation_failure("object3dtoRavo3d", "float", sizeof(float), 1, 0xFFFFFFFFU, 1, 1);
  Ravo<float> result(1, (std::uint32_t)L, 1, 1);
  float *out = result.buffer;
  for (float h : header_values) *out++ = h;
  *out++ = ravo::index_to_float(N);
  *out++ = ravo::index_to_float(P);
  if (N) {
    // The vertex image stores all x, then all y, then all z, while the vector keeps each vertex
    // together: x0 x1 y0 y1 z0 z1 becomes x0 y0 z0 x1 y1 z1.
    const float *const xs = vertices.buffer, *const ys = xs + N, *const zs = ys + N;
    for (std::uint32_t i = 0; i < N; ++i) {
      *out++ = xs[i];
      *out++ = ys[i];
      *out++ = zs[i];
    }
  }
  for (std::uint32_t i = 0; i < P; ++i) {
    const Ravo<unsigned int> &primitive = primitives[i];
    const std::uint64_t s = value_count(primitive);
    *out++ = (float)s;
    // Indices use the exact encoding, whereas the size before them is a plain float. The reader
    // decodes the two differently, so they must not be swapped.
    for (std::uint64_t k = 0; k < s; ++k) *out++ = ravo::index_to_float(primitive.buffer[k]);
  }
  for (std::uint32_t i = 0; i < C; ++i) {
    const Ravo<tc> &color = colors[i];
    // This choice has to match the one made when the length was computed, or writing would run
    // past the allocated buffer.
    if (value_count(color) == 3) {
      for (int k = 0; k < 3; ++k) *out++ = (float)color.buffer[k];
    } else {
      out = write_image_block(out, color, color_ref[i]);
    }
  }
  // Primitives without a colour of their own become light grey, 200 in each channel.
  for (std::uint32_t i = C; i < P; ++i) {
    *out++ = 200;
    *out++ = 200;
    *out++ = 200;
  }
  if constexpr (single_image) {
    for (std::uint32_t i = 0; i < O_count; ++i) *out++ = opacities.buffer[i];
  } else {
    for (std::uint32_t i = 0; i < O_count; ++i) {
      const Ravo<float> &opacity = opacities[i];
      if (value_count(opacity) == 1) *out++ = opacity.buffer[0];
      else out = write_image_block(out, opacity, opacity_ref[i]);
    }
  }
  // Primitives without an opacity become fully opaque.
  for (std::uint32_t i = O_count; i < P; ++i) *out++ = 1;
  return result;
}

// Reads a colour or opacity block into `entry`: an RGB colour (1,1,1,3), a plain opacity (1,1,1,1),
// an image (W,H,1,S), or a view of an earlier entry of the same list.
template <typename t>
void read_entry(const float *v, std::uint64_t at, const Block &b, unsigned plain, RavoList<t> &list,
                std::uint32_t i) {
  Ravo<t> &entry = list[i];
  // Emptied first, so nothing from an earlier use of the list remains when one of the early
  // returns is taken.
  entry.assign();
  if (b.is_reference) {
    const Ravo<t> &source = list[(std::uint32_t)b.W];
    // The source was filled in an earlier call, as its index is lower. The entry becomes a view of
    // that buffer, so the source must outlive it. An empty source leaves the entry empty.
    if (!source.has_no_pixels())
      entry.assign(source.buffer, source.width, source.height, source.depth, source.spectrum, true);
    return;
  }
  const float *values = v + at;
  std::uint32_t W = 1, H = 1, S = plain;
  if (b.is_image) {
    // An image with a zero or negative dimension, such as 4, 0, 3, holds no values and gives an
    // empty entry.
    if (!b.values) return;
    W = (std::uint32_t)b.W;
    H = (std::uint32_t)b.H;
    S = (std::uint32_t)b.S;
    // Skips the marker and the three sizes to reach the first pixel value.
    values += 4;
  }
  entry.assign(W, H, 1, S);
  const std::uint64_t n = entry.size();
  for (std::uint64_t k = 0; k < n; ++k) entry.buffer[k] = ravo::cast_value<t>(values[k]);
}

} // namespace

template <typename T>
template <typename tc>
Ravo<T> Ravo<T>::get_object3dtoRavo3d(const RavoList<unsigned int> &primitives, const RavoList<tc> &colors,
                                      const RavoList<float> &opacities, bool full_check) const {
  return write_vector(*this, primitives, colors, opacities, full_check);
}

template <typename T>
template <typename tc>
Ravo<T> Ravo<T>::get_object3dtoRavo3d(const RavoList<unsigned int> &primitives, const RavoList<tc> &colors,
                                      const Ravo<float> &opacities, bool full_check) const {
  return write_vector(*this, primitives, colors, opacities, full_check);
}

template <typename T> Ravo<T> &Ravo<T>::object3dtoRavo3d(const RavoList<unsigned int> &primitives, bool full_check) {
  // Empty colour and opacity lists give each primitive the default colour and opacity. The vector
  // is built completely before it replaces this image, so an exception leaves the vertices
  // unchanged.
  get_object3dtoRavo3d(primitives, RavoList<float>(), RavoList<float>(), full_check).transfer_to(*this);
  return *this;
}

template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::object3dtoRavo3d(const RavoList<unsigned int> &primitives, const RavoList<tc> &colors,
                                   bool full_check) {
  get_object3dtoRavo3d(primitives, colors, RavoList<float>(), full_check).transfer_to(*this);
  return *this;
}

template <typename T>
Ravo<T> &Ravo<T>::object3dtoRavo3d(const RavoList<unsigned int> &primitives, const RavoList<float> &colors,
                                   const RavoList<float> &opacities, bool full_check) {
  get_object3dtoRavo3d(primitives, colors, opacities, full_check).transfer_to(*this);
  return *this;
}

template <typename T>
Ravo<T> &Ravo<T>::object3dtoRavo3d(const RavoList<unsigned int> &primitives, const RavoList<float> &colors,
                                   const Ravo<float> &opacities, bool full_check) {
  get_object3dtoRavo3d(primitives, colors, opacities, full_check).transfer_to(*this);
  return *this;
}

template <typename T>
template <typename tc>
Ravo<T> Ravo<T>::get_Ravo3dtoobject3d(RavoList<unsigned int> &primitives, RavoList<tc> &colors,
                                      RavoList<float> &opacities, bool full_check) const {
  const char *const method = "Ravo3dtoobject3d";
  char reason[1024];
  // With full_check false, vertex indices are not compared with N, and the caller must be able to
  // handle any that are out of range.
  if (!check_Ravo3d(full_check, reason)) throw_not_Ravo3d(*this, method, reason);
  // Needed even after a full check, since it supplies the positions of the parts.
  const Layout layout = checked_layout(*this, method);
  const float *const v = buffer;
  const std::uint32_t N = layout.N, P = layout.P;
  // References must point to an earlier primitive; the full check rejects every other one.
  std::vector<Block> color_blocks(P), opacity_blocks(P);
  // Block positions are recorded first and values copied later, so a bad reference throws before
  // the caller's lists are modified.
  std::vector<std::uint64_t> color_at(P), opacity_at(P);
  const auto read_blocks = [&](std::uint64_t p, unsigned values, std::vector<Block> &blocks,
                               std::vector<std::uint64_t> &at) {
    for (std::uint64_t j = 0; j < P; ++j) {
      blocks[j] = read_block(v, p, layout.L, values);
      at[j] = p;
      p += blocks[j].span;
      // Entry 2 may refer to 0 or 1 but not to itself or a later one, because read_entry needs the
      // source to be loaded already.
      if (blocks[j].is_reference && (blocks[j].W < 0 || (std::uint64_t)blocks[j].W >= j)) {
        // The quick check may have left no reason, so the full check runs here to supply the text
        // for the exception.
        check_Ravo3d(true, reason);
        throw_not_Ravo3d(*this, method, reason);
      }
    }
  };
  read_blocks(layout.colors, 3, color_blocks, color_at);
  read_blocks(layout.opacities, 1, opacity_blocks, opacity_at);

  Ravo<float> vertices;
  // The vertex values are viewed in place as an image 3 wide and N high, then the first two axes
  // are swapped to give N columns and 3 rows.
  if (N) vertices = Ravo<float>(v + 8, 3, N, 1, 1, true).get_permute_axes("yxzc");
  primitives.assign(P);
  for (std::uint64_t i = 0, p = layout.primitives; i < P; ++i) {
    // The walk has shown that the size is not negative and fits in the vector, so the cast loses
    // nothing.
    const std::uint32_t s = (std::uint32_t)truncated(v[p]);
    Ravo<unsigned int> &primitive = primitives[(std::uint32_t)i];
    primitive.assign();
    if (s) {
      primitive.assign(1, s, 1, 1);
      for (std::uint32_t k = 0; k < s; ++k) primitive.buffer[k] = ravo::float_to_index(v[p + 1 + k]);
    }
    p += 1 + s;
  }
  colors.assign(P);
  // Ascending order is required: a reference views an entry that an earlier turn has filled.
  for (std::uint32_t j = 0; j < P; ++j) read_entry(v, color_at[j], color_blocks[j], 3, colors, j);
  opacities.assign(P);
  for (std::uint32_t j = 0; j < P; ++j) read_entry(v, opacity_at[j], opacity_blocks[j], 1, opacities, j);
  return vertices;
}

template <typename T>
template <typename tc>
Ravo<T> &Ravo<T>::Ravo3dtoobject3d(RavoList<unsigned int> &primitives, RavoList<tc> &colors,
                                   RavoList<float> &opacities, bool full_check) {
  // The vector is read to the end before the vertices replace it, so decoding in place works.
  get_Ravo3dtoobject3d(primitives, colors, opacities, full_check).transfer_to(*this);
  return *this;
}

template <typename T> RavoList<T> Ravo<T>::get_split_Ravo3d() const {
  const Layout layout = checked_layout(*this, "get_split_Ravo3d");
  // Consecutive bounds delimit header, counts, vertices, primitives, colours and opacities. The
  // 25-value triangle gives 0, 6, 8, 17, 21, 24, 25. A part whose two bounds are equal stays
  // empty.
  const std::uint64_t bounds[7] = {0, 6, 8, layout.primitives, layout.colors, layout.opacities, layout.end};
  RavoList<T> parts(6);
  for (int k = 0; k < 6; ++k)
    if (bounds[k + 1] > bounds[k])
      parts[k].assign(buffer + bounds[k], 1, (std::uint32_t)(bounds[k + 1] - bounds[k]), 1, 1);
  return parts;
}

// Covers the members that depend on the colour type tc; they are defined in this source file and
// need an instantiation for each type in use.
#define RAVO_OBJECTS3D_FORMAT_(tc)                                                                                     \
  template Ravo<float> Ravo<float>::get_object3dtoRavo3d(const RavoList<unsigned int> &, const RavoList<tc> &,        \
                                                         const RavoList<float> &, bool) const;                        \
  template Ravo<float> Ravo<float>::get_object3dtoRavo3d(const RavoList<unsigned int> &, const RavoList<tc> &,        \
                                                         const Ravo<float> &, bool) const;                            \
  template Ravo<float> &Ravo<float>::object3dtoRavo3d(const RavoList<unsigned int> &, const RavoList<tc> &, bool);    \
  template Ravo<float> Ravo<float>::get_Ravo3dtoobject3d(RavoList<unsigned int> &, RavoList<tc> &, RavoList<float> &, \
                                                         bool) const;                                                 \
  template Ravo<float> &Ravo<float>::Ravo3dtoobject3d(RavoList<unsigned int> &, RavoList<tc> &, RavoList<float> &,    \
                                                      bool);
RAVO_OBJECTS3D_FORMAT_(float)
RAVO_OBJECTS3D_FORMAT_(unsigned char)
#undef RAVO_OBJECTS3D_FORMAT_
template Ravo<float> &Ravo<float>::object3dtoRavo3d(const RavoList<unsigned int> &, bool);
// These overloads take float colours only, so they stand outside the macro, which would
// instantiate them once per colour type.
template Ravo<float> &Ravo<float>::object3dtoRavo3d(const RavoList<unsigned int> &, const RavoList<float> &,
                                                    const RavoList<float> &, bool);
template Ravo<float> &Ravo<float>::object3dtoRavo3d(const RavoList<unsigned int> &, const RavoList<float> &,
                                                    const Ravo<float> &, bool);
template RavoList<float> Ravo<float>::get_split_Ravo3d() const;
