// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "dv/codec_tables.h"
#include "dv/segment_codec.h"
#include "dv/video_system.h"
#include "segment_builder.h"

namespace qav {
namespace {

using testing::acEnd;
using testing::acStart;
using testing::BlockCodes;
using testing::SegmentBuilder;

// Every block of macroblock mb filled exactly to its area's end.
void fillMacroblock(SegmentBuilder& s, int mb, int firstBlock = 0) {
  for (int b = firstBlock; b < 6; ++b) {
    BlockCodes full;
    full.fill(b < 4 ? 96 : 64).eob();
    s.put(acStart(mb, b), full.bits);
  }
}

class SegmentDecoding : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initCodecTables(); }

  int decode(const SegmentBuilder& s, int sequence = 0, int segment = 0,
             const DvProfile& videoSystem = kDv625) {
    record = VideoSegmentRecord{};
    record.sequence = sequence;
    record.segment = segment;
    record.videoSystem = &videoSystem;
    return decodeSegment(record, s.bytes);
  }

  const BlockRecord& block(int mb, int b) const { return record.macroblocks[mb].blocks[b]; }

  // The block holds exactly the coefficients of `codes` (and its DC).
  void expectCoefficients(int mb, int b, const BlockCodes& codes, int upTo = 64) {
    const BlockRecord& blk = block(mb, b);
    int16_t expected[64] = {};
    expected[0] = blk.coeff[0];
    for (const auto& [scan, value] : codes.coefficients) {
      if (scan < upTo) expected[kScanToNatural[blk.dctMode][scan]] = static_cast<int16_t>(value);
    }
    for (int k = 0; k < 64; ++k) {
      EXPECT_EQ(blk.coeff[k], expected[k]) << "macroblock " << mb << " block " << b << " index " << k;
    }
  }

  VideoSegmentRecord record{};
};

TEST_F(SegmentDecoding, HeadersAndPlacementFields) {
  SegmentBuilder s;
  s.allEmpty();
  struct Header {
    int mb, b, dc, mode, cls;
  };
  const Header headers[] = {{0, 0, -256, 1, 3}, {0, 5, 255, 0, 2}, {2, 3, -1, 1, 1}, {4, 4, 0, 0, 0}};
  for (const Header& h : headers) s.header(h.mb, h.b, h.dc, h.mode, h.cls);
  s.qno(0, 15);
  s.qno(3, 7);
  ASSERT_EQ(decode(s, 9, 26, kDv525), 0);
  for (const Header& h : headers) {
    EXPECT_EQ(block(h.mb, h.b).coeff[0], h.dc);
    EXPECT_EQ(block(h.mb, h.b).dctMode, h.mode);
    EXPECT_EQ(block(h.mb, h.b).classNumber, h.cls);
  }
  EXPECT_EQ(record.macroblocks[0].qno, 15);
  EXPECT_EQ(record.macroblocks[3].qno, 7);
  const int rows525[5] = {1, 5, 7, 9, 3};  // (9 + {2, 6, 8, 0, 4}) mod 10
  const int columns[5] = {2, 1, 3, 0, 4};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(record.macroblocks[i].superBlockRow, rows525[i]);
    EXPECT_EQ(record.macroblocks[i].superBlockColumn, columns[i]);
    EXPECT_EQ(record.macroblocks[i].macroblockNumber, 26);
  }
  ASSERT_EQ(decode(s, 11, 3, kDv625), 0);
  const int rows625[5] = {1, 5, 7, 11, 3};  // (11 + {2, 6, 8, 0, 4}) mod 12
  for (int i = 0; i < 5; ++i) EXPECT_EQ(record.macroblocks[i].superBlockRow, rows625[i]);
}

TEST_F(SegmentDecoding, DcFieldIsNineBitTwosComplement) {
  struct Case {
    const char* bits;
    int dc;
  };
  const Case cases[] = {{"100000000", -256}, {"011111111", 255}, {"111111111", -1}, {"000000001", 1}};
  for (const Case& c : cases) {
    SegmentBuilder s;
    s.allEmpty();
    s.put(acStart(1, 2) - 12, c.bits);
    decode(s);
    EXPECT_EQ(block(1, 2).coeff[0], c.dc) << c.bits;
  }
}

TEST_F(SegmentDecoding, AllCompleteAfterTheFirstPass) {
  SegmentBuilder s;
  s.allEmpty();
  BlockCodes y0;
  y0.code(0, 5).code(3, -2).code(20, 1).code(0, 0).code(0, -200).eob();
  s.put(acStart(2, 0), y0.bits);
  BlockCodes cb;
  cb.code(62, 7).eob();  // the last scan position
  s.header(4, 5, 0, 1);
  s.put(acStart(4, 5), cb.bits);
  ASSERT_EQ(decode(s), 0);
  for (int mb = 0; mb < 5; ++mb) {
    EXPECT_EQ(record.macroblocks[mb].completeBlocks, 6);
    EXPECT_FALSE(record.macroblocks[mb].invalidCode);
    for (int b = 0; b < 6; ++b) {
      EXPECT_TRUE(block(mb, b).complete);
      EXPECT_EQ(block(mb, b).scanCursor, 64);
      EXPECT_FALSE(block(mb, b).spillMark);
    }
  }
  expectCoefficients(2, 0, y0);
  expectCoefficients(4, 5, cb);
  EXPECT_EQ(block(4, 5).coeff[63], 7);
  EXPECT_EQ(block(2, 0).bitPos, acStart(2, 0) + y0.size());
  EXPECT_EQ(block(0, 1).bitPos, acStart(0, 1) + 4);
  EXPECT_EQ(block(0, 1).bitEnd, acEnd(0, 1));
  expectCoefficients(3, 3, BlockCodes{});
}

TEST_F(SegmentDecoding, EobExactlyAtTheAreaEndLeavesNoSpare) {
  SegmentBuilder s;
  s.allEmpty();
  BlockCodes y0;
  y0.fill(96).eob();
  ASSERT_EQ(y0.size(), 100);
  s.put(acStart(0, 0), y0.bits);
  // Y1 overflows; its continuation sits in Y2's spare space, so Y0 (no
  // spare bits) must not be taken.
  BlockCodes y1;
  y1.fill(100).code(0, 1).eob();
  s.put(acStart(0, 1), y1.take(0, 100));
  s.put(acStart(0, 2) + 4, y1.take(100, y1.size() - 100));
  ASSERT_EQ(decode(s), 0);
  EXPECT_TRUE(block(0, 0).complete);
  EXPECT_EQ(block(0, 0).bitPos, block(0, 0).bitEnd);
  EXPECT_TRUE(block(0, 1).complete);
  expectCoefficients(0, 0, y0);
  expectCoefficients(0, 1, y1);
  EXPECT_EQ(block(0, 2).bitPos, acStart(0, 2) + 4 + y1.size() - 100);
}

TEST_F(SegmentDecoding, EobThatDoesNotFitIsFoundInTheSecondPass) {
  for (int leftInArea : {0, 1, 2, 3}) {
    SegmentBuilder s;
    s.allEmpty();
    BlockCodes y3;
    y3.fill(100 - leftInArea).eob();
    s.put(acStart(1, 3), y3.take(0, 100));
    // The rest of the EOB lies at the start of the first spare space, Y0's.
    s.put(acStart(1, 0) + 4, y3.take(100, y3.size() - 100));
    ASSERT_EQ(decode(s), 0) << leftInArea;
    EXPECT_TRUE(block(1, 3).complete) << leftInArea;
    EXPECT_EQ(record.macroblocks[1].completeBlocks, 6);
    expectCoefficients(1, 3, y3);
    EXPECT_EQ(block(1, 3).bitPos, block(1, 3).bitEnd);
    EXPECT_EQ(block(1, 0).bitPos, acStart(1, 0) + 4 + (4 - leftInArea)) << leftInArea;
  }
}

TEST_F(SegmentDecoding, EscapeSplitTenAndSixBits) {
  SegmentBuilder s;
  s.allEmpty();
  BlockCodes y0;
  y0.fill(90).code(0, -177);  // the 16-bit escape starts 10 bits before the end
  ASSERT_EQ(y0.size(), 106);
  y0.code(0, 1).code(5, 2).eob();
  s.put(acStart(3, 0), y0.take(0, 100));
  // Y1 holds one code and EOB; Y0 continues in its spare space.
  BlockCodes y1;
  y1.code(1, 1).eob();
  s.put(acStart(3, 1), y1.bits + y0.take(100, y0.size() - 100));
  ASSERT_EQ(decode(s), 0);
  EXPECT_TRUE(block(3, 0).complete);
  expectCoefficients(3, 0, y0);
  expectCoefficients(3, 1, y1);
  // Y1's spare space now starts after the 6 + 3 + 5 + 4 bits of Y0's tail.
  EXPECT_EQ(block(3, 1).bitPos, acStart(3, 1) + y1.size() + (y0.size() - 100));
}

TEST_F(SegmentDecoding, CodeSplitOverThreeAreas) {
  SegmentBuilder s;
  s.allEmpty();
  BlockCodes y0;
  y0.fill(95).code(0, 99).code(2, -1).eob();  // escape: 5 bits here, 4 in Y1, 7 in Y2
  s.put(acStart(0, 0), y0.take(0, 100));
  BlockCodes y1;
  y1.fill(92).eob();  // leaves 4 spare bits
  s.put(acStart(0, 1), y1.bits + y0.take(100, 4));
  BlockCodes y2;
  y2.code(0, 1).eob();
  s.put(acStart(0, 2), y2.bits + y0.take(104, y0.size() - 104));
  ASSERT_EQ(decode(s), 0);
  EXPECT_TRUE(block(0, 0).complete);
  expectCoefficients(0, 0, y0);
  expectCoefficients(0, 1, y1);
  expectCoefficients(0, 2, y2);
  EXPECT_EQ(block(0, 1).bitPos, block(0, 1).bitEnd);
  EXPECT_EQ(block(0, 2).bitPos, acStart(0, 2) + y2.size() + (y0.size() - 104));
  for (int b = 0; b < 6; ++b) EXPECT_FALSE(block(0, b).spillMark);
}

TEST_F(SegmentDecoding, CodeSplitBetweenMacroblockAndSegmentSpareSpace) {
  // Y0 of macroblock 0 holds 2 bits of a 16-bit escape, Y1's last 4 spare
  // bits the next 4; pass 2 finds no more space in the macroblock and leaves
  // the code; pass 3 joins all three pieces with macroblock 1's spare space.
  SegmentBuilder s;
  s.allEmpty();
  fillMacroblock(s, 0, 2);
  BlockCodes y0;
  y0.fill(98).code(0, 99).code(0, 1).eob();
  BlockCodes y1;
  y1.fill(92).eob();
  s.put(acStart(0, 0), y0.take(0, 100));
  s.put(acStart(0, 1), y1.bits + y0.take(100, 4));
  s.put(acStart(1, 0) + 4, y0.take(104, y0.size() - 104));
  ASSERT_EQ(decode(s), 0);
  EXPECT_TRUE(block(0, 0).complete);
  expectCoefficients(0, 0, y0);
  expectCoefficients(0, 1, y1);
  EXPECT_EQ(block(0, 0).bitPos, block(0, 0).bitEnd);
  EXPECT_EQ(block(0, 1).bitPos, block(0, 1).bitEnd);
  EXPECT_EQ(block(1, 0).bitPos, acStart(1, 0) + 4 + y0.size() - 104);
}

TEST_F(SegmentDecoding, RecordIsRewrittenCompletely) {
  SegmentBuilder s;
  s.allEmpty();
  BlockCodes y0;
  y0.fill(116).eob();
  s.put(acStart(0, 0), y0.take(0, 100));
  s.put(acStart(0, 1) + 4, y0.take(100, 20));
  decode(s, 3, 5);
  const VideoSegmentRecord fresh = record;
  // Whatever a previous segment left behind must not matter.
  VideoSegmentRecord reused;
  std::memset(static_cast<void*>(&reused), 0x5A, sizeof reused);  // garbage on purpose
  reused.sequence = 3;
  reused.segment = 5;
  reused.videoSystem = &kDv625;
  ASSERT_EQ(decodeSegment(reused, s.bytes), 0);
  for (int i = 0; i < 5; ++i) {
    const MacroblockRecord& a = fresh.macroblocks[i];
    const MacroblockRecord& b = reused.macroblocks[i];
    EXPECT_EQ(a.qno, b.qno);
    EXPECT_EQ(a.superBlockRow, b.superBlockRow);
    EXPECT_EQ(a.superBlockColumn, b.superBlockColumn);
    EXPECT_EQ(a.macroblockNumber, b.macroblockNumber);
    EXPECT_EQ(a.invalidCode, b.invalidCode);
    EXPECT_EQ(a.completeBlocks, b.completeBlocks);
    for (int j = 0; j < 6; ++j) {
      const BlockRecord& x = a.blocks[j];
      const BlockRecord& y = b.blocks[j];
      EXPECT_EQ(std::memcmp(x.coeff, y.coeff, sizeof x.coeff), 0);
      EXPECT_EQ(x.dctMode, y.dctMode);
      EXPECT_EQ(x.classNumber, y.classNumber);
      EXPECT_EQ(x.scanCursor, y.scanCursor);
      EXPECT_EQ(x.bitPos, y.bitPos);
      EXPECT_EQ(x.bitEnd, y.bitEnd);
      EXPECT_EQ(x.complete, y.complete);
      EXPECT_EQ(x.spillMark, y.spillMark);
    }
  }
}

TEST_F(SegmentDecoding, ThirdPassUsesSpareSpaceOfCompleteMacroblocks) {
  SegmentBuilder s;
  s.allEmpty();
  // Macroblock 1 fills all its own spare space and goes on in macroblock 0's.
  BlockCodes cr;
  cr.fill(68);
  for (int b = 0; b < 6; ++b) {
    if (b == 4) continue;
    BlockCodes full;
    full.fill(b < 4 ? 96 : 64).eob();
    s.put(acStart(1, b), full.bits);
  }
  cr.code(0, 1).code(0, 2).code(0, 3).code(0, 4).code(0, 5).code(0, 6).code(0, 7).eob();
  s.put(acStart(1, 4), cr.take(0, 68));
  s.put(acStart(0, 0) + 4, cr.take(68, 20));  // Y0 of macroblock 0 has 96 spare bits
  s.put(acStart(0, 0) + 24, cr.take(88, cr.size() - 88));
  ASSERT_EQ(decode(s), 0);
  EXPECT_TRUE(block(1, 4).complete);
  expectCoefficients(1, 4, cr);
  EXPECT_EQ(block(0, 0).bitPos, acStart(0, 0) + 4 + cr.size() - 68);
}

TEST_F(SegmentDecoding, ThirdPassTakesCompleteMacroblocksInOrder) {
  // Macroblock 2's Y0 needs 20 more bits than its own area and its
  // macroblock has no spare bits. Macroblocks 0 and 1 have none either, so
  // the first spare space of the segment is macroblock 3's Y0.
  BlockCodes y0;
  y0.fill(116).eob();
  SegmentBuilder s;
  s.allEmpty();
  fillMacroblock(s, 0);
  fillMacroblock(s, 1);
  fillMacroblock(s, 2, 1);
  s.put(acStart(2, 0), y0.take(0, 100));
  s.put(acStart(3, 0) + 4, y0.take(100, 20));
  ASSERT_EQ(decode(s), 0);
  expectCoefficients(2, 0, y0);
  EXPECT_EQ(block(3, 0).bitPos, acStart(3, 0) + 24);
  EXPECT_EQ(block(3, 1).bitPos, acStart(3, 1) + 4);
  // With spare space in macroblock 0, that comes first.
  SegmentBuilder t;
  t.allEmpty();
  fillMacroblock(t, 2, 1);
  t.put(acStart(2, 0), y0.take(0, 100));
  t.put(acStart(0, 0) + 4, y0.take(100, 20));
  ASSERT_EQ(decode(t), 0);
  expectCoefficients(2, 0, y0);
  EXPECT_EQ(block(0, 0).bitPos, acStart(0, 0) + 24);
  EXPECT_EQ(block(3, 0).bitPos, acStart(3, 0) + 4);
}

TEST_F(SegmentDecoding, NoSpareSpaceLeftEndsDecodingNormally) {
  SegmentBuilder s;
  for (int mb = 0; mb < 5; ++mb) {
    for (int b = 0; b < 6; ++b) {
      s.header(mb, b, 0);
      BlockCodes full;
      full.fill(b < 4 ? 100 : 68).code(0, 1);
      s.put(acStart(mb, b), full.take(0, b < 4 ? 100 : 68));
    }
  }
  BlockCodes first;
  first.fill(100);
  ASSERT_EQ(decode(s), 0);
  for (int mb = 0; mb < 5; ++mb) EXPECT_EQ(record.macroblocks[mb].completeBlocks, 0);
  expectCoefficients(0, 0, first);
  EXPECT_FALSE(block(0, 0).complete);
}

TEST_F(SegmentDecoding, InvalidCodes) {
  struct Case {
    const char* name;
    const char* bits;
  };
  const Case cases[] = {{"run escape 5", "1111110000101"},
                        {"run escape 62", "1111110111110"},
                        {"amplitude escape 22", "11111110001011000"},
                        {"amplitude escape 0", "11111110000000001"}};
  for (const Case& c : cases) {
    // First pass: the macroblock is marked, pass 2 skips it, pass 3 meets
    // the code again and fails.
    SegmentBuilder s;
    s.allEmpty();
    BlockCodes y2;
    y2.code(0, 9).raw(c.bits);
    s.put(acStart(1, 2), y2.bits);
    EXPECT_EQ(decode(s), -1) << c.name;
    EXPECT_TRUE(record.macroblocks[1].invalidCode) << c.name;
    EXPECT_FALSE(block(1, 2).complete) << c.name;
    EXPECT_EQ(block(1, 2).bitPos, acStart(1, 2) + y2.size() - std::string(c.bits).size())
        << c.name;
    expectCoefficients(1, 2, y2);
    EXPECT_EQ(record.macroblocks[1].completeBlocks, 5) << c.name;
  }
}

TEST_F(SegmentDecoding, RunPastTheBlockEnd) {
  struct Case {
    const char* next;  // what follows the code with the overlong run
    int result;
    bool complete;
  };
  // In pass 1 the block stops after the code and the macroblock is marked;
  // pass 3 goes on after it: an EOB completes the block, any code fails.
  const Case cases[] = {{"0110", 0, true}, {"000", -1, false}, {"11111001110", -1, false}};
  for (const Case& c : cases) {
    SegmentBuilder s;
    s.allEmpty();
    BlockCodes y0;
    y0.code(60, 1).code(2, 1);  // the second code would land on scan position 64
    s.put(acStart(4, 0), y0.bits + c.next);
    EXPECT_EQ(decode(s), c.result) << c.next;
    EXPECT_TRUE(record.macroblocks[4].invalidCode);
    EXPECT_EQ(block(4, 0).complete, c.complete) << c.next;
    expectCoefficients(4, 0, y0, 62);
    EXPECT_EQ(block(4, 0).coeff[kScanToNatural[0][61]], 1);
  }
  // In pass 3 a run past the end is an error at once.
  SegmentBuilder s;
  s.allEmpty();
  fillMacroblock(s, 1, 1);
  BlockCodes y0;
  y0.fill(98).code(30, 1);
  const int lastScan = y0.scan - 1;
  ASSERT_LT(lastScan, 63);
  y0.code(63 - lastScan, 1).eob();
  s.put(acStart(1, 0), y0.take(0, 100));
  s.put(acStart(0, 0) + 4, y0.take(100, y0.size() - 100));
  EXPECT_EQ(decode(s), -1);
  EXPECT_FALSE(block(1, 0).complete);
  EXPECT_FALSE(record.macroblocks[1].invalidCode);
  expectCoefficients(1, 0, y0, lastScan + 1);
  EXPECT_EQ(block(1, 0).coeff[kScanToNatural[0][lastScan]], 1);
}

TEST_F(SegmentDecoding, InvalidMacroblockUsesItsOwnSpareFirstInPassThree) {
  SegmentBuilder s;
  s.allEmpty();
  // Macroblock 0: Y1 meets an invalid code, Y0 overflows by 20 bits into
  // Y2's spare space. Macroblock 1's spare space would also do.
  BlockCodes y0;
  y0.fill(116).eob();
  s.put(acStart(0, 0), y0.take(0, 100));
  s.put(acStart(0, 2) + 4, y0.take(100, 20));
  s.put(acStart(0, 1), "1111110000000");
  EXPECT_EQ(decode(s), -1);  // Y1 fails again in pass 3
  EXPECT_TRUE(block(0, 0).complete);
  expectCoefficients(0, 0, y0);
  EXPECT_EQ(block(0, 2).bitPos, acStart(0, 2) + 24);
  EXPECT_EQ(block(1, 0).bitPos, acStart(1, 0) + 4);
}

TEST_F(SegmentDecoding, ErrorInSecondPassCancelsTheThirdPass) {
  SegmentBuilder s;
  s.allEmpty();
  // Macroblock 0: Y0 fills its area and continues in the last 16 bits of
  // Y1 (its only spare space) with an invalid code.
  fillMacroblock(s, 0, 2);
  BlockCodes y0;
  y0.fill(100);
  s.put(acStart(0, 0), y0.bits);
  BlockCodes y1;
  y1.fill(80).eob();
  s.put(acStart(0, 1), y1.bits + "1111111000000000");
  // Macroblock 1: Y0 overflows by 10 bits; pass 3 would find them.
  fillMacroblock(s, 1, 1);
  BlockCodes other;
  other.fill(106).eob();
  s.put(acStart(1, 0), other.take(0, 100));
  s.put(acStart(2, 0) + 4, other.take(100, 10));
  EXPECT_EQ(decode(s), 0);  // a third pass would have failed on macroblock 0
  EXPECT_FALSE(block(0, 0).complete);
  EXPECT_FALSE(block(1, 0).complete);
  EXPECT_EQ(block(2, 0).bitPos, acStart(2, 0) + 4);
  // Mend the code into an EOB followed by macroblock 1's tail: now every
  // block completes, macroblock 1 in pass 3 from macroblock 0's spare space.
  s.put(acStart(0, 1) + 84, "0110" + other.take(100, 10) + "00");
  s.put(acStart(2, 0) + 4, std::string(10, '0'));
  EXPECT_EQ(decode(s), 0);
  EXPECT_TRUE(block(0, 0).complete);
  EXPECT_TRUE(block(1, 0).complete);
  expectCoefficients(1, 0, other);
  EXPECT_EQ(block(0, 1).bitPos, acStart(0, 1) + 98);
}

TEST_F(SegmentDecoding, DecodingNeverWritesTheSegment) {
  SegmentBuilder s;
  s.allEmpty();
  BlockCodes y0;
  y0.fill(116).eob();
  s.put(acStart(0, 0), y0.take(0, 100));
  s.put(acStart(0, 2) + 4, y0.take(100, 20));
  const SegmentBuilder before = s;
  decode(s);
  EXPECT_EQ(std::memcmp(before.bytes, s.bytes, sizeof s.bytes), 0);
}

}  // namespace
}  // namespace qav
