// SPDX-License-Identifier: GPL-3.0-or-later
// The blend of one sample and the two macroblock shapes.

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "dv/video_system.h"
#include "stamp/overlay.h"
#include "stamp/stamp_schedule.h"

namespace qav {
namespace {

// Pins blendPixel to values worked out by hand, then uses it as the reference for the faster
// forms. A BlendPlan is built from a StampContext (the weights) and StampOptions (the levels), and
// blendSample and blendRow working from that plan must give the same sample, bit for bit. Their
// division by a fixed divisor is compared separately with the language's own operator. The
// macroblock tests then blend numbered masks onto uniform samples, so each result shows which mask
// cell landed where, and the last test covers how shape and chroma footprint are chosen.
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
  // Without the outline, coverage v moves the sample s by (220 - s) * v / 255. With it, v runs
  // from -220 to 220 and the old sample drops out, which is why 37 has no effect. Rings 2 and 3
  // still mix in the sample at full strength, with weights 100:100 and 100:500. Negative results
  // tell truncation from flooring: -78.3 must give -78, not -79.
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
  // The pair is level squared against frames squared minus level squared, so it sums to 625 here.
  // Rings scale only their ink: 100 * 1 / 625 truncates to 0, which leaves ring 2 with nothing but
  // the sample.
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
  // The exact mix is (1.6e9 * 220 - 516e6 * 200) / 2.116e9, about 117.6. The bounds are strict, so
  // a result stuck at either input fails too.
  EXPECT_GT(v, -200);
  EXPECT_LT(v, 220);
}

TEST(FixedDivisorTest, MatchesTruncatingDivision) {
  // Divisors of every bit length the blend's weight sums can have, at and
  // around the powers of two, against dividends up to the bound on both sides.
  std::vector<uint64_t> divisors = {1, 2, 3, 5, 7, 200, 255, 600, 625, 2147395600, 4294967294};
  for (int bits = 1; bits <= 32; ++bits) {
    // The 64-bit one matters: bits reaches 32, and p + 1 then needs 33 bits.
    const uint64_t p = uint64_t{1} << bits;
    divisors.insert(divisors.end(), {p - 1, p, p + 1});
  }
  std::mt19937_64 random(7);
  const int64_t bound = (int64_t{1} << 56) - 1;
  for (uint64_t d : divisors) {
    const FixedDivisor fixed = fixedDivisorOf(d);
    // The reference division needs a signed divisor. With the unsigned d, a negative n would be
    // converted to a huge positive number first.
    const auto dd = static_cast<int64_t>(d);
    std::vector<int64_t> dividends = {0, 1, -1, bound, -bound, dd, -dd, dd - 1, 1 - dd, dd + 1, -dd - 1};
    for (int64_t q : {int64_t{1} << 20, bound / dd}) {
      // These sit on both sides of each step of the quotient, where a rounded reciprocal would
      // first be off by one. For d = 7 and q = 1048576, 7340032 gives q, 7340031 gives q - 1 and
      // 7340038 gives q again.
      dividends.insert(dividends.end(), {q * dd, q * dd - 1, q * dd + dd - 1, -q * dd, -q * dd + 1, -q * dd - dd + 1});
    }
    for (int k = 0; k < 2000; ++k) {
      const int64_t n = static_cast<int64_t>(random() % (2 * uint64_t(bound) + 1)) - bound;
      dividends.push_back(n);
      // Uniform draws are nearly all close to the bound in size, so shifting by 0 to 55 bits adds
      // dividends of every smaller magnitude.
      dividends.push_back(n >> (random() % 56));
    }
    for (int64_t n : dividends) {
      // With q = bound / dd, adding dd - 1 can pass the bound, beyond which this test asks nothing
      // of divideBy.
      if (n > bound || n < -bound) continue;
      ASSERT_EQ(divideBy(fixed, n), n / dd) << n << " / " << d;
    }
  }
}

// The plan, a sample at a time and a row at a time, gives blendPixel's
// sample (an empty cell leaves it) for every kind of cell, at full
// strength and through fades (the largest weights included), with and
// without the outline and at the extreme levels, over the whole 16-bit range
// of samples.
TEST(BlendPlanTest, SamplesMatchBlendPixel) {
  struct Levels {
    bool outline;
    int brightness;
    int outlineLevel;
  };
  const Levels levels[] = {{true, 220, -220}, {false, 220, -220}, {true, -255, 255}, {false, 255, -255},
                           {true, 0, 0}};
  std::vector<BlendWeights> weights = {kFullStrengthWeights};
  // 46340 is the largest integer whose square, 2147395600, fits a signed 32-bit int. Levels 0, 1
  // and 46339 against it put all or nearly all of that sum on one side of the mix.
  for (auto [level, frames] : {std::pair{0, 25}, {1, 25}, {12, 25}, {24, 25}, {1, 46340}, {40000, 46000},
                               {46339, 46340}, {0, 46340}, {7, 9}}) {
    weights.push_back(fadeWeights(level, frames));
  }
  std::vector<int> cells;
  for (int v = 0; v <= 255; ++v) cells.push_back(v);
  // The last seven values are neither coverage nor ring codes; the plan must still agree with
  // blendPixel on them.
  cells.insert(cells.end(), {kOutlineRing1, kOutlineRing2, kOutlineRing3, 256, 999, 1000, 1004, 32767, -1, -32768});
  std::vector<int16_t> samples;
  for (int s = -600; s <= 600; ++s) samples.push_back(static_cast<int16_t>(s));
  // Counting in int lets the loop end, as an int16_t could not pass 32767. Steps of 331 stop at
  // 32439, so the upper end is added by hand below.
  for (int s = -32768; s <= 32767; s += 331) samples.push_back(static_cast<int16_t>(s));
  samples.insert(samples.end(), {-32768, -32767, 32766, 32767});
  for (const BlendWeights& w : weights) {
    StampContext ctx;
    ctx.weights = w;
    for (const Levels& l : levels) {
      StampOptions o;
      o.outline = l.outline ? 1 : 0;
      o.brightness = l.brightness;
      o.outlineLevel = l.outlineLevel;
      const BlendPlan plan = blendPlanFor(ctx, o);
      ASSERT_TRUE(plan.exactDivisors);
      for (int v : cells) {
        const std::vector<int16_t> row(samples.size(), static_cast<int16_t>(v));
        // blendRow writes in place, so it gets a copy and samples keeps the inputs for the
        // comparison.
        std::vector<int16_t> blended = samples;
        blendRow(plan, row.data(), blended.data(), static_cast<int>(blended.size()));
        for (size_t k = 0; k < samples.size(); ++k) {
          const int16_t s = samples[k];
          // Skipping cell 0 is the row's job, so neither blendPixel nor blendSample is asked about
          // an empty cell here.
          const int16_t want = v == 0 ? s : blendPixel(v, ctx, o, s);
          if (v != 0) {
            ASSERT_EQ(blendSample(plan, v, s), want)
                << "cell " << v << " sample " << s << " ink " << w.inkWeight[0] << " keep " << w.keepWeight[0];
          }
          ASSERT_EQ(blended[k], want) << "row of cells " << v << " sample " << s;
        }
      }
    }
  }
}

TEST(BlendPlanTest, RowLeavesEmptyCellsAndBlendsTheOthers) {
  StampContext ctx;
  ctx.weights = fadeWeights(9, 25);
  const StampOptions o = defaultLevels(true);
  const BlendPlan plan = blendPlanFor(ctx, o);
  // Empty cells at both ends and in the middle, between text and ring cells, catch a row that
  // treats neighbouring cells alike.
  const int16_t cells[8] = {0, 255, kOutlineRing1, 0, 17, kOutlineRing3, kOutlineRing2, 0};
  int16_t samples[8] = {-300, -2, 50, 99, 1000, -1000, 7, 32767};
  int16_t want[8];
  // This must run before blendRow, which overwrites the samples it reads.
  for (int k = 0; k < 8; ++k) want[k] = cells[k] == 0 ? samples[k] : blendPixel(cells[k], ctx, o, samples[k]);
  blendRow(plan, cells, samples, 8);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(samples[k], want[k]) << k;
}

// A mask whose every cell is its own index + 1 (kept below the ring codes),
// so each blended sample tells which cell it came from.
TextMask numberedMask(int stride, int rows) {
  TextMask m;
  m.stride = static_cast<int16_t>(stride);
  m.rows = static_cast<int16_t>(rows);
  m.cells.resize(stride * rows);
  // Values run from 1 to 255 and then repeat: index 254 holds 255 and index 255 holds 1 again.
  // None is 0, so no cell is empty by accident.
  for (int i = 0; i < stride * rows; ++i) m.cells[i] = static_cast<int16_t>(1 + i % 255);
  return m;
}

MacroblockRecord zeroMacroblock() { return MacroblockRecord{}; }

// The blends with outline off and brightness 255 at full strength write t = v
// onto a zero sample, so the sample holds the cell value.
StampOptions identityBlend() {
  StampOptions o;
  // On a zero sample the blend is 0 + 255 * v / 255, which is exactly v with nothing lost to
  // truncation.
  o.brightness = 255;
  o.outline = 0;
  return o;
}

TEST(BlendMacroblockTest, WideMacroblockLaysBlocksSideBySide) {
  TextMask mask = numberedMask(40, 10);
  MacroblockHitList hits;
  // Entry 2 is filled rather than entry 0, so a blend that ignores the index it is given fails.
  hits.hitBits = 1 << 2;
  hits.stride = 40;
  hits.rowStart[2] = 1;
  hits.rowEnd[2] = 7;
  hits.colStart[2] = 3;
  hits.colEnd[2] = 30;
  hits.cellIndex[2] = 40 * 2 + 5;  // cell under (line 1, column 0)
  MacroblockRecord mb = zeroMacroblock();
  blendMacroblockWide(blendPlanFor(fullStrength(), identityBlend()), mb, hits, 2, mask);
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
  blendMacroblockSquare(blendPlanFor(fullStrength(), identityBlend()), mb, hits, 4, mask);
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
  // The stride is even, so the cleared cells form whole even columns.
  for (int i = 0; i < 16 * 16; i += 2) mask.cells[i] = 0;
  MacroblockHitList hits;
  hits.hitBits = 1;
  hits.stride = 16;
  hits.rowEnd[0] = 16;
  hits.colEnd[0] = 16;
  MacroblockRecord mb = zeroMacroblock();
  for (auto& b : mb.blocks)
    for (auto& v : b.coeff) v = -7;
  blendMacroblockSquare(blendPlanFor(fullStrength(), identityBlend()), mb, hits, 0, mask);
  EXPECT_EQ(mb.blocks[0].coeff[0], -7);  // cell 0 is empty
  EXPECT_NE(mb.blocks[0].coeff[1], -7);
}

TEST(BlendMacroblockTest, ShapeChoice) {
  struct Case {
    const DvProfile& videoSystem;
    int segment, i;
    MacroblockBlend want;
  };
  // The 4:1:1 rows test both sides of the edge: segment 24 with macroblock 4 is square, while
  // segment 23, or macroblock 3, stays wide. The 625-line DV rows are square away from the edge as
  // well.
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
    // The chroma layout has to be tested first. 4:2:0 also uses the square blend, so going by
    // shape alone would call it Edge411.
    const ChromaFootprint want = c.videoSystem.chroma == ChromaLayout::Yuv420 ? ChromaFootprint::Square420
                                 : c.want == blendMacroblockSquare            ? ChromaFootprint::Edge411
                                                                              : ChromaFootprint::Wide411;
    EXPECT_EQ(footprint, want) << c.videoSystem << " segment " << c.segment << " mb " << c.i;
  }
}

}  // namespace
}  // namespace qav
