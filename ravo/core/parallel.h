// The library's one parallel loop: static chunks over the OpenMP threads above a size threshold,
// the first exception of any iteration rethrown after the loop.
#pragma once
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>

#include <omp.h>

namespace ravo {

// Keeps the first exception thrown inside a parallel region so that it can be rethrown after it
// (an exception must never leave an OpenMP region).
class FirstError {
public:
  void capture() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error_) error_ = std::current_exception();
    failed_.store(true, std::memory_order_relaxed);
  }
  bool failed() const noexcept { return failed_.load(std::memory_order_relaxed); }
  void rethrow() const {
    if (error_) std::rethrow_exception(error_);
  }

private:
  std::mutex mutex_;
  std::exception_ptr error_;
  std::atomic<bool> failed_{false};
};

// Splits [0, n) into one contiguous range per thread (static schedule: with T threads, thread t
// takes q = n / T values, one more when t < n mod T, starting at t * q + min(t, n mod T)) and
// calls body(begin, end) once on each thread, or body(0, n) on the calling thread when `parallel`
// does not hold.  A body can thus set up per-thread state once.  After an exception in any
// thread the first one is rethrown here (the other threads finish their range).
template <typename Body> void parallel_chunks_if(bool parallel, std::uint64_t n, Body &&body) {
  if (!parallel || n < 2) {
    if (n) body(std::uint64_t{0}, n);
    return;
  }
  FirstError error;
#pragma omp parallel
  {
    const std::uint64_t threads = (std::uint64_t)omp_get_num_threads(), t = (std::uint64_t)omp_get_thread_num();
    const std::uint64_t q = n / threads, extra = n % threads;
    const std::uint64_t begin = t * q + (t < extra ? t : extra), end = begin + q + (t < extra ? 1 : 0);
    if (begin < end) {
      try {
        body(begin, end);
      } catch (...) {
        error.capture();
      }
    }
  }
  error.rethrow();
}

// Runs body(i) for every i in [0, n), in increasing order within each thread's range of
// parallel_chunks_if.  Each i runs exactly once, so a body that writes only its own part of the
// output gives the serial result bit for bit.  Once an iteration has thrown, the rest of that
// thread's range is skipped and the first exception is rethrown here.
template <typename Body> void parallel_for_if(bool parallel, std::uint64_t n, Body &&body) {
  parallel_chunks_if(parallel, n, [&body](std::uint64_t begin, std::uint64_t end) {
    for (std::uint64_t i = begin; i < end; ++i) body(i);
  });
}

// The same loop, parallel when n reaches `threshold` (the smallest count worth starting threads
// for; callers pass the threshold of their operation, in iterations of this loop).
template <typename Body> void parallel_for(std::uint64_t n, std::uint64_t threshold, Body &&body) {
  parallel_for_if(n >= threshold, n, static_cast<Body &&>(body));
}

// Chunks of parallel_chunks_if, parallel when n reaches `threshold`.
template <typename Body> void parallel_chunks(std::uint64_t n, std::uint64_t threshold, Body &&body) {
  parallel_chunks_if(n >= threshold, n, static_cast<Body &&>(body));
}

} // namespace ravo
