// The library clock (milliseconds of the UTC day) and the pacing wait built on it.
#pragma once
#include <cstdint>

namespace ravo {

// Milliseconds since midnight UTC: 0 to 86,399,999.
std::uint32_t clock_ms();
// Sleeps so that successive calls return at least `milliseconds` apart; returns the time slept.
std::uint32_t keep_pace(std::uint32_t milliseconds);
// Plain sleep.
void sleep_ms(std::uint32_t milliseconds);

} // namespace ravo
