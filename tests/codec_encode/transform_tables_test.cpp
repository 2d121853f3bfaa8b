// SPDX-License-Identifier: GPL-3.0-or-later
#include "dv/transform_tables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qav {
namespace {

TEST(TransformTables, DctWeightCheckpoints) {
  const double expected[8] = {1.0, 0.980785, 0.923880, 0.899976, 0.875, 0.850430, 0.765367, 0.720960};
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(dctWeight()[k], expected[k], 5e-7) << "W(" << k << ")";
}

TEST(TransformTables, InverseWeight88Rows) {
  const int16_t row0[8] = {8, 4, 4, 4, 5, 5, 5, 6};
  const int16_t row7[8] = {6, 6, 6, 6, 6, 7, 7, 8};
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(inverseWeight88()[c], row0[c]) << c;
    EXPECT_EQ(inverseWeight88()[56 + c], row7[c]) << c;
  }
  // Symmetric in row and column, like the weighting.
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) EXPECT_EQ(inverseWeight88()[8 * r + c], inverseWeight88()[8 * c + r]);
}

TEST(TransformTables, FdctScale88Checkpoints) {
  const int16_t row0[8] = {2048, 2896, 2896, 3135, 3584, 4433, 5793, 10703};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(fdctScale88()[c], row0[c]) << c;
  // The last entry carries the factorisation scale like every other one.
  EXPECT_EQ(fdctScale88()[63], 27969);
}

TEST(TransformTables, FdctScale248Checkpoints) {
  for (int c = 0; c < 8; ++c) EXPECT_EQ(fdctScale248()[c], fdctScale88()[c]) << c;
  for (int k = 1; k < 32; ++k) EXPECT_EQ(fdctScale248()[k + 32], fdctScale248()[k]) << k;
  // The field-difference DC is weighted W(0) W(0) / 2 like the other
  // difference coefficients, not 1/4 like the DC of the sum.
  EXPECT_EQ(fdctScale248()[32], 2 * fdctScale248()[0]);
  EXPECT_EQ(fdctScale248()[31], 15137);
}

TEST(TransformTables, InverseWeight248) {
  EXPECT_EQ(inverseWeight248()[0], 4.0);
  EXPECT_DOUBLE_EQ(inverseWeight248()[32], 2.0);  // the difference DC keeps the plain weight
  for (int k = 1; k < 32; ++k) EXPECT_EQ(inverseWeight248()[k + 32], inverseWeight248()[k]) << k;
  // 2 / (W(2r) W(c)): the integer parts are 2, 3 or 4.
  for (int k = 0; k < 64; ++k) {
    const int whole = static_cast<int>(inverseWeight248()[k]);
    EXPECT_GE(whole, 2) << k;
    EXPECT_LE(whole, 4) << k;
  }
  EXPECT_NEAR(inverseWeight248()[8 * 3 + 7], 2.0 / (0.765367 * 0.720960), 1e-5);
}

TEST(TransformTables, Idct248Constants) {
  const int32_t expected[5] = {222379213, -1296121037, 759250125, -410903208, 992008094};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(idct248Constants()[i], expected[i]) << i;
}

TEST(TransformTables, DequantWeight248Values) {
  // trunc(2^14 e(h) / d(v) * inverseWeight248), worked out independently.
  const int32_t rows[4][8] = {
      {131072, 48174, 54291, 61928, 74898, 98081, 158217, 329471},
      {46340, 34064, 38390, 43789, 52961, 69354, 111876, 232971},
      {37449, 27528, 31023, 35387, 42799, 56046, 90410, 188269},
      {23170, 17032, 19195, 21894, 26480, 34677, 55938, 116485},
  };
  for (int r = 0; r < 8; ++r)
    for (int h = 0; h < 8; ++h) {
      const int32_t expected = (r == 4 && h == 0) ? 65536 : rows[r % 4][h];
      EXPECT_EQ(dequantWeight248()[8 * r + h], expected) << "row " << r << " h " << h;
    }
}

TEST(TransformTables, IdctBasisIsOrthonormal) {
  // Rows of the basis (one per input index) are orthonormal up to the error
  // of the rounded pi.
  const double* b = idctBasis();
  for (int i = 0; i < 64; i += 9) {
    for (int j = 0; j < 64; j += 7) {
      double dot = 0;
      for (int k = 0; k < 64; ++k) dot += b[i * 64 + k] * b[j * 64 + k];
      EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-7) << i << "," << j;
    }
  }
  EXPECT_NEAR(b[0], 0.125, 1e-12);  // DC: 1/8 on every sample
}

TEST(TransformTables, SameTablesOnEveryCall) {
  buildTransformTables();
  const TransformTables* first = &transformTables();
  buildTransformTables();
  EXPECT_EQ(first, &transformTables());
}

}  // namespace
}  // namespace qav
