// Images from value lists and back, shared by the feature tests.
#pragma once
#include "ravo/core/ravo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// A w x h x d x s image holding `v` in memory order (the count must match).
inline Ravo<float> values_of(unsigned w, unsigned h, unsigned d, unsigned s, std::vector<float> v) {
  Ravo<float> img(w, h, d, s);
  EXPECT_EQ(img.size(), v.size());
  std::memcpy(img.buffer, v.data(), v.size() * sizeof(float));
  return img;
}

inline std::vector<float> values(const Ravo<float> &img) { return std::vector<float>(img.begin(), img.end()); }
