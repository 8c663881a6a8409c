// Formula reads of the reference image: the value at the current point, at a buffer offset,
// and at absolute or relative coordinates with interpolation and boundary modes.
#include "ravo/core/convert.h"
#include "ravo/expression/math_parser.h"

#include <cmath>

namespace {
// The integer views of formula values: int32 truncates (NaN and out of range: -2^31), low32
// keeps the low 32 bits of the 64-bit truncation (NaN and out of range: 0).
inline std::int32_t int32(double v) { return ravo::truncate_to_int32(v); }
inline std::uint32_t low32(double v) { return ravo::truncate_to_uint32(v); }
} // namespace

namespace {

// Value at integer coordinates, 0 outside the image (and on an empty one).
inline double value_or_zero(const Ravo<float> &img, std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t c) {
  if (x < 0 || y < 0 || z < 0 || c < 0 || x >= img.width || y >= img.height || z >= img.depth || c >= img.spectrum)
    return 0;
  return img.buffer[img.offset((std::uint32_t)x, (std::uint32_t)y, (std::uint32_t)z, (std::uint32_t)c)];
}

inline std::int64_t wrap_index(std::int64_t v, std::int64_t size) {
  const std::int64_t r = v % size;
  return r < 0 ? r + size : r;
}

inline float wrap_coordinate(float v, std::uint32_t size) {
  const float n = (float)size;
  return v - n * std::floor(v / n);
}

// The reads of i(x,y,z,c,interpolation,boundary) at the (double) coordinates given.
double read_at(const Ravo<float> &img, double x, double y, double z, double c, double interpolation,
               double boundary) {
  const std::int32_t ip = int32(interpolation), bc = int32(boundary);
  if (ip) {
    float fx = (float)x, fy = (float)y, fz = (float)z, fc = (float)c;
    if (bc == 2) {
      fx = wrap_coordinate(fx, img.width);
      fy = wrap_coordinate(fy, img.height);
      fz = wrap_coordinate(fz, img.depth);
      fc = wrap_coordinate(fc, img.spectrum);
    }
    if (bc == 1 || bc == 2) return img.linear_atXYZC(fx, fy, fz, fc);
    return img.linear_atXYZC(fx, fy, fz, fc, 0.0f);
  }
  const std::int64_t ix = int32(x), iy = int32(y), iz = int32(z), ic = int32(c);
  if (bc == 2) {
    // Wrapping has no meaning on an image without values: report it as clamping does.
    if (img.has_no_pixels()) return img.atXYZC(0, 0, 0, 0);
    return img.buffer[img.offset((std::uint32_t)wrap_index(ix, img.width), (std::uint32_t)wrap_index(iy, img.height),
                                 (std::uint32_t)wrap_index(iz, img.depth),
                                 (std::uint32_t)wrap_index(ic, img.spectrum))];
  }
  if (bc == 1) return img.atXYZC((int)ix, (int)iy, (int)iz, (int)ic);
  return value_or_zero(img, ix, iy, iz, ic);
}

} // namespace

double _ravo_math_parser::op_i(_ravo_math_parser &p) {
  const double *const mem = p.memory.buffer;
  return value_or_zero(p.reference, int32(mem[slot_x]), int32(mem[slot_y]), int32(mem[slot_z]), int32(mem[slot_c]));
}

double _ravo_math_parser::op_i_offset(_ravo_math_parser &p) {
  const std::uint32_t offset = low32(p.memory.buffer[p.current_instruction->operand[0]]);
  return offset < p.reference.size() ? (double)p.reference.buffer[offset] : 0.0;
}

double _ravo_math_parser::op_j_offset(_ravo_math_parser &p) {
  const double *const mem = p.memory.buffer;
  const Ravo<float> &img = p.reference;
  const std::uint32_t x = (std::uint32_t)int32(mem[slot_x]), y = (std::uint32_t)int32(mem[slot_y]),
                      z = (std::uint32_t)int32(mem[slot_z]), c = (std::uint32_t)int32(mem[slot_c]);
  const std::uint32_t offset =
      x + img.width * (y + img.height * (z + img.depth * c)) + low32(mem[p.current_instruction->operand[0]]);
  return offset < img.size() ? (double)img.buffer[offset] : 0.0;
}

double _ravo_math_parser::op_i_at(_ravo_math_parser &p) {
  const double *const mem = p.memory.buffer;
  const std::uint32_t *const operand = p.current_instruction->operand;
  return read_at(p.reference, mem[operand[0]], mem[operand[1]], mem[operand[2]], mem[operand[3]], mem[operand[4]],
                 mem[operand[5]]);
}

double _ravo_math_parser::op_j_at(_ravo_math_parser &p) {
  const double *const mem = p.memory.buffer;
  const std::uint32_t *const operand = p.current_instruction->operand;
  return read_at(p.reference, mem[slot_x] + mem[operand[0]], mem[slot_y] + mem[operand[1]],
                 mem[slot_z] + mem[operand[2]], mem[slot_c] + mem[operand[3]], mem[operand[4]], mem[operand[5]]);
}
