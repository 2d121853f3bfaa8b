// SPDX-License-Identifier: GPL-3.0-or-later
// The DV profile rows: each layout fact the codec, the placement and the
// frame arithmetic read from a row, checked against the facts the standards
// fix for it, and the rows against each other.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dv/dv_profile.h"
#include "dv/layout.h"
#include "dv/video_system.h"

namespace qav {
namespace {

TEST(DvProfiles, StampedRowsHoldTheirSystemsFacts) {
  struct Anchor {
    const DvProfile& row;
    bool system625;
    int sequences, frameBytes, lines, fps, rateNumerator, rateDenominator;
    ChromaLayout chroma;
    int lastColumnStart;  // first macroblock column of super-block column 4
    int rightEdgeColumn;
  };
  const Anchor anchors[] = {
      {kDv525, false, 10, 120000, 480, 30, 30000, 1001, ChromaLayout::Yuv411, 18, 22},
      {kDv625, true, 12, 144000, 576, 25, 25, 1, ChromaLayout::Yuv420, 36, 0},
      {kDvcpro25, true, 12, 144000, 576, 25, 25, 1, ChromaLayout::Yuv411, 18, 22},
  };
  for (const Anchor& a : anchors) {
    const DvProfile& p = a.row;
    EXPECT_TRUE(p.stamped) << p;
    EXPECT_EQ(p.stype, 0) << p;
    EXPECT_EQ(p.channels, 1) << p;
    EXPECT_EQ(p.system625, a.system625) << p;
    EXPECT_EQ(p.difSequences, a.sequences) << p;
    EXPECT_EQ(p.frameBytes, a.frameBytes) << p;
    EXPECT_EQ(p.frameBytes, p.difSequences * kDifSequenceBytes) << p;
    EXPECT_EQ(p.superBlockRows, p.difSequences) << p;
    // A super-block row is 48 lines high in every 25 Mbit/s profile.
    EXPECT_EQ(p.lines, p.superBlockRows * 48) << p;
    EXPECT_EQ(p.fps, a.fps) << p;
    EXPECT_EQ(p.rateNumerator, a.rateNumerator) << p;
    EXPECT_EQ(p.rateDenominator, a.rateDenominator) << p;
    EXPECT_EQ(p.fps, (p.rateNumerator + p.rateDenominator - 1) / p.rateDenominator) << p;
    EXPECT_EQ(p.chroma, a.chroma) << p;
    EXPECT_EQ(p.superBlockColumnStart[0], 0) << p;
    EXPECT_EQ(p.superBlockColumnStart[4], a.lastColumnStart) << p;
    EXPECT_EQ(p.rightEdgeColumn, a.rightEdgeColumn) << p;
  }
}

// The anchor macroblocks of each profile: its first and last, and in 4:1:1
// the right edge, in the placement the rows give.
TEST(DvProfiles, AnchorMacroblocksPerRow) {
  struct Case {
    const DvProfile& row;
    int d, k, i;
    int x, y, width, height;
  };
  const Case cases[] = {
      {kDv525, 0, 0, 3, 0, 0, 32, 8},
      {kDv525, 0, 26, 4, 704, 4 * 48 + 32, 16, 16},  // row (0 + 4) mod 10, the right edge
      {kDv625, 0, 0, 3, 0, 0, 16, 16},
      {kDv625, 0, 26, 4, 704, 4 * 48 + 32, 16, 16},
      {kDvcpro25, 0, 0, 3, 0, 0, 32, 8},
      // Twelve super-block rows, not ten: sequence 11 holds row (11 + 0) mod 12 = 11.
      {kDvcpro25, 11, 0, 3, 0, 11 * 48, 32, 8},
      {kDvcpro25, 11, 26, 4, 704, 3 * 48 + 32, 16, 16},  // row (11 + 4) mod 12 = 3
      {kDvcpro25, 8, 0, 0, 288, 10 * 48 + 0 * 8 + 0, 32, 8},  // row (8 + 2) mod 12 = 10
  };
  for (const Case& c : cases) {
    const MacroblockPlace p = macroblockPosition(c.row, c.d, c.k, c.i);
    const std::string where = std::string(c.row.name) + " d " + std::to_string(c.d) + " k " + std::to_string(c.k) +
                              " i " + std::to_string(c.i);
    EXPECT_EQ(p.x, c.x) << where;
    EXPECT_EQ(p.y, c.y) << where;
    EXPECT_EQ(p.width, c.width) << where;
    EXPECT_EQ(p.height, c.height) << where;
  }
}

TEST(DvProfiles, EveryRowIsOneProfileWithItsOwnName) {
  std::set<std::string> names;
  for (const DvProfile* p : kDvProfiles) {
    EXPECT_TRUE(names.insert(p->name).second) << *p;
    EXPECT_EQ(p->frameBytes, p->difSequences * p->channels * kDifSequenceBytes) << *p;
    EXPECT_EQ(p->difSequences, p->system625 ? 12 : 10) << *p;
    EXPECT_EQ(p->stamped, p->stype == 0 && p->channels == 1) << *p;
  }
  // The stamped rows come first, as the placement's variants are chosen among them.
  EXPECT_EQ(kDvProfiles[0], &kDv525);
  EXPECT_EQ(kDvProfiles[1], &kDv625);
  EXPECT_EQ(kDvProfiles[2], &kDvcpro25);
  EXPECT_EQ(kDv625, kDv625);
  EXPECT_NE(kDv625, kDvcpro25);  // rows are compared as rows, not by their facts
}

TEST(DvProfiles, RefusalsNameTheProfile) {
  DvFrameProfile p;
  p.headerBlock = true;
  p.system625 = true;
  p.row = &kDvcpro50_625;
  EXPECT_EQ(notStampedText(p),
            "DVCPRO50 625/50 is not stamped: only 25 Mbit/s DV is (525/60 4:1:1, 625/50 4:2:0 and DVCPRO25 625/50 "
            "4:1:1)");
  EXPECT_FALSE(p.stamped());
  EXPECT_EQ(&p.layout(), &kDv625);  // still counted as 625/50
  p.row = nullptr;
  EXPECT_EQ(notStampedText(p), std::string("the file is ") + kNotDv25Line);
  p.row = &kDvcpro25;
  EXPECT_TRUE(p.stamped());
  EXPECT_EQ(&p.layout(), &kDvcpro25);
}

}  // namespace
}  // namespace qav
