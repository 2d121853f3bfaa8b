// SPDX-License-Identifier: GPL-3.0-or-later
// A stamped block's preparation: from its samples to coefficients in scan
// order, with the DCT mode and class chosen for it and every value within
// what its class can code at QNO 12. (The single choices, DCT mode and class,
// are tested with the segment coder.)

#include "dv/stamped_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "dv/codec_data.h"
#include "dv/codec_tables.h"
#include "dv/transforms.h"

namespace qav {
namespace {

class StampedBlockTest : public ::testing::Test {
 protected:
  void SetUp() override { initCodecTables(); }

  // Transposed samples: flat, stripes across lines (2-4-8), stripes across
  // columns, noise up to the full range, flat at the very top or bottom, a
  // full-range checkerboard or a full-range edge (the biggest AC values),
  // and a checkerboard and noise far beyond the range, whose values pass
  // the limit at every scan position.
  void samples(BlockRecord& block, int kind) {
    std::uniform_int_distribution<int> noise(-256, 255);
    for (int k = 0; k < 64; ++k) {
      const int row = k / 8, column = k % 8;
      int v = 0;
      switch (kind % 10) {
        case 0: v = 40; break;
        case 1: v = row % 2 ? 200 : -200; break;     // line to line
        case 2: v = column % 2 ? 150 : -150; break;  // column to column
        case 3: v = noise(rng_); break;
        case 4: v = 255; break;
        case 5: v = -256; break;
        case 6: v = (row + column) % 2 ? 255 : -256; break;
        case 7: v = column < 4 ? 255 : -256; break;
        case 8: v = (row + column) % 2 ? 4000 : -4000; break;
        default: v = 16 * noise(rng_); break;
      }
      block.coeff[k] = static_cast<int16_t>(v);
    }
  }

  // The same block transformed by hand: coefficients in scan order.
  static void transformedByHand(BlockRecord block, int dctMode, int16_t scan[64]) {
    block.dctMode = dctMode;
    if (dctMode == 0) {
      fdct88(block);
    } else {
      fdct248(block);
    }
    for (int k = 0; k < 64; ++k) scan[naturalToScan(dctMode)[k]] = block.coeff[k];
  }

  static void expectWithinClassRange(const BlockRecord& block) {
    EXPECT_GE(block.coeff[0], -256);
    EXPECT_LE(block.coeff[0], 255);
    for (int p = 1; p < 64; ++p) {
      const int limit = kMaxAmplitudeForTest << quantShift(block.classNumber, kStampedQno, areaOfScanPosition(p));
      ASSERT_LE(std::abs(int{block.coeff[p]}), limit) << "scan position " << p;
    }
  }

  static constexpr int kMaxAmplitudeForTest = 255;
  std::mt19937 rng_{41};
};

TEST_F(StampedBlockTest, LuminanceGetsItsModeAndClassFromItsSamplesAndFitsItsClass) {
  int modes[2] = {}, classes[4] = {};
  for (int trial = 0; trial < 100; ++trial) {
    BlockRecord block{};
    samples(block, trial);
    const BlockRecord original = block;
    prepareStampedLuminance(block);
    SCOPED_TRACE(trial);
    EXPECT_EQ(block.dctMode, decideDctMode(original.coeff));
    int16_t scan[64];
    transformedByHand(original, block.dctMode, scan);
    int peak = 0;
    for (int p = 1; p < 64; ++p) peak = std::max(peak, std::abs(int{scan[p]}));
    EXPECT_EQ(block.classNumber, luminanceClass(peak));
    expectWithinClassRange(block);
    // Values within range come through unchanged, those beyond at the limit.
    for (int p = 1; p < 64; ++p) {
      const int limit = kMaxAmplitudeForTest << quantShift(block.classNumber, kStampedQno, areaOfScanPosition(p));
      ASSERT_EQ(block.coeff[p], std::clamp(int{scan[p]}, -limit, limit)) << "scan position " << p;
    }
    ++modes[block.dctMode];
    ++classes[block.classNumber];
  }
  EXPECT_GT(modes[0], 0);
  EXPECT_GT(modes[1], 0);
  EXPECT_GT(classes[0], 0);
  EXPECT_GT(classes[3], 0);
}

TEST_F(StampedBlockTest, ChrominanceKeepsItsModeAndTakesAClassNoCoarserThanItsDecodedSteps) {
  for (int trial = 0; trial < 80; ++trial) {
    BlockRecord block{};
    samples(block, trial);
    block.dctMode = trial % 2;
    block.classNumber = trial % 4;  // as decoded
    const int decodedQno = trial % 16;
    const BlockRecord original = block;
    prepareStampedChrominance(block, decodedQno);
    SCOPED_TRACE(trial);
    EXPECT_EQ(block.dctMode, original.dctMode);
    int16_t scan[64];
    transformedByHand(original, original.dctMode, scan);
    EXPECT_EQ(block.classNumber,
              widenClassToFit(chrominanceClass(original.classNumber, decodedQno), scan));
    expectWithinClassRange(block);
  }
}

TEST_F(StampedBlockTest, ScanOrderFollowsTheBlocksMode) {
  for (int mode : {0, 1}) {
    BlockRecord block{};
    block.dctMode = mode;
    for (int k = 0; k < 64; ++k) block.coeff[k] = static_cast<int16_t>(k);
    toScanOrder(block);
    for (int p = 0; p < 64; ++p) EXPECT_EQ(block.coeff[p], kScanToNatural[mode][p]) << "mode " << mode << " " << p;
  }
}

}  // namespace
}  // namespace qav
