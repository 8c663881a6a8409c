// The library's random numbers: one 15-bit generator for the whole process.
#pragma once

namespace ravo {

// 0..32767 from state = state*214013 + 2531011, value = (state >> 16) & 0x7FFF.
int rand();
void srand(unsigned seed);
// One draw of the standard normal distribution (polar method on ravo::rand).
double gaussian_random();

} // namespace ravo
