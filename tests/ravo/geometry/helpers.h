// Small fixtures for the geometry tests: images from value lists, and value lists from images.
#pragma once
#include "ravo/core/ravo.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

// The list fills the buffer in offset order, x fastest, then y, depth and spectrum. Nothing checks
// its length against w*h*d*s, so it must not hold more values than the image; after a shorter list
// the remaining pixels are not written here.
template <typename T = float>
Ravo<T> make(std::uint32_t w, std::uint32_t h, std::uint32_t d, std::uint32_t s, std::initializer_list<double> values) {
  Ravo<T> img(w, h, d, s);
  std::uint64_t i = 0;
  for (double v : values) img.buffer[i++] = (T)v;
  return img;
}

// The width is taken from the list, so size and values cannot disagree.
template <typename T = float> Ravo<T> row(std::initializer_list<double> values) {
  return make<T>((std::uint32_t)values.size(), 1, 1, 1, values);
}

// Image with value i at offset i.
template <typename T = float> Ravo<T> ramp(std::uint32_t w, std::uint32_t h = 1, std::uint32_t d = 1, std::uint32_t s = 1) {
  Ravo<T> img(w, h, d, s);
  for (std::uint64_t i = 0; i < img.size(); ++i) img.buffer[i] = (T)i;
  return img;
}

// Widening to double lets one V literal check any pixel type.
template <typename T> std::vector<double> values(const Ravo<T> &img) {
  std::vector<double> v;
  for (std::uint64_t i = 0; i < img.size(); ++i) v.push_back((double)img.buffer[i]);
  return v;
}

template <typename T> std::vector<std::uint32_t> dims(const Ravo<T> &img) {
  return {img.width, img.height, img.depth, img.spectrum};
}

using V = std::vector<double>;
using D = std::vector<std::uint32_t>;
