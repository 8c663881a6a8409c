// Time of day in milliseconds and the pacing wait of -wait.
#include "ravo/core/clock.h"
#include "ravo/core/mutex.h"

#include <chrono>
#include <thread>

namespace ravo {

namespace {
constexpr std::int64_t day_ms = 86400000;
std::uint32_t pace_stamp = 0; // guarded by the pacing mutex
} // namespace

std::uint32_t clock_ms() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return (std::uint32_t)(((ms % day_ms) + day_ms) % day_ms);
}

void sleep_ms(std::uint32_t milliseconds) {
  if (milliseconds) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::uint32_t keep_pace(std::uint32_t milliseconds) {
  std::int64_t wait;
  {
    MutexGuard guard(mutex_index::keep_pace);
    if (!pace_stamp) pace_stamp = clock_ms();
    const std::int64_t now = clock_ms();
    std::int64_t stamp = pace_stamp;
    // The clock restarted at midnight since the last call: measure from the previous day.
    if (stamp - now > day_ms / 2) stamp -= day_ms;
    const std::int64_t target = stamp + milliseconds;
    if (target <= now) {
      pace_stamp = (std::uint32_t)now;
      return 0;
    }
    pace_stamp = (std::uint32_t)target;
    wait = target - now;
  }
  sleep_ms((std::uint32_t)wait);
  return (std::uint32_t)wait;
}

} // namespace ravo
