// The library mutex table: 32 recursive mutexes created together on first use.
#include "ravo/core/mutex.h"

#include <array>
#include <mutex>

namespace ravo {

namespace {
std::array<std::recursive_mutex, 32> &mutex_table() {
  static std::array<std::recursive_mutex, 32> table;
  return table;
}
} // namespace

void lock_mutex(unsigned index) { mutex_table()[index & 31].lock(); }
void unlock_mutex(unsigned index) { mutex_table()[index & 31].unlock(); }

} // namespace ravo
