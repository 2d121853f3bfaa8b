// SPDX-License-Identifier: GPL-3.0-or-later
// The test of a video segment's macroblocks against the date and time masks.

#include "stamp/placement.h"

#include <gtest/gtest.h>

namespace qav {
namespace {

TextMask boxMask(int x0, int y0, int x1, int y1, int stride = 720, int inkLeft = 0) {
  TextMask m;
  m.x0 = static_cast<int16_t>(x0);
  m.y0 = static_cast<int16_t>(y0);
  m.x1 = static_cast<int16_t>(x1);
  m.y1 = static_cast<int16_t>(y1);
  m.stride = static_cast<int16_t>(stride);
  m.inkLeft = static_cast<int16_t>(inkLeft);
  m.inkWidth = static_cast<int16_t>(x1 - x0);
  m.rows = static_cast<int16_t>(y1 - y0);
  m.cells.assign(static_cast<size_t>(stride) * (y1 - y0), 255);
  return m;
}

TEST(MacroblockAgainstMaskTest, TouchingEdgesAreNoHit) {
  // Macroblock [32, 64) x [8, 16).
  struct Case {
    const char* name;
    int x0, y0, x1, y1;
    bool hit;
  };
  const Case cases[] = {
      {"mask starts at the right edge", 64, 0, 100, 40, false},
      {"mask ends at the left edge", 0, 0, 32, 40, false},
      {"mask starts at the bottom edge", 0, 16, 100, 40, false},
      {"mask ends at the top edge", 0, 0, 100, 8, false},
      {"one column of overlap on the right", 63, 0, 100, 40, true},
      {"one column of overlap on the left", 0, 0, 33, 40, true},
      {"one line of overlap at the bottom", 0, 15, 100, 40, true},
      {"one line of overlap at the top", 0, 0, 100, 9, true},
      {"empty mask", 40, 10, 40, 10, false},
      {"mask of no width", 40, 0, 40, 40, false},
      {"mask of no height", 0, 12, 100, 12, false},
  };
  for (const Case& c : cases) {
    MacroblockHitList hits;
    const TextMask mask = boxMask(c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(testMacroblockAgainstMask(32, 8, 64, 16, mask, 1, hits), c.hit) << c.name;
    EXPECT_EQ(hits.hitBits, c.hit ? 0x02 : 0x00) << c.name;
  }
}

TEST(MacroblockAgainstMaskTest, CoveredRangesAndCellIndex) {
  struct Case {
    const char* name;
    int x, y, xEnd, yEnd;        // macroblock
    int x0, y0, x1, y1;          // mask ink box
    int stride, inkLeft;
    int rowStart, rowEnd, colStart, colEnd, cellIndex;
  };
  const Case cases[] = {
      // A narrow mask inside a 32 x 8 macroblock.
      {"inside", 0, 0, 32, 8, 5, 2, 20, 6, 30, 4, 2, 6, 5, 20, 4 - 5},
      // The macroblock lies inside a larger mask: every sample covered.
      {"covering", 32, 8, 64, 16, 10, 4, 100, 50, 120, 3, 0, 8, 0, 32, 4 * 120 + 3 + 22},
      // Mask over the lower right of a 16 x 16 macroblock.
      {"corner", 704, 32, 720, 48, 710, 40, 800, 60, 100, 3, 8, 16, 6, 16, 3 - 6},
      // Mask over the upper left part.
      {"upper left", 64, 96, 80, 112, 50, 90, 70, 100, 30, 3, 0, 4, 0, 6, 6 * 30 + 3 + 14},
  };
  for (const Case& c : cases) {
    MacroblockHitList hits;
    const TextMask mask = boxMask(c.x0, c.y0, c.x1, c.y1, c.stride, c.inkLeft);
    ASSERT_TRUE(testMacroblockAgainstMask(c.x, c.y, c.xEnd, c.yEnd, mask, 3, hits)) << c.name;
    EXPECT_EQ(hits.hitBits, 0x08) << c.name;
    EXPECT_EQ(hits.stride, c.stride) << c.name;
    EXPECT_EQ(hits.rowStart[3], c.rowStart) << c.name;
    EXPECT_EQ(hits.rowEnd[3], c.rowEnd) << c.name;
    EXPECT_EQ(hits.colStart[3], c.colStart) << c.name;
    EXPECT_EQ(hits.colEnd[3], c.colEnd) << c.name;
    EXPECT_EQ(hits.cellIndex[3], c.cellIndex) << c.name;
    // Every covered cell lies inside the mask's ink box.
    for (int r = hits.rowStart[3]; r < hits.rowEnd[3]; ++r) {
      for (int col = hits.colStart[3]; col < hits.colEnd[3]; ++col) {
        const int cell = hits.cellIndex[3] + (r - hits.rowStart[3]) * hits.stride + col;
        EXPECT_EQ(cell, mask.inkLeft + (c.y + r - c.y0) * c.stride + (c.x + col - c.x0)) << c.name;
        EXPECT_GE(cell % c.stride, c.inkLeft) << c.name;
        EXPECT_LT(cell % c.stride, c.inkLeft + (c.x1 - c.x0)) << c.name;
      }
    }
  }
}

struct PlacementFixture {
  StampContext ctx;
  TextMask dateMask;
  TextMask timeMask;
  SegmentHitHistory history;
  bool stampDate = true;
  bool stampTime = false;
  MacroblockHitList dateHits;
  MacroblockHitList timeHits;

  explicit PlacementFixture(const DvProfile& videoSystem) {
    ctx.profile = &videoSystem;
    ctx.timeKey = 100;
    ctx.prevTimeKey = 100;
    ctx.dateKey = 7;
    ctx.prevDateKey = 7;
    ctx.stampRendered = true;
  }
  bool test(int d, int s) {
    const PlacementInput in{ctx, stampDate, stampTime, dateMask, timeMask, history};
    return segmentHitTestFor(ctx.dvProfile())(in, d, s, dateHits, timeHits);
  }
  // Every segment of the frame; returns how many were hit.
  int testAll(int sequences) {
    int count = 0;
    for (int d = 0; d < sequences; ++d)
      for (int s = 0; s < kSegmentsPerSequence; ++s) count += test(d, s);
    return count;
  }
};

TEST(SegmentHitsTest, OneMacroblockMaskHitsOneSegment) {
  struct Case {
    const DvProfile& videoSystem;
    int sequences;
    int x0, y0, x1, y1;
    int d, s, bit;
  };
  const Case cases[] = {
      {kDv625, 12, 0, 0, 16, 16, 0, 0, 3},      // super block (0, 0)
      {kDv525, 10, 0, 0, 32, 8, 0, 0, 3},       // super block (0, 0)
      {kDv525, 10, 288, 96, 320, 104, 0, 0, 0}, // super block (2, 2)
      {kDv525, 10, 704, 32, 720, 48, 6, 26, 4}, // right edge, 16 x 16
  };
  for (const Case& c : cases) {
    PlacementFixture f(c.videoSystem);
    f.dateMask = boxMask(c.x0 + 2, c.y0 + 1, c.x1 - 2, c.y1 - 1);
    int hitSegments = 0;
    for (int d = 0; d < c.sequences; ++d) {
      for (int s = 0; s < kSegmentsPerSequence; ++s) {
        const bool hit = f.test(d, s);
        hitSegments += hit;
        if (hit) {
          EXPECT_EQ(d, c.d) << "segment " << s;
          EXPECT_EQ(s, c.s) << "sequence " << d;
          EXPECT_EQ(f.dateHits.hitBits, 1 << c.bit);
          EXPECT_EQ(f.timeHits.hitBits, 0);
        }
      }
    }
    EXPECT_EQ(hitSegments, 1) << "mask at " << c.x0 << ", " << c.y0;
  }
}

TEST(SegmentHitsTest, ShortcutSkipsSegmentsMissedLastTime) {
  PlacementFixture f(kDv625);
  f.dateMask = boxMask(4, 4, 12, 12);  // inside macroblock 3 of (0, 0)
  // First frame of the file: history is all true, every segment is tested.
  notePlacedMasks(f.history, f.stampDate, f.stampTime, f.dateMask, f.timeMask);
  EXPECT_EQ(f.testAll(12), 1);
  EXPECT_TRUE(f.history.hit[0][0]);
  EXPECT_FALSE(f.history.hit[0][1]);

  // Same masks: a segment missed last time returns false without touching the lists.
  notePlacedMasks(f.history, f.stampDate, f.stampTime, f.dateMask, f.timeMask);
  f.dateHits.hitBits = 0xAA;
  f.timeHits.hitBits = 0x55;
  for (int s = 1; s < kSegmentsPerSequence; ++s) EXPECT_FALSE(f.test(0, s));
  EXPECT_EQ(f.dateHits.hitBits, 0xAA);
  EXPECT_EQ(f.timeHits.hitBits, 0x55);
  // The segment hit last time is tested again.
  EXPECT_TRUE(f.test(0, 0));

  // A moved mask: every segment is tested again, and the newly reached one is found.
  f.dateMask = boxMask(16, 0, 40, 16);
  notePlacedMasks(f.history, f.stampDate, f.stampTime, f.dateMask, f.timeMask);
  EXPECT_FALSE(f.test(0, 0));
  EXPECT_FALSE(f.history.hit[0][0]);
  int hit = 0;
  for (int s = 1; s < kSegmentsPerSequence; ++s) hit += f.test(0, s);
  EXPECT_GT(hit, 0);
}

// The shortcut holds only for the masks as placed on the last stamped frame:
// any change of a stamped mask's box or cells tests every segment again.
TEST(SegmentHitsTest, WhatDisablesTheShortcut) {
  struct Case {
    const char* name;
    bool stampDate, stampTime;
    bool dateChanged, timeChanged;
    bool rendered;
    bool tested;  // full test runs and finds the mask
  };
  const Case cases[] = {
      {"nothing changed", true, true, false, false, true, false},
      {"date mask changed", true, false, true, false, true, true},
      {"time mask changed, time stamped", true, true, false, true, true, true},
      {"time mask changed, time not stamped", true, false, false, true, true, false},
      {"date mask changed, date not stamped", false, true, true, false, true, false},
      {"stamp shown again after a pause", true, true, false, false, false, true},
  };
  for (const Case& c : cases) {
    PlacementFixture f(kDv625);
    f.stampDate = c.stampDate;
    f.stampTime = c.stampTime;
    f.dateMask = boxMask(0, 0, 16, 16);
    f.timeMask = boxMask(0, 0, 16, 16);
    notePlacedMasks(f.history, f.stampDate, f.stampTime, f.dateMask, f.timeMask);  // the last frame
    f.history.setAll(false);
    // A new frame: the changed mask is one line taller.
    if (c.dateChanged) f.dateMask = boxMask(0, 0, 16, 17);
    if (c.timeChanged) f.timeMask = boxMask(0, 0, 16, 17);
    notePlacedMasks(f.history, f.stampDate, f.stampTime, f.dateMask, f.timeMask);
    f.ctx.stampRendered = c.rendered;
    EXPECT_EQ(f.test(0, 0), c.tested) << c.name;
    EXPECT_EQ(f.history.hit[0][0], c.tested) << c.name;
    if (c.tested) {
      EXPECT_EQ(f.dateHits.hitBits, c.stampDate ? 0x08 : 0) << c.name;
      EXPECT_EQ(f.timeHits.hitBits, c.stampTime ? 0x08 : 0) << c.name;
    }
  }
}

// A mask whose cells change but whose box stays (a frame number's digits of
// equal width) disables the shortcut too.
TEST(SegmentHitsTest, SameBoxNewCellsTestsAgain) {
  PlacementFixture f(kDv625);
  f.dateMask = boxMask(0, 0, 16, 16);
  notePlacedMasks(f.history, true, false, f.dateMask, f.timeMask);
  EXPECT_FALSE(f.history.masksUnchanged);  // the first frame
  notePlacedMasks(f.history, true, false, f.dateMask, f.timeMask);
  EXPECT_TRUE(f.history.masksUnchanged);
  f.dateMask.cells[0] = static_cast<int16_t>(f.dateMask.cells[0] == 0 ? 255 : 0);
  notePlacedMasks(f.history, true, false, f.dateMask, f.timeMask);
  EXPECT_FALSE(f.history.masksUnchanged);
}

TEST(SegmentHitsTest, DateAndTimeListsAreFilledSeparately) {
  PlacementFixture f(kDv625);
  f.stampTime = true;
  f.dateMask = boxMask(2, 2, 10, 14);   // macroblock 3 of (0, 0), left part
  f.timeMask = boxMask(10, 2, 14, 14);  // same macroblock, right part
  ASSERT_TRUE(f.test(0, 0));
  EXPECT_EQ(f.dateHits.hitBits, 0x08);
  EXPECT_EQ(f.timeHits.hitBits, 0x08);
  EXPECT_EQ(f.dateHits.colStart[3], 2);
  EXPECT_EQ(f.dateHits.colEnd[3], 10);
  EXPECT_EQ(f.timeHits.colStart[3], 10);
  EXPECT_EQ(f.timeHits.colEnd[3], 14);
}

TEST(SegmentHitsTest, EveryMacroblockUnderAFullFrameMask) {
  for (const DvProfile* row : {&kDv525, &kDv625}) {
    const DvProfile& videoSystem = *row;
    const int sequences = videoSystem.difSequences;
    PlacementFixture f(videoSystem);
    f.dateMask = boxMask(0, 0, 720, videoSystem.lines);
    int covered = 0;
    for (int d = 0; d < sequences; ++d) {
      for (int s = 0; s < kSegmentsPerSequence; ++s) {
        ASSERT_TRUE(f.test(d, s));
        ASSERT_EQ(f.dateHits.hitBits, 0x1F);
        for (int i = 0; i < 5; ++i) {
          covered += (f.dateHits.rowEnd[i] - f.dateHits.rowStart[i]) *
                     (f.dateHits.colEnd[i] - f.dateHits.colStart[i]);
        }
      }
    }
    EXPECT_EQ(covered, 720 * videoSystem.lines) << videoSystem;
  }
}

}  // namespace
}  // namespace qav
