// LU decomposition, determinants, linear solving, inversion and matrix division.
#include "matrix_helpers.h"

#include <cmath>

TEST(Determinant, ClosedFormsAndLU) {
  EXPECT_EQ(mat(2, 2, {1, 2, 3, 4}).det(), -2.0);
  // The rows are a cyclic shift of the identity's, which takes two swaps, so the sign stays
  // positive.
  EXPECT_EQ(mat(3, 3, {0, 1, 0, 0, 0, 1, 1, 0, 0}).det(), 1.0);
  EXPECT_EQ(mat(1, 1, {-2.5}).det(), -2.5);
  // Along the first row: 2 * (3*2 - 2*1) + 1 * (1*1 - 3*1) = 8 - 2 = 6.
  EXPECT_DOUBLE_EQ(mat(3, 3, {2, 0, 1, 1, 3, 2, 1, 1, 2}).det(), 6.0);
  Ravo<float> id(4, 4, 1, 1, 0.f);
  for (int i = 0; i < 4; ++i) id[i * 5] = 1;
  EXPECT_EQ(id.det(), 1.0);
  Ravo<float> zero_row(id);
  // Offsets 8 to 11 are row 2. A zero row must give exactly 0, with no division by a zero pivot
  // showing up as NaN.
  for (int j = 0; j < 4; ++j) zero_row[8 + j] = 0;
  EXPECT_EQ(zero_row.det(), 0.0);
  // One row swap (rows 0 and 1 of the identity) flips the sign.
  const Ravo<float> swapped = mat(4, 4, {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3});
  EXPECT_NEAR(swapped.det(), -6.0, 1e-6);
  // Each row is the one above shifted right, so the eigenvalues are 10, 2 + 2i, 2 - 2i and 2,
  // whose product is 160.
  EXPECT_NEAR(mat<double>(4, 4, {4, 3, 2, 1, 1, 4, 3, 2, 2, 1, 4, 3, 3, 2, 1, 4}).det(), 160.0, 1e-9);
}

TEST(Determinant, RejectsNonSquare) {
  ravo::SilenceGuard silence;
  const std::string text = message_of<RavoInstanceException>([] { mat(2, 3, {1, 2, 3, 4, 5, 6}).det(); });
  // The message gives width before height, so the matrix of 2 rows and 3 columns appears as
  // (3,2,...).
  EXPECT_TRUE(contains(text, "[instance(3,2,1,1,")) << text;
  EXPECT_TRUE(contains(text, "Ravo<float>::det(): Instance is not a square matrix.")) << text;
  // An empty instance does not count as square, and neither does a stack of two 2x2 slices.
  EXPECT_THROW(Ravo<float>().det(), RavoInstanceException);
  EXPECT_THROW(Ravo<float>(2, 2, 2, 1, 1.f).det(), RavoInstanceException);
}

TEST(LU, DecomposeRecordsPivotsAndParity) {
  Ravo<float> A = mat(3, 3, {0, 1, 0, 1, 0, 0, 0, 0, 1});
  Ravo<float> indices;
  bool is_even = true;
  A.lu_decompose(indices, is_even);
  EXPECT_FALSE(is_even);
  EXPECT_EQ(indices.size(), 3u);
  // Entry k is the row exchanged with row k at step k. Step 0 takes row 1, the later steps keep
  // their own row, and that single exchange makes the parity odd.
  expect_near(indices, {1, 1, 2}, 0);
  // Ties in the scaled pivot go to the last candidate row.
  Ravo<float> ties = mat(2, 2, {1, 0, 1, 1});
  ties.lu_decompose(indices, is_even);
  expect_near(indices, {1, 1}, 0);
  EXPECT_FALSE(is_even);

  Ravo<float> zero = mat(2, 2, {1, 2, 0, 0});
  Ravo<unsigned int> uidx;
  zero.lu_decompose(uidx, is_even);
  EXPECT_TRUE(is_even);
  // A zero row stops the decomposition: the matrix is cleared, all indices are 0 and the parity is
  // even. The cleared diagonal makes the determinant 0.
  expect_near(zero, {0, 0, 0, 0}, 0);
  expect_near(uidx, {0, 0}, 0);
}

TEST(Solve, SquareLeastSquaresAndColumns) {
  Ravo<float> b = mat(3, 1, {1, 2, 3});
  // The matrix exchanges the first two unknowns, so the equations read x1 = 1, x0 = 2 and x2 = 3.
  b.solve(mat(3, 3, {0, 1, 0, 1, 0, 0, 0, 0, 1}));
  expect_near(b, {2, 1, 3}, 0);

  // The exact solution is (2, 6, -9).
  Ravo<float> x = mat(3, 1, {1, 2, 2});
  x.solve(mat(3, 3, {2, 1, 1, 1, 3, 2, 1, 0, 0}));
  // 2a+b+c=1, a+3b+2c=2, a=2 -> b=-5-... check by substitution below.
  const Ravo<float> check = mat(3, 3, {2, 1, 1, 1, 3, 2, 1, 0, 0}) * x;
  expect_near(check, {1, 2, 2}, 1e-5);

  // Least squares: the line through (0,1), (1,3), (2,5) fitted by y = p0 + p1 t is exact.
  const Ravo<float> A = mat(3, 2, {1, 0, 1, 1, 1, 2});
  Ravo<float> y = mat(3, 1, {1, 3, 5});
  y.solve(A);
  EXPECT_EQ(y.width, 1u);
  // The result has one row per unknown, so the instance shrinks from three rows to two.
  EXPECT_EQ(y.height, 2u);
  expect_near(y, {1, 2}, 1e-5);
  Ravo<float> two = mat(3, 2, {1, 2, 3, 4, 5, 6});
  two.solve(A);
  EXPECT_EQ(two.width, 2u);
  EXPECT_EQ(two.height, 2u);
  // The columns are fitted separately: (1, 3, 5) gives 1 + 2t and (2, 4, 6) gives 2 + 2t. Each fit
  // fills one column of the result.
  expect_near(two, {1, 2, 2, 2}, 1e-5);

  // Several columns of a square system, solved into B's own buffer (also a shared view).
  float values[6] = {1, 4, 2, 5, 3, 6};
  // The last argument makes the image use the array itself, so the checks on values below prove
  // that the solution was written in place.
  Ravo<float> view(values, 2, 3, 1, 1, true);
  view.solve(mat(3, 3, {0, 1, 0, 1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(values[0], 2.f);
  EXPECT_EQ(values[1], 5.f);
  EXPECT_EQ(values[2], 1.f);
  EXPECT_EQ(values[3], 4.f);
}

TEST(Solve, IncompatibleShapes) {
  ravo::SilenceGuard silence;
  Ravo<float> b = mat(3, 1, {1, 2, 3});
  const Ravo<float> A(4, 4, 1, 1, 1.f);
  const std::string text = message_of<RavoArgumentException>([&] { b.solve(A); });
  EXPECT_TRUE(contains(text, "Ravo<float>::solve(): Instance and specified matrix (4,4,1,1,")) << text;
  EXPECT_TRUE(contains(text, ") have incompatible dimensions.")) << text;
  // The shapes are checked before anything is written, so b keeps its values.
  expect_near(b, {1, 2, 3}, 0);
  EXPECT_THROW(Ravo<float>().solve(A), RavoArgumentException);
  EXPECT_THROW(b.solve(Ravo<float>()), RavoArgumentException);
}

TEST(Solve, Tridiagonal) {
  Ravo<float> b = mat(3, 1, {1, 2, 3});
  // Each row of the matrix holds the entries below, on and above the diagonal. The diagonal starts
  // with 0, on which plain elimination cannot divide. The exact answer is (2, 1, 3), and the
  // values expected here are close to it but not equal.
  b.solve_tridiagonal(mat(3, 3, {0, 0, 1, 1, 0, 0, 0, 1, 0}));
  expect_near(b, {1.99974, 0.9998, 3}, 2e-4);

  // A row of values works as a column does; a well-posed system is solved exactly.
  const Ravo<float> T = mat(4, 3, {0, 2, 1, 1, 2, 1, 1, 2, 1, 1, 2, 0});
  Ravo<float> row = mat(1, 4, {3, 4, 4, 3});
  row.solve_tridiagonal(T);
  expect_near(row, {1, 1, 1, 1}, 1e-6);

  ravo::SilenceGuard silence;
  Ravo<float> wrong = mat(2, 1, {1, 2});
  const std::string text = message_of<RavoArgumentException>([&] { wrong.solve_tridiagonal(T); });
  EXPECT_TRUE(contains(text, "solve_tridiagonal(): Instance and tridiagonal matrix (3,4,1,1,")) << text;
  // Two rows match the two values here, but a tridiagonal matrix must be three wide.
  EXPECT_THROW(wrong.solve_tridiagonal(mat(2, 2, {1, 2, 3, 4})), RavoArgumentException);
}

TEST(Invert, ClosedFormsLUAndSVD) {
  Ravo<float> P = mat(3, 3, {0, 1, 0, 0, 0, 1, 1, 0, 0});
  P.invert();
  // The inverse of a permutation matrix is its transpose.
  expect_near(P, {0, 0, 1, 1, 0, 0, 0, 1, 0}, 0);
  Ravo<float> two = mat(2, 2, {1, 2, 3, 4});
  two.invert();
  // The determinant is -2, so the inverse is (4, -2, -3, 1) / -2.
  expect_near(two, {-2, 1, 1.5, -0.5}, 1e-7);
  for (bool use_LU : {true, false}) {
    Ravo<float> one = mat(1, 1, {4});
    one.invert(use_LU);
    expect_near(one, {0.25}, 1e-7);
  }

  const Ravo<float> A = mat(4, 4, {4, 1, 0, 0, 1, 4, 1, 0, 0, 1, 4, 1, 0, 0, 1, 4});
  const std::initializer_list<double> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (bool use_LU : {true, false}) {
    Ravo<float> inv(A);
    inv.invert(use_LU);
    // Both routes are judged by the product with A and not against each other, as their rounding
    // may differ.
    expect_near(A * inv, identity, 1e-6);
  }

  // A singular matrix: the SVD path drops the zero singular value; LU divides by zero.
  Ravo<float> singular = mat(2, 2, {2, 0, 0, 0});
  Ravo<float> by_svd(singular);
  by_svd.invert(false);
  expect_near(by_svd, {0.5, 0, 0, 0}, 1e-7);
  singular.invert(true);
  bool has_non_finite = false;
  // Which entries become infinite or NaN is left open; one is enough.
  for (float v : singular) has_non_finite |= !std::isfinite(v);
  EXPECT_TRUE(has_non_finite);
}

TEST(Invert, RejectsNonSquare) {
  ravo::SilenceGuard silence;
  Ravo<float> r = mat(2, 3, {1, 2, 3, 4, 5, 6});
  const std::string text = message_of<RavoInstanceException>([&] { r.invert(); });
  EXPECT_TRUE(contains(text, "Ravo<float>::invert(): Instance is not a square matrix.")) << text;
  expect_near(r, {1, 2, 3, 4, 5, 6}, 0);
  Ravo<float> empty;
  EXPECT_THROW(empty.invert(), RavoInstanceException);
}

TEST(PseudoInverse, ShapesAndTolerance) {
  const Ravo<float> row = mat(1, 2, {1, 2});
  const Ravo<float> p = row.get_pseudo_inverse();
  EXPECT_EQ(p.width, 1u);
  EXPECT_EQ(p.height, 2u);
  // For a single row the pseudo-inverse is its transpose over its squared length, here 1 + 4 = 5.
  expect_near(p, {0.2, 0.4}, 1e-6);
  const Ravo<float> tall = mat(3, 2, {1, 0, 0, 1, 1, 1});
  const Ravo<float> q = tall.get_pseudo_inverse();
  EXPECT_EQ(q.width, 3u);
  EXPECT_EQ(q.height, 2u);
  // A+ A = I for a full-column-rank A.
  expect_near(q * tall, {1, 0, 0, 1}, 1e-6);
  // The rank-one matrix keeps only its one singular value.
  expect_near(mat(2, 2, {1, 1, 1, 1}).get_pseudo_inverse(), {0.25, 0.25, 0.25, 0.25}, 1e-6);

  ravo::SilenceGuard silence;
  // The empty case is reported under the name of max(), not of the method that was called.
  const std::string text = message_of<RavoInstanceException>([] { Ravo<float>().get_pseudo_inverse(); });
  EXPECT_TRUE(contains(text, "max(): Empty instance.")) << text;
}

TEST(Division, ByASquareMatrix) {
  Ravo<float> A = mat(3, 3, {2, 0, 1, 1, 3, 2, 1, 1, 2});
  const Ravo<float> B(A);
  // Divisor and target are the same object, so the divisor must be fully used before the result
  // replaces it.
  A /= A;
  expect_near(A, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1e-6);
  // v is the first row of B, so v times the inverse of B is the first row of the identity.
  Ravo<float> v = mat(1, 3, {2, 0, 1});
  v /= B;
  expect_near(v, {1, 0, 0}, 1e-6);
  expect_near(B, {2, 0, 1, 1, 3, 2, 1, 1, 2}, 0);

  ravo::SilenceGuard silence;
  Ravo<float> w = mat(1, 2, {1, 2});
  // Division inverts the divisor first and multiplies afterwards. A divisor that is not square
  // therefore fails in invert(), while a square one of the wrong order fails in operator*().
  EXPECT_TRUE(contains(message_of<RavoInstanceException>([&] { w /= mat(2, 3, {1, 2, 3, 4, 5, 6}); }),
                       "invert(): Instance is not a square matrix."));
  EXPECT_TRUE(contains(message_of<RavoArgumentException>([&] { w /= B; }), "operator*(): Invalid multiplication"));
  // Neither failure has touched the dividend.
  expect_near(w, {1, 2}, 0);
}

TEST(DoublePrecision, SolveInvertAndEigen) {
  const Ravo<double> A = mat<double>(3, 3, {4, 1, 2, 1, 5, 3, 2, 3, 6});
  Ravo<double> b = mat<double>(3, 1, {7, 9, 11});
  b.solve(A);
  const Ravo<double> check = A * b;
  // The tolerance is far below single precision, so a step that went through float would fail
  // here.
  expect_near(check, {7, 9, 11}, 1e-12);
  Ravo<double> inv(A);
  inv.invert(false);
  expect_near(A * inv, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1e-12);
  Ravo<double> val, vec;
  A.eigen_symmetric(val, vec);
  // The sum of the eigenvalues is the trace, 4 + 5 + 6.
  EXPECT_NEAR(val[0] + val[1] + val[2], 15.0, 1e-12);
}
