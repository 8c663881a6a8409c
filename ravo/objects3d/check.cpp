// Validity check of Ravo3d vectors: dimensions, header, counts, and (full check) every
// primitive, colour and opacity block, naming the first rule that fails.
#include "ravo/core/ravo.h"
#include "ravo/objects3d/detail.h"

#include <cstdarg>
#include <cstring>

namespace ravo {

// Encodes counts and vertex indices as floats, and validates 3d objects in two forms: one column
// of floats, or lists of primitives, colours and opacities beside a vertex image. check_Ravo3d
// moves a single cursor through the column, so each rule relies on the earlier ones having passed.
// The list overloads reduce their opacities to a count and share check_lists, which tests shape
// and counts and calls check_object3d for the contents on a full check. A failed rule writes its
// reason through fail and ends the check with false.
float index_to_float(std::uint32_t u) {
  if (u <= 0x7FFFFU) return (float)u;
  // A float has 24 significant bits, so large indices stored by value could be rounded, while a
  // bit pattern stays exact. For u = 524288 (0x80000) the pattern is 0x80080000, and clearing the
  // sign bit gives 524288 back. Only 31 bits survive, so u must stay below 2^31.
  const std::uint32_t bits = u | 0x80000000U;
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

std::uint32_t float_to_index(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  // The bit is tested instead of f < 0 because some patterns, such as 0xFF800001, are NaN as
  // floats and would compare false.
  if (bits & 0x80000000U) return bits & 0x7FFFFFFFU;
  // The negated comparison also catches NaN, and it keeps the cast below within the 64-bit range,
  // outside which the conversion is undefined.
  if (!(f < 9.2e18f)) return 0;
  // The fraction is dropped and the low 32 bits are kept: 5.7 gives 5, and 4294967296 gives 0.
  return (std::uint32_t)(std::uint64_t)(std::int64_t)f;
}

} // namespace ravo

namespace {

// Returns false in every case, so a caller can report and leave in one statement. The attribute
// lets the compiler check the arguments against the format string.
bool fail(char *error_message, const char *format, ...) __attribute__((format(printf, 2, 3)));
bool fail(char *error_message, const char *format, ...) {
  if (error_message) {
    va_list args;
    va_start(args, format);
    // Callers that pass a buffer must provide at least 1024 characters; longer text is cut and
    // still terminated.
    std::vsnprintf(error_message, 1024, format, args);
    va_end(args);
  }
  return false;
}

using ravo::objects3d_detail::truncated;

} // namespace

template <typename T> bool Ravo<T>::check_Ravo3d(bool full_check, char *error_message) const {
  // Cleared first, so a successful check leaves an empty string and not a stale reason.
  if (error_message) *error_message = 0;
  // Only float vectors can hold this format, so any other pixel type fails whatever its shape.
  if constexpr (!std::is_same_v<T, float>) {
    (void)full_check;
    return fail(error_message, "Ravo3d has invalid dimensions (%u,%u,%u,%u)", width, height, depth, spectrum);
  } else {
    // The minimum of 8 covers six header values and two counts, which makes the reads of v[0] to
    // v[7] below valid.
    if (width != 1 || height < 8 || depth != 1 || spectrum != 1 || !buffer)
      return fail(error_message, "Ravo3d has invalid dimensions (%u,%u,%u,%u)", width, height, depth, spectrum);
    const float *const v = buffer;
    static const char header[] = "Ravo3d";
    // Each header value may lie anywhere from its character code up to, but not including, the
    // next: 'R' is 82, so 82.5 passes and 83 fails. NaN fails because the condition is negated.
    for (int i = 0; i < 6; ++i)
      if (!(v[i] >= (float)header[i] && v[i] < (float)header[i] + 1)) return fail(error_message, "Ravo3d header not found");
    const std::uint32_t N = ravo::float_to_index(v[6]), P = ravo::float_to_index(v[7]);
    // 64 bits wide, so that sums such as 3 * N + 6 * P + 8 cannot wrap for large counts.
    const unsigned long long L = height;
    // A primitive needs at least 6 values: a size, one index, three for a colour and one for an
    // opacity. One vertex with one point thus needs 8 + 3 + 6 = 17. The full check skips this
    // estimate because its walk finds the exact place where data ends.
    if (!full_check && L < 3ULL * N + 6ULL * P + 8)
      return fail(error_message, "Ravo3d (%u,%u) has only %lu values, while at least %lu values were expected", N, P,
                  (unsigned long)L, (unsigned long)(3ULL * N + 6ULL * P + 8));
    if (!N) {
      if (P) return fail(error_message, "Ravo3d (%u,%u) defines no vertices but %u primitives", 0U, P, P);
      // Without vertices the only valid vector is the bare header with two zero counts.
      if (L == 8) return true;
      return fail(error_message, "Ravo3d (%u,%u) is an empty object but contains %u value%s more than expected", 0U,
                  0U, (unsigned)(L - 8), L - 8 > 1 ? "s" : "");
    }
    if (8 + 3ULL * N > L)
      return fail(error_message, "Ravo3d (%u,%u) defines only %u vertices data", N, P, (unsigned)((L - 8) / 3));
    // A vector that stops right after its vertices is rejected even when P is 0.
    if (8 + 3ULL * N == L)
      return fail(error_message, "Ravo3d (%u,%u) defines %u vertices but no primitive", N, P, N);
    // The quick check ends here: primitive sizes, vertex indices and block contents have not been
    // looked at.
    if (!full_check) return true;
    unsigned long long p = 8 + 3ULL * N;
    for (std::uint32_t i = 0; i < P; ++i) {
      if (p >= L)
        return fail(error_message, "Ravo3d (%u,%u) has incomplete primitive data for primitive [%u], %u values missing",
                    N, P, i, P - i);
      // NaN and out-of-range sizes come back as -1 and are refused by the list of sizes below.
      const long long s = truncated(v[p]);
      if (s != 1 && s != 2 && s != 3 && s != 4 && s != 5 && s != 6 && s != 9 && s != 12)
        return fail(error_message, "Ravo3d (%u,%u) defines an invalid primitive [%u] of size %u", N, P, i,
                    (unsigned)s);
      // n is how many leading values are vertex indices. Size 6 has 2, size 9 has 3 and size 12
      // has 4; the values after them are not compared with N.
      const unsigned n = s == 1 ? 1 : (s == 2 || s == 5 || s == 6) ? 2 : (s == 3 || s == 9) ? 3 : 4;
      // Indices are read only if all n of them lie inside the vector. Otherwise q exceeds L below,
      // since s is at least n, and the primitive is reported as incomplete.
      if (p + n < L) {
        std::uint32_t k[4] = {0, 0, 0, 0};
        bool bad = false;
        for (unsigned j = 0; j < n; ++j) {
          k[j] = ravo::float_to_index(v[p + 1 + j]);
          // The loop does not stop at the first bad index, because the message prints all of them.
          bad |= k[j] >= N;
        }
        if (bad) {
          if (s == 1)
            return fail(error_message, "Ravo3d (%u,%u) refers to invalid vertex indice %u in point primitive [%u]", N,
                        P, k[0], i);
          // Spheres must be tested before the n == 2 case, which would otherwise report them as
          // segments.
          if (s == 5)
            return fail(error_message,
                        "Ravo3d (%u,%u) refers to invalid vertex indices (%u,%u) in sphere primitive [%u]", N, P, k[0],
                        k[1], i);
          if (n == 2)
            return fail(error_message,
                        "Ravo3d (%u,%u) refers to invalid vertex indices (%u,%u) in segment primitive [%u]", N, P, k[0],
                        k[1], i);
          if (n == 3)
            return fail(error_message,
                        "Ravo3d (%u,%u) refers to invalid vertex indices (%u,%u,%u) in triangle primitive [%u]", N, P,
                        k[0], k[1], k[2], i);
          return fail(error_message,
                      "Ravo3d (%u,%u) refers to invalid vertex indices (%u,%u,%u,%u) in quadrangle primitive [%u]", N,
                      P, k[0], k[1], k[2], k[3], i);
        }
      }
      // Position just after the primitive: its size value plus s values, so a triangle of size 3
      // advances by 4.
      const unsigned long long q = p + 1 + (unsigned long long)s;
      if (q > L)
        return fail(error_message, "Ravo3d (%u,%u) has incomplete primitive data for primitive [%u], %u values missing",
                    N, P, i, (unsigned)(q - L));
      p = q;
    }
    // Texture and opacity blocks: a plain block, or -128 then W, H, S and W*H*S values (or a
    // reference to an earlier block when H and S are 0).
    const auto block_end = [&](unsigned long long at, unsigned plain, std::uint32_t index, bool &bad_reference,
                               long long &reference) {
      // Also taken when at is L: the result then lies past the end, which the caller detects by
      // comparing it with L.
      if (at >= L || v[at] != -128.0f) return at + plain;
      // Four values is the length of a reference. It also serves when the vector ends inside these
      // four, because q then exceeds L.
      unsigned long long q = at + 4;
      if (at + 3 < L) {
        const long long W = truncated(v[at + 1]), H = truncated(v[at + 2]), S = truncated(v[at + 3]);
        // The product saturates, so that huge sizes never wrap around to a small block.
        if (H || S)
          q = ravo::objects3d_detail::saturating_add(
              at + 4, ravo::objects3d_detail::saturating_product(ravo::objects3d_detail::non_negative(W),
                                                                 ravo::objects3d_detail::non_negative(H),
                                                                 ravo::objects3d_detail::non_negative(S)));
        else if (W < 0 || W >= (long long)index) {
          // With H and S both 0, W names the primitive whose block is shared. It must be an
          // earlier one: primitive 2 may name 0 or 1, and primitive 0 can name none.
          bad_reference = true;
          reference = W;
        }
      }
      return q;
    };
    if (P) {
      if (p >= L) return fail(error_message, "Ravo3d (%u,%u) defines no color/texture data", N, P);
      for (std::uint32_t j = 0; j < P; ++j) {
        bool bad = false;
        long long k = 0;
        // A plain colour takes 3 values. Passing j as the index limits references to colours
        // already walked.
        const unsigned long long q = block_end(p, 3, j, bad, k);
        if (bad)
          return fail(error_message,
                      "Ravo3d (%u,%u) refers to invalid shared sprite/texture indice %u for primitive [%u]", N, P,
                      (unsigned)k, j);
        if (q > L)
          return fail(error_message,
                      "Ravo3d (%u,%u) has incomplete color/texture data for primitive [%u], %u values missing", N, P, j,
                      (unsigned)(q - L));
        p = q;
      }
      if (p >= L) return fail(error_message, "Ravo3d (%u,%u) defines no opacity data", N, P);
      for (std::uint32_t u = 0; u < P; ++u) {
        bool bad = false;
        long long k = 0;
        // Opacities follow the same scheme with a plain length of 1, and their references count
        // within the opacity blocks.
        const unsigned long long q = block_end(p, 1, u, bad, k);
        if (bad)
          return fail(error_message, "Ravo3d (%u,%u) refers to invalid shared opacity indice %u for primitive [%u]",
                      N, P, (unsigned)k, u);
        if (p >= L || q > L)
          return fail(error_message, "Ravo3d (%u,%u) has incomplete opacity data for primitive [%u]", N, P, u);
        p = q;
      }
    }
    // Every advance of p was checked against L, so L - p cannot wrap, and anything left over is an
    // error.
    if (p < L)
      return fail(error_message, "Ravo3d (%u,%u) contains %u value%s more than expected", N, P, (unsigned)(L - p),
                  L - p > 1 ? "s" : "");
    return true;
  }
}

// The list form: this image holds the vertices (N columns, 3 rows).
namespace {

// Both list overloads end up here with their opacities reduced to a count, since no rule below
// needs the opacity values.
template <typename tc>
bool check_lists(const Ravo<float> &vertices, const RavoList<unsigned int> &primitives, const RavoList<tc> &colors,
                 std::uint64_t nb_opacities, bool opacities_empty, bool full_check, char *error_message) {
  if (error_message) *error_message = 0;
  const std::uint32_t N = vertices.width, P = primitives.count, C = colors.count;
  if (vertices.has_no_pixels()) {
    // An object without vertices is valid only when it has no primitives, colours or opacities
    // either.
    if (!P && !C && opacities_empty) return true;
    return fail(error_message, "3d object (%u,%u) defines no vertices but %u primitives, %u colors and %lu opacities",
                N, P, P, C, (unsigned long)nb_opacities);
  }
  if (vertices.height != 3 || vertices.depth > 1 || vertices.spectrum > 1)
    return fail(error_message, "3d object (%u,%u) has invalid vertex dimensions (%u,%u,%u,%u)", N, P,
                vertices.width, vertices.height, vertices.depth, vertices.spectrum);
  // One colour more than there are primitives is allowed, as the last one can be a light texture.
  // The cast stops P + 1 from wrapping to 0.
  if (C > (std::uint64_t)P + 1) return fail(error_message, "3d object (%u,%u) defines %u colors", N, P, C);
  // Fewer opacities than primitives is accepted; only a surplus fails.
  if (nb_opacities > P)
    return fail(error_message, "3d object (%u,%u) defines %lu opacities", N, P, (unsigned long)nb_opacities);
  if (!full_check) return true;
  return vertices.check_object3d(primitives, colors, error_message);
}

} // namespace

template <typename T>
template <typename tc>
bool Ravo<T>::check_object3d_lists(const RavoList<unsigned int> &primitives, const RavoList<tc> &colors,
                                   const RavoList<float> &opacities, bool full_check, char *error_message) const {
  // In this form each list entry counts as one opacity, whatever its size.
  return check_lists<tc>(*this, primitives, colors, opacities.count, !opacities.count, full_check,
                                          error_message);
}

template <typename T>
template <typename tc>
bool Ravo<T>::check_object3d_lists(const RavoList<unsigned int> &primitives, const RavoList<tc> &colors,
                                   const Ravo<float> &opacities, bool full_check, char *error_message) const {
  // In this form each value of the image is one opacity, so the count is the image size.
  const std::uint64_t n = opacities.has_no_pixels() ? 0 : opacities.size();
  return check_lists<tc>(*this, primitives, colors, n, !n, full_check, error_message);
}

// Takes N from the width alone and does not test the shape of the vertex image; check_lists does
// that before calling.
template <typename T>
template <typename tc>
bool Ravo<T>::check_object3d(const RavoList<unsigned int> &primitives, const RavoList<tc> &colors,
                             char *error_message) const {
  if (error_message) *error_message = 0;
  const std::uint32_t N = width, P = primitives.count, C = colors.count;
  for (std::uint32_t i = 0; i < P; ++i) {
    const Ravo<unsigned int> &primitive = primitives[i];
    // An empty primitive gets size 0 and falls to the default case, so its buffer is never read.
    const std::uint64_t s = primitive.has_no_pixels() ? 0 : primitive.size();
    const unsigned *const k = primitive.buffer;
    switch (s) {
    case 1:
      if (k[0] >= N)
        return fail(error_message, "3d object (%u,%u) refers to invalid vertex indice %u in point primitive [%u]", N, P,
                    k[0], i);
      break;
    case 2:
    // Size 6 shares the rule of size 2: only the first two values are vertex indices. Sizes 9 and
    // 12 pair with 3 and 4 in the same way.
    case 6:
      if (k[0] >= N || k[1] >= N)
        return fail(error_message, "3d object (%u,%u) refers to invalid vertex indices (%u,%u) in segment primitive [%u]",
                    N, P, k[0], k[1], i);
      break;
    case 3:
    case 9:
      if (k[0] >= N || k[1] >= N || k[2] >= N)
        return fail(error_message,
                    "3d object (%u,%u) refers to invalid vertex indices (%u,%u,%u) in triangle primitive [%u]", N, P,
                    k[0], k[1], k[2], i);
      break;
    case 4:
    case 12:
      if (k[0] >= N || k[1] >= N || k[2] >= N || k[3] >= N)
        return fail(error_message,
                    "3d object (%u,%u) refers to invalid vertex indices (%u,%u,%u,%u) in quadrangle primitive [%u]", N,
                    P, k[0], k[1], k[2], k[3], i);
      break;
    case 5:
      if (k[0] >= N || k[1] >= N)
        return fail(error_message, "3d object (%u,%u) refers to invalid vertex indices (%u,%u) in sphere primitive [%u]",
                    N, P, k[0], k[1], i);
      break;
    default:
      return fail(error_message, "3d object (%u,%u) defines an invalid primitive [%u] of size %u", N, P, i,
                  (unsigned)s);
    }
  }
  // Runs over all C colours, so a light texture is covered too.
  for (std::uint32_t j = 0; j < C; ++j)
    if (!colors[j].buffer) return fail(error_message, "3d object (%u,%u) defines no color for primitive [%u]", N, P, j);
  // The extra last colour is the light texture, which must be a single slice.
  if (C > P) {
    const Ravo<tc> &light = colors[C - 1];
    if (!light.buffer || light.depth > 1)
      return fail(error_message, "3d object (%u,%u) defines an invalid light texture (%u,%u,%u,%u)", N, P, light.width,
                  light.height, light.depth, light.spectrum);
  }
  return true;
}

// The template bodies live in this source file, so each colour type that callers use needs an
// explicit instantiation here.
#define RAVO_OBJECTS3D_CHECKS_(tc)                                                                                     \
  template bool Ravo<float>::check_object3d_lists(const RavoList<unsigned int> &, const RavoList<tc> &,               \
                                                  const RavoList<float> &, bool, char *) const;                       \
  template bool Ravo<float>::check_object3d_lists(const RavoList<unsigned int> &, const RavoList<tc> &,               \
                                                  const Ravo<float> &, bool, char *) const;                           \
  template bool Ravo<float>::check_object3d(const RavoList<unsigned int> &, const RavoList<tc> &, char *) const;
RAVO_OBJECTS3D_CHECKS_(float)
RAVO_OBJECTS3D_CHECKS_(unsigned char)
#undef RAVO_OBJECTS3D_CHECKS_

#define RAVO_INSTANTIATE_(T)                                                                       \
  template bool Ravo<T>::check_Ravo3d(bool, char *) const;
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
