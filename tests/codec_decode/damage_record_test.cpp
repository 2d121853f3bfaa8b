// SPDX-License-Identifier: GPL-3.0-or-later
// The damage record of decodeSegment: each macroblock says whether, and why,
// decoders would conceal it; sound macroblocks beside it stay sound.

#include <gtest/gtest.h>

#include "codec_decode/segment_builder.h"
#include "dv/codec_tables.h"
#include "dv/segment_codec.h"
#include "dv/video_system.h"
#include "dv/vlc.h"

namespace qav {
namespace {

using testing::acEnd;
using testing::acStart;
using testing::SegmentBuilder;

// Each test may run alone (ctest runs one per process): the tables the
// decoder and the code builders read are built first.
class DamageRecord : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initCodecTables(); }
};

// The first 16-bit pattern that is no code of the table.
std::string invalidCode() {
  for (uint32_t v = 0; v < 0x10000; ++v) {
    if (vlcDecode(v, 16).kind == VlcKind::Invalid) return testing::bitsOf(v, 16);
  }
  return "";
}

// Codes for every scan position up to 62 with large values, far more than a
// macroblock's DIF block holds: the block needs the segment's spare space.
std::string longBlock() {
  testing::BlockCodes codes;
  for (int k = 0; k < 62; ++k) codes.code(0, 200);
  return codes.bits;
}

// Macroblock 2's Y0 fills its own area with codes and no EOB; they go on
// in the spare space its DIF block leaves after Y1's EOB (pass 2), where
// `spare` follows.
void spareOfOwnBlock(SegmentBuilder& b, const std::string& spare) {
  testing::BlockCodes y0;
  y0.fill(acEnd(2, 0) - acStart(2, 0));
  b.put(acStart(2, 0), y0.bits);
  b.put(acStart(2, 1) + 4, spare);
}

struct DamageCase {
  const char* name;
  void (*spoil)(SegmentBuilder&);  // spoils an all-empty segment
  uint8_t damage[kMacroblocksPerSegment];  // DamageKind bits expected
  bool inOwnBlock;                 // for the damaged macroblocks
};

const DamageCase kCases[] = {
    {"STA set", [](SegmentBuilder& b) { b.bytes[2 * 80 + 3] |= 0xA0; }, {0, 0, kDamageSta, 0, 0}, false},
    // "1111110" + 6 bits is the run-only code for runs 0..61: run 61 from
    // scan position 1 lands on 62, the next one passes 63.
    {"run past end", [](SegmentBuilder& b) { b.put(acStart(2, 0), "1111110111101" "1111110111101"); },
     {0, 0, kDamageRunPastEnd | kDamageNoEob, 0, 0}, true},
    {"invalid code", [](SegmentBuilder& b) { b.put(acStart(2, 3), invalidCode()); },
     {0, 0, kDamageInvalidCode | kDamageNoEob, 0, 0}, true},
    // The same errors found in the second pass lie in the macroblock's own
    // DIF block too: decoders conceal it without reading further.
    {"run past end in pass 2", [](SegmentBuilder& b) { spareOfOwnBlock(b, "1111110111101"); },
     {0, 0, kDamageRunPastEnd | kDamageNoEob, 0, 0}, true},
    {"invalid code in pass 2", [](SegmentBuilder& b) { spareOfOwnBlock(b, invalidCode()); },
     {0, 0, kDamageInvalidCode | kDamageNoEob, 0, 0}, true},
    // Every macroblock needs the segment's spare space and none leaves any:
    // no block with codes reaches its EOB, and no code is wrong.
    {"no EOB",
     [](SegmentBuilder& b) {
       for (int mb = 0; mb < kMacroblocksPerSegment; ++mb) {
         const std::string bits = longBlock();
         int written = 0;
         for (int k = 0; k < kBlocksPerMacroblock && written < int(bits.size()); ++k) {
           const int room = acEnd(mb, k) - acStart(mb, k);
           b.put(acStart(mb, k), bits.substr(written, room));
           written += room;
         }
       }
     },
     {kDamageNoEob, kDamageNoEob, kDamageNoEob, kDamageNoEob, kDamageNoEob}, false},
};

TEST_F(DamageRecord, NamesEachKindOfDamageAndOnlyWhereItIs) {
  for (const DamageCase& c : kCases) {
    SCOPED_TRACE(c.name);
    SegmentBuilder b;
    b.allEmpty();
    c.spoil(b);
    VideoSegmentRecord r{};
    r.videoSystem = &kDv625;
    decodeSegment(r, b.bytes);
    for (int i = 0; i < kMacroblocksPerSegment; ++i) {
      const MacroblockRecord& mb = r.macroblocks[i];
      EXPECT_EQ(mb.damage, c.damage[i]) << "macroblock " << i;
      const int codeErrors = c.damage[i] & (kDamageInvalidCode | kDamageRunPastEnd);
      EXPECT_EQ(mb.ownBlockDamage, c.inOwnBlock ? codeErrors : 0) << "macroblock " << i;
      EXPECT_EQ(mb.sta, b.bytes[i * 80 + 3] >> 4);
    }
  }
}

TEST_F(DamageRecord, SoundSegmentIsSoundAndKindsHaveNames) {
  SegmentBuilder b;
  b.allEmpty();
  VideoSegmentRecord r{};
  r.videoSystem = &kDv525;
  decodeSegment(r, b.bytes);
  for (const MacroblockRecord& mb : r.macroblocks) {
    EXPECT_EQ(mb.damage, 0);
    EXPECT_FALSE(mb.spillsOut || mb.holdsSpill);
  }
  EXPECT_STREQ(damageKindName(kDamageSta), "sta");
  EXPECT_STREQ(damageKindName(kDamageNoEob), "no EOB");
}

// The third pass left out (as decoders leave it out of a damaged segment): a
// block whose codes go on in another macroblock's spare space keeps only
// what its own DIF block holds; the full read records the spill.
TEST_F(DamageRecord, OwnBlocksReadLeavesOutTheThirdPass) {
  SegmentBuilder b;
  b.allEmpty();
  const std::string bits = longBlock();
  b.put(acStart(0, 0), bits.substr(0, acEnd(0, 0) - acStart(0, 0)));
  // The rest of Y0's codes follow in the spare space of Y1 ... Cb of its own
  // DIF block (after their EOBs), then in macroblock 1's.
  int written = acEnd(0, 0) - acStart(0, 0);
  for (int mb = 0; mb < 2; ++mb) {
    for (int k = mb == 0 ? 1 : 0; k < kBlocksPerMacroblock && written < int(bits.size()); ++k) {
      const int room = acEnd(mb, k) - acStart(mb, k) - 4;
      b.put(acStart(mb, k) + 4, bits.substr(written, room));
      written += room;
    }
  }
  VideoSegmentRecord all{}, own{};
  all.videoSystem = own.videoSystem = &kDv625;
  decodeSegment(all, b.bytes);
  decodeSegment(own, b.bytes, SegmentPasses::OwnBlocks);
  EXPECT_TRUE(all.macroblocks[0].spillsOut);
  EXPECT_TRUE(all.macroblocks[1].holdsSpill);
  EXPECT_FALSE(own.macroblocks[0].spillsOut);
  EXPECT_GT(all.macroblocks[0].blocks[0].codeCount, own.macroblocks[0].blocks[0].codeCount);
  EXPECT_GT(own.macroblocks[0].blocks[0].codeCount, 0);
}

}  // namespace
}  // namespace qav
