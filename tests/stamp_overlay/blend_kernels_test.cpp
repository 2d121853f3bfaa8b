// SPDX-License-Identifier: GPL-3.0-or-later
// The SIMD blend kernel against its plain twin, sample for sample.

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "stamp/blend_kernels.h"
#include "stamp/stamp_schedule.h"

namespace qav {
namespace {

struct Levels {
  bool outline;
  int brightness;
  int outlineLevel;
};

// Full strength with the levels that stretch each term furthest, and fades
// (whose mixes the kernel may hand to the plain twin).
std::vector<std::pair<StampContext, StampOptions>> plans() {
  const Levels levels[] = {{true, 220, -220}, {false, 220, -220}, {true, 255, -255}, {true, -255, 255},
                           {false, -255, 255}, {false, 255, 0},   {true, 0, 0},      {true, 1, -1}};
  std::vector<BlendWeights> weights = {kFullStrengthWeights};
  for (auto [level, frames] : {std::pair{0, 25}, {5, 25}, {24, 25}, {1, 2}, {3, 7}, {40000, 46000}}) {
    weights.push_back(fadeWeights(level, frames));
  }
  BlendWeights small = kFullStrengthWeights;  // mixes of every kind just inside the kernel's reach
  for (int w = 0; w < 4; ++w) {
    small.inkWeight[w] = 255 + w;
    small.keepWeight[w] = 256 - w;
  }
  weights.push_back(small);
  std::vector<std::pair<StampContext, StampOptions>> out;
  for (const BlendWeights& w : weights) {
    for (const Levels& l : levels) {
      StampContext ctx;
      ctx.weights = w;
      StampOptions o;
      o.outline = l.outline ? 1 : 0;
      o.brightness = l.brightness;
      o.outlineLevel = l.outlineLevel;
      out.emplace_back(ctx, o);
    }
  }
  return out;
}

const BlendKernels& simdOrSkip() {
  const BlendKernels* simd = sse2BlendKernels();
  return simd ? *simd : plainBlendKernels();
}

TEST(BlendKernelTest, EveryCellAndSampleMatchesThePlainTwin) {
  // Rows of one cell value over the 16-bit samples, eight lanes at a time:
  // every sample at full strength, every seventh run of eight under fades.
  const BlendKernels& simd = simdOrSkip();
  std::vector<int> cells;
  for (int v = 0; v <= 255; ++v) cells.push_back(v);
  cells.insert(cells.end(), {kOutlineRing1, kOutlineRing2, kOutlineRing3});
  for (const auto& [ctx, options] : plans()) {
    const BlendPlan plan = blendPlanFor(ctx, options);
    for (int v : cells) {
      const int16_t row[8] = {int16_t(v), int16_t(v), int16_t(v), int16_t(v),
                              int16_t(v), int16_t(v), int16_t(v), int16_t(v)};
      const bool fullStrength = ctx.weights.keepWeight[0] == 0 && ctx.weights.inkWeight[0] == 1;
      for (int s = -32768; s <= 32767; s += fullStrength ? 8 : 56) {
        int16_t want[8], got[8];
        for (int k = 0; k < 8; ++k) want[k] = got[k] = static_cast<int16_t>(s + k);
        blendBlockLinesPlain(plan, row, 0, want, 1, 0, 8);
        simd.blendBlockLines(plan, row, 0, got, 1, 0, 8);
        for (int k = 0; k < 8; ++k) {
          ASSERT_EQ(got[k], want[k]) << simd.name << ": cell " << v << " sample " << s + k << " ink "
                                     << ctx.weights.inkWeight[0] << " keep " << ctx.weights.keepWeight[0]
                                     << " outline " << options.outline << " levels " << options.brightness << "/"
                                     << options.outlineLevel;
        }
      }
    }
  }
}

TEST(BlendKernelTest, BlocksOfMixedCellsMatchThePlainTwin) {
  // Random block parts (lines and columns as a macroblock's hit cuts them)
  // of the values a mask holds, now and then one it never holds (handed to
  // the plain twin), and samples outside the part left alone.
  const BlendKernels& simd = simdOrSkip();
  std::mt19937 random(11);
  const int16_t odd[] = {256, 999, 1000, 1004, 32767, -1, -32768};
  constexpr int kStride = 11;
  for (const auto& [ctx, options] : plans()) {
    const BlendPlan plan = blendPlanFor(ctx, options);
    for (int trial = 0; trial < 100; ++trial) {
      const int from = static_cast<int>(random() % 8);
      const int to = from + 1 + static_cast<int>(random() % (8 - from));
      const int rows = 1 + static_cast<int>(random() % 8);
      std::vector<int16_t> cells(kStride * 8);
      for (int16_t& c : cells) {
        const unsigned pick = random() % 10;
        c = pick < 3   ? 0
            : pick < 6 ? static_cast<int16_t>(1 + random() % 255)
            : pick < 9 ? static_cast<int16_t>(kOutlineRing1 + random() % 3)
                       : (trial % 4 == 0 ? odd[random() % 7] : int16_t{255});
      }
      int16_t want[64], got[64];
      for (int k = 0; k < 64; ++k) want[k] = got[k] = static_cast<int16_t>(random());
      blendBlockLinesPlain(plan, cells.data(), kStride, want, rows, from, to);
      simd.blendBlockLines(plan, cells.data(), kStride, got, rows, from, to);
      for (int k = 0; k < 64; ++k) {
        ASSERT_EQ(got[k], want[k]) << simd.name << ": sample " << k << ", lines " << rows << ", columns " << from
                                   << ".." << to;
      }
    }
  }
}

TEST(BlendKernelTest, ChoiceFollowsTheFeatureBits) {
  CpuFeatures none;
  EXPECT_EQ(&chooseBlendKernels(none, false), &plainBlendKernels());
  CpuFeatures sse2;
  sse2.mmx = sse2.sse = sse2.sse2 = true;
  EXPECT_EQ(&chooseBlendKernels(sse2, true), &plainBlendKernels()) << "QAV_KERNELS=plain";
  const BlendKernels* simd = sse2BlendKernels();
  EXPECT_EQ(&chooseBlendKernels(sse2, false), simd ? simd : &plainBlendKernels());
}

}  // namespace
}  // namespace qav
