// Runs a one-dimensional filter over every line of an image along one axis, in parallel.
// Lines along y, z and the channels start at consecutive addresses, so they are handed to the
// kernel in blocks of adjacent lines that it filters in lockstep: each line gets exactly the
// arithmetic it would get alone, but every memory access touches a whole cache line.
#pragma once
#include "ravo/core/parallel.h"
#include "ravo/core/ravo.h"

#include <cstdint>
#include <exception>

namespace ravo::filtering {

// Number of adjacent lines filtered together along the strided axes.
inline constexpr unsigned line_block = 16;

// Folds an axis letter: 'x', 'y', 'z', or 'c' for any other letter.
inline char fold_axis(char axis) {
  if (axis >= 'A' && axis <= 'Z') axis = (char)(axis - 'A' + 'a');
  return axis == 'x' || axis == 'y' || axis == 'z' ? axis : 'c';
}

inline unsigned axis_length(const Ravo<float> &img, char folded_axis) {
  switch (folded_axis) {
  case 'x': return img.width;
  case 'y': return img.height;
  case 'z': return img.depth;
  default: return img.spectrum;
  }
}

// The filters run on one thread for narrow images or few lines, whatever the axis.
inline bool runs_in_parallel(const Ravo<float> &img) {
  return !(img.width < 256 || (std::uint32_t)(img.height * img.depth * img.spectrum) < 16);
}

// Calls kernel.template run<L>(first_sample, stride) for blocks of L adjacent lines (L is
// line_block or 1) covering every line of `img` along `folded_axis`.  The kernel must be
// copyable: each thread gets its own copy (for its scratch memory).
template <typename Kernel> void for_each_line_block(Ravo<float> &img, char folded_axis, const Kernel &kernel) {
  const std::uint64_t length = axis_length(img, folded_axis);
  std::uint64_t inner = 1; // distance between samples of a line = number of adjacent lines
  switch (folded_axis) {
  case 'x': inner = 1; break;
  case 'y': inner = img.width; break;
  case 'z': inner = (std::uint64_t)img.width * img.height; break;
  default: inner = (std::uint64_t)img.width * img.height * img.depth; break;
  }
  const std::uint64_t outer = img.size() / (length * inner);
  float *const data = img.buffer;
  const bool parallel = runs_in_parallel(img);
  if (inner == 1) {
    ravo::parallel_chunks_if(parallel, outer, [&](std::uint64_t first, std::uint64_t last) {
      Kernel local(kernel);
      for (std::uint64_t o = first; o < last; ++o) local.template run<1>(data + o * length, 1);
    });
  } else {
    const std::uint64_t blocks_per_plane = (inner + line_block - 1) / line_block;
    const std::uint64_t blocks = outer * blocks_per_plane;
    const unsigned stride = (unsigned)inner;
    ravo::parallel_chunks_if(parallel, blocks, [&](std::uint64_t first, std::uint64_t last) {
      Kernel local(kernel);
      for (std::uint64_t b = first; b < last; ++b) {
        const std::uint64_t o = b / blocks_per_plane;
        const std::uint64_t m0 = (b % blocks_per_plane) * line_block;
        float *const start = data + o * length * inner + m0;
        if (m0 + line_block <= inner) local.template run<line_block>(start, stride);
        else
          for (std::uint64_t m = m0; m < inner; ++m) local.template run<1>(start + (m - m0), stride);
      }
    });
  }
}

} // namespace ravo::filtering
