// SPDX-License-Identifier: GPL-3.0-or-later
// freeBits, the one door to every way of freeing bits: each way it names is
// the one that runs, with the blocks it was given and no others, and asking
// for nothing changes nothing; lending from kept neighbours, by cuts, steps
// down and colour steps. (What each way cuts is tested with the segment
// coder.)

#include "dv/bit_freeing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dv/codec_tables.h"
#include "dv/transform_tables.h"
#include "dv/segment_codec.h"
#include "dv/segment_encoder.h"
#include "dv/video_system.h"

namespace qav {
namespace {

// A segment's record with the code lists of all thirty blocks, and the
// blocks' values before quantisation where they were coded afresh.
struct Codes {
  VideoSegmentRecord record;
  BlockCodeList lists[kBlocksPerSegment];
  NonZeroAc unquantised[kBlocksPerSegment];
};

// Kept macroblocks as the decoder leaves them: random values coded and read
// back, lists from the decoded codes. Without colour, the chroma blocks hold
// no AC (a colour step then has nothing to give). qno, classes: where the
// coding starts (they stay where the segment fits there).
Codes keptCodes(uint32_t seed, bool colour = true, int qno = 15, int lumaClass = 0, int chromaClass = 0,
                int magnitude = 9) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> value(-magnitude, magnitude), pick(0, 5);
  VideoSegmentRecord rec{};
  rec.sequence = 2;
  rec.segment = 7;
  rec.videoSystem = &kDv625;
  for (MacroblockRecord& mb : rec.macroblocks) {
    mb.qno = qno;
    for (int b = 0; b < kBlocksPerMacroblock; ++b) {
      BlockRecord& block = mb.blocks[b];
      block.classNumber = isLuminance(b) ? lumaClass : chromaClass;
      if (!colour && !isLuminance(b)) continue;
      for (int p = 1; p < 40; ++p) block.coeff[kScanToNatural[0][p]] = static_cast<int16_t>(pick(rng) ? 0 : value(rng));
    }
  }
  uint8_t bytes[kSegmentBytes] = {};
  encodeSegment(rec, bytes);
  Codes c{};
  c.record.sequence = rec.sequence;
  c.record.segment = rec.segment;
  c.record.videoSystem = rec.videoSystem;
  EXPECT_EQ(decodeSegment(c.record, bytes), 0);
  for (int i = 0; i < kBlocksPerSegment; ++i) listDecodedCodes(c.record.macroblocks[i / 6].blocks[i % 6], c.lists[i]);
  return c;
}

// Macroblocks coded afresh: values before quantisation, and the quantised
// values (scan order) with their code lists.
Codes codedCodes(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> value(-400, 400), pick(0, 3);
  Codes c{};
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    MacroblockRecord& mb = c.record.macroblocks[m];
    mb.qno = 6 + m;
    for (int b = 0; b < kBlocksPerMacroblock; ++b) {
      BlockRecord& block = mb.blocks[b];
      block.classNumber = b % 4;
      int16_t scan[64] = {};
      for (int p = 1; p < 64; ++p) scan[p] = static_cast<int16_t>(pick(rng) ? 0 : value(rng));
      const int i = m * kBlocksPerMacroblock + b;
      listNonZeroAc(scan, c.unquantised[i]);
      buildQuantisedCodeList(c.unquantised[i], mb.qno, block.classNumber, kRoundToNearest, block.coeff, c.lists[i]);
    }
  }
  return c;
}

// The same words, and as many bits.
bool sameWords(const BlockCodeList& x, const BlockCodeList& y) {
  if (x.end != y.end || x.totalBits != y.totalBits) return false;
  for (int w = 0; w < x.end; ++w) {
    if (x.word(w).bits != y.word(w).bits || x.word(w).length != y.word(w).length) return false;
  }
  return true;
}

// Where two codings differ, or "" when they agree.
std::string difference(const Codes& a, const Codes& b) {
  for (int i = 0; i < kBlocksPerSegment; ++i) {
    const std::string at = "block " + std::to_string(i);
    if (!sameWords(a.lists[i], b.lists[i])) return at + ": words";
    const BlockRecord& p = a.record.macroblocks[i / 6].blocks[i % 6];
    const BlockRecord& q = b.record.macroblocks[i / 6].blocks[i % 6];
    if (std::memcmp(p.coeff, q.coeff, sizeof p.coeff) != 0 || p.codeCount != q.codeCount) return at + ": values";
  }
  return "";
}

int totalBits(const Codes& c) {
  int total = 0;
  for (const BlockCodeList& list : c.lists) total += list.totalBits;
  return total;
}

class BitFreeingTest : public ::testing::Test {
 protected:
  void SetUp() override { initCodecTables(); }
};

const bool kAll[kMacroblocksPerSegment] = {true, true, true, true, true};
const bool kSome[kMacroblocksPerSegment] = {false, true, false, true, false};

// Each way through freeBits does what calling that way itself does.
TEST_F(BitFreeingTest, EachWayIsTheOneItNames) {
  using Direct = std::function<int(Codes&, const bool*, int)>;
  struct Case {
    const char* name;
    BitFreeing way;
    bool kept;  // the codes as decoded, or coded afresh
    Direct direct;
  } const cases[] = {
      {"borrow kept", BitFreeing::BorrowKept, true,
       [](Codes& c, const bool* from, int needed) { return borrowKeptBits(c.record, c.lists, from, needed); }},
      {"cut coded ends", BitFreeing::CutCodedEnds, false,
       [](Codes& c, const bool* from, int needed) {
         return trimCodedCheapest(c.record, c.lists, from, needed, false);
       }},
      {"cut coded cheapest", BitFreeing::CutCodedCheapest, false,
       [](Codes& c, const bool* from, int needed) {
         return trimCodedCheapest(c.record, c.lists, from, needed, true, c.unquantised);
       }},
      {"trim ends", BitFreeing::TrimEnds, false,
       [](Codes& c, const bool* from, int needed) {
         bool trimmable[kBlocksPerSegment];
         for (int i = 0; i < kBlocksPerSegment; ++i) trimmable[i] = from[i / kBlocksPerMacroblock];
         int total = totalBits(c);
         const int before = total;
         trimCodeLists(c.lists, total, trimmable, before - needed);
         return before - total;
       }},
  };
  for (const Case& k : cases) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      for (const bool* from : {kAll, kSome}) {
        for (int needed : {1, 37, 300, 100000}) {
          SCOPED_TRACE(std::string(k.name) + " seed " + std::to_string(seed) + " needed " + std::to_string(needed) +
                       (from == kAll ? " all" : " some"));
          const Codes start = k.kept ? keptCodes(seed) : codedCodes(seed);
          Codes viaDoor = start, direct = start;
          const int freed = freeBits(k.way, viaDoor.record, viaDoor.lists, from, needed, viaDoor.unquantised);
          EXPECT_EQ(freed, k.direct(direct, from, needed));
          EXPECT_EQ(freed, totalBits(start) - totalBits(viaDoor));
          EXPECT_EQ(difference(viaDoor, direct), "");
          EXPECT_NE(difference(viaDoor, start), "") << "nothing was freed";
          // The macroblocks not given keep every code and value.
          for (int i = 0; i < kBlocksPerSegment; ++i) {
            if (from[i / kBlocksPerMacroblock]) continue;
            EXPECT_EQ(viaDoor.lists[i].end, start.lists[i].end) << "block " << i;
            EXPECT_EQ(std::memcmp(viaDoor.record.macroblocks[i / 6].blocks[i % 6].coeff,
                                  start.record.macroblocks[i / 6].blocks[i % 6].coeff, sizeof(int16_t) * 64),
                      0)
                << "block " << i;
          }
        }
      }
    }
  }
}

// Asking for no bits (or fewer than none) frees nothing, whichever way.
TEST_F(BitFreeingTest, NothingNeededChangesNothing) {
  for (BitFreeing way : {BitFreeing::BorrowKept, BitFreeing::CutCodedEnds, BitFreeing::CutCodedCheapest,
                         BitFreeing::TrimEnds}) {
    for (int needed : {0, -1, -500}) {
      SCOPED_TRACE(std::to_string(int(way)) + " needed " + std::to_string(needed));
      const Codes start = way == BitFreeing::BorrowKept ? keptCodes(4) : codedCodes(4);
      Codes c = start;
      EXPECT_EQ(freeBits(way, c.record, c.lists, kAll, needed, c.unquantised), 0);
      EXPECT_EQ(difference(c, start), "");
    }
  }
}

// Lending from a kept neighbour the search lowered (macroblock 1, down to
// QNO 6): it gives what is asked, never more than its lowering gave, and
// either keeps its QNO and codes but for cuts at its blocks' ends, no block
// losing more than twice the step down's error nor a quarter of its energy,
// or takes the step down (recorded values re-quantised, truncated, at a
// QNO between 6 and its own) when such cuts cannot give enough. The other
// macroblocks keep every code. Both happen over these cases.
// (No colour here: a colour step, tested below, would come first.)
TEST_F(BitFreeingTest, LendingCutsWhereNoBlockShowsItElseStepsDown) {
  int cutting = 0, stepping = 0, boundaries = 0;
  for (uint32_t seed : {1u, 2u, 3u, 5u}) {
    const Codes start = keptCodes(seed, false);
    BitCountMemo memo;
    int keptBits[kMacroblocksPerSegment] = {};
    int neighbourQno[kMacroblocksPerSegment];
    for (int m = 0; m < kMacroblocksPerSegment; ++m) {
      const MacroblockRecord& mb = start.record.macroblocks[m];
      memo.startMacroblock(m, kTruncate);
      memo.setDecodedValues(mb, m);
      for (int b = 0; b < kBlocksPerMacroblock; ++b) keptBits[m] += start.lists[m * 6 + b].totalBits;
      neighbourQno[m] = mb.qno;
    }
    neighbourQno[1] = 6;
    const MacroblockRecord& was = start.record.macroblocks[1];
    const int lends = keptBits[1] - memo.bitsAt(was, 1, 6);
    ASSERT_GT(lends, 0);
    // All that bounded cuts can take from it: asked for exactly that, it
    // cuts; for a bit more, it steps down.
    int64_t allowance[kBlocksPerSegment] = {};
    for (int b = 0; b < kBlocksPerMacroblock; ++b) {
      const BlockLoss loss = keptBlockLossAt(memo, was, 6 + b, 6);
      allowance[6 + b] = std::min(2 * loss.stepDown, loss.energy / 4);
    }
    const bool only[kMacroblocksPerSegment] = {false, true, false, false, false};
    Codes all = start;
    const int cuttable = borrowKeptBits(all.record, all.lists, only, 1 << 20, allowance);
    std::vector<int> asked = {1, lends / 2, lends, lends + 500};
    if (cuttable > 0 && cuttable < lends) {
      asked.insert(asked.end(), {cuttable, cuttable + 1});
      ++boundaries;
    }
    for (int needed : asked) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " needed " + std::to_string(needed));
      Codes c = start;
      bool kept[kMacroblocksPerSegment] = {true, true, true, true, true};
      const KeptLending lending{memo, neighbourQno, keptBits, kept};
      const int freed = freeBits(BitFreeing::LendKept, c.record, c.lists, kAll, needed, nullptr, &lending);
      EXPECT_EQ(freed, totalBits(start) - totalBits(c));
      // The neighbour lends by cuts exactly where the cuts themselves, with
      // its blocks' allowances, free what it is asked for (it counts them
      // before making any), and then makes those cuts.
      {
        Codes cuts = start;
        const int wanted = std::min(needed, lends);
        const bool cutsSuffice = borrowKeptBits(cuts.record, cuts.lists, only, wanted, allowance) >= wanted;
        EXPECT_EQ(kept[1], cutsSuffice);
        if (cutsSuffice) {
          EXPECT_EQ(difference(c, cuts), "");
        }
      }
      EXPECT_GE(freed, std::min(needed, lends));
      EXPECT_LE(freed, lends + 16) << "more than the lowering gave";
      for (int i = 0; i < kBlocksPerSegment; ++i) {
        if (i / 6 == 1) continue;
        EXPECT_EQ(c.lists[i].end, start.lists[i].end) << "block " << i;
      }
      const MacroblockRecord& now = c.record.macroblocks[1];
      if (kept[1]) {
        ++cutting;
        for (int b = 0; b < kBlocksPerMacroblock; ++b) {
          const int i = 6 + b;
          const BlockLoss loss = keptBlockLossAt(memo, was, i, 6);
          // What the cuts took: the values now zero that were not.
          const auto& w = transformTables().squaredInverseWeight;
          const BlockRecord& x = was.blocks[b];
          const BlockRecord& y = now.blocks[b];
          int64_t lost = 0;
          for (int p = 1; p < 64; ++p) {
            const int n = kScanToNatural[x.dctMode][p];
            ASSERT_TRUE(y.coeff[n] == x.coeff[n] || y.coeff[n] == 0) << "block " << i;
            if (y.coeff[n] != x.coeff[n]) {
              const int64_t v = int64_t{std::abs(int{x.coeff[n]})} << quantShift(x.classNumber, was.qno, areaOfScanPosition(p));
              lost += v * v * w[x.dctMode][n];
            }
          }
          EXPECT_LE(lost, 2 * loss.stepDown) << "block " << i;
          EXPECT_LE(lost, loss.energy / 4) << "block " << i;
        }
      } else {
        ++stepping;
        EXPECT_EQ(now.qno, std::clamp(now.qno, 6, was.qno - 1));
      }
    }
  }
  EXPECT_GT(cutting, 0);
  EXPECT_GT(stepping, 0);
  EXPECT_GT(boundaries, 0);
}

// The shift of a block's steps in an area as decoders divide by it (QNO 15
// leaves classes 0 to 2 unquantised).
int stepShift(int classNumber, int qno, int area) {
  return qno == 15 && classNumber != 3 ? 0 : quantShift(classNumber, qno, area);
}

// Kept macroblocks ready to lend: the memo holds their decoded values; each
// lends nothing (its own QNO) but where the case lowers it.
struct Lenders {
  BitCountMemo memo;
  int keptBits[kMacroblocksPerSegment] = {};
  int neighbourQno[kMacroblocksPerSegment] = {};
};
Lenders lendersOf(const Codes& c) {
  Lenders l;
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    const MacroblockRecord& mb = c.record.macroblocks[m];
    l.memo.startMacroblock(m, kTruncate);
    l.memo.setDecodedValues(mb, m);
    for (int b = 0; b < kBlocksPerMacroblock; ++b) l.keptBits[m] += c.lists[m * 6 + b].totalBits;
    l.neighbourQno[m] = mb.qno;
  }
  return l;
}

// What chroma block b of macroblock `was` (values as decoded, natural order)
// loses coded as `now` codes it (quantised values in scan order), and its AC
// energy, weighted as the coder weighs them.
BlockLoss colourLoss(const MacroblockRecord& was, const MacroblockRecord& now, int b) {
  const auto& w = transformTables().squaredInverseWeight;
  const BlockRecord& x = was.blocks[b];
  const BlockRecord& y = now.blocks[b];
  BlockLoss loss;
  for (int p = 1; p < 64; ++p) {
    const int n = kScanToNatural[x.dctMode][p];
    const int area = areaOfScanPosition(p);
    const int64_t before = int64_t{x.coeff[n]} * (1 << stepShift(x.classNumber, was.qno, area));
    const int64_t after = int64_t{y.coeff[p]} * (1 << stepShift(y.classNumber, now.qno, area));
    loss.stepDown += (before - after) * (before - after) * w[x.dctMode][n];
    loss.energy += before * before * w[x.dctMode][n];
  }
  return loss;
}

// A colour step: every luma block keeps its steps and codes; the chroma is
// quantised no finer anywhere, either by a class raised at the same QNO or
// by a lower QNO with the luma classes made finer to match, re-coded from
// the decoded values as the coder codes any block; no chroma block loses
// more than twice the larger of its own step down's error and the worst
// given, nor (with texture) more than 1/12 of its energy; what it frees is
// what it said. Where neither way exists (luma at class 0, which cannot
// grow finer, and chroma at class 3, which cannot grow coarser) there is
// none. Macroblocks not stepped keep every code.
constexpr int kColourMagnitude = 9;  // the values' largest, with which every case fits at its QNO
TEST_F(BitFreeingTest, AColourStepKeepsEveryLumaCodeAndCoarsensOnlyTheColour) {
  enum Kind { ClassRaised, LowerQno, None };
  struct Case {
    const char* name;
    int qno, lumaClass, chromaClass;
    Kind kind;
  } const cases[] = {
      {"a chroma class raised", 8, 0, 1, ClassRaised},
      {"a lower QNO, the luma classes finer", 15, 1, 3, LowerQno},
      {"none", 8, 0, 3, None},
  };
  const int64_t worstSteps[] = {0, int64_t{1} << 40};
  for (const Case& k : cases) {
    int stepped = 0;
    for (uint32_t seed : {1u, 2u, 3u}) {
      const Codes start = keptCodes(seed, true, k.qno, k.lumaClass, k.chromaClass, kColourMagnitude);
      for (const MacroblockRecord& mb : start.record.macroblocks) {
        ASSERT_EQ(mb.qno, k.qno) << k.name << ": the fixture must decode at its QNO";
        ASSERT_EQ(mb.blocks[0].classNumber, k.lumaClass);
        ASSERT_EQ(mb.blocks[4].classNumber, k.chromaClass);
      }
      for (int64_t worst : worstSteps) {
        for (int m = 0; m < kMacroblocksPerSegment; ++m) {
          SCOPED_TRACE(std::string(k.name) + " seed " + std::to_string(seed) + " macroblock " + std::to_string(m) +
                       (worst > 0 ? " loose" : " tight"));
          Lenders l = lendersOf(start);
          l.neighbourQno[m] = std::max(0, k.qno - 3);
          bool kept[kMacroblocksPerSegment] = {true, true, true, true, true};
          const KeptLending lending{l.memo, l.neighbourQno, l.keptBits, kept};
          const ColourStep step = planColourStep(start.record, start.lists, lending, m, 1 << 20, worst);
          if (k.kind == None) {
            EXPECT_EQ(step.bits, 0);
            continue;
          }
          if (step.bits == 0) continue;
          ++stepped;
          const MacroblockRecord& was = start.record.macroblocks[m];
          if (k.kind == ClassRaised) {
            EXPECT_EQ(step.qno, k.qno);
          } else {
            EXPECT_LT(step.qno, k.qno);
          }
          Codes c = start;
          const int freed = takeColourStep(c.record, c.lists, lending, m, step);
          EXPECT_EQ(freed, step.bits);
          EXPECT_EQ(freed, totalBits(start) - totalBits(c));
          const MacroblockRecord& now = c.record.macroblocks[m];
          EXPECT_EQ(now.qno, step.qno);
          for (int b = 0; b < kBlocksPerMacroblock; ++b) {
            const int i = m * kBlocksPerMacroblock + b;
            SCOPED_TRACE("block " + std::to_string(b));
            const int oldClass = was.blocks[b].classNumber, newClass = now.blocks[b].classNumber;
            bool same = true, coarser = true;
            for (int area = 0; area < 4; ++area) {
              const int before = stepShift(oldClass, was.qno, area), after = stepShift(newClass, now.qno, area);
              same = same && before == after;
              coarser = coarser && after >= before;
            }
            EXPECT_EQ(now.blocks[b].coeff[0], was.blocks[b].coeff[0]) << "the DC stays";
            if (isLuminance(b) || !step.recoded[b]) {
              EXPECT_TRUE(same) << "class " << oldClass << " at " << was.qno << " -> " << newClass << " at " << now.qno;
              EXPECT_TRUE(sameWords(c.lists[i], start.lists[i])) << "its codes stay";
              continue;
            }
            EXPECT_TRUE(coarser && !same);
            BlockCodeList list;
            int16_t scan[64] = {};
            scan[0] = was.blocks[b].coeff[0];
            buildQuantisedCodeList(l.memo.values(i), now.qno, newClass, kTruncate, scan, list);
            EXPECT_TRUE(sameWords(c.lists[i], list)) << "coded as the coder codes a block";
            EXPECT_EQ(std::memcmp(scan, now.blocks[b].coeff, sizeof scan), 0);
            const BlockLoss loss = colourLoss(was, now, b);
            const BlockLoss own = keptBlockLossAt(l.memo, was, i, l.neighbourQno[m]);
            EXPECT_LE(loss.stepDown, 2 * std::max(own.stepDown, worst));
            if (loss.energy >= 64 * 8 * 8) {
              EXPECT_LE(loss.stepDown, loss.energy / 12);
            }
          }
          for (int i = 0; i < kBlocksPerSegment; ++i) {
            if (i / 6 != m) {
              EXPECT_TRUE(sameWords(c.lists[i], start.lists[i])) << "block " << i;
            }
          }
        }
      }
    }
    if (k.kind != None) {
      EXPECT_GT(stepped, 0) << k.name;
    }
  }
}

// Lending takes the colour first: where colour steps free what is needed,
// every luma code of the segment stays, and every macroblock keeps its
// codes. Asked for more, the lender (macroblock 1, lowered to QNO 4) gives
// the rest from its luma, by cuts or by its step down, its colour step then
// undone (the step codes it afresh at its decoded classes); the others,
// lending nothing, give colour only.
TEST_F(BitFreeingTest, LendingTakesTheColourFirst) {
  int colourOnly = 0, lumaToo = 0;
  for (uint32_t seed : {1u, 2u, 3u}) {
    const Codes start = keptCodes(seed, true, 15, 1, 3, kColourMagnitude);
    Lenders l = lendersOf(start);
    l.neighbourQno[1] = 4;
    const int lends = l.keptBits[1] - l.memo.bitsAt(start.record.macroblocks[1], 1, 4);
    ASSERT_GT(lends, 0);
    for (int needed : {1, 40, lends, 1 << 20}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " needed " + std::to_string(needed));
      Codes c = start;
      Lenders own = l;
      bool kept[kMacroblocksPerSegment] = {true, true, true, true, true};
      const KeptLending lending{own.memo, own.neighbourQno, own.keptBits, kept};
      const int freed = freeBits(BitFreeing::LendKept, c.record, c.lists, kAll, needed, nullptr, &lending);
      EXPECT_EQ(freed, totalBits(start) - totalBits(c));
      EXPECT_GE(freed, std::min(needed, lends));
      bool lumaChanged = false;
      for (int i = 0; i < kBlocksPerSegment; ++i) {
        if (!isLuminance(i % 6) || sameWords(c.lists[i], start.lists[i])) continue;
        EXPECT_EQ(i / 6, 1) << "luma given by a macroblock that lends nothing, block " << i;
        lumaChanged = true;
      }
      if (needed == 1) {
        EXPECT_FALSE(lumaChanged) << "the colour alone frees a bit";
      }
      if (!kept[1]) {
        const MacroblockRecord& now = c.record.macroblocks[1];
        const MacroblockRecord& was = start.record.macroblocks[1];
        EXPECT_EQ(now.qno, std::clamp(now.qno, 4, was.qno - 1));
        for (int b = 0; b < kBlocksPerMacroblock; ++b) EXPECT_EQ(now.blocks[b].classNumber, was.blocks[b].classNumber);
      }
      for (int m = 0; m < kMacroblocksPerSegment; ++m) EXPECT_TRUE(kept[m] || m == 1) << m;
      lumaChanged ? ++lumaToo : ++colourOnly;
    }
  }
  EXPECT_GT(colourOnly, 0);
  EXPECT_GT(lumaToo, 0);
}

// Two blocks whose cuts cost the same per bit: the lower block gives (the
// order is part of the output; a tie broken the other way changes every
// keep and exact output that cuts).
TEST_F(BitFreeingTest, ATieGoesToTheLowerBlock) {
  constexpr int kLower = 7, kHigher = 19;  // Y1 of macroblocks 1 and 3
  auto identical = [](Codes& c, bool asDecoded) {
    for (int i : {kLower, kHigher}) {
      BlockRecord& block = c.record.macroblocks[i / 6].blocks[i % 6];
      int16_t scan[64] = {};
      scan[3] = 5;
      scan[9] = -2;
      if (asDecoded) {
        for (int p = 1; p < 64; ++p) block.coeff[kScanToNatural[block.dctMode][p]] = scan[p];
      } else {
        listNonZeroAc(scan, c.unquantised[i]);
        buildQuantisedCodeList(c.unquantised[i], c.record.macroblocks[i / 6].qno, block.classNumber, kTruncate,
                               block.coeff, c.lists[i]);
      }
    }
  };
  // Kept: only the two blocks hold values, coded and read back.
  Codes kept{};
  {
    VideoSegmentRecord rec{};
    rec.sequence = 2;
    rec.segment = 7;
    rec.videoSystem = &kDv625;
    for (MacroblockRecord& mb : rec.macroblocks) mb.qno = 15;
    kept.record = rec;
    identical(kept, true);
    uint8_t bytes[kSegmentBytes] = {};
    encodeSegment(kept.record, bytes);
    kept.record = rec;
    ASSERT_EQ(decodeSegment(kept.record, bytes), 0);
    for (int i = 0; i < kBlocksPerSegment; ++i) listDecodedCodes(kept.record.macroblocks[i / 6].blocks[i % 6], kept.lists[i]);
  }
  // Coded afresh: the two blocks alike, every other block empty.
  Codes coded{};
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    coded.record.macroblocks[m].qno = 9;
    for (int b = 0; b < kBlocksPerMacroblock; ++b) {
      const int16_t none[64] = {};
      const int i = m * kBlocksPerMacroblock + b;
      listNonZeroAc(none, coded.unquantised[i]);
      buildBlockCodeList(none, coded.lists[i]);
    }
  }
  identical(coded, false);
  for (BitFreeing way : {BitFreeing::BorrowKept, BitFreeing::CutCodedEnds, BitFreeing::CutCodedCheapest}) {
    SCOPED_TRACE(int(way));
    Codes c = way == BitFreeing::BorrowKept ? kept : coded;
    const Codes before = c;
    ASSERT_EQ(c.lists[kLower].totalBits, c.lists[kHigher].totalBits);
    EXPECT_GT(freeBits(way, c.record, c.lists, kAll, 1, c.unquantised), 0);
    EXPECT_LT(c.lists[kLower].totalBits, before.lists[kLower].totalBits) << "the lower block gives";
    EXPECT_EQ(c.lists[kHigher].totalBits, before.lists[kHigher].totalBits) << "the higher block keeps its codes";
  }
}

}  // namespace
}  // namespace qav
