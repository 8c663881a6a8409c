// The table of 32 process-wide recursive library mutexes, and a guard that holds one.
#pragma once
#include <array>
#include <mutex>

namespace ravo {

// Indices: 0 verbosity mode, 1 message stream, 3 keep_pace, 5 byte-size text, 6 random names,
// 7 temporary folder and tool paths, 8 colour tables, 9 video tables, 10 light texture,
// 11 font cache, 12 FFT calls, 29 interpreter console, 30 shared variables, 31 -exec.
using MutexTable = std::array<std::recursive_mutex, 32>;

// Created, all 32 together, on first use; never destroyed.
MutexTable &mutex_table();
void lock_mutex(unsigned index);
int unlock_mutex(unsigned index);

// Holds library mutex `index` for its lifetime, so every exit path releases it.
class MutexGuard {
public:
  explicit MutexGuard(unsigned index) : index_(index) { lock_mutex(index_); }
  ~MutexGuard() { unlock_mutex(index_); }
  MutexGuard(const MutexGuard &) = delete;
  MutexGuard &operator=(const MutexGuard &) = delete;

private:
  unsigned index_;
};

} // namespace ravo
