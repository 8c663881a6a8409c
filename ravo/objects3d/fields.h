// Scalar fields sampled by the isoline and isosurface walks: the pixels of an image, its linear
// interpolation, or a compiled formula.  A field is pure when sampling it has no side effect, so
// that several threads may sample it in any order (each through its own thread_copy()).
#pragma once
#include "ravo/core/ravo.h"
#include "ravo/expression/math_parser.h"

#include <memory>

namespace ravo {

struct _isofield2d_pixel {
  const Ravo<float> &img;
  float operator()(float x, float y) const {
    return img((std::uint32_t)ravo::truncate_to_int32(x), (std::uint32_t)ravo::truncate_to_int32(y), 0, 0);
  }
  bool pure() const { return true; }
  const _isofield2d_pixel &thread_copy() const { return *this; }
};

struct _isofield2d_linear {
  const Ravo<float> &img;
  float operator()(float x, float y) const { return img.linear_atXY_unchecked(x, y, 0, 0); }
  bool pure() const { return true; }
  const _isofield2d_linear &thread_copy() const { return *this; }
};

struct _isofield3d_pixel {
  const Ravo<float> &img;
  float operator()(float x, float y, float z) const {
    return img((std::uint32_t)ravo::truncate_to_int32(x), (std::uint32_t)ravo::truncate_to_int32(y),
               (std::uint32_t)ravo::truncate_to_int32(z), 0);
  }
  bool pure() const { return true; }
  const _isofield3d_pixel &thread_copy() const { return *this; }
};

struct _isofield3d_linear {
  const Ravo<float> &img;
  float operator()(float x, float y, float z) const { return img.linear_atXYZ_unchecked(x, y, z, 0); }
  bool pure() const { return true; }
  const _isofield3d_linear &thread_copy() const { return *this; }
};

// A formula compiled against an empty reference image.  Without assignments the formula has no
// side effect, and threads evaluate copies of it.
struct _isofield_formula {
  std::unique_ptr<_ravo_math_parser> parser;
  explicit _isofield_formula(const char *formula, const char *calling_name = nullptr)
      : parser(new _ravo_math_parser(Ravo<float>::empty_instance(), formula, calling_name)) {}
  _isofield_formula(const _isofield_formula &other) : parser(new _ravo_math_parser(*other.parser)) {}
  bool pure() const { return !parser->has_assignment; }
  _isofield_formula thread_copy() const { return *this; }
};
struct _isofield2d_formula : _isofield_formula {
  using _isofield_formula::_isofield_formula;
  float operator()(float x, float y) const { return (float)parser->evaluate(x, y, 0, 0); }
  _isofield2d_formula thread_copy() const { return *this; }
};
struct _isofield3d_formula : _isofield_formula {
  using _isofield_formula::_isofield_formula;
  float operator()(float x, float y, float z) const { return (float)parser->evaluate(x, y, z, 0); }
  _isofield3d_formula thread_copy() const { return *this; }
};

} // namespace ravo
