// SPDX-License-Identifier: GPL-3.0-or-later
#include "dv/segment_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dv/bit_reader.h"
#include "dv/bit_writer.h"
#include "dv/codec_data.h"
#include "dv/codec_tables.h"
#include "dv/segment_codec.h"
#include "dv/transforms.h"
#include "dv/video_system.h"
#include "dv/vlc.h"

namespace qav {
namespace {

class Encoder : public ::testing::Test {
 protected:
  void SetUp() override { initCodecTables(); }
};

// ---------------------------------------------------------------- bit writer

TEST(SegmentBitWriter, RandomFieldsReadBackAndNothingOutsideIsTouched) {
  std::mt19937_64 rng(1);
  for (int trial = 0; trial < 50; ++trial) {
    uint8_t buffer[kSegmentBytes + 2] = {};
    buffer[0] = buffer[kSegmentBytes + 1] = 0x5A;  // guards around the segment
    uint8_t* segment = buffer + 1;
    SegmentBitWriter writer(segment);
    std::vector<std::pair<uint64_t, int>> fields;
    // Every width a put takes, the widest (gathered words) included.
    std::uniform_int_distribution<int> length(0, SegmentBitWriter::kMaxPutBits);
    int pos = 0;
    while (true) {
      const int n = length(rng);
      if (pos + n > kSegmentBits - 3) break;  // the last 3 bits are for the overflow write
      const uint64_t v = n == 0 ? 0 : rng() >> (64 - n);
      writer.put(pos, v | (trial % 2 ? ~uint64_t{0} << n : 0), n);  // bits above n are ignored
      fields.emplace_back(v, n);
      pos += n;
    }
    writer.put(kSegmentBits - 3, 0xFFFFFFFFu, 20);  // only 3 bits fit
    SegmentBitReader reader;
    reader.start(segment);
    for (const auto& [v, n] : fields) {
      const int high = n > 32 ? n - 32 : 0;
      const uint64_t got = (uint64_t{reader.read(high)} << (n - high)) | reader.read(n - high);
      ASSERT_EQ(got, v) << n;
    }
    EXPECT_EQ(segment[kSegmentBytes - 1] & 0x07, 0x07);
    EXPECT_EQ(buffer[0], 0x5A);
    EXPECT_EQ(buffer[kSegmentBytes + 1], 0x5A);
  }
}

// ------------------------------------------------------- stamped decisions

TEST(DctModeDecision, FlatBlockIs88AndLineToLineActivityIs248) {
  int16_t flat[64], interlaced[64], columns[64];
  for (int a = 0; a < 8; ++a)      // stored row a = picture column a
    for (int b = 0; b < 8; ++b) {  // position b = picture line b
      flat[8 * a + b] = 40;
      interlaced[8 * a + b] = static_cast<int16_t>(b % 2 ? 60 : -60);  // text edges on alternate lines
      columns[8 * a + b] = static_cast<int16_t>(a % 2 ? 60 : -60);
    }
  EXPECT_EQ(decideDctMode(flat), 0);  // V = H = 1
  EXPECT_EQ(decideDctMode(interlaced), 1);
  EXPECT_EQ(decideDctMode(columns), 0);
}

// One step of size s between lines 3 and 4 in every column and one of size
// 10 between columns 3 and 4 in every line: V = 1 + 8 s, H = 1 + 80.
TEST(DctModeDecision, ThresholdIsVerticalActivityAbove17TimesHorizontal) {
  const std::pair<int, int> cases[] = {{18, 1},   // 145 / 81 = 1.79
                                       {17, 0},   // 137 / 81 = 1.69
                                       {0, 0}};
  for (const auto& [step, mode] : cases) {
    int16_t x[64];
    for (int a = 0; a < 8; ++a)
      for (int b = 0; b < 8; ++b) x[8 * a + b] = static_cast<int16_t>((b >= 4 ? step : 0) + (a >= 4 ? 10 : 0));
    EXPECT_EQ(decideDctMode(x), mode) << step;
  }
}

TEST(ClassChoice, LuminanceByPeak) {
  const std::pair<int, int> cases[] = {{0, 0}, {11, 0}, {12, 1}, {23, 1}, {24, 2}, {35, 2}, {36, 3}, {900, 3}};
  for (const auto& [peak, cls] : cases) EXPECT_EQ(luminanceClass(peak), cls) << peak;
}

TEST_F(Encoder, ChrominanceClassKeepsItsStepsAtQno12) {
  struct Case {
    int decodedClass, decodedQno, expected;
  } cases[] = {
      {0, 15, 1},  // S = 0
      {3, 0, 3},   // S = 18
      {3, 15, 2},  // S = 4: steps 1 1 1 1 at QNO 15
      {0, 6, 2},   // S = 2
      {0, 8, 1},   // S = 1
      {1, 3, 3},   // S = 8
      {2, 13, 2},  // S = 2 (0 0 1 1)
  };
  for (const Case& c : cases)
    EXPECT_EQ(chrominanceClass(c.decodedClass, c.decodedQno), c.expected) << c.decodedClass << "/" << c.decodedQno;
}

TEST_F(Encoder, ChrominanceClassWidensInsteadOfCuttingCoefficients) {
  int16_t scan[64] = {};
  scan[1] = 300;  // area 0: class 2 holds 255 at QNO 12, class 3 holds 510
  EXPECT_EQ(widenClassToFit(1, scan), 3);
  EXPECT_EQ(widenClassToFit(2, scan), 3);
  scan[1] = 200;
  EXPECT_EQ(widenClassToFit(1, scan), 1);
  scan[50] = 600;  // area 3: class 2 holds 255 << 1 = 510, class 3 holds 1020
  EXPECT_EQ(widenClassToFit(1, scan), 3);
  scan[50] = 2000;  // too big for any class: stays 3 and is clamped later
  EXPECT_EQ(widenClassToFit(3, scan), 3);
}

// ----------------------------------------------------------- quantisation

TEST_F(Encoder, QuantisationTruncatesTowardsZeroAndLeavesDc) {
  int16_t scan[64] = {};
  scan[0] = -77;
  scan[1] = 7;     // area 0
  scan[6] = -7;    // area 1
  scan[21] = -9;   // area 2
  scan[43] = 17;   // area 3
  int16_t copy[64];
  std::memcpy(copy, scan, sizeof copy);
  quantiseBlock(copy, 15, 0);  // QNO 15 leaves classes 0 ... 2 alone
  EXPECT_EQ(0, std::memcmp(copy, scan, sizeof copy));
  quantiseBlock(scan, 0, 0);  // class 0, QNO 0: shifts 1 2 2 3
  EXPECT_EQ(scan[0], -77);
  EXPECT_EQ(scan[1], 3);
  EXPECT_EQ(scan[6], -1);
  EXPECT_EQ(scan[21], -2);
  EXPECT_EQ(scan[43], 2);
  int16_t class3[64] = {};
  class3[5] = 5;
  quantiseBlock(class3, 15, 3);  // class 3 is never left unquantised
  EXPECT_EQ(class3[5], 2);
}

// Stamped blocks round to the nearest step, alike for both signs; a value
// rounded past the largest amplitude is held at 255.
TEST_F(Encoder, QuantisationRoundsToTheNearestStepWhenAsked) {
  struct Case {
    int value, expected;
  };
  // class 0, QNO 0: area 0 (scan position 1) has shift 1, area 3 (position 43) shift 3.
  const Case area0[] = {{7, 4}, {-7, -4}, {5, 3}, {-5, -3}, {4, 2}, {1, 1}, {-1, -1}, {0, 0}, {511, 255}};
  for (const Case& c : area0) {
    int16_t scan[64] = {};
    scan[0] = 12;
    scan[1] = static_cast<int16_t>(c.value);
    quantiseBlock(scan, 0, 0, kRoundToNearest);
    EXPECT_EQ(scan[1], c.expected) << c.value;
    EXPECT_EQ(scan[0], 12);
  }
  const Case area3[] = {{17, 2}, {20, 3}, {-20, -3}, {3, 0}, {4, 1}};
  for (const Case& c : area3) {
    int16_t scan[64] = {};
    scan[43] = static_cast<int16_t>(c.value);
    quantiseBlock(scan, 0, 0, kRoundToNearest);
    EXPECT_EQ(scan[43], c.expected) << c.value;
  }
}

// Chroma kept in the coefficient domain comes back exactly when a class at
// the macroblock's QNO has steps no coarser than the decoded ones.
TEST_F(Encoder, ChromaClassAtKeepsTheDecodedStepsWhenItCan) {
  for (int decodedClass = 0; decodedClass < 4; ++decodedClass) {
    for (int decodedQno = 0; decodedQno < 16; ++decodedQno) {
      int shift[4];
      for (int a = 0; a < 4; ++a) shift[a] = quantShift(decodedClass, decodedQno, a);
      // Dequantised values of amplitude 255 in every area: the hardest case.
      int16_t scan[64] = {};
      for (int i = 1; i < 64; ++i) {
        int a = 0;
        while (a < 3 && i >= kAreaStart[a + 1]) ++a;
        scan[i] = static_cast<int16_t>((i % 2 ? 255 : -255) * (1 << shift[a]));
      }
      for (int qno = 0; qno < 16; ++qno) {
        const int c = chromaClassAt(shift, qno, scan);
        int16_t copy[64];
        std::memcpy(copy, scan, sizeof copy);
        quantiseBlock(copy, qno, c, kRoundToNearest);
        bool sameSteps = true;
        for (int a = 0; a < 4; ++a) sameSteps = sameSteps && quantShift(c, qno, a) == shift[a];
        if (!sameSteps) continue;
        // Same steps: the decoded amplitudes come back.
        for (int i = 1; i < 64; ++i) ASSERT_EQ(std::abs(int{copy[i]}), 255) << decodedClass << " " << decodedQno << " " << qno;
      }
      // At the decoded QNO the decoded class itself is always possible.
      const int c = chromaClassAt(shift, decodedQno, scan);
      for (int a = 0; a < 4; ++a) EXPECT_LE(quantShift(c, decodedQno, a), shift[a]);
    }
  }
}

TEST_F(Encoder, BitCountMatchesTheCodeList) {
  int16_t empty[64] = {};
  EXPECT_EQ(blockBits(empty), 4);
  std::mt19937 rng(2);
  std::uniform_int_distribution<int> value(-255, 255), pick(0, 4);
  for (int trial = 0; trial < 200; ++trial) {
    int16_t scan[64] = {};
    for (int i = 1; i < 64; ++i) scan[i] = static_cast<int16_t>(pick(rng) == 0 ? value(rng) : 0);
    BlockCodeList list;
    buildBlockCodeList(scan, list);
    int sum = 0;
    for (int w = 0; w < list.end; ++w) sum += list.wordLength(w);
    ASSERT_EQ(list.totalBits, sum);
    ASSERT_EQ(list.totalBits, blockBits(scan));
    ASSERT_EQ(list.word(list.end - 1).bits, kEobCode.bits);
    ASSERT_EQ(list.wordLength(list.end - 1), kEobCode.length);
  }
}

// The QNO search counts bits from the non-zero values alone; every QNO,
// class and rounding must give what quantising and then counting gives.
TEST_F(Encoder, QuantisedBitCountMatchesQuantisingThenCounting) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> wide(-2047, 2047), pick(0, 3);
  for (int trial = 0; trial < 300; ++trial) {
    int16_t scan[64] = {};
    for (int i = 1; i < 64; ++i) scan[i] = static_cast<int16_t>(pick(rng) == 0 ? wide(rng) : 0);
    if (trial % 3 == 0) scan[63] = 1;  // a code at the very end
    NonZeroAc values;
    listNonZeroAc(scan, values);
    for (int qno = 0; qno < 15; ++qno) {  // QNO 15 leaves values unquantised: the search never counts it
      for (int c = 0; c < 4; ++c) {
        for (int rounding : {kTruncate, 2, kRoundToNearest}) {
          int16_t copy[64];
          std::memcpy(copy, scan, sizeof copy);
          quantiseBlock(copy, qno, c, rounding);
          ASSERT_EQ(quantisedBlockBits(values, qno, c, rounding), blockBits(copy))
              << "trial " << trial << " qno " << qno << " class " << c << " rounding " << rounding;
        }
      }
    }
  }
}

// Stamped and re-quantised blocks are coded from their non-zero values
// alone; every QNO (15 included), class and rounding must give the codes and
// values of quantising the whole block and then coding it.
TEST_F(Encoder, CodesFromTheNonZeroValuesMatchQuantisingThenCoding) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> wide(-2047, 2047), narrow(-300, 300), pick(0, 3);
  for (int trial = 0; trial < 200; ++trial) {
    int16_t scan[64] = {};
    scan[0] = static_cast<int16_t>(trial - 100);  // the DC stays as it is
    for (int i = 1; i < 64; ++i) {
      if (pick(rng) == 0) scan[i] = static_cast<int16_t>(trial % 2 ? wide(rng) : narrow(rng));
    }
    if (trial % 3 == 0) scan[63] = -1;  // a code at the very end
    NonZeroAc values;
    listNonZeroAc(scan, values);
    for (int qno = 0; qno < 16; ++qno) {
      for (int c = 0; c < 4; ++c) {
        for (int rounding : {kTruncate, kRoundToNearest}) {
          int16_t expected[64];
          std::memcpy(expected, scan, sizeof expected);
          quantiseBlock(expected, qno, c, rounding);
          for (int i = 1; i < 64; ++i) expected[i] = static_cast<int16_t>(std::clamp<int>(expected[i], -255, 255));
          BlockCodeList want;
          buildBlockCodeList(expected, want);
          int16_t got[64];
          std::memcpy(got, scan, sizeof got);
          BlockCodeList list;
          buildQuantisedCodeList(values, qno, c, rounding, got, list);
          const std::string where = "trial " + std::to_string(trial) + " qno " + std::to_string(qno) + " class " +
                                    std::to_string(c) + " rounding " + std::to_string(rounding);
          ASSERT_EQ(std::vector<int16_t>(got, got + 64), std::vector<int16_t>(expected, expected + 64)) << where;
          ASSERT_EQ(list.end, want.end) << where;
          ASSERT_EQ(list.totalBits, want.totalBits) << where;
          for (int w = 0; w < list.end; ++w) {
            ASSERT_EQ(list.word(w).bits, want.word(w).bits) << where << " word " << w;
            ASSERT_EQ(list.wordLength(w), want.wordLength(w)) << where << " word " << w;
          }
        }
      }
    }
  }
}

TEST_F(Encoder, CodeListSignsAndPrefixes) {
  int16_t scan[64] = {};
  scan[1] = -1;  // (0, -1): 001
  scan[22] = 1;  // run 20: 13-bit escape with run 19, then 000
  BlockCodeList list;
  buildBlockCodeList(scan, list);
  ASSERT_EQ(list.end, 4);
  EXPECT_EQ(list.word(0).bits, 0b001u);
  EXPECT_EQ(list.wordLength(0), 3);
  EXPECT_EQ(list.word(1).bits, (0b1111110u << 6) | 19u);
  EXPECT_EQ(list.wordLength(1), 13);
  EXPECT_EQ(list.word(2).bits, 0b000u);
  EXPECT_EQ(list.wordLength(3), 4);  // EOB
}

// -------------------------------------------------------------- QNO search

TEST(QnoSearch, OrderOfLoweringByLevel) {
  const int base[5] = {600, 800, 1000, 700, 650};  // total 3750 at the start
  const bool stamped[5] = {false, false, true, false, false};
  int qno[5] = {10, 10, 12, 10, 10};
  int calls = 0;
  std::vector<int> order;
  searchQno(stamped, qno, [&](int m, int q) {
    if (++calls > 5) order.push_back(m);
    return base[m] - 100 * ((m == 2 ? 12 : 10) - q);
  });
  // Level 1: untouched by size (1, 3, 4, 0), then the stamped one; level 2
  // starts again with the biggest untouched one. Each step saves 100 bits:
  // 3750 - 5 * 100 = 3250, then 3150 ... until 2680 or less (11 steps).
  const std::vector<int> expected = {1, 3, 4, 0, 2, 1, 3, 4, 0, 2, 1};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(qno[1], 7);
  EXPECT_EQ(qno[2], 10);
}

TEST(QnoSearch, UnchangedStepIsTakenWithTheNext) {
  const bool stamped[5] = {true, false, false, false, false};
  int qno[5] = {12, 0, 0, 0, 0};
  std::vector<int> asked;
  searchQno(stamped, qno, [&](int m, int q) {
    if (m != 0) return 100;  // untouched at QNO 0 never change
    asked.push_back(q);
    // 12 and 11 cost the same; 10 saves enough to fit.
    return q >= 11 ? 2900 : 2200;
  });
  EXPECT_EQ(asked, (std::vector<int>{12, 11, 10}));
  EXPECT_EQ(qno[0], 10);
  for (int m = 1; m < 5; ++m) EXPECT_EQ(qno[m], 0) << "QNO 0 stays";
}

TEST(QnoSearch, NeverBelowOneAndStopsWhenNothingIsLeft) {
  const bool stamped[5] = {true, true, true, true, true};
  int qno[5] = {12, 12, 12, 12, 12};
  searchQno(stamped, qno, [](int, int) { return 1000; });  // never fits
  for (int q : qno) EXPECT_EQ(q, 1);
}

TEST(QnoSearch, NothingChangesWhenTheSegmentFits) {
  const bool stamped[5] = {false, true, false, false, false};
  int qno[5] = {7, 12, 15, 3, 9};
  searchQno(stamped, qno, [](int, int) { return 536; });  // exactly 2680
  EXPECT_EQ(qno[0], 7);
  EXPECT_EQ(qno[1], 12);
  EXPECT_EQ(qno[4], 9);
}

// The coder asks for a search that gives up below a floor when nothing below
// it would be used. It must give up exactly when searchQno would end below a
// floor, give searchQno's numbers otherwise, and never count below a floor.
TEST(QnoSearch, GivingUpBelowAFloorAgreesWithTheWholeSearch) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> base(350, 950), step(0, 70), coin(0, 1), anyStart(8, 15), anyFloor(1, 12);
  int gaveUp = 0, finished = 0;
  for (int trial = 0; trial < 1000; ++trial) {
    int bitsTable[5][16];  // never more bits at a lower QNO; some steps change nothing
    bool stamped[5], fixed[5];
    int start[5], lowest[5];
    for (int m = 0; m < 5; ++m) {
      bitsTable[m][15] = base(rng);
      for (int q = 14; q >= 0; --q) bitsTable[m][q] = std::max(0, bitsTable[m][q + 1] - step(rng) * coin(rng));
      stamped[m] = coin(rng);
      fixed[m] = !stamped[m] && coin(rng);
      start[m] = stamped[m] ? 12 : anyStart(rng);
      lowest[m] = stamped[m] ? anyFloor(rng) : kMinSearchQno;
    }
    int whole[5], part[5];
    std::copy(start, start + 5, whole);
    std::copy(start, start + 5, part);
    searchQno(stamped, fixed, whole, [&](int m, int q) { return bitsTable[m][q]; });
    bool endsBelow = false;
    for (int m = 0; m < 5; ++m) endsBelow = endsBelow || whole[m] < lowest[m];
    const bool done = searchQnoNotBelow(stamped, fixed, lowest, part, [&](int m, int q) {
      EXPECT_GE(q, lowest[m]) << "trial " << trial << ": macroblock " << m << " counted below its floor";
      return bitsTable[m][q];
    });
    ASSERT_EQ(done, !endsBelow) << "trial " << trial;
    if (done) {
      ++finished;
      ASSERT_EQ(std::vector<int>(part, part + 5), std::vector<int>(whole, whole + 5)) << "trial " << trial;
    } else {
      ++gaveUp;
    }
  }
  // Both outcomes were tried many times.
  EXPECT_GT(gaveUp, 100);
  EXPECT_GT(finished, 100);
}

// Macroblocks whose codes are kept are never lowered; their bits still count.
TEST(QnoSearch, FixedMacroblocksAreNeverLoweredNorAskedAgain) {
  const bool stamped[5] = {false, true, false, false, true};
  const bool fixed[5] = {true, false, true, true, false};
  int qno[5] = {9, 12, 8, 11, 12};
  std::vector<std::pair<int, int>> asked;
  searchQno(stamped, fixed, qno, [&](int m, int q) {
    asked.emplace_back(m, q);
    if (fixed[m]) return 600;                  // 1800 kept
    return 300 + 50 * q;                       // 900 each at QNO 12
  });
  EXPECT_EQ(qno[0], 9);
  EXPECT_EQ(qno[2], 8);
  EXPECT_EQ(qno[3], 11);
  for (auto [m, q] : asked) {
    if (fixed[m]) {
      EXPECT_EQ(q, qno[m]) << "fixed macroblock " << m << " asked at " << q;
    }
  }
  // 3600 at the start, 50 bits a step, taken in turn (1 first, the same
  // size on a tie): after 18 steps 2700, the 19th (macroblock 1) fits.
  EXPECT_EQ(qno[1], 2);
  EXPECT_EQ(qno[4], 3);
}

// --------------------------------------------------------------------- trim

void fillList(BlockCodeList& list, int words, CodeWord w) {
  list = BlockCodeList{};
  for (int i = 0; i < words; ++i) {
    list.appendWord(w);
  }
  list.appendWord(kEobCode);
}

TEST(Trim, FromCbOfTheLastMacroblockBackwardsOneWordPerVisit) {
  static BlockCodeList lists[kBlocksPerSegment];
  int total = 0;
  // 30 lists of 10 words of 5 bits and an EOB (1620 bits), list 0 padded
  // with 10-bit words to 2700 bits: 20 over.
  for (int i = 0; i < kBlocksPerSegment; ++i) {
    fillList(lists[i], 10, CodeWord{0b10101, 5});
    total += lists[i].totalBits;
  }
  const int missing = 2700 - total;
  ASSERT_EQ(missing % 10, 0);
  lists[0].end--;  // drop its EOB, add words, put EOB back
  lists[0].totalBits -= 4;
  for (int i = 0; i < missing / 10; ++i) {
    lists[0].appendWord(CodeWord{0x3FF, 10});
  }
  lists[0].appendWord(kEobCode);
  total = 2700;

  trimCodeLists(lists, total);
  // The first visits remove the EOBs of Cb (29), Cr (28), ... (4 bits each):
  // 20 bits over needs five removals; the five lists then end with an EOB in
  // place of their last 5-bit code (one bit less each).
  for (int i = 0; i < kBlocksPerSegment; ++i) {
    const bool trimmed = i >= 25;
    EXPECT_EQ(lists[i].end, trimmed ? 10 : i == 0 ? 119 : 11) << i;
    EXPECT_EQ(lists[i].wordLength(lists[i].end - 1), 4) << i;
  }
  EXPECT_EQ(total, 2700 - 5 * 4 - 5 * 1);
  int sum = 0;
  for (const BlockCodeList& l : lists) sum += l.totalBits;
  EXPECT_EQ(sum, total);
}

TEST(Trim, EndingWithEobIsPaidForToo) {
  static BlockCodeList lists[kBlocksPerSegment];
  int total = 0;
  // 3-bit codes: replacing one by EOB costs a bit more.
  for (int i = 0; i < kBlocksPerSegment; ++i) {
    fillList(lists[i], 30, CodeWord{0b000, 3});
    total += lists[i].totalBits;  // 94 each, 2820 in all
  }
  trimCodeLists(lists, total);
  EXPECT_LE(total, kSegmentAcBits);
  int sum = 0;
  for (const BlockCodeList& l : lists) {
    sum += l.totalBits;
    EXPECT_EQ(l.wordLength(l.end - 1), 4);
  }
  EXPECT_EQ(sum, total);
}

TEST(Trim, OnlyTheListsMarkedTrimmableAreShortened) {
  static BlockCodeList lists[kBlocksPerSegment];
  bool trimmable[kBlocksPerSegment] = {};
  int total = 0;
  for (int i = 0; i < kBlocksPerSegment; ++i) {
    fillList(lists[i], 20, CodeWord{0b10101, 5});  // 104 bits each, 3120 in all
    total += lists[i].totalBits;
    trimmable[i] = i >= 12 && i < 18;  // macroblock 2 only
  }
  trimCodeLists(lists, total, trimmable);
  EXPECT_LE(total, kSegmentAcBits);
  int sum = 0;
  for (int i = 0; i < kBlocksPerSegment; ++i) {
    sum += lists[i].totalBits;
    if (trimmable[i]) {
      EXPECT_LT(lists[i].end, 21) << i;
    } else {
      EXPECT_EQ(lists[i].end, 21) << i;
    }
    EXPECT_EQ(lists[i].wordLength(lists[i].end - 1), 4) << i;
  }
  EXPECT_EQ(sum, total);
}

TEST(Trim, ListsWithOnlyTheirEobAreLeftAlone) {
  static BlockCodeList lists[kBlocksPerSegment];
  int total = 0;
  for (int i = 0; i < kBlocksPerSegment; ++i) {
    fillList(lists[i], (i == 3 || i == 10) ? 100 : 0, CodeWord{0xFFFF, 16});  // only lists 3 and 10 have codes
    total += lists[i].totalBits;
  }
  ASSERT_GT(total, kSegmentAcBits);
  trimCodeLists(lists, total);
  EXPECT_LE(total, kSegmentAcBits);
  for (int i = 0; i < kBlocksPerSegment; ++i) {
    if (i == 3 || i == 10) continue;
    EXPECT_EQ(lists[i].end, 1) << i;
  }
}

TEST(Trim, ListZeroGivesBitsWhenNoOtherListCan) {
  // Y0 of the first macroblock is the last list a trim reaches; here it is
  // the only one that may give bits, so a trim must get there.
  struct Case {
    const char* name;
    int otherWords;   // 5-bit codes in lists 1..29
    bool maskOthers;  // lists 1..29 marked as not trimmable
  } cases[] = {
      {"other lists hold only their EOB", 0, false},
      {"other lists may not be trimmed", 10, true},
  };
  for (const Case& c : cases) {
    static BlockCodeList lists[kBlocksPerSegment];
    bool trimmable[kBlocksPerSegment] = {};
    trimmable[0] = true;
    int total = 0;
    fillList(lists[0], 120, CodeWord{0xFFFFFF, 24});
    for (int i = 1; i < kBlocksPerSegment; ++i) fillList(lists[i], c.otherWords, CodeWord{0b10101, 5});
    for (const BlockCodeList& l : lists) total += l.totalBits;
    ASSERT_GT(total, kSegmentAcBits) << c.name;
    trimCodeLists(lists, total, c.maskOthers ? trimmable : nullptr);
    EXPECT_LE(total, kSegmentAcBits) << c.name;
    EXPECT_LT(lists[0].end, 121) << c.name;
    EXPECT_EQ(lists[0].wordLength(lists[0].end - 1), 4) << c.name;
    int sum = lists[0].totalBits;
    for (int i = 1; i < kBlocksPerSegment; ++i) {
      EXPECT_EQ(lists[i].end, c.otherWords + 1) << c.name << " " << i;
      sum += lists[i].totalBits;
    }
    EXPECT_EQ(sum, total) << c.name;
  }
}

// ---------------------------------------------------------- layout, end to end

VideoSegmentRecord emptyRecord(int qno = 15) {
  VideoSegmentRecord rec{};
  rec.sequence = 1;
  rec.segment = 4;
  rec.videoSystem = &kDv625;
  for (MacroblockRecord& mb : rec.macroblocks) {
    mb.qno = qno;
    for (BlockRecord& b : mb.blocks) b.classNumber = 0;
  }
  return rec;
}

uint32_t bitsAt(const uint8_t* segment, int pos, int n) {
  SegmentBitReader r;
  r.start(segment);
  r.seek(pos);
  return r.read(n);
}

VideoSegmentRecord decoded(const uint8_t* segment, const VideoSegmentRecord& like) {
  VideoSegmentRecord rec{};
  rec.sequence = like.sequence;
  rec.segment = like.segment;
  rec.videoSystem = like.videoSystem;
  EXPECT_EQ(decodeSegment(rec, segment), 0);
  return rec;
}

// rec coded again into out over in's bytes, with the payload cleared first
// as the frame processor clears it.
void recode(const uint8_t* in, VideoSegmentRecord& rec, NeighbourCoding coding, uint8_t* out) {
  std::memcpy(out, in, kSegmentBytes);
  for (int b = 0; b < 5; ++b) {
    out[b * 80 + 3] &= 0xF0;
    std::memset(out + b * 80 + 4, 0, 76);
  }
  encodeSegment(rec, out, coding);
}

// The neighbours of stamped macroblock 2 come back with the QNO and values
// they were decoded with (the text's codes may run on in their spare space).
void expectNeighboursAsDecoded(const VideoSegmentRecord& back, const VideoSegmentRecord& was) {
  for (int m : {0, 1, 3, 4}) {
    EXPECT_EQ(back.macroblocks[m].qno, was.macroblocks[m].qno) << "neighbour " << m;
    for (int b = 0; b < kBlocksPerMacroblock; ++b) {
      const BlockRecord& now = back.macroblocks[m].blocks[b];
      EXPECT_EQ(0, std::memcmp(now.coeff, was.macroblocks[m].blocks[b].coeff, sizeof now.coeff))
          << "neighbour " << m << " block " << b;
    }
  }
}

// Kept macroblocks go back with the very codes they were read with, even
// where a writer chose a longer spelling than ours: two zeros by their own
// code and then (0, 1), where (2, 1) would do.
TEST_F(Encoder, KeptMacroblocksComeBackBitForBit) {
  const CodeWord twoZeros = vlcEncode(1, 0).main;
  const CodeWord one = vlcEncode(0, 1).main;
  const CodeWord ours = vlcEncode(2, 1).main;
  ASSERT_NE(twoZeros.length + one.length, ours.length);

  VideoSegmentRecord like = emptyRecord();
  uint8_t in[kSegmentBytes] = {};
  SegmentBitWriter writer(in);
  const int acStart[6] = {44, 156, 268, 380, 492, 572};
  const int acEnd[6] = {144, 256, 368, 480, 560, 640};
  for (int m = 0; m < 5; ++m) {
    writer.put(640 * m + 28, static_cast<uint32_t>(7 + m), 4);  // QNO
    for (int b = 0; b < 6; ++b) {
      const int header = 640 * m + acStart[b] - 12;
      writer.put(header, static_cast<uint32_t>(m * 6 + b) & 0x1FF, 9);
      writer.put(header + 9, static_cast<uint32_t>(b == 1), 1);
      writer.put(header + 10, static_cast<uint32_t>(b % 4), 2);
      int pos = 640 * m + acStart[b];
      if (m == 2 && b == 0) {
        writer.put(pos, twoZeros.bits, twoZeros.length);
        pos += twoZeros.length;
        writer.put(pos, one.bits, one.length);
        pos += one.length;
      }
      writer.put(pos, kEobCode.bits, kEobCode.length);
      ASSERT_LE(pos + kEobCode.length, 640 * m + acEnd[b]);
    }
  }
  for (NeighbourCoding coding : {NeighbourCoding::Exact, NeighbourCoding::Keep}) {
    VideoSegmentRecord rec = decoded(in, like);
    uint8_t out[kSegmentBytes];
    recode(in, rec, coding, out);
    for (int i = 0; i < kSegmentBytes; ++i) ASSERT_EQ(out[i], in[i]) << "byte " << i;
  }
}

TEST_F(Encoder, EmptyBlocksAreHeaderAndEobWithTheirSpareSpaceLeft) {
  VideoSegmentRecord rec = emptyRecord();
  rec.macroblocks[2].blocks[4].coeff[0] = -256;  // DC range ends
  rec.macroblocks[2].blocks[5].coeff[0] = 255;
  rec.macroblocks[3].blocks[1].dctMode = 1;
  rec.macroblocks[3].blocks[1].classNumber = 2;
  uint8_t seg[kSegmentBytes] = {};
  encodeSegment(rec, seg);
  const int acStart[6] = {44, 156, 268, 380, 492, 572};
  const int acEnd[6] = {144, 256, 368, 480, 560, 640};
  for (int m = 0; m < 5; ++m) {
    EXPECT_EQ(bitsAt(seg, 640 * m + 28, 4), 15u);
    for (int b = 0; b < 6; ++b) {
      const int start = 640 * m + acStart[b];
      EXPECT_EQ(bitsAt(seg, start, 4), 0b0110u);  // EOB
      for (int p = start + 4; p < 640 * m + acEnd[b]; ++p) ASSERT_EQ(bitsAt(seg, p, 1), 0u) << p;
    }
  }
  EXPECT_EQ(bitsAt(seg, 640 * 2 + 480, 9), 0x100u);  // -256
  EXPECT_EQ(bitsAt(seg, 640 * 2 + 560, 9), 0x0FFu);  // 255
  EXPECT_EQ(bitsAt(seg, 640 * 3 + 144 + 9, 3), 0b110u);  // 2-4-8, class 2

  const VideoSegmentRecord back = decoded(seg, rec);
  for (int m = 0; m < 5; ++m)
    for (int b = 0; b < 6; ++b) {
      const BlockRecord& blk = back.macroblocks[m].blocks[b];
      EXPECT_TRUE(blk.complete);
      EXPECT_EQ(blk.bitEnd - blk.bitPos, b < 4 ? 96 : 64);
    }
  EXPECT_EQ(back.macroblocks[2].blocks[4].coeff[0], -256);
  EXPECT_EQ(back.macroblocks[2].blocks[5].coeff[0], 255);
  EXPECT_EQ(back.macroblocks[0].superBlockRow, (1 + 2) % 12);
  EXPECT_EQ(back.macroblocks[0].macroblockNumber, 4);
}

TEST_F(Encoder, SplitCodeFillsTheAreaExactlyAndContinuesInSpareSpace) {
  VideoSegmentRecord rec = emptyRecord();
  BlockRecord& y0 = rec.macroblocks[0].blocks[0];
  // 30 codes (0, 1) of 3 bits = 90 bits, then amplitude 100: a 16-bit escape
  // that splits 10 + 6 at the end of Y0's 100 bits.
  for (int pos = 1; pos <= 30; ++pos) y0.coeff[kScanToNatural[0][pos]] = 1;
  y0.coeff[kScanToNatural[0][31]] = 100;
  const VideoSegmentRecord original = rec;
  uint8_t seg[kSegmentBytes] = {};
  encodeSegment(rec, seg);

  const uint32_t escape = (0b1111111u << 9) | (100u << 1);  // 16 bits, sign 0
  EXPECT_EQ(bitsAt(seg, 44 + 90, 10), escape >> 6);
  // Y1 holds its own EOB at 156; the spare space after it takes the rest of
  // the escape and then Y0's EOB.
  EXPECT_EQ(bitsAt(seg, 156, 4), 0b0110u);
  EXPECT_EQ(bitsAt(seg, 160, 6), escape & 0x3F);
  EXPECT_EQ(bitsAt(seg, 166, 4), 0b0110u);

  const VideoSegmentRecord back = decoded(seg, rec);
  EXPECT_EQ(0, std::memcmp(back.macroblocks[0].blocks[0].coeff, original.macroblocks[0].blocks[0].coeff,
                           sizeof y0.coeff));
}

TEST_F(Encoder, OverfullMacroblockContinuesInTheSegmentsSpareSpace) {
  VideoSegmentRecord rec = emptyRecord();
  // Macroblock 1: every block full of 16-bit escapes, far more than its own
  // 536 bits; the others are empty and lend their spare space.
  for (BlockRecord& b : rec.macroblocks[1].blocks)
    for (int pos = 1; pos <= 12; ++pos) b.coeff[kScanToNatural[0][pos]] = static_cast<int16_t>(pos % 2 ? 40 : -60);
  const VideoSegmentRecord original = rec;
  uint8_t seg[kSegmentBytes] = {};
  encodeSegment(rec, seg);
  for (int m = 0; m < 5; ++m) EXPECT_EQ(rec.macroblocks[m].qno, 15) << "fits without lowering";
  const VideoSegmentRecord back = decoded(seg, rec);
  for (int m = 0; m < 5; ++m)
    for (int b = 0; b < 6; ++b) {
      EXPECT_TRUE(back.macroblocks[m].blocks[b].complete) << m << "/" << b;
      EXPECT_EQ(0, std::memcmp(back.macroblocks[m].blocks[b].coeff, original.macroblocks[m].blocks[b].coeff,
                               sizeof(int16_t) * 64))
          << m << "/" << b;
    }
}

TEST_F(Encoder, SegmentThatCannotFitIsTrimmedAndStillDecodes) {
  // Untouched macroblocks at QNO 1 full of large values: the search cannot
  // go lower, so words are dropped from the ends of the last blocks.
  VideoSegmentRecord rec = emptyRecord(1);
  for (MacroblockRecord& mb : rec.macroblocks)
    for (BlockRecord& b : mb.blocks) {
      b.classNumber = 0;  // shifts 1 2 2 3 at QNO 1
      for (int pos = 1; pos < 64; ++pos) {
        const int shift = pos < 6 ? 1 : pos < 43 ? 2 : 3;
        b.coeff[kScanToNatural[0][pos]] = static_cast<int16_t>((pos % 2 ? 100 : -90) * (1 << shift));
      }
    }
  uint8_t seg[kSegmentBytes] = {};
  encodeSegment(rec, seg);
  const VideoSegmentRecord back = decoded(seg, rec);
  int kept[kBlocksPerSegment];
  for (int m = 0; m < 5; ++m) {
    EXPECT_EQ(back.macroblocks[m].qno, 1);
    for (int b = 0; b < 6; ++b) {
      const BlockRecord& blk = back.macroblocks[m].blocks[b];
      EXPECT_TRUE(blk.complete) << m << "/" << b;
      int n = 0;
      for (int k = 1; k < 64; ++k) n += blk.coeff[k] != 0;
      kept[6 * m + b] = n;
    }
  }
  // Round-robin from the end over identical blocks: later blocks never keep
  // more codes than earlier ones, and the last block lost some.
  for (int i = 1; i < kBlocksPerSegment; ++i) EXPECT_LE(kept[i], kept[i - 1]) << i;
  EXPECT_LT(kept[kBlocksPerSegment - 1], 63);
}

TEST_F(Encoder, StampedFlatMacroblockGets88LowClassesAndItsMean) {
  VideoSegmentRecord rec = emptyRecord(4);
  MacroblockRecord& mb = rec.macroblocks[2];
  mb.pixelForm = true;
  for (int b = 0; b < 6; ++b) {
    mb.blocks[b].dctMode = b == 5 ? 1 : 0;  // chroma keeps its mode
    mb.blocks[b].classNumber = 3;
    for (int16_t& v : mb.blocks[b].coeff) v = static_cast<int16_t>(b < 4 ? 50 : 300);
  }
  uint8_t seg[kSegmentBytes] = {};
  encodeSegment(rec, seg);
  const VideoSegmentRecord back = decoded(seg, rec);
  const MacroblockRecord& out = back.macroblocks[2];
  EXPECT_EQ(out.qno, 12);
  for (int b = 0; b < 4; ++b) {
    EXPECT_EQ(out.blocks[b].dctMode, 0);
    EXPECT_EQ(out.blocks[b].classNumber, 0);
    EXPECT_NEAR(out.blocks[b].coeff[0], 50, 1);
  }
  EXPECT_EQ(out.blocks[5].dctMode, 1);
  // Class 3 at QNO 4 (S = 10) stays class 3; a mean of 300 is more than the
  // 9-bit DC holds and is kept at 255 rather than wrapping.
  EXPECT_EQ(out.blocks[4].classNumber, 3);
  EXPECT_EQ(out.blocks[4].coeff[0], 255);
  // Untouched neighbours keep their QNO.
  EXPECT_EQ(back.macroblocks[0].qno, 4);
}

// ------------------------------------------------- borrowing from kept blocks

// A segment of kept macroblocks as decoded, with the lists the coder keeps
// for them: the values (scan order, step 1: QNO 15, class 0) go through the
// coder and back through the decoder, so codes and positions are real.
struct KeptSegment {
  VideoSegmentRecord record;
  BlockCodeList lists[kBlocksPerSegment];
  const bool kept[kMacroblocksPerSegment] = {true, true, true, true, true};
};

using ScanValues = std::vector<std::pair<int, int>>;  // scan position, value

KeptSegment keptSegment(const std::vector<std::pair<int, ScanValues>>& blocks) {
  VideoSegmentRecord rec = emptyRecord();
  for (const auto& [i, values] : blocks) {
    for (auto [pos, v] : values) {
      rec.macroblocks[i / 6].blocks[i % 6].coeff[kScanToNatural[0][pos]] = static_cast<int16_t>(v);
    }
  }
  uint8_t seg[kSegmentBytes] = {};
  encodeSegment(rec, seg);
  KeptSegment k{decoded(seg, rec), {}};
  for (int i = 0; i < kBlocksPerSegment; ++i) {
    const BlockRecord& b = k.record.macroblocks[i / 6].blocks[i % 6];
    BlockCodeList& list = k.lists[i];
    for (int c = 0; c < b.codeCount; ++c) {
      list.appendWord(decodedCode(b, c));
    }
    list.appendWord(kEobCode);
  }
  return k;
}

// Which of the 30 blocks lost codes, and that each kept a prefix of its
// codes (the values before the cut unchanged, none after).
std::vector<int> shortenedBlocks(const KeptSegment& before, const KeptSegment& after) {
  std::vector<int> shortened;
  for (int i = 0; i < kBlocksPerSegment; ++i) {
    const BlockCodeList& was = before.lists[i];
    const BlockCodeList& now = after.lists[i];
    EXPECT_EQ(now.word(now.end - 1).bits, kEobCode.bits) << i;
    int bits = 0;
    for (int w = 0; w < now.end; ++w) bits += now.wordLength(w);
    EXPECT_EQ(bits, now.totalBits) << i;
    if (now.end == was.end) continue;
    shortened.push_back(i);
    for (int w = 0; w + 1 < now.end; ++w) EXPECT_EQ(now.word(w).bits, was.word(w).bits) << i << " word " << w;
  }
  return shortened;
}

int borrow(KeptSegment& k, int needed) {
  return borrowKeptBits(k.record, k.lists, k.kept, needed);
}

// Small values at the high frequencies of one noisy luminance block cost
// little to drop; the big low-frequency values of the others stay. Bits come from the
// noisy block alone, from its end, and stop as soon as there are enough.
TEST_F(Encoder, BorrowingFromOneNoisyBlockChangesOnlyThatBlock) {
  ScanValues noisy, strong;
  for (int pos = 30; pos <= 60; pos += 2) noisy.push_back({pos, pos % 4 ? 1 : -1});
  for (int pos = 1; pos <= 4; ++pos) strong.push_back({pos, 200});
  std::vector<std::pair<int, ScanValues>> blocks;
  for (int i = 0; i < kBlocksPerSegment; ++i) {
    if (i % 6 < 4) blocks.push_back({i, i == 13 ? noisy : strong});  // luminance only: chroma goes first
  }
  const KeptSegment before = keptSegment(blocks);
  KeptSegment k = before;
  const int freed = borrow(k, 30);
  EXPECT_GE(freed, 30);
  EXPECT_LT(freed, 30 + 8) << "stops at the first cut that is enough";
  EXPECT_EQ(shortenedBlocks(before, k), std::vector<int>{13});
  // The cut values are gone from the record too; the earlier ones stay.
  const BlockRecord& b = k.record.macroblocks[2].blocks[1];
  EXPECT_EQ(b.coeff[kScanToNatural[0][60]], 0);
  EXPECT_EQ(b.coeff[kScanToNatural[0][30]], 1);
}

// Blocks alike give alike: a cut worth more than one value spreads over
// them instead of emptying one (the cost of a block's next cut grows with
// what it has lost), and chroma weighs as much as luma (an emptied 4:1:1
// chroma block is a patch of 32 x 8 samples).
TEST_F(Encoder, BorrowingSpreadsOverBlocksAlikeLumaOrChroma) {
  const ScanValues same = {{20, 3}, {22, 3}, {24, 3}, {26, 3}};
  for (int other : {12, 10}) {  // Y0 of macroblock 2; Cr of macroblock 1
    SCOPED_TRACE(other);
    const KeptSegment before = keptSegment({{6, same}, {other, same}});
    const int endCode = before.lists[6].wordLength(before.lists[6].end - 2);
    KeptSegment one = before;
    borrow(one, endCode);  // one value: the lower block on the tie
    EXPECT_EQ(shortenedBlocks(before, one), std::vector<int>{6});
    KeptSegment two = before;
    borrow(two, 2 * endCode);  // two: one from each
    EXPECT_EQ(shortenedBlocks(before, two), (std::vector<int>{std::min(6, other), std::max(6, other)}));
  }
}

// With allowances, no block loses more than its own: a block whose
// allowance is below its last value's cost gives nothing, the others give
// up to theirs, and the borrowing reports less than needed.
TEST_F(Encoder, BorrowingKeepsEachBlockWithinItsAllowance) {
  const ScanValues some = {{20, 3}, {22, 3}, {24, 3}, {26, 3}};
  const KeptSegment before = keptSegment({{6, some}, {12, some}});
  KeptSegment k = before;
  // Allowances: block 6 none, block 12 room for any number of cuts but
  // what the bits ask.
  int64_t allowance[kBlocksPerSegment] = {};
  allowance[12] = INT64_MAX / 4;
  const int all12 = before.lists[12].totalBits - kEobCode.length;
  EXPECT_EQ(borrowKeptBits(k.record, k.lists, k.kept, 1000, allowance), all12);
  EXPECT_EQ(shortenedBlocks(before, k), std::vector<int>{12});
  // No allowance anywhere: nothing goes.
  int64_t none[kBlocksPerSegment] = {};
  KeptSegment untouched = before;
  EXPECT_EQ(borrowKeptBits(untouched.record, untouched.lists, untouched.kept, 1000, none), 0);
  EXPECT_TRUE(shortenedBlocks(before, untouched).empty());
}

// A value after a long run is coded as the run alone and then the value: a
// cut takes both, as a run before EOB codes nothing, and the list still codes
// exactly the values left.
TEST_F(Encoder, BorrowingTakesALongRunWithTheValueAfterIt) {
  const KeptSegment before = keptSegment({{0, {{1, 100}, {40, 1}}}});
  const BlockCodeList& was = before.lists[0];
  ASSERT_EQ(was.end, 4) << "the value, the run, the value after it, EOB";
  KeptSegment k = before;
  EXPECT_EQ(borrow(k, 1), was.totalBits - was.wordLength(0) - kEobCode.length);
  EXPECT_EQ(shortenedBlocks(before, k), std::vector<int>{0});
  const BlockRecord& block = k.record.macroblocks[0].blocks[0];
  EXPECT_EQ(block.codeCount, 1);
  int16_t scan[64];
  for (int p = 0; p < 64; ++p) scan[p] = block.coeff[kScanToNatural[0][p]];
  EXPECT_EQ(scan[1], 100);
  BlockCodeList left;
  buildBlockCodeList(scan, left);
  ASSERT_EQ(k.lists[0].end, left.end);
  for (int w = 0; w < left.end; ++w) EXPECT_EQ(k.lists[0].word(w).bits, left.word(w).bits) << "word " << w;
  EXPECT_EQ(k.lists[0].totalBits, left.totalBits);
}

// Only kept macroblocks lend; with nothing left but EOBs the borrowing
// reports what it found.
TEST_F(Encoder, BorrowingLendsOnlyKeptCodesAndStopsAtTheirEobs) {
  const ScanValues some = {{1, 5}, {2, 1}};
  const KeptSegment before = keptSegment({{0, some}, {29, some}});
  KeptSegment k = before;
  const bool keptOnlyLast[kMacroblocksPerSegment] = {false, false, false, false, true};
  const int all = before.lists[29].totalBits - kEobCode.length;
  EXPECT_EQ(borrowKeptBits(k.record, k.lists, keptOnlyLast, 1000), all);
  EXPECT_EQ(shortenedBlocks(before, k), std::vector<int>{29});
  EXPECT_EQ(k.lists[29].end, 1);
}

// Neighbours already at the lowest QNOs: lowering them one step gives
// nothing, so they lend nothing and keep every code, however much a noisy
// stamped macroblock lacks; it gives up its own values instead.
TEST_F(Encoder, KeepLendsNoMoreThanLoweringTheNeighboursWouldGive) {
  for (int neighbourQno : {0, 1}) {
    VideoSegmentRecord full = emptyRecord(neighbourQno);
    for (MacroblockRecord& mb : full.macroblocks) {
      for (BlockRecord& b : mb.blocks) {
        for (int pos = 1; pos <= 40; ++pos) b.coeff[kScanToNatural[0][pos]] = static_cast<int16_t>(pos % 2 ? 40 : -64);
      }
    }
    uint8_t in[kSegmentBytes] = {};
    encodeSegment(full, in);
    const VideoSegmentRecord was = decoded(in, full);
    VideoSegmentRecord rec = was;
    MacroblockRecord& mb = rec.macroblocks[2];
    luminanceToPixels(mb);
    mb.pixelForm = true;
    std::mt19937 noise(7);
    for (int b = 0; b < 4; ++b) {
      for (int16_t& v : mb.blocks[b].coeff) v = static_cast<int16_t>(int(noise() % 241) - 120);
    }
    for (int m : {0, 1, 3, 4}) ASSERT_EQ(was.macroblocks[m].qno, neighbourQno);
    uint8_t out[kSegmentBytes];
    recode(in, rec, NeighbourCoding::Keep, out);
    SCOPED_TRACE(neighbourQno);
    expectNeighboursAsDecoded(decoded(out, full), was);
  }
}

// Blocks coded afresh (as stamped ones are) that must give up codes: the
// small high-frequency values go, wherever they lie in the segment, and the
// big low-frequency ones stay, also in the segment's last blocks where the
// turn-by-turn trim starts.
TEST_F(Encoder, CodedBlocksGiveUpTheirCheapestValuesFirst) {
  VideoSegmentRecord rec = emptyRecord();
  BlockCodeList lists[kBlocksPerSegment];
  for (int i = 0; i < kBlocksPerSegment; ++i) {
    BlockRecord& block = rec.macroblocks[i / 6].blocks[i % 6];
    if (i == 2) {
      for (int pos = 40; pos <= 62; pos += 2) block.coeff[pos] = static_cast<int16_t>(pos % 4 ? 1 : -1);
    } else {
      for (int pos = 1; pos <= 3; ++pos) block.coeff[pos] = 150;
    }
    NonZeroAc values;
    listNonZeroAc(block.coeff, values);
    buildQuantisedCodeList(values, rec.macroblocks[i / 6].qno, block.classNumber, kTruncate, block.coeff, lists[i]);
  }
  const VideoSegmentRecord original = rec;
  BlockCodeList before[kBlocksPerSegment];
  std::copy(lists, lists + kBlocksPerSegment, before);
  const bool coded[kMacroblocksPerSegment] = {true, true, true, true, true};
  const int freed = trimCodedCheapest(rec, lists, coded, 20);
  EXPECT_GE(freed, 20);
  for (int i = 0; i < kBlocksPerSegment; ++i) {
    const BlockRecord& now = rec.macroblocks[i / 6].blocks[i % 6];
    const BlockRecord& was = original.macroblocks[i / 6].blocks[i % 6];
    if (i != 2) {
      EXPECT_EQ(lists[i].end, before[i].end) << i;
      EXPECT_EQ(0, std::memcmp(now.coeff, was.coeff, sizeof now.coeff)) << i;
      continue;
    }
    EXPECT_LT(lists[i].end, before[i].end);
    EXPECT_EQ(lists[i].word(lists[i].end - 1).bits, kEobCode.bits);
    EXPECT_EQ(lists[i].totalBits, before[i].totalBits - freed);
    // The list still codes exactly the values left in the record.
    BlockCodeList again;
    buildBlockCodeList(now.coeff, again);
    EXPECT_EQ(again.totalBits, lists[i].totalBits);
    // Some of its small values went (any of them may: their cuts cost
    // about the same); the others are as they were.
    int cleared = 0;
    for (int pos = 40; pos <= 62; pos += 2) {
      if (now.coeff[pos] == 0) ++cleared;
      else EXPECT_EQ(now.coeff[pos], was.coeff[pos]) << pos;
    }
    EXPECT_GT(cleared, 0);
  }
  // Cutting only the lists' ends, the last small value goes first.
  VideoSegmentRecord ends = original;
  std::copy(before, before + kBlocksPerSegment, lists);
  EXPECT_GE(trimCodedCheapest(ends, lists, coded, 20, false), 20);
  EXPECT_EQ(ends.macroblocks[0].blocks[2].coeff[40], -1);
  EXPECT_EQ(ends.macroblocks[0].blocks[2].coeff[62], 0);
  EXPECT_EQ(0, std::memcmp(ends.macroblocks[0].blocks[0].coeff, original.macroblocks[0].blocks[0].coeff,
                           sizeof ends.macroblocks[0].blocks[0].coeff));
}

// A block coded afresh with a big value at its end and a lone small one
// inside: the small one goes, although it is not the last, and the list
// still codes exactly the values left.
TEST_F(Encoder, CodedBlocksGiveUpASmallValueInsideBeforeABigOneAtTheEnd) {
  VideoSegmentRecord rec = emptyRecord();
  BlockCodeList lists[kBlocksPerSegment];
  for (int i = 0; i < kBlocksPerSegment; ++i) {
    BlockRecord& block = rec.macroblocks[i / 6].blocks[i % 6];
    if (i == 0) {
      block.coeff[1] = 150;
      block.coeff[20] = 1;
      block.coeff[30] = -100;
    }
    NonZeroAc values;
    listNonZeroAc(block.coeff, values);
    buildQuantisedCodeList(values, rec.macroblocks[i / 6].qno, block.classNumber, kTruncate, block.coeff, lists[i]);
  }
  const BlockCodeList before = lists[0];
  const bool coded[kMacroblocksPerSegment] = {true, true, true, true, true};
  const int freed = trimCodedCheapest(rec, lists, coded, 1);
  const BlockRecord& block = rec.macroblocks[0].blocks[0];
  EXPECT_EQ(block.coeff[20], 0);
  EXPECT_EQ(block.coeff[30], -100);
  EXPECT_EQ(block.coeff[1], 150);
  EXPECT_EQ(lists[0].totalBits, before.totalBits - freed);
  BlockCodeList again;
  buildBlockCodeList(block.coeff, again);
  EXPECT_EQ(again.totalBits, lists[0].totalBits);
  EXPECT_EQ(again.end, lists[0].end);
}

// Two blocks coded afresh, each with one value quantised to 1 at the same
// place: one was rounded up from just over half a step, the other down from
// well over a step. Given the values before quantisation, the cut takes the
// one whose loss adds the least error (the first, in the second block),
// where the values' squares alone would tie and take the lowest block.
TEST_F(Encoder, CodedBlocksGiveUpTheValueThatRoundingHadMovedMost) {
  constexpr int kQno = 0;
  constexpr int kPosition = 5;
  VideoSegmentRecord rec = emptyRecord(kQno);
  constexpr int kClass = 3;
  const int step = 1 << quantShift(kClass, kQno, areaOfScanPosition(kPosition));
  ASSERT_GE(step, 4);
  BlockCodeList lists[kBlocksPerSegment];
  NonZeroAc unquantised[kBlocksPerSegment];
  for (int i = 0; i < kBlocksPerSegment; ++i) {
    BlockRecord& block = rec.macroblocks[i / 6].blocks[i % 6];
    block.classNumber = kClass;
    if (i == 0) block.coeff[kPosition] = static_cast<int16_t>(step + step * 2 / 5);  // 1.4 steps
    if (i == 1) block.coeff[kPosition] = static_cast<int16_t>(step / 2 + 1);         // just over half
    listNonZeroAc(block.coeff, unquantised[i]);
    buildQuantisedCodeList(unquantised[i], kQno, block.classNumber, kRoundToNearest, block.coeff, lists[i]);
  }
  ASSERT_EQ(rec.macroblocks[0].blocks[0].coeff[kPosition], 1);
  ASSERT_EQ(rec.macroblocks[0].blocks[1].coeff[kPosition], 1);
  const bool coded[kMacroblocksPerSegment] = {true, true, true, true, true};
  EXPECT_GT(trimCodedCheapest(rec, lists, coded, 1, true, unquantised), 0);
  EXPECT_EQ(rec.macroblocks[0].blocks[0].coeff[kPosition], 1);
  EXPECT_EQ(rec.macroblocks[0].blocks[1].coeff[kPosition], 0);
}

// Under exact, a stamped macroblock squeezed by full neighbours: a strong
// edge with fine noise over it. Coding every value would take a coarse QNO,
// and the edge would be coded with coarse steps too; dropping the noise's
// small values instead keeps fine steps for the edge. The coder takes
// whichever leaves the smaller error, and the edge comes back far closer
// than at the QNO where every code fits.
TEST_F(Encoder, ExactStampedMacroblockKeepsFineStepsAndDropsTheNoise) {
  VideoSegmentRecord full = emptyRecord();
  for (int m : {0, 1, 3, 4}) {
    for (BlockRecord& b : full.macroblocks[m].blocks) {
      for (int pos = 1; pos <= 6; ++pos) b.coeff[kScanToNatural[0][pos]] = static_cast<int16_t>(pos % 2 ? 20 : -30);
    }
  }
  uint8_t in[kSegmentBytes] = {};
  encodeSegment(full, in);
  auto edge = [](int column) { return column < 4 ? 120 : -120; };
  // Squared error of the edge as it comes back, noise or not under it.
  auto edgeError = [&](int noiseAmplitude) {
    VideoSegmentRecord rec = decoded(in, full);
    MacroblockRecord& mb = rec.macroblocks[2];
    luminanceToPixels(mb);
    mb.pixelForm = true;
    uint32_t noise = 1;
    for (int b = 0; b < 4; ++b) {
      for (int k = 0; k < 64; ++k) {  // transposed: k / 8 is the column
        noise = noise * 1103515245u + 12345u;
        const int n = int((noise >> 16) % (2 * noiseAmplitude + 1)) - noiseAmplitude;
        mb.blocks[b].coeff[k] = static_cast<int16_t>(edge(k / 8) + n);
      }
    }
    uint8_t out[kSegmentBytes];
    recode(in, rec, NeighbourCoding::Exact, out);
    VideoSegmentRecord back = decoded(out, full);
    expectNeighboursAsDecoded(back, decoded(in, full));
    macroblockToPixels(back.macroblocks[2]);
    int64_t error = 0;
    for (int b = 0; b < 4; ++b) {
      for (int k = 0; k < 64; ++k) {
        const int e = back.macroblocks[2].blocks[b].coeff[k] - edge(k % 8);
        error += e * e;
      }
    }
    return error;
  };
  const int64_t clean = edgeError(0);
  const int64_t noisy = edgeError(50);
  RecordProperty("clean", std::to_string(clean));
  RecordProperty("noisy", std::to_string(noisy));
  // Coded at the QNO where all its values fit (6), the noisy edge comes back
  // with 35 times the error it has without noise; a step finer with its
  // cheapest values dropped (7), with 28 times.
  EXPECT_LT(noisy, 31 * clean);
}

}  // namespace
}  // namespace qav
