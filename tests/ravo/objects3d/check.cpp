// Ravo3d validity checks: the rules in their order, quick and full.
#include "ravo/core/ravo.h"
#include "ravo/objects3d/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

Ravo<float> vector_of(const std::vector<float> &values) {
  Ravo<float> v(1, (std::uint32_t)values.size(), 1, 1);
  for (std::size_t i = 0; i < values.size(); ++i) v[i] = values[i];
  return v;
}

// The six letters are stored as plain character codes, 82 for 'R', while objects.h writes 82.5;
// the check accepts either form.
std::vector<float> header(float n, float p) { return {'R', 'a', 'v', 'o', '3', 'd', n, p}; }

// The buffer is only read when the check fails, and it is copied into the returned string before
// it goes out of scope.
std::string reason(const Ravo<float> &v, bool full) {
  char text[1024];
  return v.check_Ravo3d(full, text) ? "valid" : text;
}

} // namespace

TEST(CheckRavo3d, RulesInOrder) {
  // One triangle on three vertices, grey colour, opacity 1.
  std::vector<float> triangle = header(3, 1);
  for (float c : {0, 0, 0, 1, 0, 0, 0, 1, 0}) triangle.push_back(c);
  // Size 3, indices 0, 1, 2, then colour and opacity. With 8 header values and 9 coordinates the
  // vector holds 25 values.
  for (float c : {3, 0, 1, 2, 200, 200, 200, 1}) triangle.push_back(c);
  EXPECT_EQ(reason(vector_of(triangle), true), "valid");
  EXPECT_EQ(reason(vector_of(header(0, 0)), true), "valid");
  // These zeros hold no header either, so the expected text shows that the dimensions are tested
  // before the header.
  EXPECT_EQ(reason(Ravo<float>(2, 8, 1, 1, 0.f), true), "Ravo3d has invalid dimensions (2,8,1,1)");
  EXPECT_EQ(reason(vector_of({1, 2, 3, 4, 5, 6, 7, 8}), true), "Ravo3d header not found");
  EXPECT_EQ(reason(vector_of(header(0, 2)), true), "Ravo3d (0,2) defines no vertices but 2 primitives");
  std::vector<float> extra = triangle;
  extra.push_back(0);
  EXPECT_EQ(reason(vector_of(extra), true), "Ravo3d (3,1) contains 1 value more than expected");
  EXPECT_EQ(reason(vector_of(extra), false), "valid");
  std::vector<float> bad_index = triangle;
  // Position 20 is the third index: 8 header values, 9 coordinates, the size at 17, then the
  // indices at 18 to 20.
  bad_index[8 + 9 + 3] = 7;
  EXPECT_EQ(reason(vector_of(bad_index), true),
            "Ravo3d (3,1) refers to invalid vertex indices (0,1,7) in triangle primitive [0]");
  std::vector<float> bad_size = triangle;
  bad_size[8 + 9] = 7;
  EXPECT_EQ(reason(vector_of(bad_size), true), "Ravo3d (3,1) defines an invalid primitive [0] of size 7");
  std::vector<float> no_opacity(triangle.begin(), triangle.end() - 1);
  EXPECT_EQ(reason(vector_of(no_opacity), true), "Ravo3d (3,1) defines no opacity data");
  EXPECT_EQ(reason(vector_of(no_opacity), false), "valid");
  EXPECT_FALSE(Ravo<float>().check_Ravo3d(false));
}

TEST(CheckRavo3d, IndexEncoding) {
  EXPECT_EQ(ravo::index_to_float(524287), 524287.0f);
  // 524287 is the last index stored as an ordinary number; from 524288 on the result is negative,
  // which tells the two forms apart.
  EXPECT_LT(ravo::index_to_float(524288), 0.0f);
  for (std::uint32_t u : {0U, 5U, 524287U, 524288U, 123456789U}) EXPECT_EQ(ravo::float_to_index(ravo::index_to_float(u)), u);
}
