// Helpers of the drawing tests: drawn pixels listed as coordinates or as row runs.
#pragma once
#include "ravo/core/ravo.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace draw_test {

// The (x, y) of slice 0, channel 0 whose value differs from `background`, row by row.
inline std::vector<std::pair<int, int>> drawn(const Ravo<float> &img, float background = 0) {
  std::vector<std::pair<int, int>> out;
  for (unsigned y = 0; y < img.height; ++y)
    for (unsigned x = 0; x < img.width; ++x)
      if (img(x, y) != background) out.emplace_back((int)x, (int)y);
  return out;
}

// Rows as "y:a-b,c-d;" runs of drawn pixels (rows without drawn pixels are left out).
inline std::string runs(const Ravo<float> &img, float background = 0) {
  std::string out;
  for (unsigned y = 0; y < img.height; ++y) {
    std::string row;
    for (unsigned x = 0; x < img.width; ++x) {
      if (img(x, y) == background) continue;
      unsigned e = x;
      while (e + 1 < img.width && img(e + 1, y) != background) ++e;
      if (!row.empty()) row += ",";
      row += std::to_string(x) + "-" + std::to_string(e);
      x = e;
    }
    if (!row.empty()) out += std::to_string(y) + ":" + row + ";";
  }
  return out;
}

inline std::size_t count_drawn(const Ravo<float> &img, float background = 0) { return drawn(img, background).size(); }

using Pixels = std::vector<std::pair<int, int>>;

} // namespace draw_test
