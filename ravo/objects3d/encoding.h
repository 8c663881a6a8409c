// Integer encoding of counts and indices inside Ravo3d vectors.
#pragma once
#include <cstdint>

namespace ravo {
// Up to 524287 the float equal to u; above, the float whose bit pattern is u with the sign bit set.
float index_to_float(std::uint32_t u);
// The inverse: a set sign bit gives the low 31 bits of the pattern, else f truncated toward zero.
std::uint32_t float_to_index(float f);
} // namespace ravo
