// SPDX-License-Identifier: GPL-3.0-or-later
#include "dv/layout.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "dv/video_system.h"

namespace qav {
namespace {

TEST(Layout, SegmentOffsets) {
  EXPECT_EQ(segmentOffset(0, 0), 560);
  EXPECT_EQ(segmentOffset(0, 2), 560 + 2 * 400);
  // Three segments of 400 bytes end at 1760, and the audio block adds 80.
  EXPECT_EQ(segmentOffset(0, 3), 1840);  // an audio block lies between segments 2 and 3
  EXPECT_EQ(segmentOffset(1, 0), 12000 + 560);
  // 9 * 12000 + 560 + 26 * 400 is 118960; the 8 audio blocks passed on the way add 640.
  EXPECT_EQ(segmentOffset(9, 26), 119600);
  EXPECT_EQ(segmentOffset(9, 26) + kSegmentBytes, kDv525.frameBytes);
  EXPECT_EQ(segmentOffset(11, 26) + kSegmentBytes, kDv625.frameBytes);
}

TEST(Layout, SegmentsCoverEveryVideoBlockOnce) {
  // Per sequence: 135 video blocks, none of them header, subcode, VAUX or
  // audio (block 6 + 16 g).
  std::set<int> blocks;
  // The set drops duplicates, so 27 * 5 = 135 distinct numbers at the end mean that no two
  // segments share a block.
  for (int k = 0; k < 27; ++k) {
    for (int j = 0; j < 5; ++j) {
      const int block = segmentOffset(0, k) / 80 + j;
      EXPECT_GE(block, 7);
      EXPECT_LT(block, 150);
      EXPECT_NE((block - 6) % 16, 0) << block;
      blocks.insert(block);
    }
  }
  EXPECT_EQ(blocks.size(), 135u);
}

TEST(Layout, PlacementExamples) {
  struct Case {
    const DvProfile& system;
    int sequence, segment, i;
    int row, column, x, y, width, height;
  };
  // Superblock rows are 48 lines high and wrap round the number of sequences. For i = 4 the row is
  // (sequence + 4) modulo that number: in 525/60 sequence 6 gives row 0 and sequence 3 row 7 of
  // ten, in 625/50 sequence 8 gives row 0 of twelve.
  const Case cases[] = {
      {kDv525, 0, 0, 0, 2, 2, 288, 96, 32, 8},
      {kDv525, 0, 0, 3, 0, 0, 0, 0, 32, 8},
      {kDv525, 4, 0, 1, 0, 1, 128, 24, 32, 8},     // k' = 3
      {kDv525, 7, 0, 1, 3, 1, 128, 3 * 48 + 24, 32, 8},
      {kDv525, 6, 26, 4, 0, 4, 704, 32, 16, 16},
      {kDv525, 3, 26, 4, 7, 4, 704, 7 * 48 + 32, 16, 16},
      {kDv525, 3, 24, 4, 7, 4, 704, 7 * 48, 16, 16},
      {kDv525, 3, 23, 4, 7, 4, 672, 7 * 48, 32, 8},
      {kDv625, 8, 26, 4, 0, 4, 704, 32, 16, 16},
      {kDv625, 0, 26, 4, 4, 4, 704, 4 * 48 + 32, 16, 16},
      {kDv625, 0, 0, 0, 2, 2, 288, 96, 16, 16},
      {kDv625, 11, 3, 3, 11, 0, 16, 11 * 48 + 32, 16, 16},  // q = 1 runs up
  };
  for (const Case& c : cases) {
    const MacroblockPlace p = macroblockPosition(c.system, c.sequence, c.segment, c.i);
    SCOPED_TRACE(::testing::Message() << "system " << c.system << " d " << c.sequence << " k "
                                      << c.segment << " i " << c.i);
    EXPECT_EQ(p.superBlockRow, c.row);
    EXPECT_EQ(p.superBlockColumn, c.column);
    EXPECT_EQ(p.macroblockNumber, c.segment);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
  }
}

// Every luminance sample of the picture belongs to exactly one macroblock.
TEST(Layout, MacroblocksTileThePicture) {
  // Counts how many macroblocks claim each luminance sample, for each profile in turn.
  for (const DvProfile* sys : {&kDv525, &kDv625, &kDvcpro25}) {
    std::vector<int> cover(720 * sys->lines, 0);
    for (int d = 0; d < sys->difSequences; ++d) {
      for (int k = 0; k < 27; ++k) {
        for (int i = 0; i < 5; ++i) {
          const MacroblockPlace p = macroblockPosition(*sys, d, k, i);
          // In 4:1:1 the 16-wide macroblocks are exactly the last three of the rightmost
          // superblock, segments 24 to 26 with i = 4.
          const bool edge16 = sys->chroma == ChromaLayout::Yuv411 && i == 4 && k >= 24;
          if (sys->chroma == ChromaLayout::Yuv411) {
            EXPECT_EQ(p.width == 16, edge16);
          }
          // These bounds are asserted, not just expected, because the loops below index cover with
          // them and would write outside it.
          ASSERT_GE(p.x, 0);
          ASSERT_LE(p.x + p.width, 720);
          ASSERT_GE(p.y, 0);
          ASSERT_LE(p.y + p.height, sys->lines);
          for (int y = p.y; y < p.y + p.height; ++y) {
            for (int x = p.x; x < p.x + p.width; ++x) ++cover[y * 720 + x];
          }
        }
      }
    }
    // A count of 0 is a gap and 2 or more an overlap. The assertion stops at the first wrong
    // sample, since one misplaced macroblock would otherwise report hundreds.
    for (size_t n = 0; n < cover.size(); ++n) ASSERT_EQ(cover[n], 1) << "sample " << n;
  }
}

}  // namespace
}  // namespace qav
