// Resizing: target sizes, raw, none (zero, edge, periodic), nearest, moving average, grid and the
// linear, cubic and Lanczos passes, axis by axis.
#include "ravo/core/memory.h"
#include "ravo/core/parallel.h"
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"
#include "ravo/geometry/detail.h"
#include "ravo/geometry/resize_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

using ravo::geometry::to_pixel;
using ravo::geometry::work_t;
using namespace ravo::geometry::resizing;

namespace {

// A requested size: positive as it is, -p as p percent of the current size (at least 1).
std::int64_t target_size(int requested, std::uint32_t current) {
  if (requested >= 0) return requested;
  const std::int64_t v = (-(std::int64_t)requested) * (std::int64_t)current / 100;
  return v ? v : 1;
}

template <typename T> Sizes target_sizes(const Ravo<T> &img, int sx, int sy, int sz, int sc) {
  const std::int64_t t[4] = {target_size(sx, img.width), target_size(sy, img.height), target_size(sz, img.depth),
                             target_size(sc, img.spectrum)};
  for (int k = 0; k < 4; ++k)
    if (t[k] > 0xFFFFFFFFLL)
      throw RavoInstanceException(RAVO_IMAGE_PREFIX "resize(): Failed to allocate memory for image (%lld,%lld,%lld,%lld).",
                                  RAVO_IMAGE_ARGS(img), (long long)t[0], (long long)t[1], (long long)t[2],
                                  (long long)t[3]);
  return {{(std::uint32_t)t[0], (std::uint32_t)t[1], (std::uint32_t)t[2], (std::uint32_t)t[3]}};
}

template <typename T> Ravo<T> zero_image(const Sizes &z) {
  Ravo<T> res(z.s[0], z.s[1], z.s[2], z.s[3]);
  std::memset((void *)res.buffer, 0, res.size() * sizeof(T));
  return res;
}

// Nearest resampling along one axis: target i reads source floor(i * L / N) (double precision).
template <typename T> Ravo<T> nearest_axis(const Ravo<T> &src, int a, std::uint32_t N) {
  const Sizes zs = sizes_of(src), zd = with_axis(zs, a, N);
  const AxisLayout ls = layout(zs, a);
  Ravo<T> res(zd.s[0], zd.s[1], zd.s[2], zd.s[3]);
  std::vector<std::uint64_t> index(N);
  for (std::uint32_t i = 0; i < N; ++i) index[i] = (std::uint64_t)((double)i * ls.length / N);
  const std::uint64_t in = ls.inner;
  for (std::uint64_t o = 0; o < ls.outer; ++o) {
    const T *const s = src.buffer + o * ls.length * in;
    T *const d = res.buffer + o * N * in;
    if (in == 1)
      for (std::uint32_t i = 0; i < N; ++i) d[i] = s[index[i]];
    else
      for (std::uint32_t i = 0; i < N; ++i) std::memcpy((void *)(d + i * in), (const void *)(s + index[i] * in), in * sizeof(T));
  }
  return res;
}

// Moving average along one axis: source sample s covers units [sN, (s+1)N), target t covers
// [tM, (t+1)M); each target is the overlap-weighted mean.  Non-float images accumulate in the
// work type and are truncated after the axis.
template <typename T> class AverageWalk {
public:
  using W = work_t<T>;
  static constexpr bool direct = std::is_same_v<T, W>;
  // Runs across the axis are summed in blocks of at most this many values.
  static constexpr std::uint64_t block = 8192;

  AverageWalk(const Sizes &zs, int a, std::uint32_t N) : ls_(layout(zs, a)), M_(ls_.length), N_(N), divisor_((W)M_) {
    if (ls_.inner != 1) return;
    // Along x the walk is the same for every line: a list of steps (source sample, overlap,
    // whether it closes a target) replayed on scalars.
    schedule_.reserve(M_ + N_);
    std::uint64_t u = 0, ra = M_, rb = N_, total = M_ * N_;
    while (total) {
      const std::uint64_t d = std::min(ra, rb);
      ra -= d;
      rb -= d;
      total -= d;
      schedule_.push_back({u, (W)d, !ra});
      if (!ra) ra = M_;
      if (!rb) {
        ++u;
        rb = N_;
      }
    }
  }
  const AxisLayout &layout_of() const { return ls_; }
  std::uint64_t targets() const { return N_; }

  // Along x: the N targets of the line at s, stored through `store` (W or T), each written
  // after every source value before it has been read.
  template <typename O> void line(const T *s, O *out) const {
    W sum = 0;
    for (const AverageStep &step : schedule_) {
      sum += step.weight * (W)s[step.source];
      if (step.closes) {
        *(out++) = stored<O>(sum / divisor_);
        sum = 0;
      }
    }
  }
  // Across runs of `in` values: values [i0, i1) of target t of the runs starting at s, summed
  // from zero in the walk's order into at[0, i1 - i0).  Target t starts at unit tM, inside
  // source tM / N.
  void run(const T *s, std::uint64_t t, std::uint64_t i0, std::uint64_t i1, W *at) const {
    const std::uint64_t in = ls_.inner, start = t * M_, n = i1 - i0;
    std::uint64_t u = start / N_, ra = M_, rb = N_ - start % N_;
    std::fill(at, at + n, (W)0);
    while (ra) {
      const std::uint64_t d = std::min(ra, rb);
      const W wd = (W)d;
      const T *const from = s + u * in + i0;
#pragma omp simd
      for (std::uint64_t i = 0; i < n; ++i) at[i] += wd * (W)from[i];
      ra -= d;
      rb -= d;
      if (!rb) {
        ++u;
        rb = N_;
      }
    }
#pragma omp simd
    for (std::uint64_t i = 0; i < n; ++i) at[i] /= divisor_;
  }
  // Where the first source value of run item r (outer o, target t) lies, from the start of the
  // runs.
  std::uint64_t run_source(std::uint64_t r) const {
    const std::uint64_t o = r / N_, t = r % N_;
    return (o * M_ + t * M_ / N_) * ls_.inner;
  }

private:
  struct AverageStep {
    std::uint64_t source;
    W weight;
    bool closes;
  };
  template <typename O> static O stored(W v) {
    if constexpr (std::is_same_v<O, W>) return v;
    else return to_pixel<T>(v);
  }
  AxisLayout ls_;
  std::uint64_t M_, N_;
  W divisor_;
  std::vector<AverageStep> schedule_;
};

template <typename T> Ravo<T> average_axis(const Ravo<T> &src, int a, std::uint32_t N) {
  using Walk = AverageWalk<T>;
  using W = typename Walk::W;
  const Sizes zs = sizes_of(src), zd = with_axis(zs, a, N);
  const Walk walk(zs, a, N);
  const AxisLayout &ls = walk.layout_of();
  const std::uint64_t M = ls.length, in = ls.inner;
  Ravo<T> res(zd.s[0], zd.s[1], zd.s[2], zd.s[3]);
  Ravo<W> accumulation;
  if constexpr (!Walk::direct) accumulation.assign((std::uint32_t)res.size());
  W *const acc_base = Walk::direct ? (W *)(void *)res.buffer : accumulation.buffer;
  const bool parallel = res.size() >= pass_threshold;
  if (in == 1) {
    ravo::parallel_for_if(parallel, ls.outer, [&](std::uint64_t o) { walk.line(src.buffer + o * M, acc_base + o * N); });
  } else {
    // Each target run is an item of its own (in blocks when runs are long).
    const std::uint64_t blocks = (in + Walk::block - 1) / Walk::block, items = ls.outer * N * blocks;
    ravo::parallel_for_if(parallel, items, [&](std::uint64_t item) {
      const std::uint64_t b = item % blocks, r = item / blocks, o = r / N, i0 = b * Walk::block;
      walk.run(src.buffer + o * M * in, r % N, i0, std::min(in, i0 + Walk::block), acc_base + r * in + i0);
    });
  }
  if constexpr (!Walk::direct)
    ravo::parallel_for_if(parallel, res.size(), [&](std::uint64_t i) { res.buffer[i] = to_pixel<T>(acc_base[i]); });
  return res;
}

// The same average inside the image's own buffer: each target line or run is written at or
// before the sources it reads, so the stages move down in waves (ravo::geometry::in_place_waves)
// and the freed tail of the buffer goes back to the system.
template <typename T> void average_axis_in_place(Ravo<T> &img, int a, std::uint32_t N) {
  using Walk = AverageWalk<T>;
  using W = typename Walk::W;
  const Sizes zs = sizes_of(img), zd = with_axis(zs, a, N);
  const Walk walk(zs, a, N);
  const AxisLayout &ls = walk.layout_of();
  const std::uint64_t M = ls.length, in = ls.inner, old_size = img.size();
  T *const buffer = img.buffer;
  if (in == 1) {
    ravo::geometry::in_place_waves(
        ls.outer, N, 1, pass_threshold, [M](std::uint64_t o) { return o * M; },
        [&](std::uint64_t o, std::uint64_t) { walk.line(buffer + o * M, buffer + o * N); });
  } else {
    // The blocks of a run are its parts (a block reads and writes its own values across the
    // runs): each is summed apart, then stored, since a run's destination may be its first source.
    const std::uint64_t blocks = (in + Walk::block - 1) / Walk::block;
    ravo::geometry::in_place_waves(
        ls.outer * N, in, blocks, pass_threshold, [&](std::uint64_t r) { return walk.run_source(r); },
        [&](std::uint64_t r, std::uint64_t block) {
          const std::uint64_t i0 = block * Walk::block, i1 = std::min(in, i0 + Walk::block);
          W sums[Walk::block];
          walk.run(buffer + r / N * M * in, r % N, i0, i1, sums);
          T *const d = buffer + r * in + i0;
          for (std::uint64_t i = 0; i < i1 - i0; ++i) d[i] = to_pixel<T>(sums[i]);
        });
  }
  img.width = zd.s[0];
  img.height = zd.s[1];
  img.depth = zd.s[2];
  img.spectrum = zd.s[3];
  ravo::release_tail(buffer, img.size() * sizeof(T), old_size * sizeof(T));
}

// Grid along one enlarged axis: the n source lines spread over N with zeros between them, placed
// by a running error term shifted by the centring value.
template <typename T> Ravo<T> grid_axis(const Ravo<T> &src, int a, std::uint32_t N, float centering) {
  const Sizes zs = sizes_of(src), zd = with_axis(zs, a, N);
  const AxisLayout ls = layout(zs, a);
  Ravo<T> res = zero_image<T>(zd);
  const std::int64_t dx = 2 * (std::int64_t)N, dy = 2 * (std::int64_t)ls.length;
  std::int64_t e = (std::int64_t)((float)dy + centering * (float)(dx - dy));
  std::uint64_t u = 0;
  const std::uint64_t in = ls.inner;
  for (std::uint32_t t = 0; t < N; ++t) {
    e -= dy;
    if (e <= 0 && u < ls.length) {
      for (std::uint64_t o = 0; o < ls.outer; ++o)
        std::memcpy((void *)(res.buffer + (o * N + t) * in), (const void *)(src.buffer + (o * ls.length + u) * in),
                    in * sizeof(T));
      ++u;
      e += dx;
    }
  }
  return res;
}

// Nearest resampling of all four axes in one pass: index tables, rows that read the row just
// written are copied from it.
template <typename T> Ravo<T> nearest_all(const Ravo<T> &src, const Sizes &zd) {
  const Sizes zs = sizes_of(src);
  std::vector<std::uint64_t> tab[4];
  for (int k = 0; k < 4; ++k) {
    tab[k].resize(zd.s[k]);
    for (std::uint32_t i = 0; i < zd.s[k]; ++i) tab[k][i] = (std::uint64_t)((double)i * zs.s[k] / zd.s[k]);
  }
  Ravo<T> res(zd.s[0], zd.s[1], zd.s[2], zd.s[3]);
  const std::uint64_t w = zs.s[0], wh = w * zs.s[1], whd = wh * zs.s[2], W = zd.s[0];
  T *out = res.buffer;
  const T *prev_row = nullptr;
  std::uint64_t prev_src = ~0ULL;
  for (std::uint32_t c = 0; c < zd.s[3]; ++c)
    for (std::uint32_t z = 0; z < zd.s[2]; ++z)
      for (std::uint32_t y = 0; y < zd.s[1]; ++y, out += W) {
        const std::uint64_t row = tab[1][y] * w + tab[2][z] * wh + tab[3][c] * whd;
        if (row == prev_src) std::memcpy((void *)out, (const void *)prev_row, W * sizeof(T));
        else {
          const T *const s = src.buffer + row;
          for (std::uint64_t x = 0; x < W; ++x) out[x] = s[tab[0][x]];
        }
        prev_src = row;
        prev_row = out;
      }
  return res;
}

// Code 0 with Neumann or periodic boundary: result(x, ...) = source(map(x - offset), ...), the
// map clamping or wrapping each coordinate into its axis.
template <typename T> Ravo<T> place_extended(const Ravo<T> &src, const Sizes &zd, const int off[4], bool periodic) {
  const Sizes zs = sizes_of(src);
  std::vector<std::uint64_t> tab[4];
  for (int k = 0; k < 4; ++k) {
    tab[k].resize(zd.s[k]);
    const std::int64_t n = zs.s[k];
    for (std::uint32_t i = 0; i < zd.s[k]; ++i) {
      std::int64_t j = (std::int64_t)i - off[k];
      if (periodic) j = ((j % n) + n) % n;
      else j = j < 0 ? 0 : j >= n ? n - 1 : j;
      tab[k][i] = (std::uint64_t)j;
    }
  }
  Ravo<T> res(zd.s[0], zd.s[1], zd.s[2], zd.s[3]);
  const std::uint64_t w = zs.s[0], wh = w * zs.s[1], whd = wh * zs.s[2], W = zd.s[0];
  const std::uint64_t rows = (std::uint64_t)zd.s[1] * zd.s[2] * zd.s[3];
  ravo::parallel_for_if(res.size() >= 65536, rows, [&](std::uint64_t r) {
    const std::uint32_t y = (std::uint32_t)(r % zd.s[1]), z = (std::uint32_t)((r / zd.s[1]) % zd.s[2]),
                        c = (std::uint32_t)(r / ((std::uint64_t)zd.s[1] * zd.s[2]));
    const T *const s = src.buffer + tab[1][y] * w + tab[2][z] * wh + tab[3][c] * whd;
    T *const out = res.buffer + r * W;
    for (std::uint64_t x = 0; x < W; ++x) out[x] = s[tab[0][x]];
  });
  return res;
}

} // namespace

namespace {

// The stages of the passes along the axes: the source (which the passes own when it is resized
// in place), then each pass's result, which frees the stage before it.
template <typename T> class Passes {
public:
  Passes(const Ravo<T> &img, Ravo<T> *release) : img_(img), release_(release) {}
  const Ravo<T> &current() const { return cur_ ? *cur_ : img_; }
  // Whether the current stage may be changed in place, and that stage.
  bool owned() const { return cur_ || release_; }
  Ravo<T> &owned_stage() { return cur_ ? stage_ : *release_; }
  void next(Ravo<T> &&stage) {
    if (!cur_ && release_) release_->assign();
    stage_ = std::move(stage);
    cur_ = &stage_;
  }
  // The last stage; the source itself when every pass ran inside it.
  Ravo<T> result() {
    if (!cur_ && release_) release_->transfer_to(stage_);
    return std::move(stage_);
  }

private:
  const Ravo<T> &img_;
  Ravo<T> *const release_;
  Ravo<T> stage_;
  const Ravo<T> *cur_ = nullptr;
};

// The resized image.  With `release` (the source itself, resized in place), a shrinking average
// of the image, or of a stage the passes own, runs inside that buffer; any other pass builds the
// next stage, and the image's buffer is given back as soon as a pass has read it, so that the
// passes never hold more than two stages at once.  A pass that fails leaves the image whole if
// it has not changed it yet.
template <typename T>
Ravo<T> resize_copy(const Ravo<T> &img, int sx, int sy, int sz, int sc, int interpolation, unsigned int boundary, float cx,
                    float cy, float cz, float cc, Ravo<T> *release = nullptr) {
  // NaN centring would make every offset meaningless: it is refused with the range message.
  const auto outside = [](float v) { return !(v >= 0 && v <= 1); };
  if (outside(cx) || outside(cy) || outside(cz) || outside(cc))
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "resize(): Specified centering arguments (%g,%g,%g,%g) are outside range [0,1].",
                                RAVO_IMAGE_ARGS(img), cx, cy, cz, cc);
  if (!sx || !sy || !sz || !sc) return Ravo<T>();
  const Sizes zd = target_sizes(img, sx, sy, sz, sc), zs = sizes_of(img);
  if (zd == zs) return Ravo<T>(img, false);
  if (img.has_no_pixels()) return zero_image<T>(zd);
  // The value count of the result must fit the image record.
  if (zd.count() > 0xFFFFFFFFULL) return Ravo<T>(zd.s[0], zd.s[1], zd.s[2], zd.s[3]);

  switch (interpolation) {
  case -1: { // raw: values re-sliced in buffer order
    Ravo<T> res = zero_image<T>(zd);
    std::memcpy((void *)res.buffer, (const void *)img.buffer, std::min(img.size(), res.size()) * sizeof(T));
    return res;
  }
  case 0: { // none: the source placed at the centring offset
    const float cent[4] = {cx, cy, cz, cc};
    int off[4];
    for (int k = 0; k < 4; ++k)
      off[k] = ravo::geometry::to_int(cent[k] * (float)((std::int64_t)zd.s[k] - (std::int64_t)zs.s[k]));
    if (boundary == 1 || boundary == 2) return place_extended(img, zd, off, boundary == 2);
    Ravo<T> res = zero_image<T>(zd);
    ravo::geometry::paste(res, off[0], off[1], off[2], off[3], img);
    return res;
  }
  case 1: return nearest_all(img, zd);
  case 2: {
    Passes<T> passes(img, release);
    for (int a = 0; a < 4; ++a) {
      const std::uint32_t L = sizes_of(passes.current()).s[a], N = zd.s[a];
      if (N == L) continue;
      if (N < L && passes.owned()) average_axis_in_place(passes.owned_stage(), a, N);
      else passes.next(average_axis(passes.current(), a, N));
    }
    return passes.result();
  }
  case 3:
  case 4:
  case 5:
  case 6: {
    const float cent[4] = {cx, cy, cz, cc};
    Passes<T> passes(img, release);
    for (int a = 0; a < 4; ++a) {
      const Ravo<T> &cur = passes.current();
      const std::uint32_t L = sizes_of(cur).s[a], N = zd.s[a];
      if (N == L) continue; // the stage is a view of the previous one: nothing to build
      if (interpolation == 4) passes.next(N < L ? nearest_axis(cur, a, N) : grid_axis(cur, a, N, cent[a]));
      else if (L == 1) passes.next(nearest_axis(cur, a, N));
      else if (N < L && passes.owned()) average_axis_in_place(passes.owned_stage(), a, N);
      else if (N < L) passes.next(average_axis(cur, a, N));
      else passes.next(interpolate_axis(cur, a, N, interpolation, boundary));
    }
    return passes.result();
  }
  default:
    throw RavoArgumentException(RAVO_IMAGE_PREFIX "resize(): Invalid specified interpolation %d (should be { -1=raw | 0=none | 1=nearest | 2=average | 3=linear | 4=grid | 5=cubic | 6=lanczos }).",
                                RAVO_IMAGE_ARGS(img), interpolation);
  }
}

} // namespace

template <typename T>
Ravo<T> Ravo<T>::get_resize(int sx, int sy, int sz, int sc, int interpolation, unsigned int boundary, float cx,
                            float cy, float cz, float cc) const {
  // The index tables and schedules are standard containers: their allocation failure is reported
  // as the library's allocation error.
  try {
    return resize_copy(*this, sx, sy, sz, sc, interpolation, boundary, cx, cy, cz, cc);
  } catch (const std::bad_alloc &) {
    throw RavoInstanceException(RAVO_IMAGE_PREFIX "resize(): Failed to allocate memory for image (%d,%d,%d,%d).",
                                RAVO_IMAGE_ARGS(*this), sx, sy, sz, sc);
  }
}

template <typename T>
Ravo<T> &Ravo<T>::resize(int sx, int sy, int sz, int sc, int interpolation, unsigned int boundary, float cx, float cy,
                         float cz, float cc) {
  if (!sx || !sy || !sz || !sc) return assign();
  const Sizes zd = target_sizes(*this, sx, sy, sz, sc);
  if (zd == sizes_of(*this)) return *this;
  if (has_no_pixels()) {
    assign(zd.s[0], zd.s[1], zd.s[2], zd.s[3]);
    if (buffer) std::memset((void *)buffer, 0, size() * sizeof(T));
    return *this;
  }
  if (interpolation == -1 && zd.count() == size()) {
    width = zd.s[0];
    height = zd.s[1];
    depth = zd.s[2];
    spectrum = zd.s[3];
    return *this;
  }
  if (is_shared) return get_resize(sx, sy, sz, sc, interpolation, boundary, cx, cy, cz, cc).transfer_to(*this);
  // The record as it was, for the message: the source may be released before a pass fails.
  const struct {
    using value_type [[maybe_unused]] = T;
    std::uint32_t width, height, depth, spectrum;
    T *buffer;
    bool is_shared;
  } before{width, height, depth, spectrum, buffer, is_shared};
  try {
    return resize_copy(*this, sx, sy, sz, sc, interpolation, boundary, cx, cy, cz, cc, this).transfer_to(*this);
  } catch (const std::bad_alloc &) {
    throw RavoInstanceException(RAVO_IMAGE_PREFIX "resize(): Failed to allocate memory for image (%d,%d,%d,%d).",
                                RAVO_IMAGE_ARGS(before), sx, sy, sz, sc);
  }
}

#define RAVO_INSTANTIATE_(T)                                                                       \
  template Ravo<T> Ravo<T>::get_resize(int, int, int, int, int, unsigned int, float, float,         \
      float, float) const;                                                                          \
  template Ravo<T> &Ravo<T>::resize(int, int, int, int, int, unsigned int, float, float,            \
      float, float);
RAVO_FOR_EACH_PIXEL_TYPE(RAVO_INSTANTIATE_)
#undef RAVO_INSTANTIATE_
