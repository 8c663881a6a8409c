// The image Ravo<T> and the image list RavoList<T>.  Members of the later subsystems are
// declared in each subsystem's own fragment (ravo/<subsystem>/ravo_members.inc and
// list_members.inc), included into the class bodies below, and defined in that subsystem's
// .cpp files, each of which instantiates the members it defines for the pixel types they serve.
#pragma once
#include "ravo/core/buffer_registry.h"
#include "ravo/core/clock.h"
#include "ravo/core/convert.h"
#include "ravo/core/exception.h"
#include "ravo/core/file.h"
#include "ravo/core/messages.h"
#include "ravo/core/mutex.h"
#include "ravo/core/random.h"
#include "ravo/core/system.h"
#include "ravo/core/text.h"
#include "ravo/core/types.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

template <typename T> struct Ravo;
template <typename T> struct RavoList;
struct _ravo_math_parser;

namespace ravo::detail {
// Value count of a size request: 0 when a size is 0, ~0 when it exceeds 32 bits.
inline std::uint64_t value_count(std::uint32_t sx, std::uint32_t sy, std::uint32_t sz, std::uint32_t sc) {
  if (!sx || !sy || !sz || !sc) return 0;
  const unsigned __int128 count = (unsigned __int128)sx * sy * sz * sc;
  return count > 0xFFFFFFFFU ? ~0ULL : (std::uint64_t)count;
}
// The warnings of operator() (pointer false) and data() (pointer true).
[[gnu::cold]] void report_invalid_access(bool pointer, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                         std::uint32_t spectrum, const void *buffer, bool shared,
                                         const char *type_name, std::uint32_t x, std::uint32_t y, std::uint32_t z,
                                         std::uint32_t c, std::uint32_t offset);
// operator() on a table of records without any record.
[[noreturn, gnu::cold]] void throw_no_record(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                             std::uint32_t spectrum, bool shared, const char *type_name,
                                             std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t c,
                                             std::uint32_t offset);
// "...::<method>(): Failed to allocate memory (%s) for image (%u,%u,%u,%u)." for an emptied record.
[[noreturn, gnu::cold]] void throw_allocation_failure(const char *method, const char *type_name,
                                                      std::size_t element_size, std::uint32_t sx, std::uint32_t sy,
                                                      std::uint32_t sz, std::uint32_t sc);
// "...::<method>(): Empty instance."
[[noreturn, gnu::cold]] void throw_empty_instance(const char *method, std::uint32_t width, std::uint32_t height,
                                                  std::uint32_t depth, std::uint32_t spectrum, const void *buffer,
                                                  bool shared, const char *type_name);
} // namespace ravo::detail

template <typename T> struct Ravo {
  using value_type = T;

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t depth = 0;
  std::uint32_t spectrum = 0;
  bool is_shared = false;
  T *buffer = nullptr;

#include "ravo/core/ravo_members.inc"
#include "ravo/geometry/ravo_members.inc"
#include "ravo/matrix/ravo_members.inc"
#include "ravo/io_native/ravo_members.inc"
#include "ravo/expression/ravo_members.inc"
#include "ravo/pointwise/ravo_members.inc"
#include "ravo/io_raster/ravo_members.inc"
#include "ravo/filtering/ravo_members.inc"
#include "ravo/draw2d/ravo_members.inc"
#include "ravo/features/ravo_members.inc"
#include "ravo/objects3d/ravo_members.inc"
#include "ravo/render3d/ravo_members.inc"
#include "ravo/io_science/ravo_members.inc"
#include "ravo/io_external/ravo_members.inc"
};

template <typename T> struct RavoList {
  using value_type = T;

  std::uint32_t count = 0;
  std::uint32_t capacity = 0;
  Ravo<T> *images = nullptr;

#include "ravo/core/list_members.inc"
#include "ravo/geometry/list_members.inc"
#include "ravo/matrix/list_members.inc"
#include "ravo/io_native/list_members.inc"
#include "ravo/expression/list_members.inc"
#include "ravo/pointwise/list_members.inc"
#include "ravo/io_raster/list_members.inc"
#include "ravo/filtering/list_members.inc"
#include "ravo/draw2d/list_members.inc"
#include "ravo/features/list_members.inc"
#include "ravo/objects3d/list_members.inc"
#include "ravo/render3d/list_members.inc"
#include "ravo/io_science/list_members.inc"
#include "ravo/io_external/list_members.inc"
};

// Record-level operations, usable for every element type.
#include "ravo/core/list_records.h"

// Types that the subsystems' interfaces name beside the two classes.
#include "ravo/matrix/types.h"

namespace ravo {
// Exchanges the sizes and values of two images; each keeps its own buffer.
template <typename T> void exchange(Ravo<T> &a, Ravo<T> &b);

// Fills a float image from a formula: set by the expression evaluator.  Receives the formula
// without its leading '<' or '>' and that character in `order` (0 when none).  Returns true when
// the formula compiled and the image was filled; on a compile failure returns false and writes
// the error message into `error`.  Errors of the evaluation itself are raised.
using formula_fill_function = bool (*)(Ravo<float> &image, const char *formula, char order, std::string &error);
void set_formula_fill_hook(formula_fill_function hook);
formula_fill_function formula_fill_hook();
} // namespace ravo
