// Singular value decomposition.
#include "matrix_helpers.h"

#include <cmath>

namespace {

// U diag(S) V^T, from the first n values of S and the n x n block of V.
Ravo<float> rebuild(const Ravo<float> &U, const Ravo<float> &S, const Ravo<float> &V) {
  const std::uint32_t m = U.height, n = U.width;
  Ravo<float> A(n, m, 1, 1, 0.f);
  for (std::uint32_t i = 0; i < m; ++i)
    for (std::uint32_t j = 0; j < n; ++j) {
      double s = 0;
      for (std::uint32_t k = 0; k < n; ++k) s += (double)U[i * n + k] * S[k] * V[j * V.width + k];
      A[i * n + j] = (float)s;
    }
  return A;
}

} // namespace

TEST(SVD, OneByOne) {
  Ravo<float> U, S, V;
  mat(1, 1, {-3}).svd(U, S, V);
  expect_near(U, {-1}, 0);
  expect_near(S, {3}, 0);
  expect_near(V, {1}, 0);
  mat(1, 1, {3}).svd(U, S, V);
  expect_near(U, {-1}, 0);
  expect_near(S, {3}, 0);
  expect_near(V, {-1}, 0);
}

TEST(SVD, SortingMovesTheColumns) {
  const Ravo<float> D = mat(2, 2, {1, 0, 0, 3});
  Ravo<float> U, S, V;
  D.svd(U, S, V, false);
  EXPECT_EQ(S.width, 1u);
  EXPECT_EQ(S.height, 2u);
  expect_near(S, {1, 3}, 1e-6);
  const Ravo<float> U0(U), V0(V);
  D.svd(U, S, V, true);
  expect_near(S, {3, 1}, 1e-6);
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(U[r * 2], U0[r * 2 + 1]);
    EXPECT_EQ(U[r * 2 + 1], U0[r * 2]);
    EXPECT_EQ(V[r * 2], V0[r * 2 + 1]);
    EXPECT_EQ(V[r * 2 + 1], V0[r * 2]);
  }
}

TEST(SVD, ReductionOnlyLambdaAndShapes) {
  Ravo<float> U, S, V;
  // Without sweeps, S holds the bidiagonal form's diagonal, negative values included.
  mat(2, 2, {1, 2, 3, 4}).svd(U, S, V, false, 0);
  expect_near(S, {-3.16228, -0.632456}, 1e-4);
  mat(2, 2, {1, 2, 3, 4}).svd(U, S, V, true, 0);
  expect_near(S, {-0.632456, -3.16228}, 1e-4);

  mat(2, 2, {1, 0, 0, 1}).svd(U, S, V, true, 40, 2.f);
  expect_near(S, {3, 3}, 1e-6);

  const Ravo<float> tall = mat(3, 2, {1, 2, 3, 4, 5, 6});
  tall.svd(U, S, V);
  EXPECT_EQ(U.width, 2u);
  EXPECT_EQ(U.height, 3u);
  EXPECT_EQ(S.size(), 2u);
  EXPECT_EQ(V.width, 2u);
  EXPECT_EQ(V.height, 2u);
  expect_near(S, {9.52552, 0.514301}, 1e-4);
  expect_near(rebuild(U, S, V), {1, 2, 3, 4, 5, 6}, 1e-5);

  Ravo<float>().svd(U, S, V);
  EXPECT_TRUE(U.has_no_pixels());
  EXPECT_TRUE(S.has_no_pixels());
  EXPECT_TRUE(V.has_no_pixels());
}

TEST(SVD, WideMatricesAndKeptOutputs) {
  // Fewer rows than columns: V is n x n and the factors still rebuild A.
  const Ravo<float> wide = mat(2, 3, {1, 2, 3, 4, 5, 6});
  Ravo<float> U, S, V;
  wide.svd(U, S, V);
  EXPECT_EQ(V.width, 3u);
  EXPECT_EQ(V.height, 3u);
  expect_near(rebuild(U, S, V), {1, 2, 3, 4, 5, 6}, 1e-5);

  // A V wide enough but with too few rows for the n x n block is replaced, never overrun.
  Ravo<float> short_V(3, 2, 1, 1, 7.f), big_S(1, 5, 1, 1, 9.f);
  wide.svd(U, big_S, short_V);
  EXPECT_EQ(short_V.width, 3u);
  EXPECT_EQ(short_V.height, 3u);
  EXPECT_EQ(big_S.height, 5u);
  EXPECT_EQ(big_S[3], 9.f);
  expect_near(rebuild(U, big_S, short_V), {1, 2, 3, 4, 5, 6}, 1e-5);

  // A larger V is kept and only its upper-left block is used.
  Ravo<float> big_V(4, 4, 1, 1, 7.f);
  wide.svd(U, S, big_V);
  EXPECT_EQ(big_V.width, 4u);
  EXPECT_EQ(big_V[3], 7.f);
  EXPECT_EQ(big_V[15], 7.f);
  expect_near(rebuild(U, S, big_V), {1, 2, 3, 4, 5, 6}, 1e-5);
}

TEST(SVD, LargerMatrixIsOrthogonal) {
  const std::uint32_t n = 12;
  Ravo<float> A(n, n);
  for (std::uint32_t i = 0; i < A.size(); ++i) A[i] = std::sin((float)i * 1.7f) * 3;
  Ravo<float> U, S, V;
  A.svd(U, S, V);
  for (std::uint32_t i = 1; i < n; ++i) EXPECT_GE(S[i - 1], S[i]);
  Ravo<float> Vt(V);
  Vt.transpose();
  const Ravo<float> I = Vt * V;
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j) EXPECT_NEAR(I[i * n + j], i == j ? 1.f : 0.f, 1e-5);
  const Ravo<float> B = rebuild(U, S, V);
  for (std::uint32_t i = 0; i < A.size(); ++i) EXPECT_NEAR(B[i], A[i], 2e-5);
}
