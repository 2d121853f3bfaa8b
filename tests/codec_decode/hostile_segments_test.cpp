// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes must decode without reading outside the segment and leave
// a record that later stages can trust.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dv/codec_tables.h"
#include "dv/segment_codec.h"
#include "dv/video_system.h"

namespace qav {
namespace {

void expectSaneRecord(const VideoSegmentRecord& record) {
  for (const MacroblockRecord& mb : record.macroblocks) {
    ASSERT_GE(mb.qno, 0);
    ASSERT_LE(mb.qno, 15);
    int complete = 0;
    for (const BlockRecord& blk : mb.blocks) {
      ASSERT_GE(blk.coeff[0], -256);
      ASSERT_LE(blk.coeff[0], 255);
      for (int k = 1; k < 64; ++k) {
        ASSERT_GE(blk.coeff[k], -255);
        ASSERT_LE(blk.coeff[k], 255);
      }
      ASSERT_LE(blk.bitPos, blk.bitEnd);
      ASSERT_FALSE(blk.spillMark);
      if (blk.complete) {
        ++complete;
        ASSERT_EQ(blk.scanCursor, 64);
      }
    }
    ASSERT_EQ(mb.completeBlocks, complete);
  }
}

TEST(HostileSegments, RandomBytesDecodeSafely) {
  initCodecTables();
  std::mt19937 rng(77);
  // The segment sits at the very end of its buffer so that any read past
  // it is caught by the address sanitizer.
  std::vector<uint8_t> buffer(400);
  for (int round = 0; round < 3000; ++round) {
    // Bias towards long runs of ones and zeros, where escapes and EOBs hide.
    const int style = round % 3;
    for (uint8_t& b : buffer) {
      const uint32_t r = rng();
      b = style == 0 ? static_cast<uint8_t>(r) : style == 1 ? static_cast<uint8_t>(r | (r >> 8)) :
                                                              static_cast<uint8_t>(r & (r >> 8));
    }
    VideoSegmentRecord record{};
    record.sequence = round % 12;
    record.segment = round % 27;
    record.videoSystem = (round & 1) ? &kDv625 : &kDv525;
    const int result = decodeSegment(record, buffer.data());
    ASSERT_TRUE(result == 0 || result == -1);
    expectSaneRecord(record);
  }
}

}  // namespace
}  // namespace qav
