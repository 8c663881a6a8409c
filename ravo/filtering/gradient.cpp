// First and second derivatives of an image by finite differences (and by the recursive
// derivative filters), one image per requested axis or pair of axes.
#include "ravo/filtering/gradient.h"

#include "ravo/core/prefix.h"
#include "ravo/filtering/rows.h"

#include <cstring>
#include <memory>
#include <utility>

using ravo::filtering::for_each_column;
using ravo::filtering::for_each_row;
using ravo::filtering::NeighbourRows;

namespace {

// Twice rotation_a plus rotation_b is about 0.5. On a ramp of slope 1 the samples two columns
// apart differ by 2, so scheme 3 returns about 1, the true slope.
constexpr float rotation_a = 0.14644662f, rotation_b = 0.20710677f;

// Handles ASCII letters only and does not depend on the locale, unlike std::tolower.
char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// Gives every image of the list the sizes of img (values not initialised).
void size_like(RavoList<float> &list, unsigned n, const Ravo<float> &img) {
  // The values stay undefined until a derivative pass has written every position.
  list.assign(n);
  for (unsigned k = 0; k < n; ++k) list.images[k].assign(img.width, img.height, img.depth, img.spectrum);
}

} // namespace

namespace ravo::filtering {

// Expects `derivatives` to hold at least two images already sized like img, since it writes
// straight into their buffers. The rows come as r.at[plane][row], with index 1 for the current
// one, so a, b and c are the rows at y - 1, y and y + 1. Any unlisted scheme falls to centred
// differences.
void gradient_2d(const Ravo<float> &img, int scheme, RavoList<float> &derivatives) {
  if (img.has_no_pixels()) return;
  float *const gx = derivatives.images[0].buffer, *const gy = derivatives.images[1].buffer;
  const unsigned W = img.width;
  for_each_row(img, false, [=](const NeighbourRows &r, std::uint64_t offset) {
    const float *const a = r.at[1][0], *const b = r.at[1][1], *const c = r.at[1][2];
    float *const ox = gx + offset, *const oy = gy + offset;
    switch (scheme) {
    // Backward differences: for the values 1 4 9 along x, the middle position gives 4 - 1 = 3.
    case -1:
      for_each_column(W, [=](unsigned x, unsigned xm, unsigned) {
        ox[x] = b[x] - b[xm];
        oy[x] = b[x] - a[x];
      });
      break;
    // Forward differences: the same 1 4 9 gives 9 - 4 = 5.
    case 1:
      for_each_column(W, [=](unsigned x, unsigned, unsigned xp) {
        ox[x] = b[xp] - b[x];
        oy[x] = c[x] - b[x];
      });
      break;
    // Differences over a 3x3 window with weights 1 2 1 across the axis. The sum is not scaled
    // back, so a ramp of slope 1 gives 4 * 2 = 8, while the other schemes here give 1.
    case 2:
      for_each_column(W, [=](unsigned x, unsigned xm, unsigned xp) {
        ox[x] = (a[xp] + 2 * b[xp] + c[xp]) - (a[xm] + 2 * b[xm] + c[xm]);
        oy[x] = (c[xm] + 2 * c[x] + c[xp]) - (a[xm] + 2 * a[x] + a[xp]);
      });
      break;
    case 3:
      for_each_column(W, [=](unsigned x, unsigned xm, unsigned xp) {
        ox[x] = rotation_a * (a[xp] + c[xp] - a[xm] - c[xm]) + rotation_b * (b[xp] - b[xm]);
        oy[x] = rotation_a * (c[xm] + c[xp] - a[xm] - a[xp]) + rotation_b * (c[x] - a[x]);
      });
      break;
    default:
      for_each_column(W, [=](unsigned x, unsigned xm, unsigned xp) {
        // Half the difference of the two neighbours: 1 4 9 gives (9 - 1) / 2 = 4.
        ox[x] = (b[xp] - b[xm]) * 0.5f;
        oy[x] = (c[x] - a[x]) * 0.5f;
      });
    }
  });
}

// Needs three images already sized like img. Only schemes -1 and 1 have their own case, so the 3x3
// schemes 2 and 3 of gradient_2d become centred differences here.
void gradient_3d(const Ravo<float> &img, int scheme, RavoList<float> &derivatives) {
  if (img.has_no_pixels()) return;
  float *const gx = derivatives.images[0].buffer, *const gy = derivatives.images[1].buffer,
              *const gz = derivatives.images[2].buffer;
  const unsigned W = img.width;
  // The true asks for the neighbouring planes as well, which are read through r.at[0] and r.at[2]
  // for the z derivative.
  for_each_row(img, true, [=](const NeighbourRows &r, std::uint64_t offset) {
    const float *const a = r.at[1][0], *const b = r.at[1][1], *const c = r.at[1][2];
    const float *const before = r.at[0][1], *const after = r.at[2][1];
    float *const ox = gx + offset, *const oy = gy + offset, *const oz = gz + offset;
    switch (scheme) {
    case -1:
      for_each_column(W, [=](unsigned x, unsigned xm, unsigned) {
        ox[x] = b[x] - b[xm];
        oy[x] = b[x] - a[x];
        oz[x] = b[x] - before[x];
      });
      break;
    case 1:
      for_each_column(W, [=](unsigned x, unsigned, unsigned xp) {
        ox[x] = b[xp] - b[x];
        oy[x] = c[x] - b[x];
        oz[x] = after[x] - b[x];
      });
      break;
    default:
      for_each_column(W, [=](unsigned x, unsigned xm, unsigned xp) {
        ox[x] = (b[xp] - b[xm]) * 0.5f;
        oy[x] = (c[x] - a[x]) * 0.5f;
        oz[x] = (after[x] - before[x]) * 0.5f;
      });
    }
  });
}

} // namespace ravo::filtering

namespace {

// Second derivative of one pair (letters in alphabetical order) into `out`.
void hessian_pair(const Ravo<float> &img, char u, char v, Ravo<float> &out) {
  // Callers must pass u <= v: the chain of branches below tells the six pairs apart by relying on
  // that order.
  if (img.has_no_pixels()) return;
  float *const o = out.buffer;
  const unsigned W = img.width;
  // Pairs without z read rows of the current plane only, so the neighbouring planes are requested
  // just for xz, yz and zz.
  const bool three_d = u == 'z' || v == 'z';
  for_each_row(img, three_d, [=](const NeighbourRows &r, std::uint64_t offset) {
    const float *const b = r.at[1][1];
    float *const h = o + offset;
    if (u == 'x' && v == 'x')
      for_each_column(W, [=](unsigned x, unsigned xm, unsigned xp) { h[x] = b[xm] + b[xp] - 2 * b[x]; });
    else if (u == 'x' && v == 'y') {
      const float *const a = r.at[1][0], *const c = r.at[1][2];
      for_each_column(W, [=](unsigned x, unsigned xm, unsigned xp) {
        // Mixed derivative from the four diagonal neighbours. For the image x * y at (1, 1) they
        // are 0, 4, 0 and 0, which gives 4 * 0.25 = 1.
        h[x] = (a[xm] + c[xp] - c[xm] - a[xp]) * 0.25f;
      });
    } else if (u == 'x') { // xz
      // Same formula as for xy, with the rows taken from the planes before and after instead of
      // from above and below.
      const float *const a = r.at[0][1], *const c = r.at[2][1];
      for_each_column(W, [=](unsigned x, unsigned xm, unsigned xp) {
        h[x] = (a[xm] + c[xp] - c[xm] - a[xp]) * 0.25f;
      });
    } else if (v == 'y') { // yy
      const float *const a = r.at[1][0], *const c = r.at[1][2];
      for_each_column(W, [=](unsigned x, unsigned, unsigned) { h[x] = a[x] + c[x] - 2 * b[x]; });
    } else if (u == 'y') { // yz
      // The first letter is the z step and the second the y step: mp is the row in the next plane
      // at y - 1.
      const float *const mm = r.at[0][0], *const pp = r.at[2][2], *const mp = r.at[2][0], *const pm = r.at[0][2];
      for_each_column(W, [=](unsigned x, unsigned, unsigned) { h[x] = (mm[x] + pp[x] - mp[x] - pm[x]) * 0.25f; });
    } else { // zz
      const float *const a = r.at[0][1], *const c = r.at[2][1];
      for_each_column(W, [=](unsigned x, unsigned, unsigned) { h[x] = a[x] + c[x] - 2 * b[x]; });
    }
  });
}

// Only `a` is folded, so `b` must be given in lower case. Both strings must end together; a mere
// prefix does not match.
bool equal_ignoring_case(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b)
    if (lower(*a) != *b) return false;
  return !*a && !*b;
}

} // namespace

// Computes a working set holding x and y, plus z when needed, and returns it as it is when axes is
// null. Otherwise the images are handed out in the order of the letters, repeats included.
template <typename T> RavoList<float> Ravo<T>::get_gradient(const char *axes, int scheme) const {
  static_assert(std::is_same_v<T, float>, "the derivative filters work on float images");
  bool three_d = depth > 1;
  if (axes) {
    // With explicit axes the depth no longer decides: z is computed only if it is named, which
    // also guarantees that working.images[2] exists whenever a letter asks for it.
    three_d = false;
    for (const char *a = axes; *a; ++a) {
      const char letter = lower(*a);
      if (letter != 'x' && letter != 'y' && letter != 'z')
        throw RavoArgumentException(RAVO_IMAGE_PREFIX "get_gradient(): Invalid specified axis '%c'.",
                                    RAVO_IMAGE_ARGS(*this), letter);
      three_d |= letter == 'z';
    }
  }
  RavoList<float> working;
  const unsigned count = three_d ? 3 : 2;
  // These two schemes use recursive filters that run along one axis at a time, so no separate 3D
  // pass is needed.
  if (scheme == 4 || scheme == 5) {
    working.assign(count);
    const char names[3] = {'x', 'y', 'z'};
    for (unsigned k = 0; k < count; ++k) {
      Ravo<float> derivative = scheme == 4 ? get_deriche(0, 1, names[k], true) : get_vanvliet(0, 1, names[k], true);
      derivative.transfer_to(working.images[k]);
    }
  } else {
    size_like(working, count, *this);
    if (three_d) ravo::filtering::gradient_3d(*this, scheme, working);
    else ravo::filtering::gradient_2d(*this, scheme, working);
  }
  if (!axes) return working;

  RavoList<float> result;
  const unsigned n = (unsigned)std::strlen(axes);
  result.assign(n);
  for (unsigned k = 0; k < n; ++k) {
    const unsigned axis = (unsigned)(lower(axes[k]) - 'x');
    // A transfer takes the image out of the working set, so it is kept for the last use of an
    // axis. For "xyx", the first x is copied, then y and the second x are transferred.
    bool used_later = false;
    for (unsigned l = k + 1; l < n; ++l) used_later |= (unsigned)(lower(axes[l]) - 'x') == axis;
    if (used_later) result.images[k].assign(working.images[axis]);
    else working.images[axis].transfer_to(result.images[k]);
  }
  return result;
}

template <typename T> RavoList<float> Ravo<T>::get_hessian(const char *axes) const {
  static_assert(std::is_same_v<T, float>, "the derivative filters work on float images");
  // Without axes, each distinct pair is computed once: xx, xy, yy for a flat image, and six pairs
  // for a volume.
  const char *const pairs = axes ? axes : depth < 2 ? "xxxyyy" : "xxxyxzyyyzzz";
  const std::size_t length = std::strlen(pairs);
  const auto invalid = [&] {
    return RavoArgumentException(RAVO_IMAGE_PREFIX "get_hessian(): Invalid specified axes '%s'.",
                                 RAVO_IMAGE_ARGS(*this), pairs);
  };
  if (length % 2) throw invalid();
  // The two combined passes are accepted in any case; other pairs only in lower case.
  const bool combined = equal_ignoring_case(pairs, "xxxyxzyyyzzz") || equal_ignoring_case(pairs, "xxxyyy");
  const unsigned n = (unsigned)(length / 2);
  char first[128], second[128];
  std::unique_ptr<char[]> heap;
  char *u = first, *v = second;
  // Up to 128 pairs fit the stack arrays. Longer requests use one heap block, with the first
  // letters in its first half and the second letters in the other.
  if (n > 128) {
    heap.reset(new char[2 * (std::size_t)n]);
    u = heap.get();
    v = u + n;
  }
  for (unsigned k = 0; k < n; ++k) {
    char a = combined ? lower(pairs[2 * k]) : pairs[2 * k], b = combined ? lower(pairs[2 * k + 1]) : pairs[2 * k + 1];
    // Derivatives do not depend on the order of the axes, so "yx" is stored as x, y, the order
    // hessian_pair needs.
    if (b < a) std::swap(a, b);
    // All pairs are checked before the result is allocated. Capitals sort below 'x', so "XXYY" is
    // refused here, while "XXXYYY" has already been folded.
    if (a < 'x' || a > 'z' || b < 'x' || b > 'z') throw invalid();
    u[k] = a;
    v[k] = b;
  }
  RavoList<float> result;
  size_like(result, n, *this);
  for (unsigned k = 0; k < n; ++k) hessian_pair(*this, u[k], v[k], result.images[k]);
  return result;
}

// gradient_2d and gradient_3d are ordinary functions and need no such line; these member templates
// do, and exist for float only.
template RavoList<float> Ravo<float>::get_gradient(const char *, int) const;
template RavoList<float> Ravo<float>::get_hessian(const char *) const;
