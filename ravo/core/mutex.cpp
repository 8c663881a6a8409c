// The library mutex table: 32 recursive mutexes created together on first use.
#include "ravo/core/mutex.h"

namespace ravo {

MutexTable &mutex_table() {
  // Deliberately leaked: threads still running at exit may take a lock.
  static MutexTable *const table = new MutexTable;
  return *table;
}

void lock_mutex(unsigned index) { mutex_table()[index & 31].lock(); }

int unlock_mutex(unsigned index) {
  mutex_table()[index & 31].unlock();
  return 0;
}

} // namespace ravo
