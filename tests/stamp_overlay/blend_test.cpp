// SPDX-License-Identifier: GPL-3.0-or-later
// The blend of one sample and the two macroblock shapes.

#include <gtest/gtest.h>


#include "dv/video_system.h"
#include "stamp/overlay.h"
#include "stamp/stamp_schedule.h"

namespace qav {
namespace {

StampOptions defaultLevels(bool outline) {
  StampOptions o;
  o.brightness = 220;
  o.outlineLevel = -220;
  o.outline = outline ? 1 : 0;
  return o;
}

StampContext fullStrength() {
  StampContext ctx;
  ctx.weights = kFullStrengthWeights;
  return ctx;
}

TEST(BlendPixelTest, FullStrengthExamples) {
  struct Case {
    const char* name;
    bool outline;
    int cell;
    int16_t sample;
    int16_t want;
  };
  const Case cases[] = {
      {"half coverage, no outline", false, 128, 0, 110},     // 220 * 128 / 255 = 110.4
      {"half coverage, outlined", true, 128, 37, 0},          // -220 + 440 * 128 / 255
      {"full coverage, no outline", false, 255, -90, 220},
      {"full coverage, outlined", true, 255, 90, 220},
      {"light coverage, no outline", false, 1, 100, 100},     // 120 / 255 truncates to 0
      {"negative sample, no outline", false, 100, -100, 25},  // -100 + 320 * 100 / 255 = -100 + 125
      {"ring 1", true, kOutlineRing1, 100, -220},
      {"ring 2", true, kOutlineRing2, 100, -60},              // (-22000 + 10000) / 200
      {"ring 3", true, kOutlineRing3, 100, 46},               // (-22000 + 50000) / 600 = 46.67
      {"ring 3, truncates towards zero", true, kOutlineRing3, -50, -78},  // -47000 / 600 = -78.3
  };
  const StampContext ctx = fullStrength();
  for (const Case& c : cases) {
    EXPECT_EQ(blendPixel(c.cell, ctx, defaultLevels(c.outline), c.sample), c.want) << c.name;
  }
}

TEST(BlendPixelTest, FadedWeightsMixTowardsTheSample) {
  StampContext ctx;
  ctx.weights = fadeWeights(1, 25);  // 1 against 624
  const StampOptions o = defaultLevels(true);
  // Text cell 255: t = 220; (220 + 100 * 624) / 625 = 100.19
  EXPECT_EQ(blendPixel(255, ctx, o, 100), 100);
  // Ring 2 at L = 1: ink 0, keep 100 -> the sample
  EXPECT_EQ(blendPixel(kOutlineRing2, ctx, o, 77), 77);
  ctx.weights = fadeWeights(20, 25);  // 400 against 225
  // (220 * 400 + 0 * 225) / 625 = 140.8
  EXPECT_EQ(blendPixel(255, ctx, o, 0), 140);
  // Ring 3: ink 100 * 400 / 625 = 64, keep 500: (-220 * 64 + 100 * 500) / 564 = 63.7
  EXPECT_EQ(blendPixel(kOutlineRing3, ctx, o, 100), 63);
}

TEST(BlendPixelTest, LargeFadeWeightsDoNotOverflow) {
  StampContext ctx;
  ctx.weights = fadeWeights(40000, 46000);
  const StampOptions o = defaultLevels(true);
  // 1.6e9 * 220 does not fit 32 bits; the mix still lies between t and s.
  const int16_t v = blendPixel(255, ctx, o, -200);
  EXPECT_GT(v, -200);
  EXPECT_LT(v, 220);
}

// A mask whose every cell is its own index + 1 (kept below the ring codes),
// so each blended sample tells which cell it came from.
TextMask numberedMask(int stride, int rows) {
  TextMask m;
  m.stride = static_cast<int16_t>(stride);
  m.rows = static_cast<int16_t>(rows);
  m.cells.resize(stride * rows);
  for (int i = 0; i < stride * rows; ++i) m.cells[i] = static_cast<int16_t>(1 + i % 255);
  return m;
}

MacroblockRecord zeroMacroblock() { return MacroblockRecord{}; }

// The blends with outline off and brightness 255 at full strength write t = v
// onto a zero sample, so the sample holds the cell value.
StampOptions identityBlend() {
  StampOptions o;
  o.brightness = 255;
  o.outline = 0;
  return o;
}

TEST(BlendMacroblockTest, WideMacroblockLaysBlocksSideBySide) {
  TextMask mask = numberedMask(40, 10);
  MacroblockHitList hits;
  hits.hitBits = 1 << 2;
  hits.stride = 40;
  hits.rowStart[2] = 1;
  hits.rowEnd[2] = 7;
  hits.colStart[2] = 3;
  hits.colEnd[2] = 30;
  hits.cellIndex[2] = 40 * 2 + 5;  // cell under (line 1, column 0)
  MacroblockRecord mb = zeroMacroblock();
  blendMacroblockWide(fullStrength(), identityBlend(), mb, hits, 2, mask);
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 32; ++c) {
      const int16_t got = mb.blocks[c / 8].coeff[r * 8 + c % 8];
      const bool covered = r >= 1 && r < 7 && c >= 3 && c < 30;
      const int16_t want = covered ? mask.cells[hits.cellIndex[2] + (r - 1) * 40 + c] : 0;
      ASSERT_EQ(got, want) << "line " << r << " column " << c;
    }
  }
  for (int b = 4; b < 6; ++b)
    for (int k = 0; k < 64; ++k) ASSERT_EQ(mb.blocks[b].coeff[k], 0) << "chroma untouched";
}

TEST(BlendMacroblockTest, SquareMacroblockStacksBlocksTwoByTwo) {
  TextMask mask = numberedMask(30, 20);
  MacroblockHitList hits;
  hits.hitBits = 1 << 4;
  hits.stride = 30;
  hits.rowStart[4] = 0;
  hits.rowEnd[4] = 13;
  hits.colStart[4] = 5;
  hits.colEnd[4] = 16;
  hits.cellIndex[4] = 7;
  MacroblockRecord mb = zeroMacroblock();
  blendMacroblockSquare(fullStrength(), identityBlend(), mb, hits, 4, mask);
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) {
      const int16_t got = mb.blocks[c / 8 + 2 * (r / 8)].coeff[(r % 8) * 8 + c % 8];
      const bool covered = r < 13 && c >= 5;
      const int16_t want = covered ? mask.cells[7 + r * 30 + c] : 0;
      ASSERT_EQ(got, want) << "line " << r << " column " << c;
    }
  }
}

TEST(BlendMacroblockTest, EmptyCellsLeaveSamples) {
  TextMask mask = numberedMask(16, 16);
  for (int i = 0; i < 16 * 16; i += 2) mask.cells[i] = 0;
  MacroblockHitList hits;
  hits.hitBits = 1;
  hits.stride = 16;
  hits.rowEnd[0] = 16;
  hits.colEnd[0] = 16;
  MacroblockRecord mb = zeroMacroblock();
  for (auto& b : mb.blocks)
    for (auto& v : b.coeff) v = -7;
  blendMacroblockSquare(fullStrength(), identityBlend(), mb, hits, 0, mask);
  EXPECT_EQ(mb.blocks[0].coeff[0], -7);  // cell 0 is empty
  EXPECT_NE(mb.blocks[0].coeff[1], -7);
}

TEST(BlendMacroblockTest, ShapeChoice) {
  struct Case {
    const DvProfile& videoSystem;
    int segment, i;
    MacroblockBlend want;
  };
  const Case cases[] = {
      {kDv525, 25, 4, blendMacroblockSquare},  // right edge
      {kDv525, 25, 3, blendMacroblockWide},
      {kDv525, 24, 4, blendMacroblockSquare},
      {kDv525, 26, 4, blendMacroblockSquare},
      {kDv525, 23, 4, blendMacroblockWide},
      {kDv525, 0, 0, blendMacroblockWide},
      {kDv625, 0, 0, blendMacroblockSquare},
      {kDv625, 25, 3, blendMacroblockSquare},
      // DVCPRO25: 625/50 with the 4:1:1 shapes, its right edge too.
      {kDvcpro25, 0, 0, blendMacroblockWide},
      {kDvcpro25, 25, 3, blendMacroblockWide},
      {kDvcpro25, 23, 4, blendMacroblockWide},
      {kDvcpro25, 24, 4, blendMacroblockSquare},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(blendFor(c.videoSystem, c.segment, c.i), c.want)
        << c.videoSystem << " segment " << c.segment << " mb " << c.i;
    // The chroma goes with the shape.
    const ChromaFootprint footprint = chromaFootprintFor(c.videoSystem, c.segment, c.i);
    const ChromaFootprint want = c.videoSystem.chroma == ChromaLayout::Yuv420 ? ChromaFootprint::Square420
                                 : c.want == blendMacroblockSquare            ? ChromaFootprint::Edge411
                                                                              : ChromaFootprint::Wide411;
    EXPECT_EQ(footprint, want) << c.videoSystem << " segment " << c.segment << " mb " << c.i;
  }
}

}  // namespace
}  // namespace qav
