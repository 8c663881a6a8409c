// The image Ravo<T> and the image list RavoList<T>.  Members of the later subsystems are
// declared in each subsystem's own fragment (ravo/<subsystem>/ravo_members.inc and
// list_members.inc), included into the class bodies below, and defined in that subsystem's
// .cpp files, which instantiate them for the eleven pixel types with RAVO_INSTANTIATE_ALL().
#pragma once
#include "ravo/core/exception.h"
#include "ravo/core/messages.h"
#include "ravo/core/types.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

template <typename T> struct RavoList;
struct _ravo_math_parser;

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
#include "pelk/interpreter/ravo_members.inc"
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

// Types that the subsystems' interfaces name beside the two classes.
#include "ravo/matrix/types.h"
