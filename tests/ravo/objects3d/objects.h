// Small objects and helpers shared by the objects3d tests.
#pragma once
#include "ravo/core/ravo.h"
#include "ravo/objects3d/encoding.h"
#include "tests/support/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

// One column with a value per row, the shape the vector checks require; other dimensions are
// refused before the header is looked at.
inline Ravo<float> vector_of(const std::vector<float> &values) {
  Ravo<float> v(1, (std::uint32_t)values.size(), 1, 1);
  for (std::size_t i = 0; i < values.size(); ++i) v[i] = values[i];
  return v;
}
// An image without pixels is turned into an empty vector without touching its iterators.
inline std::vector<float> values_of(const Ravo<float> &img) {
  return img.has_no_pixels() ? std::vector<float>() : std::vector<float>(img.begin(), img.end());
}
// The writer stores each letter as its character code plus one half, 82.5 for 'R', so these values
// can be compared with its output directly.
inline std::vector<float> header_values(float n, float p) { return {82.5f, 97.5f, 118.5f, 111.5f, 51.5f, 100.5f, n, p}; }
inline std::string check_text(const Ravo<float> &v, bool full) {
  char text[1024];
  return v.check_Ravo3d(full, text) ? "valid" : text;
}
// The vertices (N,3) from xyz triples.
inline Ravo<float> vertices_of(const std::vector<float> &xyz) {
  // The division drops an incomplete triple at the end. Vertex i becomes column i, with x, y and z
  // in rows 0 to 2.
  const std::uint32_t N = (std::uint32_t)(xyz.size() / 3);
  Ravo<float> v(N, 3, 1, 1);
  for (std::uint32_t i = 0; i < N; ++i)
    for (int c = 0; c < 3; ++c) v(i, c) = xyz[3 * i + c];
  return v;
}
inline Ravo<unsigned int> primitive_of(const std::vector<unsigned> &values) {
  Ravo<unsigned int> p(1, (std::uint32_t)values.size(), 1, 1);
  for (std::size_t i = 0; i < values.size(); ++i) p[i] = values[i];
  return p;
}
inline std::vector<unsigned> indices_of(const Ravo<unsigned int> &p) {
  return p.has_no_pixels() ? std::vector<unsigned>() : std::vector<unsigned>(p.begin(), p.end());
}
// A cube of 8 vertices and 6 quadrangles (the unit cube), written without colours.
inline Ravo<float> cube_object() {
  // Vertices 0 to 3 run around the face z = 0 and 4 to 7 lie above them in the same order.
  Ravo<float> v = vertices_of({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1});
  RavoList<unsigned int> p;
  for (const auto &q : std::vector<std::vector<unsigned>>{
           {0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}})
    p.insert(primitive_of(q));
  return v.object3dtoRavo3d(p, false);
}
template <typename E, typename F> std::string error_of(F &&f) {
  return test_support::message_of<E>(std::forward<F>(f), "no error");
}
// The size test has to come first: with a shorter text the unsigned difference would wrap. Only
// the end is compared, as messages begin with details of the image.
inline bool ends_with(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
