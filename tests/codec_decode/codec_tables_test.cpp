// SPDX-License-Identifier: GPL-3.0-or-later
#include "dv/codec_tables.h"

#include <gtest/gtest.h>

#include <set>

#include "dv/codec_data.h"

namespace qav {
namespace {

class CodecTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initCodecTables(); }
};

// The classic zigzag, walked diagonal by diagonal.
std::vector<int> classicZigzag() {
  std::vector<int> order;
  for (int d = 0; d < 15; ++d) {
    for (int i = 0; i <= d; ++i) {
      // Even diagonals run up-right (row falling), odd ones down-left.
      const int row = (d % 2 == 0) ? d - i : i;
      const int col = d - row;
      if (row < 8 && col < 8) order.push_back(8 * row + col);
    }
  }
  return order;
}

TEST_F(CodecTables, EightEightScanIsTheClassicZigzag) {
  const std::vector<int> zigzag = classicZigzag();
  ASSERT_EQ(zigzag.size(), 64u);
  for (int p = 0; p < 64; ++p) EXPECT_EQ(kScanToNatural[0][p], zigzag[p]) << "position " << p;
}

TEST_F(CodecTables, TwoFourEightScanPairsFieldSumAndDifference) {
  // Sum and difference coefficient of one frequency follow each other, and
  // the sums walk the zigzag of a 4 x 8 block.
  for (int p = 0; p < 64; p += 2) {
    const int sum = kScanToNatural[1][p];
    EXPECT_LT(sum, 32) << "position " << p;
    EXPECT_EQ(kScanToNatural[1][p + 1], sum + 32) << "position " << p;
  }
  EXPECT_EQ(kScanToNatural[1][0], 0);
  EXPECT_EQ(kScanToNatural[1][63], 63);
}

TEST_F(CodecTables, ScanOrdersArePermutationsWithInverse) {
  for (int mode = 0; mode < 2; ++mode) {
    std::set<int> seen(kScanToNatural[mode], kScanToNatural[mode] + 64);
    EXPECT_EQ(seen.size(), 64u);
    EXPECT_EQ(*seen.rbegin(), 63);
    const uint8_t* inverse = naturalToScan(mode);
    for (int p = 0; p < 64; ++p) EXPECT_EQ(inverse[kScanToNatural[mode][p]], p);
  }
}

TEST_F(CodecTables, AreasFollowScanPositions) {
  struct Case {
    int firstPosition, lastPosition, area;
  };
  const Case cases[] = {{1, 5, 0}, {6, 20, 1}, {21, 42, 2}, {43, 63, 3}};
  for (int mode = 0; mode < 2; ++mode) {
    for (const Case& c : cases) {
      for (int p = c.firstPosition; p <= c.lastPosition; ++p) {
        EXPECT_EQ(areaOfIndex(mode)[kScanToNatural[mode][p]], c.area)
            << "mode " << mode << " position " << p;
      }
    }
  }
  // Checkpoints in natural indices: 8-8 index 3 is scan position 6 (area 1);
  // 2-4-8 index 41 is position 9 (area 1), index 3 position 18 (area 1).
  EXPECT_EQ(areaOfIndex(0)[3], 1);
  EXPECT_EQ(areaOfIndex(0)[2], 0);
  EXPECT_EQ(areaOfIndex(1)[40], 0);
  EXPECT_EQ(areaOfIndex(1)[41], 1);
  EXPECT_EQ(areaOfIndex(0)[63], 3);
}

TEST_F(CodecTables, QuantShiftFollowsTheBaseRowsOfEachClass) {
  // Base rows shared by all classes, entered at a class-dependent offset;
  // class 3 is one step coarser on every area.
  const int base[22][4] = {
      {3, 3, 4, 4}, {3, 3, 4, 4}, {2, 3, 3, 4}, {2, 3, 3, 4}, {2, 2, 3, 3}, {2, 2, 3, 3},
      {1, 2, 2, 3}, {1, 2, 2, 3}, {1, 1, 2, 2}, {1, 1, 2, 2}, {0, 1, 1, 2}, {0, 1, 1, 2},
      {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
      {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  const int offset[4] = {6, 3, 0, 1};
  for (int c = 0; c < 4; ++c) {
    for (int q = 0; q < 16; ++q) {
      for (int a = 0; a < 4; ++a) {
        EXPECT_EQ(quantShift(c, q, a), base[q + offset[c]][a] + (c == 3 ? 1 : 0))
            << "class " << c << " qno " << q << " area " << a;
      }
    }
  }
}

TEST_F(CodecTables, QuantShiftCheckpoints) {
  for (int a = 0; a < 4; ++a) {
    EXPECT_EQ(quantShift(3, 15, a), 1) << "class 3 is never unquantised";
    for (int q = 9; q <= 15; ++q) EXPECT_EQ(quantShift(0, q, a), 0);
  }
  EXPECT_EQ(quantShift(3, 0, 3), 5);
  EXPECT_EQ(quantShift(2, 0, 0), 3);
  EXPECT_EQ(quantShift(1, 11, 3), 1);
}

TEST_F(CodecTables, InitIsIdempotent) {
  const uint8_t before = naturalToScan(1)[33];
  initCodecTables();
  EXPECT_EQ(naturalToScan(1)[33], before);
  EXPECT_EQ(before, 3);
}

}  // namespace
}  // namespace qav
