// A serial codec and a parallel conversion working through the bands of rows of one image at once.
#pragma once
#include "ravo/core/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

#include <omp.h>

namespace ravo::raster {

// Images of at least this many values go through their bands on several threads.
constexpr std::uint64_t parallel_band_values = 1 << 20;

// The threads of a band pipeline: the codec's and three converting bands, which keep up with it
// (a conversion costs a fraction of the coding), so that the other threads stay free.
inline int band_threads() { return std::min(4, omp_get_max_threads()); }

// The bands of a pipeline over rows (or strips) of `row_bytes` bytes: at most 16 a band, two
// slots per pipeline thread, all slots together within 8 MiB while a slot can hold one; one slot of one
// when the pipeline is not parallel.
struct BandLayout {
  std::uint32_t rows = 1, slots = 1;
  std::uint64_t slot_bytes(std::uint64_t row_bytes) const { return rows * row_bytes; }
  std::uint32_t bands(std::uint32_t height) const { return (height + rows - 1) / rows; }
  std::uint32_t rows_of(std::uint32_t band, std::uint32_t height) const {
    return std::min(rows, height - band * rows);
  }
};
inline BandLayout band_layout(bool parallel, std::uint64_t row_bytes) {
  constexpr std::uint64_t budget = 8 << 20;
  BandLayout layout;
  if (!parallel) return layout;
  layout.slots = 2 * (std::uint32_t)std::max(1, band_threads());
  layout.rows = (std::uint32_t)std::clamp<std::uint64_t>(budget / layout.slots / std::max<std::uint64_t>(row_bytes, 1), 1, 16);
  return layout;
}

// Which of the two stages of a band pipeline is the codec: it sees every band, in order, on the
// calling thread.
enum class SerialStage { first, second };

// Runs first(band, slot) and then second(band, slot) for every band in [0, bands), the band
// held in buffer slot `slot` (< slots) between the two.  The serial stage (the codec, which
// cannot be split) runs the bands in order on the calling thread while the other threads run the
// other stage (the conversion to or from the image, which writes or reads disjoint rows) on the
// bands around it, so the codec never waits for the conversion, and an image being read is
// first touched on several threads.  A band waits in its slot until the stage after it has
// taken it, and the slot is reused only then.  A stage returns false to stop the pipeline:
// bands not started are then skipped (the serial stage still sees each band it had begun), and
// the result is false.  Without several threads (or with `parallel` false), both stages run
// band after band on the calling thread.  The stages must not throw.
template <typename First, typename Second>
bool band_pipeline(bool parallel, std::uint32_t bands, std::uint32_t slots, SerialStage serial, First &&first,
                   Second &&second) {
  const int threads = parallel && bands > 1 && slots > 1 ? band_threads() : 1;
  if (threads < 2) {
    for (std::uint32_t b = 0; b < bands; ++b)
      if (!first(b, 0u) || !second(b, 0u)) return false;
    return true;
  }
  // ready[s]: 1 + the last band the first stage put into slot s; freed[s]: 1 + the last band
  // the second stage took out of it.
  const std::unique_ptr<std::atomic<std::uint32_t>[]> ready(new std::atomic<std::uint32_t>[slots]),
      freed(new std::atomic<std::uint32_t>[slots]);
  for (std::uint32_t s = 0; s < slots; ++s) ready[s] = 0, freed[s] = 0;
  std::atomic<std::uint32_t> next{0}, stopped{0};
  const auto await = [&](std::atomic<std::uint32_t> &value, std::uint32_t at_least) {
    for (std::uint32_t v = value.load(std::memory_order_acquire); v < at_least && !stopped.load();
         v = value.load(std::memory_order_acquire))
      value.wait(v);
    return !stopped.load();
  };
  const auto publish = [](std::atomic<std::uint32_t> &value, std::uint32_t v) {
    value.store(v, std::memory_order_release);
    value.notify_all();
  };
  // A thread about to wait has seen the value it waits on change: the values move before the
  // waiters are woken, so that none goes to sleep after the wake-up.
  const auto stop = [&] {
    stopped.store(1);
    for (std::uint32_t s = 0; s < slots; ++s) publish(ready[s], ~0u), publish(freed[s], ~0u);
  };
  // The first stage of band b may fill its slot once the band before it in that slot is out.
  const auto run_first = [&](std::uint32_t b) {
    const std::uint32_t s = b % slots;
    if (!await(freed[s], b >= slots ? b - slots + 1 : 0)) return false;
    if (!first(b, s)) return stop(), false;
    publish(ready[s], b + 1);
    return true;
  };
  const auto run_second = [&](std::uint32_t b) {
    const std::uint32_t s = b % slots;
    if (!await(ready[s], b + 1)) return false;
    if (!second(b, s)) return stop(), false;
    publish(freed[s], b + 1);
    return true;
  };
#pragma omp parallel num_threads(threads)
  {
    if (omp_get_num_threads() < 2) { // a nested region may get no second thread
      for (std::uint32_t b = 0; b < bands; ++b)
        if (!run_first(b) || !run_second(b)) break;
    } else if (omp_get_thread_num() == 0) {
      for (std::uint32_t b = 0; b < bands; ++b)
        if (!(serial == SerialStage::first ? run_first(b) : run_second(b))) break;
    } else {
      for (std::uint32_t b = next++; b < bands; b = next++)
        if (!(serial == SerialStage::first ? run_second(b) : run_first(b))) break;
    }
  }
  return !stopped.load();
}

} // namespace ravo::raster
