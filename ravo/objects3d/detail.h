// Helpers of the objects3d subsystem: the bounded walk over the blocks of a Ravo3d vector, the
// plain-float reads of sizes and references, and the exception texts shared by its operations.
#pragma once
#include "ravo/core/ravo.h"
#include "ravo/objects3d/encoding.h"

#include <cstdint>

namespace ravo::objects3d_detail {

// A size, W, H, S or reference stored as a plain float, truncated toward zero; NaN and values
// beyond the 64-bit range read as -1 (no valid block has them).
inline long long truncated(float f) {
  if (!(f > -9.2e18f && f < 9.2e18f)) return -1;
  return (long long)f;
}
// Negative sizes count as 0, as the full check reads them.
inline std::uint64_t non_negative(long long v) { return v < 0 ? 0 : (std::uint64_t)v; }
// a*b*c, saturated at 2^64-1 (a block that large never fits in a vector).
inline std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  const unsigned __int128 ab = (unsigned __int128)a * b;
  if (ab >> 64) return c ? ~0ULL : 0;
  const unsigned __int128 abc = ab * c;
  return abc >> 64 ? ~0ULL : (std::uint64_t)abc;
}
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a + b < a ? ~0ULL : a + b; }

// A colour or opacity block at position `at`: a plain block of `plain` values, or -128 then W, H,
// S and W*H*S values, or -128, k, 0, 0 (a reference to the block of primitive k).
struct Block {
  std::uint64_t span = 0;
  bool is_image = false, is_reference = false;
  long long W = 0, H = 0, S = 0;
  std::uint64_t values = 0;  // W*H*S for an image
};
inline Block read_block(const float *v, std::uint64_t at, std::uint64_t L, unsigned plain) {
  Block b;
  if (at >= L || v[at] != -128.0f) {
    b.span = plain;
    return b;
  }
  b.span = 4;
  if (at + 3 < L) {
    b.W = truncated(v[at + 1]);
    b.H = truncated(v[at + 2]);
    b.S = truncated(v[at + 3]);
    if (b.H || b.S) {
      b.is_image = true;
      b.values = saturating_product(non_negative(b.W), non_negative(b.H), non_negative(b.S));
      b.span = saturating_add(4, b.values);
    } else {
      b.is_reference = true;
    }
  }
  return b;
}

// Where the parts of a vector lie, found by walking its blocks.
struct Layout {
  std::uint32_t N = 0, P = 0;
  std::uint64_t L = 0, primitives = 0, colors = 0, opacities = 0, end = 0;
};
// Walks a vector that passed the quick check: false when a block would run past the last value
// (or a primitive size is negative or not a number).  Nothing past the last value is read.
bool walk(const Ravo<float> &vector, Layout &layout);

// Throws "...::<method>(): image instance is not a Ravo3d (%s)." for `img`, with the reason.
[[noreturn]] void throw_not_Ravo3d(const Ravo<float> &img, const char *method, const char *reason);
// Quick check, then the bounded walk; on failure throws the message above (the reason of a walk
// failure is the full check's text).  Returns the layout.
Layout checked_layout(const Ravo<float> &img, const char *method);

} // namespace ravo::objects3d_detail
