// Discrete Fourier transforms of complex images (real and imaginary parts) through FFTW, over all
// axes at once or along one axis.
#include "ravo/core/parallel.h"
#include "ravo/core/prefix.h"
#include "ravo/core/ravo.h"

#include <fftw3.h>

#include <cstdint>
#include <memory>
#include <thread>

namespace {

// Values per parallel copy into and out of the transform buffer.
constexpr std::uint64_t copy_threshold = 1 << 16;

// Destroying a plan is, like creating one, not thread-safe in FFTW, so a Plan has to go out of
// scope while the FFT mutex is still held.
struct PlanDeleter {
  void operator()(fftw_plan_s *plan) const { fftw_destroy_plan(plan); }
};
using Plan = std::unique_ptr<fftw_plan_s, PlanDeleter>;
// Memory from fftw_malloc must be returned through fftw_free, not delete or free.
struct BufferDeleter {
  void operator()(fftw_complex *buffer) const { fftw_free(buffer); }
};
using Buffer = std::unique_ptr<fftw_complex, BufferDeleter>;

// Thread support of the library, set up once per process; the caller holds the FFT mutex.  It is
// never cleaned up, so every later transform still runs threaded.
void use_library_threads(unsigned threads) {
  static bool initialised = false;
  // A failed set-up leaves the flag false, so the next transform tries again and in the meantime
  // plans are made without the threading call.
  if (!initialised) initialised = fftw_init_threads() != 0;
  // The thread count is a process-wide setting that applies to plans created afterwards, so it
  // must be set before the plan is made.
  if (initialised) fftw_plan_with_nthreads((int)threads);
}

unsigned processor_count() {
  // The standard allows hardware_concurrency to return 0 when the count is unknown; FFTW needs at
  // least one thread.
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

// An empty imaginary part stands for zeros; parts of different sizes are refused.
void check_pair(const Ravo<float> &real, Ravo<float> &imag, const char *class_prefix) {
  // The caller's image is really allocated here, not just treated as zero, because the transform
  // writes its imaginary output into it.
  if (imag.has_no_pixels()) imag.assign(real.width, real.height, real.depth, real.spectrum, 0.f);
  if (real.width != imag.width || real.height != imag.height || real.depth != imag.depth ||
      real.spectrum != imag.spectrum)
    throw RavoInstanceException("%s<%s>::FFT(): Specified real part (%u,%u,%u,%u,%p) and imaginary part "
                                "(%u,%u,%u,%u,%p) have different dimensions.",
                                class_prefix, "float", real.width, real.height, real.depth, real.spectrum,
                                (void *)real.buffer, imag.width, imag.height, imag.depth, imag.spectrum,
                                (void *)imag.buffer);
}

// Allocates room for `values` complex numbers or throws; `shown_values` and `suffix` serve only
// the error text. fftw_malloc is used for the alignment that lets FFTW choose its SIMD code.
Buffer transform_buffer(std::uint64_t values, std::uint64_t shown_values, const Ravo<float> &real, const char *suffix) {
  Buffer buffer((fftw_complex *)fftw_malloc(values * sizeof(fftw_complex)));
  if (!buffer)
    throw RavoInstanceException("RavoList<%s>::FFT(): Failed to allocate memory (%s) for computing FFT of image "
                                "(%u,%u,%u,%u)%s.",
                                "float", ravo::byte_size_text(shown_values * sizeof(fftw_complex)), real.width,
                                real.height, real.depth, real.spectrum, suffix);
  return buffer;
}

} // namespace

// Transforms each channel separately over x, y and z, overwriting images 0 and 1 with the real and
// imaginary results. One buffer and one plan, sized for a single channel, serve all channels in
// turn.
template <typename T> RavoList<T> &RavoList<T>::FFT(bool invert) {
  static_assert(std::is_same_v<T, float>, "the Fourier transforms work on float images");
  if (!count) return *this;
  // The insertion must come before the references to images[0] and images[1] are taken, since it
  // can move the list's storage. The empty image is then filled with zeros by check_pair.
  if (count == 1) insert(Ravo<float>());
  if (count > 2) ravo::print_warning(RAVO_LIST_PREFIX "FFT(): Instance has more than 2 images", RAVO_LIST_ARGS(*this));
  Ravo<float> &real = images[0], &imag = images[1];
  if (real.has_no_pixels()) throw RavoInstanceException("RavoList<%s>::FFT(): Empty specified real part.", "float");
  check_pair(real, imag, "RavoList");
  // Held to the end of the function because the FFTW planner is not thread-safe. The guard is
  // declared before the buffer and the plan, so these are released first, still under the lock.
  const ravo::MutexGuard library(ravo::mutex_index::fft);
  use_library_threads(processor_count());
  const unsigned W = real.width, H = real.height, D = real.depth;
  const std::uint64_t n = (std::uint64_t)W * H * D;
  const Buffer buffer = transform_buffer(n, n * real.spectrum, real, "");
  fftw_complex *const data = buffer.get();
  // The buffer keeps the image's own order (x fastest), so the dimensions go slowest first.
  const Plan plan(fftw_plan_dft_3d((int)D, (int)H, (int)W, data, data, invert ? FFTW_BACKWARD : FFTW_FORWARD,
                                   FFTW_ESTIMATE));
  // FFTW does not normalise, so a forward and a backward pass multiply the data by n. Four ones
  // become 4 0 0 0, then 4 4 4 4, and dividing by 4 restores the ones.
  const double scale = invert ? (double)n : 1.0;
  for (unsigned c = 0; c < real.spectrum; ++c) {
    const float *const re = real.buffer + c * n, *const im = imag.buffer + c * n;
    // Real and imaginary parts are interleaved into the buffer. Every index is written by one
    // chunk only, so the chunks need no locking.
    ravo::parallel_chunks(n, copy_threshold, [&](std::uint64_t first, std::uint64_t last) {
      for (std::uint64_t i = first; i < last; ++i) {
        data[i][0] = re[i];
        data[i][1] = im[i];
      }
    });
    fftw_execute(plan.get());
    float *const out_re = real.buffer + c * n, *const out_im = imag.buffer + c * n;
    ravo::parallel_chunks(n, copy_threshold, [&](std::uint64_t first, std::uint64_t last) {
      if (invert)
        for (std::uint64_t i = first; i < last; ++i) {
          out_re[i] = (float)(data[i][0] / scale);
          out_im[i] = (float)(data[i][1] / scale);
        }
      else
        for (std::uint64_t i = first; i < last; ++i) {
          out_re[i] = (float)data[i][0];
          out_im[i] = (float)data[i][1];
        }
    });
  }
  return *this;
}

template <typename T> RavoList<T> &RavoList<T>::FFT(char axis, bool invert) {
  static_assert(std::is_same_v<T, float>, "the Fourier transforms work on float images");
  if (!count) return *this;
  if (count == 1) insert(Ravo<float>());
  if (count > 2) ravo::print_warning(RAVO_LIST_PREFIX "FFT(): Instance has more than 2 images", RAVO_LIST_ARGS(*this));
  // The lock is taken inside the static function, together with the size checks and the choice of
  // axis.
  Ravo<float>::FFT(images[0], images[1], axis, invert);
  return *this;
}

// Transforms every line along one axis in place, passing each through a small contiguous buffer of
// n values. The lines of all channels are covered, because the line count comes from the full
// image size.
template <typename T> void Ravo<T>::FFT(Ravo<float> &real, Ravo<float> &imag, char axis, bool invert) {
  static_assert(std::is_same_v<T, float>, "the Fourier transforms work on float images");
  if (real.has_no_pixels()) throw RavoInstanceException("Ravo<%s>::FFT(): Specified real part is empty.", "float");
  check_pair(real, imag, "Ravo");
  const ravo::MutexGuard library(ravo::mutex_index::fft);
  const char folded = axis >= 'A' && axis <= 'Z' ? (char)(axis - 'A' + 'a') : axis;
  const unsigned W = real.width, H = real.height, D = real.depth;
  std::uint64_t n = 0, stride = 0;
  const char *suffix = "";
  // n is the length of a line and stride the distance between neighbouring samples on it: 1 along
  // x, a row along y, a whole plane along z.
  switch (folded) {
  case 'x': n = W, stride = 1, suffix = " along the X-axis"; break;
  case 'y': n = H, stride = W, suffix = " along the Y-axis"; break;
  case 'z': n = D, stride = (std::uint64_t)W * H, suffix = " along the Z-axis"; break;
  default:
    throw RavoArgumentException("RavoList<%s>::FFT(): Invalid specified axis '%c' for real and imaginary parts "
                                "(%u,%u,%u,%u) (should be { x | y | z }).",
                                "float", axis, W, H, D, real.spectrum);
  }
  const Buffer buffer = transform_buffer(n, n, real, suffix);
  fftw_complex *const data = buffer.get();
  // Resets the setting that the transform over all axes may have left at the processor count;
  // single lines are planned for one thread.
  use_library_threads(1);
  const Plan plan(fftw_plan_dft_1d((int)n, data, data, invert ? FFTW_BACKWARD : FFTW_FORWARD, FFTW_ESTIMATE));
  // Lines are numbered by their first sample: the offsets below `stride` within each block of
  // n * stride values.
  const std::uint64_t lines = real.size() / n, scale_n = n;
  for (std::uint64_t line = 0; line < lines; ++line) {
    const std::uint64_t first = (line / stride) * n * stride + line % stride;
    float *const re = real.buffer + first, *const im = imag.buffer + first;
    for (std::uint64_t i = 0; i < n; ++i) {
      data[i][0] = re[i * stride];
      data[i][1] = im[i * stride];
    }
    fftw_execute(plan.get());
    for (std::uint64_t i = 0; i < n; ++i) {
      // Only the inverse divides, and by the line length n rather than the image size, so
      // inverting along several axes in turn builds up the full factor.
      re[i * stride] = (float)(invert ? data[i][0] / (double)scale_n : data[i][0]);
      im[i * stride] = (float)(invert ? data[i][1] / (double)scale_n : data[i][1]);
    }
  }
}

template RavoList<float> &RavoList<float>::FFT(bool);
template RavoList<float> &RavoList<float>::FFT(char, bool);
template void Ravo<float>::FFT(Ravo<float> &, Ravo<float> &, char, bool);
