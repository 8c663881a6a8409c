// Random and mutated vectors: the checks and every operation on vectors stay inside the vector,
// refuse what they cannot walk with the library's errors, and accept whatever the full check
// accepts.  Run under the sanitizers, an overrun is a failure.
#include "objects.h"

#include <cmath>
#include <limits>
#include <random>

namespace {

// Covers the forms a vector can hold in few values: a textured triangle, a sphere and a point; a
// texture, a reference to it and a plain colour; an opacity image, a reference to it and a
// default, since the third opacity is left out.
Ravo<float> textured_triangle() {
  Ravo<float> v = vertices_of({0, 0, 0, 2, 0, 0, 0, 2, 0});
  RavoList<unsigned int> p;
  p.insert(primitive_of({0, 1, 2, 0, 0, 2, 0, 0, 2}));
  p.insert(primitive_of({0, 1, 0, 0, 0}));
  p.insert(primitive_of({2}));
  RavoList<float> c, o;
  c.insert(Ravo<float>(3, 2, 1, 3, 9.f));
  c.insert(c[0], ~0U, true);
  c.insert(Ravo<float>(1, 3, 1, 1, 50.f));
  o.insert(Ravo<float>(2, 2, 1, 1, 0.5f));
  o.insert(o[0], ~0U, true);
  return v.object3dtoRavo3d(p, c, o, true);
}

float special_value(std::mt19937 &rng) {
  static const float values[] = {-128.0f, 0.0f, 1.0f, 2.0f, 3.0f, 5.0f, 9.0f, 12.0f, 13.0f, -1.0f, 1e9f, -1e9f,
                                 4e9f, 3e38f, std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(), 524288.0f, 82.5f};
  // The range goes three past the table: 18 of 21 draws take a listed value, one an encoded random
  // index and two a number between -20 and 20.
  std::uniform_int_distribution<int> pick(0, (int)std::size(values) + 2);
  const int k = pick(rng);
  if (k < (int)std::size(values)) return values[k];
  if (k == (int)std::size(values)) return ravo::index_to_float(std::uniform_int_distribution<std::uint32_t>()(rng));
  return std::uniform_real_distribution<float>(-20, 20)(rng);
}

// Runs every operation on the vector: each either works or throws a library error.
void exercise(const Ravo<float> &vec, unsigned &accepted) {
  // Both results are taken first, since the full check decides below whether a refusal is allowed.
  const bool quick = vec.check_Ravo3d(false), full = vec.check_Ravo3d(true);
  if (full) {
    EXPECT_TRUE(quick);
    ++accepted;
  }
  // A library error is accepted only for vectors that the full check refuses. Exceptions of other
  // types are not caught here and fail the test.
  const auto guarded = [&](auto &&f) {
    try {
      f();
    } catch (const RavoException &) {
      EXPECT_FALSE(full) << "a vector the full check accepts was refused";
    }
  };
  RavoList<unsigned int> p;
  RavoList<float> c, o;
  RavoList<unsigned char> uc;
  // Passing false leaves the reader with the quick check, so its own bounds tests have to stop bad
  // sizes and references.
  guarded([&] { vec.get_Ravo3dtoobject3d(p, c, o, false); });
  guarded([&] { vec.get_Ravo3dtoobject3d(p, uc, o, false); });
  guarded([&] { vec.get_split_Ravo3d(); });
  guarded([&] { vec.get_color_Ravo3d(1, 2, 3, 0.5f, true, true); });
  guarded([&] { vec.get_reverse_Ravo3d(); });
  guarded([&] { vec.get_shift_Ravo3d(1, 2, 3); });
  guarded([&] {
    RavoList<float> two(vec, vec, true);
    Ravo<float>::append_Ravo3d(two);
  });
  // These calls do not go through guarded: a conversion may throw a library error even on a vector
  // that the full check accepts.
  for (unsigned mode = 0; mode < 3; ++mode)
    try {
      // Conversion works in place, so each mode gets its own copy and starts from the same values.
      Ravo<float> copy(vec, false);
      copy.convert_primitives_Ravo3d(mode);
    } catch (const RavoException &) {
    }
}

} // namespace

TEST(Ravo3dFuzz, MutatedAndRandomVectors) {
  ravo::SilenceGuard quiet;
  // The fixed seed repeats the same sequence on every run, so a failing vector can be reproduced.
  std::mt19937 rng(20261226);
  const Ravo<float> seeds[] = {cube_object(), textured_triangle(), vector_of(header_values(0, 0))};
  unsigned cases = 0, accepted = 0;
  for (int round = 0; round < 6000; ++round) {
    const Ravo<float> &seed = seeds[round % 3];
    std::vector<float> values = values_of(seed);
    const int mutations = 1 + round % 4;
    for (int m = 0; m < mutations; ++m) {
      const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
      if (kind < 7 && values.size() > 6) {
        // Positions 0 to 5 stay untouched, so that a mutated vector keeps its header letters and
        // reaches the later rules. The two counts at 6 and 7 may change.
        const std::size_t at = std::uniform_int_distribution<std::size_t>(6, values.size() - 1)(rng);
        values[at] = special_value(rng);
      } else if (kind == 7 && values.size() > 8) {
        // Cutting keeps at least the 8 header values and removes at least one value.
        values.resize(std::uniform_int_distribution<std::size_t>(8, values.size() - 1)(rng));
      } else {
        values.push_back(special_value(rng));
      }
    }
    exercise(vector_of(values), accepted);
    ++cases;
  }
  for (int round = 0; round < 3000; ++round) {
    // Small counts give the random body a chance to match them.
    std::vector<float> values = header_values((float)std::uniform_int_distribution<int>(0, 4)(rng),
                                              (float)std::uniform_int_distribution<int>(0, 4)(rng));
    const int n = std::uniform_int_distribution<int>(0, 40)(rng);
    for (int k = 0; k < n; ++k) values.push_back(special_value(rng));
    exercise(vector_of(values), accepted);
    ++cases;
  }
  EXPECT_EQ(cases, 9000U);
  // Guards against a run in which nearly every vector is refused early and the operations are
  // hardly exercised.
  EXPECT_GT(accepted, 100U);
  std::printf("[ fuzz     ] %u vectors, %u accepted by the full check\n", cases, accepted);
}
