// The table of 32 process-wide recursive library mutexes, and a guard that holds one.
#pragma once

namespace ravo {

void lock_mutex(unsigned index);
void unlock_mutex(unsigned index);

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
