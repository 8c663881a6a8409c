// Small fixtures shared by the filter tests: random images, clamped reads, bitwise comparison.
#pragma once
#include "ravo/core/ravo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace filter_test {

inline Ravo<float> random_image(unsigned w, unsigned h, unsigned d = 1, unsigned s = 1, unsigned seed = 7) {
  Ravo<float> img(w, h, d, s);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-100, 100);
  for (float &v : img) v = dist(gen);
  return img;
}

inline Ravo<float> values_of(unsigned w, unsigned h, std::vector<float> values) {
  Ravo<float> img(w, h, 1, (unsigned)(values.size() / ((std::size_t)w * h)));
  std::memcpy(img.buffer, values.data(), values.size() * sizeof(float));
  return img;
}

inline int clamp(int i, unsigned n) { return i < 0 ? 0 : i >= (int)n ? (int)n - 1 : i; }

// Value at (x, y, z, c) with each coordinate clamped into the image.
inline float clamped(const Ravo<float> &img, int x, int y, int z, int c) {
  return img(clamp(x, img.width), clamp(y, img.height), clamp(z, img.depth), c);
}

inline bool same_bits(const Ravo<float> &a, const Ravo<float> &b) {
  return a.width == b.width && a.height == b.height && a.depth == b.depth && a.spectrum == b.spectrum &&
         !std::memcmp(a.buffer, b.buffer, a.size() * sizeof(float));
}

inline std::string sizes(const Ravo<float> &img) {
  return std::to_string(img.width) + "x" + std::to_string(img.height) + "x" + std::to_string(img.depth) + "x" +
         std::to_string(img.spectrum);
}

// The image sizes that the tests run through: 1-pixel axes, odd and even widths, volumes.
inline const std::vector<std::vector<unsigned>> &shapes() {
  static const std::vector<std::vector<unsigned>> list = {{1, 1, 1, 1}, {1, 7, 1, 1},  {9, 1, 1, 2},
                                                          {6, 5, 1, 3}, {13, 8, 1, 1}, {5, 4, 3, 2},
                                                          {1, 1, 4, 1}, {300, 3, 1, 1}};
  return list;
}

} // namespace filter_test
