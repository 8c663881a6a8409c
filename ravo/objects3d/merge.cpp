// Merging objects (vectors into one vector, or one list-form object into another) and giving an
// object's primitives their colours from one texture image.
#include "ravo/core/ravo.h"
#include "ravo/objects3d/detail.h"

#include <vector>

namespace {

using namespace ravo::objects3d_detail;

// Copies the colour or opacity blocks of one element, rebasing references by `base`.
float *copy_blocks(float *out, const float *v, std::uint64_t p, std::uint64_t L, std::uint32_t P, unsigned plain,
                   std::uint32_t base) {
  // The input offset p starts at the element's first block and moves on by one block per
  // primitive, so the blocks must be read in order from the first.
  for (std::uint32_t j = 0; j < P; ++j) {
    const Block b = read_block(v, p, L, plain);
    // Both kinds keep a four-value head. In a reference, W is the index of another primitive of
    // the same element, so it moves up by base: with 5 primitives already written, a reference to
    // 2 becomes 7. An image keeps its width.
    if (b.is_image || b.is_reference) {
      *out++ = -128.0f;
      *out++ = (float)(b.is_reference ? b.W + (long long)base : b.W);
      *out++ = (float)b.H;
      *out++ = (float)b.S;
      for (std::uint64_t k = 0; k < b.values; ++k) *out++ = v[p + 4 + k];
    } else {
      // A plain block has no head, just its 3 colour values or 1 opacity value, as the caller says
      // through plain.
      for (unsigned k = 0; k < plain; ++k) *out++ = v[p + k];
    }
    p += b.span;
  }
  // The advanced write position lets the next element's blocks follow directly.
  return out;
}

// The number of vertex indices at the start of a primitive of s values.
unsigned vertex_index_count(std::uint64_t s) {
  // Sizes 6, 9 and 12 are 2, 3 or 4 indices followed by one coordinate pair per index, and size 5
  // has 2 indices followed by other values. An unlisted size gives 0, so a caller that shifts
  // indices leaves such a primitive untouched.
  switch (s) {
  case 1: return 1;
  case 2:
  case 5:
  case 6: return 2;
  case 3:
  case 9: return 3;
  case 4:
  case 12: return 4;
  default: return 0;
  }
}

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

} // namespace

// Works in two passes: the first checks and measures each element, the second writes the result
// part by part (all vertices, then all primitives, colours and opacities), shifting indices by
// what the earlier elements contributed.
template <typename T> Ravo<T> Ravo<T>::append_Ravo3d(const RavoList<T> &objects) {
  if (!objects.count) return Ravo<T>();
  // A single element is copied whole without being parsed, so values after its last opacity block
  // stay here, unlike in a real merge.
  if (objects.count == 1) return Ravo<T>(objects[0], false);
  std::vector<Layout> layouts(objects.count);
  // L counts the result's values and starts at 8 for the six header values and the two counts. The
  // sums are 64-bit so that they can be compared with the 32-bit limit below before being
  // narrowed.
  std::uint64_t N = 0, P = 0, L = 8;
  for (std::uint32_t i = 0; i < objects.count; ++i) {
    const Ravo<T> &object = objects[i];
    char reason[1024];
    bool valid = object.check_Ravo3d(false, reason);
    // The quick check comes first, then walk() fills the layout. If walk() fails, the full check
    // is run just to obtain a reason, and the text below is used when even that check finds
    // nothing to report.
    if (valid && !walk(object, layouts[i])) {
      if (object.check_Ravo3d(true, reason))
        std::snprintf(reason, sizeof reason, "Ravo3d (%u,%u) holds blocks that run past its last value",
                      ravo::float_to_index(object[6]), ravo::float_to_index(object[7]));
      valid = false;
    }
    if (!valid)
      throw RavoArgumentException("append_Ravo3d(): image [%d] (%u,%u,%u,%u,%p) is not a Ravo3d (%s).", (int)i,
                                  object.width, object.height, object.depth, object.spectrum, (void *)object.buffer,
                                  reason);
    N += layouts[i].N;
    P += layouts[i].P;
    // Values after an element's last opacity block belong to no part and are not carried over.
    L += layouts[i].end - 8;
  }
  // The result is one column whose height is a 32-bit number. Two elements ending at 50 and 38
  // need 8 + 42 + 30 = 80 values.
  if (L > 0xFFFFFFFFULL)
    ravo::detail::throw_allocation_failure("append_Ravo3d", "float", sizeof(float), 1, 0xFFFFFFFFU, 1, 1);
  Ravo<T> result(1, (std::uint32_t)L, 1, 1);
  float *out = result.buffer;
  static const float header[6] = {82.5f, 97.5f, 118.5f, 111.5f, 51.5f, 100.5f};
  for (float h : header) *out++ = h;
  *out++ = ravo::index_to_float((std::uint32_t)N);
  *out++ = ravo::index_to_float((std::uint32_t)P);
  // Vertices are copied unchanged, three values each from index 8. Their new number is the old one
  // plus the vertex count of the elements before.
  for (std::uint32_t i = 0; i < objects.count; ++i)
    for (std::uint64_t k = 0; k < 3ULL * layouts[i].N; ++k) *out++ = objects[i][8 + k];
  std::uint32_t vertex_base = 0;
  for (std::uint32_t i = 0; i < objects.count; ++i) {
    const float *const v = objects[i].buffer;
    for (std::uint64_t j = 0, p = layouts[i].primitives; j < layouts[i].P; ++j) {
      const std::uint32_t s = ravo::float_to_index(v[p]);
      const std::uint64_t span = (std::uint64_t)truncated(v[p]);
      // Number of leading values that are vertex indices: the size itself up to 4, 2 for size 5,
      // and a third of the size for textured primitives (6, 9, 12 give 2, 3, 4).
      const unsigned n = s <= 4 ? s : s == 5 ? 2 : s / 3;
      *out++ = ravo::index_to_float(s);
      // Only the first n values are shifted; texture coordinates and other trailing values must
      // keep their value. After 8 earlier vertices, a segment 0,1 becomes 8,9. The addition is
      // done on decoded integers, then encoded again.
      for (std::uint64_t k = 0; k < span; ++k) {
        const float value = v[p + 1 + k];
        *out++ = k < n ? ravo::index_to_float(ravo::float_to_index(value) + vertex_base) : value;
      }
      p += 1 + span;
    }
    // Raised only once all primitives of the element are written, since they share one base.
    vertex_base += layouts[i].N;
  }
  // References in colour blocks name primitives, not vertices, so they need a base of their own.
  std::uint32_t primitive_base = 0;
  for (std::uint32_t i = 0; i < objects.count; ++i) {
    out = copy_blocks(out, objects[i].buffer, layouts[i].colors, layouts[i].L, layouts[i].P, 3, primitive_base);
    primitive_base += layouts[i].P;
  }
  // Opacity references also count from the first primitive, so the base starts again at 0.
  primitive_base = 0;
  for (std::uint32_t i = 0; i < objects.count; ++i) {
    out = copy_blocks(out, objects[i].buffer, layouts[i].opacities, layouts[i].L, layouts[i].P, 1, primitive_base);
    primitive_base += layouts[i].P;
  }
  return result;
}

// Adds another object's vertices after those of the instance and its primitives after the given
// ones, then renumbers the added primitives. Colours and opacities are not handled here, so the
// caller has to extend those lists itself.
template <typename T>
Ravo<T> &Ravo<T>::append_object3d(RavoList<unsigned int> &primitives, const Ravo<T> &other_vertices,
                                  const RavoList<unsigned int> &other_primitives) {
  if (!other_vertices.buffer || !other_primitives.images) return *this;
  if (other_vertices.height != 3 || other_vertices.depth > 1 || other_vertices.spectrum > 1)
    throw RavoInstanceException("[instance(%u,%u,%u,%u,%p,%sshared)] Ravo<%s>::append_object3d(): Specified vertice "
                                "image (%u,%u,%u,%u,%p) is not a set of 3d vertices.",
                                width, height, depth, spectrum, (void *)buffer, is_shared ? "" : "non-", "float",
                                other_vertices.width, other_vertices.height, other_vertices.depth,
                                other_vertices.spectrum, (void *)other_vertices.buffer);
  // With no vertices yet there is nothing to shift, so the other object is taken as it is. The
  // address test avoids assigning the list to itself.
  if (has_no_pixels()) {
    if (&primitives != &other_primitives) primitives.assign(other_primitives);
    assign(other_vertices, false);
    return *this;
  }
  if (height != 3 || depth > 1 || spectrum > 1)
    throw RavoInstanceException(
        "[instance(%u,%u,%u,%u,%p,%sshared)] Ravo<%s>::append_object3d(): Instance is not a set of 3d vertices.", width,
        height, depth, spectrum, (void *)buffer, is_shared ? "" : "non-", "float");
  // Both counts are read before the appends change them: N is the shift for new indices, P the
  // position of the first new primitive.
  const std::uint32_t N = width, P = primitives.count;
  append(other_vertices, 'x', 0);
  // Inserted at the end as copies, not views, because the loop below changes the indices in place
  // and other_primitives must stay as it was.
  primitives.insert(other_primitives, ~0U, false);
  for (std::uint32_t i = P; i < primitives.count; ++i) {
    Ravo<unsigned int> &primitive = primitives[i];
    // With N = 10, a 12-value primitive has its indices 0,1,2,3 turned into 10,11,12,13 while its
    // eight texture coordinates stay. An empty primitive counts as size 0 and is skipped.
    const unsigned n = vertex_index_count(primitive.has_no_pixels() ? 0 : primitive.size());
    for (unsigned k = 0; k < n; ++k) primitive.buffer[k] += N;
  }
  return *this;
}

// Computes one texel position per vertex, then rewrites the primitives: points take the colour of
// their texel, while segments, triangles and quadrangles become textured ones that share a single
// copy of the texture.
template <typename T>
Ravo<T> &Ravo<T>::texturize_object3d(RavoList<unsigned int> &primitives, RavoList<T> &colors, const Ravo<T> &texture,
                                     const Ravo<T> &coords) {
  if (has_no_pixels()) return *this;
  if (height != 3)
    throw RavoInstanceException(
        "[instance(%u,%u,%u,%u,%p,%sshared)] Ravo<%s>::texturize_object3d(): image instance is not a set of 3d points.",
        width, height, depth, spectrum, (void *)buffer, is_shared ? "" : "non-", "float");
  const std::uint32_t N = width;
  if (coords.buffer && (coords.width != N || coords.height != 2))
    throw RavoArgumentException("[instance(%u,%u,%u,%u,%p,%sshared)] Ravo<%s>::texturize_object3d(): Invalid specified "
                                "texture coordinates (%u,%u,%u,%u,%p).",
                                width, height, depth, spectrum, (void *)buffer, is_shared ? "" : "non-", "float",
                                coords.width, coords.height, coords.depth, coords.spectrum, (void *)coords.buffer);
  // A texture without values has no texel to give: refused rather than stored as an empty block.
  if (texture.has_no_pixels())
    throw RavoArgumentException("[instance(%u,%u,%u,%u,%p,%sshared)] Ravo<%s>::texturize_object3d(): Specified "
                                "texture (%u,%u,%u,%u,%p) is empty.",
                                width, height, depth, spectrum, (void *)buffer, is_shared ? "" : "non-", "float",
                                texture.width, texture.height, texture.depth, texture.spectrum,
                                (void *)texture.buffer);
  std::vector<int> tx(N), ty(N);
  if (coords.buffer) {
    // Negative coordinates would wrap to huge texels once stored unsigned: they count as 0.
    for (std::uint32_t i = 0; i < N; ++i) {
      tx[i] = std::max(0, ravo::truncate_to_int32(coords(i, 0)));
      ty[i] = std::max(0, ravo::truncate_to_int32(coords(i, 1)));
    }
  } else {
    // Without coordinates the texture is stretched over the x,y extent of the vertices, and z
    // plays no part. max_min() returns the maximum and writes the minimum into its argument.
    float xmin = 0, ymin = 0;
    const float xmax = get_shared_rows(0, 0).max_min(xmin), ymax = get_shared_rows(1, 1).max_min(ymin);
    // A zero extent is replaced by 1 to avoid dividing by zero; all vertices then get texel 0 on
    // that axis.
    const float rx = xmax > xmin ? xmax - xmin : 1, ry = ymax > ymin ? ymax - ymin : 1;
    const float W = (float)texture.width, H = (float)texture.height;
    for (std::uint32_t i = 0; i < N; ++i) {
      // For x between -1 and 3 and a texture 100 wide, x = 1 gives 100 * 2 / 4 = 50, and x = 3
      // gives 100, one past the last column. Points clamp this below; textured primitives store it
      // unclamped.
      tx[i] = ravo::truncate_to_int32(W * ((*this)(i, 0) - xmin) / rx);
      ty[i] = ravo::truncate_to_int32(H * ((*this)(i, 1) - ymin) / ry);
    }
  }
  const std::uint32_t P = primitives.count;
  // A colour list shorter than the primitives gets the default colour for the missing ones.
  while (colors.count < P) colors.insert(Ravo<T>(1, 3, 1, 1, 200.0f));
  // Entries that stay as they are must not view a texture that a replaced entry owns.
  for (std::uint32_t i = 0; i < P; ++i) {
    const std::uint64_t s = primitives[i].has_no_pixels() ? 0 : primitives[i].size();
    // This test must match the cases the next loop replaces. What remains is size 5, unlisted
    // sizes, and points whose vertex does not exist.
    const bool replaced =
        (s == 1 && primitives[i][0] < N) || s == 2 || s == 3 || s == 4 || s == 6 || s == 9 || s == 12;
    if (!replaced && colors[i].is_shared) {
      // The copy is made while the view is still valid; the view is then dropped so that the move
      // gives the entry its own buffer.
      Ravo<T> copy(colors[i], false);
      colors[i].assign();
      colors[i] = std::move(copy);
    }
  }
  long long first_textured = -1;
  for (std::uint32_t i = 0; i < P; ++i) {
    Ravo<unsigned int> &primitive = primitives[i];
    const std::uint64_t s = primitive.has_no_pixels() ? 0 : primitive.size();
    unsigned n = 0;
    if (s == 1) {
      const unsigned k = primitive[0];
      if (k >= N) continue;
      const int x = clamp_int(tx[k], 0, (int)texture.width - 1), y = clamp_int(ty[k], 0, (int)texture.height - 1);
      colors[i].assign();  // a view is detached, never written through
      colors[i] = texture.get_pixel_vector((std::uint32_t)x, (std::uint32_t)y, 0);
      continue;
    }
    // Already textured primitives are accepted too: their indices are kept and their old
    // coordinates are replaced.
    if (s == 2 || s == 6) n = 2;
    else if (s == 3 || s == 9) n = 3;
    else if (s == 4 || s == 12) n = 4;
    else continue;
    // Layout is n indices, then n coordinate pairs. For a triangle the pair of corner 1 lies at 3
    // + 2 * 1 = 5 and 6. A corner naming a missing vertex gets the pair 0,0.
    Ravo<unsigned int> textured(1, 3 * n, 1, 1);
    for (unsigned k = 0; k < n; ++k) {
      const unsigned vertex = primitive[k];
      textured[k] = vertex;
      textured[n + 2 * k] = vertex < N ? (unsigned)tx[vertex] : 0U;
      textured[n + 2 * k + 1] = vertex < N ? (unsigned)ty[vertex] : 0U;
    }
    textured.transfer_to(primitive);
    colors[i].assign();
    // The first textured primitive owns the copy of the texture and later ones view its buffer, so
    // that entry must keep its buffer as long as the views are in use.
    if (first_textured < 0) {
      colors[i].assign(texture, false);
      first_textured = i;
    } else {
      colors[i].assign(colors[(std::uint32_t)first_textured], true);
    }
  }
  return *this;
}

// The new object is complete before it replaces the instance, so an exception while building it
// leaves the instance unchanged.
template <typename T> Ravo<T> &Ravo<T>::texture_Ravo3d(const Ravo<T> &texture, const Ravo<T> &coords) {
  get_texture_Ravo3d(texture, coords).transfer_to(*this);
  return *this;
}

// Splits the vector into lists, textures them and joins them again; the instance itself is not
// changed.
template <typename T> Ravo<T> Ravo<T>::get_texture_Ravo3d(const Ravo<T> &texture, const Ravo<T> &coords) const {
  RavoList<unsigned int> primitives;
  RavoList<T> colors, opacities;
  Ravo<T> vertices = get_Ravo3dtoobject3d(primitives, colors, opacities, false);
  Ravo<T> pairs;
  if (coords.buffer) {
    const std::uint64_t n = coords.size() / 2;
    // The values are taken as x0,y0,x1,y1,... whatever the image's shape. Eight values are
    // regrouped as 2x4, then swapped to 4x2, giving the one column per vertex and two rows that
    // texturize_object3d() demands. A leftover odd value is dropped.
    if (n) pairs = coords.get_resize(2, (int)n, 1, 1, -1).get_permute_axes("yxzc");
  }
  // An odd coordinate image of one value regroups into no pair at all: it still names a
  // coordinate image, which then has the wrong size.
  if (coords.buffer && !pairs.buffer) pairs.assign(1, 1, 1, 1, 0.0f);
  vertices.texturize_object3d(primitives, colors, texture, pairs);
  return vertices.get_object3dtoRavo3d(primitives, colors, opacities, false);
}

// The templates are defined in this source file, so the float versions must be instantiated here
// for other sources to link to them.
template Ravo<float> Ravo<float>::append_Ravo3d(const RavoList<float> &);
template Ravo<float> &Ravo<float>::append_object3d(RavoList<unsigned int> &, const Ravo<float> &,
                                                   const RavoList<unsigned int> &);
template Ravo<float> &Ravo<float>::texturize_object3d(RavoList<unsigned int> &, RavoList<float> &, const Ravo<float> &,
                                                      const Ravo<float> &);
template Ravo<float> &Ravo<float>::texture_Ravo3d(const Ravo<float> &, const Ravo<float> &);
template Ravo<float> Ravo<float>::get_texture_Ravo3d(const Ravo<float> &, const Ravo<float> &) const;
