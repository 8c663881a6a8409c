// Eigen decompositions: general 2x2, symmetric matrices and tensor fields.
#include "matrix_helpers.h"

#include <cmath>

TEST(Eigen, GeneralTwoByTwo) {
  Ravo<float> val, vec;
  // The eigenvalues solve x^2 - 4x + 3 = 0, and the larger one comes first. Eigenvectors are the
  // columns of vec, so vector c lies at offsets c and 2 + c.
  mat(2, 2, {2, 1, 1, 2}).eigen(val, vec);
  expect_near(val, {3, 1}, 1e-6);
  const double h = std::sqrt(0.5);
  expect_near(vec, {h, h, h, -h}, 1e-6);
  // Outputs large enough are kept; fresh ones get the matrix's order.
  mat(1, 1, {-4}).eigen(val, vec);
  // val still has the two entries of the previous call, of which only the first belongs to this
  // 1x1 matrix. A caller that reuses outputs can't take the order from their size.
  EXPECT_EQ(val.size(), 2u);
  EXPECT_EQ(val[0], -4.f);
  EXPECT_EQ(vec[0], 1.f);
  Ravo<float> val1, vec1;
  mat(1, 1, {-4}).eigen(val1, vec1);
  expect_near(val1, {-4}, 0);
  expect_near(vec1, {1}, 0);

  // A lower-triangular matrix: both columns are true eigenvectors.
  const Ravo<float> L = mat(2, 2, {1, 0, 1, 2});
  L.eigen(val, vec);
  expect_near(val, {2, 1}, 1e-6);
  for (int c = 0; c < 2; ++c) {
    // Column c is taken out as a 2x1 matrix. Testing L v = value * v holds for either sign of v,
    // so the test does not fix which one the method returns.
    const Ravo<float> v = mat(2, 1, {vec[c], vec[2 + c]});
    const Ravo<float> Lv = L * v;
    EXPECT_NEAR(Lv[0], val[c] * v[0], 1e-6);
    EXPECT_NEAR(Lv[1], val[c] * v[1], 1e-6);
  }
}

TEST(Eigen, ComplexAndTooLarge) {
  ravo::SilenceGuard silence;
  Ravo<float> val, vec;
  // A quarter turn has x^2 + 1 = 0 as its characteristic equation and so no real eigenvalue. The
  // outcome is NaN values, not an exception.
  mat(2, 2, {0, -1, 1, 0}).eigen(val, vec);
  EXPECT_TRUE(std::isnan(val[0]));
  EXPECT_TRUE(std::isnan(val[1]));
  const Ravo<float> three = mat(3, 3, {1, 0, 0, 0, 2, 0, 0, 0, 3});
  EXPECT_TRUE(contains(message_of<RavoInstanceException>([&] { three.eigen(val, vec); }),
                       "Ravo<float>::eigen(): Eigenvalues computation of general matrices is limited to 2x2 matrices."));
  // The same matrix is accepted here, as the limit to 2x2 applies to the general method only.
  EXPECT_NO_THROW(three.eigen_symmetric(val, vec));
  const Ravo<float> rect = mat(2, 3, {1, 2, 3, 4, 5, 6});
  EXPECT_TRUE(contains(message_of<RavoInstanceException>([&] { rect.eigen(val, vec); }),
                       "eigen(): Instance is not a square matrix."));
  // The message names eigen() although eigen_symmetric() was called.
  EXPECT_TRUE(contains(message_of<RavoInstanceException>([&] { rect.eigen_symmetric(val, vec); }),
                       "eigen(): Instance is not a square matrix."));
  // An empty matrix is no error: it clears both outputs, which held the 3x3 results until now.
  Ravo<float>().eigen_symmetric(val, vec);
  EXPECT_TRUE(val.has_no_pixels());
  EXPECT_TRUE(vec.has_no_pixels());
}

TEST(EigenSymmetric, TwoByTwoIsARotation) {
  Ravo<float> val, vec;
  mat(2, 2, {2, 1, 1, 2}).eigen_symmetric(val, vec);
  expect_near(val, {3, 1}, 1e-6);
  const double h = std::sqrt(0.5);
  // The columns are (h, h) and (-h, h), with determinant h^2 + h^2 = 1. The general method gives
  // (h, -h) as the second column for the same matrix, which makes a reflection instead.
  expect_near(vec, {h, -h, h, h}, 1e-6);
}

TEST(EigenSymmetric, SignRuleAndShiftedRetry) {
  Ravo<float> val, vec;
  mat(3, 3, {1, 0, 0, 0, 3, 0, 0, 0, 2}).eigen_symmetric(val, vec);
  expect_near(val, {3, 2, 1}, 1e-6);
  const float unit_at[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};  // columns e_y, e_z, e_x, up to sign
  // An eigenvector may be negated and still be one, so only magnitudes are compared.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(std::abs(vec[i]), unit_at[i], 1e-6) << i;
  // Order goes by signed value: -2 has the largest magnitude but comes last. The double eigenvalue
  // 1 is listed twice.
  mat(3, 3, {-2, 0, 0, 0, 1, 0, 0, 0, 1}).eigen_symmetric(val, vec);
  expect_near(val, {1, 1, -2}, 1e-6);
  // The upper block has eigenvalues 1 and -1, equal in magnitude, so a method that works from
  // magnitudes alone could not tell them apart.
  const Ravo<float> M = mat(3, 3, {0, 1, 0, 1, 0, 0, 0, 0, 5});
  M.eigen_symmetric(val, vec);
  expect_near(val, {5, 1, -1}, 1e-5);
  // Every column is a unit eigenvector of its value.
  const Ravo<float> MV = M * vec;
  // Column c of M * vec must equal column c of vec scaled by val[c].
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(MV[r * 3 + c], val[c] * vec[r * 3 + c], 1e-5) << r << "," << c;
}

TEST(EigenSymmetric, GeneralSymmetricMatrix) {
  const Ravo<float> M = mat(4, 4, {4, 1, -2, 2, 1, 2, 0, 1, -2, 0, 3, -2, 2, 1, -2, -1});
  Ravo<float> val, vec;
  M.eigen_symmetric(val, vec);
  for (int i = 1; i < 4; ++i) EXPECT_GE(val[i - 1], val[i]);
  const Ravo<float> MV = M * vec;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(MV[r * 4 + c], val[c] * vec[r * 4 + c], 1e-4) << r << "," << c;
  // The eigenvalues of a matrix add up to its trace, here 4 + 2 + 3 - 1 = 8.
  double trace = 0;
  for (int i = 0; i < 4; ++i) trace += val[i];
  EXPECT_NEAR(trace, 8.0, 1e-4);
}

TEST(EigenSymmetricField, TensorsPerPixel) {
  Ravo<float> field(1, 1, 1, 3);
  field[0] = 2;
  field[1] = 0;
  field[2] = 1;
  Ravo<float> val, vec;
  field.eigen_symmetric_field(val, vec);
  EXPECT_EQ(val.spectrum, 2u);
  // A 2D field stores only the first eigenvector, as channels x and y. The second is perpendicular
  // to it and can be derived.
  EXPECT_EQ(vec.spectrum, 2u);
  expect_near(val, {2, 1}, 1e-6);
  expect_near(vec, {1, 0}, 1e-6);

  // Two pixels of 3x3 tensors: xx, xy, xz, yy, yz, zz.
  Ravo<float> t3(2, 1, 1, 6, 0.f);
  const float px0[6] = {1, 0, 0, 3, 0, 2}, px1[6] = {0, 1, 0, 0, 0, 5};
  for (int c = 0; c < 6; ++c) {
    // Channels are stored one after another, so with two pixels channel c of pixel x is at offset
    // c * 2 + x.
    t3[c * 2] = px0[c];
    t3[c * 2 + 1] = px1[c];
  }
  t3.eigen_symmetric_field(val, vec);
  EXPECT_EQ(val.spectrum, 3u);
  // Six channels hold the first two eigenvectors, three components each: channels 0 to 2, then 3
  // to 5. The third vector is left out.
  EXPECT_EQ(vec.spectrum, 6u);
  EXPECT_NEAR(val(0, 0, 0, 0), 3, 1e-6);
  EXPECT_NEAR(val(0, 0, 0, 1), 2, 1e-6);
  EXPECT_NEAR(val(0, 0, 0, 2), 1, 1e-6);
  EXPECT_NEAR(std::abs(vec(0, 0, 0, 1)), 1, 1e-6);  // first vector along y
  EXPECT_NEAR(std::abs(vec(0, 0, 0, 5)), 1, 1e-6);  // second along z
  // The second tensor has xy = 1 and zz = 5, which gives the eigenvalues 5, 1 and -1.
  EXPECT_NEAR(val(1, 0, 0, 0), 5, 1e-5);
  EXPECT_NEAR(val(1, 0, 0, 2), -1, 1e-5);

  // Any other channel count is one matrix.
  const Ravo<float> M = mat(3, 3, {1, 0, 0, 0, 3, 0, 0, 0, 2});
  // This image has one channel, so it is decomposed as a whole and not pixel by pixel.
  M.eigen_symmetric_field(val, vec);
  expect_near(val, {3, 2, 1}, 1e-6);
}

TEST(EigenSymmetricField, ChannelsAreTheUpperTriangle) {
  // Every entry distinct: the field's eigenvalues and first eigenvectors are those of the matrix
  // its channels stand for (xx, xy, yy in 2D; xx, xy, xz, yy, yz, zz in 3D).
  const struct {
    std::vector<float> channels;
    Ravo<float> matrix;
  } cases[] = {{{2, 1, 3}, mat(2, 2, {2, 1, 1, 3})}, {{4, 1, 2, 5, 3, 6}, mat(3, 3, {4, 1, 2, 1, 5, 3, 2, 3, 6})}};
  for (const auto &c : cases) {
    // Three channels are the upper triangle of a 2x2 matrix and six that of a 3x3 one.
    const unsigned order = c.channels.size() == 3 ? 2 : 3;
    Ravo<float> field(1, 1, 1, (unsigned)c.channels.size());
    for (unsigned k = 0; k < field.spectrum; ++k) field[k] = c.channels[k];
    Ravo<float> val, vec, mval, mvec;
    field.eigen_symmetric_field(val, vec);
    c.matrix.eigen_symmetric(mval, mvec);
    // Equality is exact on purpose: the field must give the very same numbers as the matrix
    // method, not merely close ones.
    for (unsigned k = 0; k < order; ++k) EXPECT_EQ(val[k], mval[k]) << order;
    for (unsigned r = 0; r < order; ++r) {
      // Channel r of the field is row r of the first eigenvector, which the matrix form keeps in
      // column 0, at r * order. In 3D the second vector comes from column 1.
      EXPECT_EQ(vec[r], mvec[r * order]) << order;
      if (order == 3) {
        EXPECT_EQ(vec[3 + r], mvec[r * 3 + 1]);
      }
    }
  }
}
