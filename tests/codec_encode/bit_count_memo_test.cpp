// SPDX-License-Identifier: GPL-3.0-or-later
// The bit-count memo: its counts are what counting the blocks afresh gives,
// at every QNO, and no change to a macroblock's values, rounding or decoded
// steps leaves a stale count behind.

#include "dv/bit_count_memo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "dv/codec_tables.h"
#include "dv/stamped_block.h"

namespace qav {
namespace {

class BitCountMemoTest : public ::testing::Test {
 protected:
  void SetUp() override { initCodecTables(); }

  // A block of scattered AC values (scan order) up to `range`.
  void randomBlock(int16_t scan[64], int range) {
    std::uniform_int_distribution<int> value(-range, range), pick(0, 3);
    std::memset(scan, 0, 64 * sizeof scan[0]);
    for (int i = 1; i < 64; ++i) scan[i] = static_cast<int16_t>(pick(rng_) == 0 ? value(rng_) : 0);
  }

  // Counting macroblock m's blocks one by one, with the classes of mb.
  static int countAfresh(const int16_t scans[kBlocksPerMacroblock][64], const MacroblockRecord& mb, int qno,
                         int rounding) {
    int bits = 0;
    for (int b = 0; b < kBlocksPerMacroblock; ++b) {
      int16_t copy[64];
      std::memcpy(copy, scans[b], sizeof copy);
      quantiseBlock(copy, qno, mb.blocks[b].classNumber, rounding);
      bits += blockBits(copy);
    }
    return bits;
  }

  std::mt19937 rng_{11};
};

// Asked in any order, again and again, the memo gives the fresh count.
TEST_F(BitCountMemoTest, CountsAreTheBlocksCountedAfreshAtEveryQno) {
  BitCountMemo memo;
  MacroblockRecord mb{};
  int16_t scans[kBlocksPerMacroblock][64];
  const int m = 3;
  memo.startMacroblock(m, kRoundToNearest);
  for (int b = 0; b < kBlocksPerMacroblock; ++b) {
    mb.blocks[b].classNumber = b % 4;
    randomBlock(scans[b], 900);
    memo.setValues(m * kBlocksPerMacroblock + b, scans[b]);
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (int qno = 14; qno >= 0; --qno) {  // down, as the searches go, then again from the memo
      ASSERT_EQ(memo.bitsAt(mb, m, qno), countAfresh(scans, mb, qno, kRoundToNearest)) << "qno " << qno;
    }
  }
  for (int qno : {3, 11, 7, 0, 14}) EXPECT_EQ(memo.bitsAt(mb, m, qno), countAfresh(scans, mb, qno, kRoundToNearest));
}

// Blocks holding values in some areas only: a block's count is taken again
// only where the steps of its areas with values change, and must still be
// the fresh count at every QNO, class and rounding (a count kept across a
// step change in an area with values, or one lost to the wrong area, shows).
TEST_F(BitCountMemoTest, BlocksWithEmptyAreasCountAfreshAtEveryQno) {
  for (int held = 0; held < 16; ++held) {
    for (int rounding : {kTruncate, 2, 3, kRoundToNearest}) {
      SCOPED_TRACE(testing::Message() << "areas held " << held << ", rounding " << rounding);
      BitCountMemo memo;
      MacroblockRecord mb{};
      int16_t scans[kBlocksPerMacroblock][64];
      const int m = 1;
      memo.startMacroblock(m, rounding);
      for (int b = 0; b < kBlocksPerMacroblock; ++b) {
        mb.blocks[b].classNumber = (b + held) % 4;
        randomBlock(scans[b], 700);
        for (int i = 1; i < 64; ++i) {
          if (((held >> areaOfScanPosition(i)) & 1) == 0) scans[b][i] = 0;
        }
        // One value at each held area's first position, so the area holds one.
        for (int area = 0; area < 4; ++area) {
          if ((held >> area) & 1) scans[b][kAreaStart[area]] = static_cast<int16_t>(b % 2 ? -300 : 300);
        }
        memo.setValues(m * kBlocksPerMacroblock + b, scans[b]);
      }
      for (int qno = 14; qno >= 0; --qno) {  // down, as the searches go
        ASSERT_EQ(memo.bitsAt(mb, m, qno), countAfresh(scans, mb, qno, rounding)) << "qno " << qno;
      }
    }
  }
}

// Each kind of change, made after counts were taken: the next count must be
// of the changed macroblock, while the other macroblocks keep theirs.
TEST_F(BitCountMemoTest, NoChangeLeavesAStaleCount) {
  enum Change { NewValues, NewRounding, ChromaDcOnly };
  for (Change change : {NewValues, NewRounding, ChromaDcOnly}) {
    SCOPED_TRACE(change);
    BitCountMemo memo;
    MacroblockRecord mbs[2]{};
    int16_t scans[2][kBlocksPerMacroblock][64];
    for (int m = 0; m < 2; ++m) {
      memo.startMacroblock(m, kTruncate);
      for (int b = 0; b < kBlocksPerMacroblock; ++b) {
        mbs[m].blocks[b].classNumber = 1;
        randomBlock(scans[m][b], 600);
        memo.setValues(m * kBlocksPerMacroblock + b, scans[m][b]);
      }
      for (int qno = 0; qno < 15; ++qno) memo.bitsAt(mbs[m], m, qno);  // every count taken
    }
    int rounding = kTruncate;
    switch (change) {
      case NewValues:
        randomBlock(scans[0][2], 1500);
        memo.setValues(2, scans[0][2]);
        break;
      case NewRounding:
        rounding = kRoundToNearest;
        memo.setRounding(0, rounding);
        break;
      case ChromaDcOnly:
        for (int b = kFirstChromaBlock; b < kBlocksPerMacroblock; ++b) {
          std::memset(scans[0][b] + 1, 0, 63 * sizeof(int16_t));
          memo.setValues(b, scans[0][b]);
        }
        break;
    }
    // From the QNO counted last: the one a stale count of a block would hide at.
    for (int qno = 14; qno >= 0; --qno) {
      ASSERT_EQ(memo.bitsAt(mbs[0], 0, qno), countAfresh(scans[0], mbs[0], qno, rounding)) << "qno " << qno;
      ASSERT_EQ(memo.bitsAt(mbs[1], 1, qno), countAfresh(scans[1], mbs[1], qno, kTruncate)) << "qno " << qno;
    }
  }
}

// Chroma kept in the coefficient domain takes, at each QNO, the class its
// decoded steps allow, and is counted with that class; a block that does not
// follow its steps keeps its own class.
TEST_F(BitCountMemoTest, ChromaFollowingItsDecodedStepsIsCountedWithTheClassItGets) {
  const int decodedClass = 2, decodedQno = 9;
  int shift[4];
  for (int a = 0; a < 4; ++a) shift[a] = quantShift(decodedClass, decodedQno, a);
  BitCountMemo memo;
  MacroblockRecord mb{};
  int16_t scans[kBlocksPerMacroblock][64];
  memo.startMacroblock(0, kTruncate);
  for (int b = 0; b < kBlocksPerMacroblock; ++b) {
    mb.blocks[b].classNumber = 0;
    randomBlock(scans[b], 2000);
    if (!isLuminance(b)) memo.followDecodedSteps(b, shift);
    memo.setValues(b, scans[b]);
  }
  for (int qno = 0; qno < 15; ++qno) {
    int expected = 0;
    for (int b = 0; b < kBlocksPerMacroblock; ++b) {
      const int c = isLuminance(b) ? 0 : chromaClassAt(shift, qno, scans[b]);
      ASSERT_EQ(memo.classAt(mb, b, qno), c) << "qno " << qno << " block " << b;
      int16_t copy[64];
      std::memcpy(copy, scans[b], sizeof copy);
      quantiseBlock(copy, qno, c, kTruncate);
      expected += blockBits(copy);
    }
    ASSERT_EQ(memo.bitsAt(mb, 0, qno), expected) << "qno " << qno;
  }
  // Started afresh, no block follows decoded steps any more.
  memo.startMacroblock(0, kTruncate);
  for (int b = 0; b < kBlocksPerMacroblock; ++b) EXPECT_EQ(memo.classAt(mb, b, 5), 0);
}

// The class of chroma that follows its decoded steps hangs on the largest
// value of each area: a single large value at an area's first or last scan
// position, just within or just beyond what a step can code, over small
// ones, gives the class chromaClassAt finds from the whole block.
TEST_F(BitCountMemoTest, ChromaClassFollowsTheLargestValueOfEachArea) {
  const int decodedClass = 1, decodedQno = 8;
  int shift[4];
  for (int a = 0; a < 4; ++a) shift[a] = quantShift(decodedClass, decodedQno, a);
  for (int area = 0; area < 4; ++area) {
    for (int position : {kAreaStart[area], kAreaStart[area + 1] - 1}) {
      for (int step = 0; step < 4; ++step) {
        for (int beyond : {0, 1}) {
          SCOPED_TRACE(testing::Message() << "position " << position << ", 255 << " << step << " + " << beyond);
          int16_t scan[64];
          randomBlock(scan, 20);
          scan[position] = static_cast<int16_t>(-((255 << step) + beyond));
          BitCountMemo memo;
          MacroblockRecord mb{};
          memo.startMacroblock(0, kTruncate);
          memo.followDecodedSteps(kFirstChromaBlock, shift);
          memo.setValues(kFirstChromaBlock, scan);
          for (int qno = 0; qno < 16; ++qno) {
            ASSERT_EQ(memo.classAt(mb, kFirstChromaBlock, qno), chromaClassAt(shift, qno, scan)) << "qno " << qno;
          }
        }
      }
    }
  }
}

// A kept macroblock's decoded values (quantised, natural order, one code per
// value) become its dequantised values: at its own QNO they count as its
// codes do, and below as the dequantised values quantised again.
TEST_F(BitCountMemoTest, DecodedValuesCountAsTheirCodesAndAsDequantisedBelow) {
  const int qno = 11;
  MacroblockRecord mb{};
  mb.qno = qno;
  int16_t dequantised[kBlocksPerMacroblock][64] = {};
  int codesBits = 0;
  for (int b = 0; b < kBlocksPerMacroblock; ++b) {
    BlockRecord& block = mb.blocks[b];
    block.dctMode = b % 2;
    block.classNumber = 3 - b % 4;
    int16_t scan[64];
    randomBlock(scan, 60);
    quantiseBlock(scan, qno, block.classNumber, kTruncate);
    codesBits += blockBits(scan);
    std::memset(block.coeff, 0, sizeof block.coeff);
    block.codeCount = 0;
    for (int p = 1; p < 64; ++p) {
      if (scan[p] == 0) continue;
      block.coeff[kScanToNatural[block.dctMode][p]] = scan[p];
      block.codePosition[block.codeCount++] = static_cast<uint8_t>(p);
      dequantised[b][p] = static_cast<int16_t>(scan[p] * (1 << quantShift(block.classNumber, qno, areaOfScanPosition(p))));
    }
  }
  BitCountMemo memo;
  memo.startMacroblock(4, kTruncate);
  memo.setDecodedValues(mb, 4);
  EXPECT_EQ(memo.bitsAt(mb, 4, qno), codesBits);
  for (int lower = qno - 1; lower >= 0; --lower) {
    ASSERT_EQ(memo.bitsAt(mb, 4, lower), countAfresh(dequantised, mb, lower, kTruncate)) << "qno " << lower;
  }
}

// The final codes are built from the last count's quantised values where
// that count had the same steps: whatever was counted before, and whatever
// changed since, each block's codes and quantised values are those of
// quantising it afresh at the final QNO (a count kept across a change of
// rounding or values, or taken at other steps, shows).
TEST_F(BitCountMemoTest, CodesBuiltAfterCountsAreTheBlocksQuantisedAfresh) {
  enum Before { NoCount, CountedThere, CountedOnTheWayDown, CountedElsewhere, RoundingChanged, ValuesChanged };
  for (Before before : {NoCount, CountedThere, CountedOnTheWayDown, CountedElsewhere, RoundingChanged, ValuesChanged}) {
    // QNO 15 leaves these values above the codes' range unquantised.
    for (int qno = 0; qno < 15; ++qno) {
      SCOPED_TRACE(testing::Message() << "case " << before << ", qno " << qno);
      BitCountMemo memo;
      MacroblockRecord mb{};
      int16_t scans[kBlocksPerMacroblock][64];
      const int m = 2;
      int rounding = kTruncate;
      memo.startMacroblock(m, rounding);
      for (int b = 0; b < kBlocksPerMacroblock; ++b) {
        mb.blocks[b].classNumber = (b + qno) % 4;
        randomBlock(scans[b], 1200);
        scans[b][0] = static_cast<int16_t>(100 + b);  // the DC stays
        memo.setValues(m * kBlocksPerMacroblock + b, scans[b]);
      }
      switch (before) {
        case NoCount:
          break;
        case CountedThere:
          memo.bitsAt(mb, m, qno);
          break;
        case CountedOnTheWayDown:
          for (int q = 15; q >= qno; --q) memo.bitsAt(mb, m, q);
          break;
        case CountedElsewhere:
          memo.bitsAt(mb, m, qno);
          memo.bitsAt(mb, m, (qno + 7) % 15);
          break;
        case RoundingChanged:
          memo.bitsAt(mb, m, qno);
          rounding = 3;
          memo.setRounding(m, rounding);
          break;
        case ValuesChanged:
          memo.bitsAt(mb, m, qno);
          randomBlock(scans[1], 300);
          scans[1][0] = 101;
          memo.setValues(m * kBlocksPerMacroblock + 1, scans[1]);
          break;
      }
      for (int b = 0; b < kBlocksPerMacroblock; ++b) std::memcpy(mb.blocks[b].coeff, scans[b], sizeof scans[b]);
      BlockCodeList lists[kBlocksPerSegment];
      const int bits = buildMacroblockCodeLists(memo, mb, m, qno, lists);
      int expectedBits = 0;
      for (int b = 0; b < kBlocksPerMacroblock; ++b) {
        int16_t quantised[64];
        std::memcpy(quantised, scans[b], sizeof quantised);
        quantiseBlock(quantised, qno, mb.blocks[b].classNumber, rounding);
        BlockCodeList expected;
        buildBlockCodeList(quantised, expected);
        expectedBits += expected.totalBits;
        const BlockCodeList& list = lists[m * kBlocksPerMacroblock + b];
        ASSERT_EQ(std::memcmp(mb.blocks[b].coeff, quantised, sizeof quantised), 0) << "block " << b;
        ASSERT_EQ(list.end, expected.end) << "block " << b;
        for (int w = 0; w < expected.end; ++w) {
          ASSERT_EQ(list.word(w).bits, expected.word(w).bits) << "block " << b << " word " << w;
          ASSERT_EQ(list.word(w).length, expected.word(w).length) << "block " << b << " word " << w;
        }
      }
      EXPECT_EQ(bits, expectedBits);
    }
  }
}

}  // namespace
}  // namespace qav
