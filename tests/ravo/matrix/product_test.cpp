// Matrix products and rotation matrices.
#include "matrix_helpers.h"

#include <cmath>
#include <vector>

TEST(Product, ShapesAndValues) {
  const Ravo<float> P = mat(3, 3, {0, 1, 0, 0, 0, 1, 1, 0, 0});
  const Ravo<float> v = mat(3, 1, {1, 2, 3});
  // Each row of P picks one entry of v: the second, the third, then the first.
  expect_near(P * v, {2, 3, 1}, 0);

  const Ravo<float> A = mat(2, 3, {1, 2, 3, 4, 5, 6});
  const Ravo<float> B = mat(3, 2, {1, 0, 0, 1, 1, 1});
  const Ravo<float> C = A * B;
  EXPECT_EQ(C.width, 2u);
  EXPECT_EQ(C.height, 2u);
  // The result has the height of A and the width of B. Its first entry is 1*1 + 2*0 + 3*1 = 4.
  expect_near(C, {4, 5, 10, 11}, 0);

  // Only the first channel of B takes part.
  Ravo<float> B2(2, 3, 1, 2, 100.f);
  for (int i = 0; i < 6; ++i) B2[i] = B[i];
  expect_near(A * B2, {4, 5, 10, 11}, 0);

  // A may be its own operand; the in-place form replaces it.
  Ravo<float> S = mat(2, 2, {1, 2, 3, 4});
  // Every entry of S is needed by more than one result, so the product cannot be written over S
  // while it is being formed.
  S *= S;
  expect_near(S, {7, 10, 15, 22}, 0);
}

TEST(Product, AccumulatesInDouble) {
  // 1e8 + 1 - 1e8 is lost in single precision, kept in double.
  const Ravo<float> a = mat(1, 3, {1e8, 1, -1e8});
  const Ravo<float> b = mat(3, 1, {1, 1, 1});
  expect_near(a * b, {1}, 0);
}

TEST(Product, LargeProductMatchesTheReference) {
  // Above the thread threshold, and wider than one column block.
  const std::uint32_t n = 70, k = 33, m = 300;
  Ravo<float> A(k, n), B(m, k);
  // Entries are multiples of 0.25 here and of 0.5 in B, so products are multiples of 0.125 and
  // every sum is exact. The order of summation then cannot matter, which allows the equality test
  // below.
  for (std::uint32_t i = 0; i < A.size(); ++i) A[i] = (float)((i * 37) % 19) * 0.25f - 2;
  for (std::uint32_t i = 0; i < B.size(); ++i) B[i] = (float)((i * 11) % 23) * 0.5f - 5;
  const Ravo<float> C = A * B;
  ASSERT_EQ(C.width, m);
  ASSERT_EQ(C.height, n);
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < m; ++j) {
      double s = 0;
      for (std::uint32_t q = 0; q < k; ++q) s += (double)(A[i * k + q] * B[q * m + j]);
      ASSERT_EQ(C[i * m + j], (float)s) << i << "," << j;
    }
}

TEST(Product, MismatchedShapes) {
  ravo::SilenceGuard silence;
  // A has two columns and B has three rows, so the product is undefined although the shapes are
  // equal.
  Ravo<float> A = mat(3, 2, {1, 2, 3, 4, 5, 6});
  const Ravo<float> B = mat(3, 2, {1, 2, 3, 4, 5, 6});
  const std::string text = message_of<RavoArgumentException>([&] { (void)(A * B); });
  EXPECT_TRUE(contains(text, "Ravo<float>::operator*(): Invalid multiplication of instance by specified matrix (2,3,1,1,"))
      << text;
  EXPECT_EQ(text.back(), ')');
  EXPECT_THROW(A *= B, RavoArgumentException);
  // The failed in-place product left A as it was.
  expect_near(A, {1, 2, 3, 4, 5, 6}, 0);
  Ravo<float> empty;
  EXPECT_THROW((void)(empty * B), RavoArgumentException);
}

TEST(Rotation, AxisAngleAndQuaternion) {
  const float pi = 3.14159265358979f;
  // Applied to a column vector, this matrix takes (1, 0, 0) to (0, -1, 0).
  expect_near(Ravo<float>::rotation3d_matrix(0, 0, 1, pi / 2, false), {0, 1, 0, -1, 0, 0, 0, 0, 1}, 1e-6);
  const std::initializer_list<double> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // An axis of zero length gives the identity whatever the angle; a zero quaternion and a NaN axis
  // do the same. The quaternion (0, 0, 0, 2) is not of unit length and still gives an unscaled
  // identity.
  expect_near(Ravo<float>::rotation3d_matrix(0, 0, 0, 1, false), identity, 0);
  expect_near(Ravo<float>::rotation3d_matrix(0, 0, 0, 0, true), identity, 0);
  expect_near(Ravo<float>::rotation3d_matrix(0, 0, 0, 2, true), identity, 0);
  expect_near(Ravo<float>::rotation3d_matrix(NAN, 0, 0, 1, false), identity, 0);
  // A rotation is orthonormal.
  const Ravo<float> R = Ravo<float>::rotation3d_matrix(1, 2, 3, 0.7f, false);
  // Rt is the transpose, which for a rotation is also the inverse.
  Ravo<float> Rt(3, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) Rt[j * 3 + i] = R[i * 3 + j];
  expect_near(R * Rt, identity, 1e-6);
}
