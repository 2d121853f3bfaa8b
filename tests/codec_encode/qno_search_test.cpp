// SPDX-License-Identifier: GPL-3.0-or-later
// The segment's QNO searches behind searchSegmentQnos, and the search of a
// stamped macroblock within its own DIF block. (searchQno's own order of
// lowering is tested with the segment coder.)

#include "dv/qno_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "dv/codec_tables.h"

namespace qav {
namespace {

// A segment whose stamped macroblocks hold random values (scan order) in
// the memo and whose other macroblocks keep codes of given sizes.
struct Segment {
  VideoSegmentRecord record{};
  int16_t scan[kBlocksPerSegment][64] = {};
  SegmentRoles roles;
  int start[kMacroblocksPerSegment] = {};
  BitCountMemo memo;
  BlockCodeList lists[kBlocksPerSegment];
};

// range: how big the stamped values are (the bigger, the lower they must go).
void fill(Segment& s, std::mt19937& rng, const bool stamped[kMacroblocksPerSegment], int range, int keptBits) {
  std::uniform_int_distribution<int> value(-range, range), pick(0, 2);
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    MacroblockRecord& mb = s.record.macroblocks[m];
    s.roles.stamped[m] = stamped[m];
    s.roles.kept[m] = !stamped[m];
    s.roles.keptBits[m] = stamped[m] ? 0 : keptBits;
    mb.qno = stamped[m] ? kStampedQno : 8;
    s.start[m] = mb.qno;
    s.memo.startMacroblock(m, kRoundToNearest);
    if (!stamped[m]) continue;
    mb.pixelForm = true;
    for (int b = 0; b < kBlocksPerMacroblock; ++b) {
      const int i = m * kBlocksPerMacroblock + b;
      mb.blocks[b].classNumber = b % 4;
      for (int p = 1; p < 64; ++p) s.scan[i][p] = static_cast<int16_t>(pick(rng) ? 0 : value(rng));
      std::memcpy(mb.blocks[b].coeff, s.scan[i], sizeof s.scan[i]);
      s.memo.setValues(i, s.scan[i]);
    }
  }
}

class QnoSearchTest : public ::testing::Test {
 protected:
  void SetUp() override { initCodecTables(); }
  std::mt19937 rng_{31};
};

const bool kOneStamped[kMacroblocksPerSegment] = {false, false, true, false, false};
const bool kTwoStamped[kMacroblocksPerSegment] = {false, true, false, false, true};

// The plain search is searchQno over the memo's counts, kept macroblocks
// fixed at their codes' bits.
TEST_F(QnoSearchTest, PlainIsSearchQnoWithTheKeptFixed) {
  for (const bool* stamped : {kOneStamped, kTwoStamped}) {
    for (int range : {40, 300, 2000}) {
      SCOPED_TRACE(range);
      Segment s;
      fill(s, rng_, stamped, range, 400);
      const QnoChoice choice =
          searchSegmentQnos(QnoSearch::Plain, s.record, s.roles, s.start, s.memo, s.lists);
      int qno[kMacroblocksPerSegment];
      std::copy(s.start, s.start + kMacroblocksPerSegment, qno);
      BitCountMemo& memo = s.memo;
      searchQno(s.roles.stamped, s.roles.kept, qno, [&](int m, int q) {
        return s.roles.kept[m] ? s.roles.keptBits[m] : memo.bitsAt(s.record.macroblocks[m], m, q);
      });
      for (int m = 0; m < kMacroblocksPerSegment; ++m) EXPECT_EQ(choice.qno[m], qno[m]) << "macroblock " << m;
      EXPECT_EQ(choice.lentBits, 0);
    }
  }
}

// Raising the stamped macroblocks (exact): never below where the plain
// search left them nor above kStampedQno, the kept ones untouched, nothing
// lent; where they fit at kStampedQno there is nothing to raise.
TEST_F(QnoSearchTest, RaisingStampedStaysBetweenThePlainResultAndTheStart) {
  int raised = 0;
  for (const bool* stamped : {kOneStamped, kTwoStamped}) {
    for (int range : {20, 150, 400, 1500}) {
      for (int trial = 0; trial < 4; ++trial) {
        SCOPED_TRACE(std::to_string(range) + " trial " + std::to_string(trial));
        Segment plainSegment;
        fill(plainSegment, rng_, stamped, range, 450);
        Segment s = plainSegment;
        const QnoChoice plain = searchSegmentQnos(QnoSearch::Plain, plainSegment.record, plainSegment.roles,
                                                  plainSegment.start, plainSegment.memo, plainSegment.lists);
        const QnoChoice choice =
            searchSegmentQnos(QnoSearch::RaisingStamped, s.record, s.roles, s.start, s.memo, s.lists);
        EXPECT_EQ(choice.lentBits, 0);
        bool starved = false;
        for (int m = 0; m < kMacroblocksPerSegment; ++m) {
          starved = starved || (stamped[m] && plain.qno[m] < kStampedQno);
          if (!stamped[m]) {
            EXPECT_EQ(choice.qno[m], plain.qno[m]) << "kept macroblock " << m;
            continue;
          }
          EXPECT_GE(choice.qno[m], plain.qno[m]) << "macroblock " << m;
          EXPECT_LE(choice.qno[m], kStampedQno) << "macroblock " << m;
          raised += choice.qno[m] > plain.qno[m];
        }
        if (!starved) {
          for (int m = 0; m < kMacroblocksPerSegment; ++m) EXPECT_EQ(choice.qno[m], plain.qno[m]);
        }
      }
    }
  }
  EXPECT_GT(raised, 0) << "no case where a few steps up cost less";
}

// Keeping the neighbours' codes: the kept macroblocks keep their QNO
// whatever happens; where the stamped one fits at its start nothing moves
// and nothing is lent, and what is ever lent is no more than lowering the
// kept ones as far as they go would give.
TEST_F(QnoSearchTest, KeepingNeighboursLendsNoMoreThanLoweringWouldGive) {
  int lending = 0;
  for (int range : {10, 100, 200, 400, 900}) {
    for (int trial = 0; trial < 3; ++trial) {
      SCOPED_TRACE(std::to_string(range) + " trial " + std::to_string(trial));
      Segment s;
      fill(s, rng_, kOneStamped, range, 0);
      // The kept macroblocks: a code per value, their bits those of the
      // values at their QNO.
      int mostLent = 0;
      for (int m = 0; m < kMacroblocksPerSegment; ++m) {
        if (!s.roles.kept[m]) continue;
        MacroblockRecord& mb = s.record.macroblocks[m];
        for (BlockRecord& block : mb.blocks) {
          block.classNumber = 2;
          block.codeCount = 0;
          for (int p = 1; p < 64; p += 5) {
            block.coeff[kScanToNatural[0][p]] = static_cast<int16_t>(p % 2 ? 2 : -1);
            block.codePosition[block.codeCount++] = static_cast<uint8_t>(p);
          }
        }
        BitCountMemo counts;
        counts.startMacroblock(m, kTruncate);
        counts.setDecodedValues(mb, m);
        s.roles.keptBits[m] = counts.bitsAt(mb, m, mb.qno);
        mostLent += s.roles.keptBits[m] - counts.bitsAt(mb, m, kMinSearchQno);
      }
      int keptTotal = 0;
      for (int bits : s.roles.keptBits) keptTotal += bits;
      ASSERT_LE(keptTotal, kSegmentAcBits);
      const int stampedBitsAtStart = s.memo.bitsAt(s.record.macroblocks[2], 2, kStampedQno);
      const QnoChoice choice =
          searchSegmentQnos(QnoSearch::KeepingNeighbours, s.record, s.roles, s.start, s.memo, s.lists);
      for (int m = 0; m < kMacroblocksPerSegment; ++m) {
        if (m != 2) {
          EXPECT_EQ(choice.qno[m], s.start[m]) << "kept macroblock " << m;
        }
      }
      EXPECT_GE(choice.lentBits, 0);
      EXPECT_LE(choice.lentBits, mostLent);
      if (stampedBitsAtStart + keptTotal <= kSegmentAcBits) {
        EXPECT_EQ(choice.qno[2], kStampedQno);
        EXPECT_EQ(choice.lentBits, 0);
      }
      lending += choice.lentBits > 0;
    }
  }
  EXPECT_GT(lending, 0) << "no case where the neighbours lent";
}

// What the neighbours lend comes from lowering them level by level, as
// re-quantising would: one neighbour far busier than the others is not
// taken step after step down while the others keep their QNO (its detail
// would go: flattened blocks, a worst block far below re-quantising's).
// neighbourQno names each one's QNO, and the bits lent are what those
// steps give.
TEST_F(QnoSearchTest, KeepingNeighboursLowersThemLevelByLevel) {
  int deep = 0;
  for (int range : {20, 40, 70, 100, 150}) {
    for (int trial = 0; trial < 3; ++trial) {
      SCOPED_TRACE(std::to_string(range) + " trial " + std::to_string(trial));
      Segment s;
      fill(s, rng_, kOneStamped, range, 0);
      BitCountMemo counts[kMacroblocksPerSegment];
      for (int m = 0; m < kMacroblocksPerSegment; ++m) {
        if (!s.roles.kept[m]) continue;
        MacroblockRecord& mb = s.record.macroblocks[m];
        const int every = m == 0 ? 1 : 21;  // macroblock 0 the busy one
        for (BlockRecord& block : mb.blocks) {
          block.classNumber = 2;
          block.codeCount = 0;
          for (int p = 1; p < 64; p += every) {
            block.coeff[kScanToNatural[0][p]] = static_cast<int16_t>(p % 2 ? 2 : -1);
            block.codePosition[block.codeCount++] = static_cast<uint8_t>(p);
          }
        }
        s.memo.startMacroblock(m, kTruncate);  // as the coder counts kept macroblocks
        counts[m].startMacroblock(m, kTruncate);
        counts[m].setDecodedValues(mb, m);
        s.roles.keptBits[m] = counts[m].bitsAt(mb, m, mb.qno);
      }
      int keptTotal = 0;
      for (int bits : s.roles.keptBits) keptTotal += bits;
      if (keptTotal > kSegmentAcBits) continue;
      const QnoChoice choice =
          searchSegmentQnos(QnoSearch::KeepingNeighbours, s.record, s.roles, s.start, s.memo, s.lists);
      int lent = 0;
      for (int m = 0; m < kMacroblocksPerSegment; ++m) {
        if (!s.roles.kept[m]) continue;
        const MacroblockRecord& mb = s.record.macroblocks[m];
        EXPECT_LE(choice.neighbourQno[m], s.start[m]) << m;
        EXPECT_GE(choice.neighbourQno[m], kMinSearchQno) << m;
        lent += s.roles.keptBits[m] - counts[m].bitsAt(mb, m, choice.neighbourQno[m]);
      }
      EXPECT_EQ(choice.lentBits, lent);
      // Two steps of the busy one (each at least one QNO) before every other
      // has taken one.
      if (s.start[0] - choice.neighbourQno[0] < 3) continue;
      ++deep;
      for (int m : {1, 3, 4}) EXPECT_LT(choice.neighbourQno[m], s.start[m]) << "neighbour " << m << " never lowered";
    }
  }
  EXPECT_GT(deep, 0) << "no case where the busy neighbour went down far";
}

// Within its own DIF block: the highest QNO from the start down at which the
// macroblock fits, its chroma untouched; only where none fits does the
// chroma keep just its DC.
TEST_F(QnoSearchTest, OwnBlockQnoGivesUpChromaOnlyWhereNothingFits) {
  int fitted = 0, starved = 0;
  for (int range : {5, 60, 250, 3000}) {
    for (int trial = 0; trial < 4; ++trial) {
      SCOPED_TRACE(std::to_string(range) + " trial " + std::to_string(trial));
      Segment s;
      fill(s, rng_, kOneStamped, range, 0);
      MacroblockRecord& mb = s.record.macroblocks[2];
      int expected = kStampedQno;
      while (expected > kMinSearchQno && s.memo.bitsAt(mb, 2, expected) > kMacroblockAcBits) --expected;
      const bool fits = s.memo.bitsAt(mb, 2, expected) <= kMacroblockAcBits;
      const OwnBlockQno found = searchOwnBlockQno(s.memo, mb, 2, kStampedQno);
      EXPECT_EQ(found.chromaDcOnly, !fits);
      for (int b = 0; b < kBlocksPerMacroblock; ++b) {  // the luma always stays
        const int i = 2 * kBlocksPerMacroblock + b;
        for (int p = 1; p < 64; ++p) {
          ASSERT_EQ(mb.blocks[b].coeff[p], fits || isLuminance(b) ? s.scan[i][p] : 0)
              << "block " << b << " position " << p;
        }
      }
      if (fits) {
        ++fitted;
        EXPECT_EQ(found.qno, expected);
      } else {
        ++starved;
        // Searched again from the start with the chroma's DC alone.
        int again = kStampedQno;
        while (again > kMinSearchQno && s.memo.bitsAt(mb, 2, again) > kMacroblockAcBits) --again;
        EXPECT_EQ(found.qno, again);
      }
    }
  }
  EXPECT_GT(fitted, 0);
  EXPECT_GT(starved, 0);
}

}  // namespace
}  // namespace qav
