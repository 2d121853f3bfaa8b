// SPDX-License-Identifier: GPL-3.0-or-later
#include "dv/code_list_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "dv/block_code_list.h"
#include "dv/codec_tables.h"

namespace qav {
namespace {

// The listed part of two lists: what the coder reads of them.
void expectSameList(const NonZeroAc& expected, const NonZeroAc& got) {
  ASSERT_EQ(got.count, expected.count);
  for (int a = 0; a < 4; ++a) EXPECT_EQ(got.areaEnd[a], expected.areaEnd[a]) << "area " << a;
  EXPECT_EQ(got.negative, expected.negative);
  for (int k = 0; k < expected.count; ++k) {
    ASSERT_EQ(got.position[k], expected.position[k]) << "entry " << k;
    ASSERT_EQ(got.magnitude[k], expected.magnitude[k]) << "entry " << k;
  }
}

// Random blocks from empty to full, small values and the 16-bit extremes,
// each listed by both kernels into lists filled with different rubbish (the
// entries past count are scratch, nothing may be read from them).
TEST(CodeListKernels, Ssse3ListsWhatThePlainKernelLists) {
  const CodeListKernels* simd = ssse3CodeListKernels();
  if (simd == nullptr || !detectCpuFeatures().ssse3) GTEST_SKIP() << "no SSSE3 kernel here";
  std::mt19937 rng(37);
  const int16_t extremes[] = {-32768, 32767, -1, 1, -256, 255};
  for (int round = 0; round < 20000; ++round) {
    const double density = (round % 11) / 10.0;  // 0, 0.1, ... 1: empty to full blocks
    std::bernoulli_distribution nonZero(density);
    std::uniform_int_distribution<int> small(-40, 40), any(-32768, 32767), pickExtreme(0, 5);
    int16_t scan[64];
    for (int i = 0; i < 64; ++i) {
      int v = 0;
      if (nonZero(rng)) {
        switch (round % 3) {
          case 0: v = small(rng); break;
          case 1: v = any(rng); break;
          default: v = extremes[pickExtreme(rng)]; break;
        }
      }
      scan[i] = static_cast<int16_t>(v);
    }
    NonZeroAc plain, fast;
    for (int k = 0; k < 64; ++k) {
      plain.position[k] = 0xEE, plain.magnitude[k] = -7;
      fast.position[k] = 0x11, fast.magnitude[k] = 12345;
    }
    listNonZeroAcPlain(scan, plain);
    simd->listNonZeroAc(scan, fast);
    SCOPED_TRACE(round);
    expectSameList(plain, fast);
    if (HasFatalFailure()) return;
  }
}

// Each area edge, alone and with its neighbours: the areas' ends come from
// positions, not from the eight-value steps the SIMD kernel takes.
TEST(CodeListKernels, AreaEndsAtEveryEdgeInBothKernels) {
  std::vector<const CodeListKernels*> kernels{&plainCodeListKernels()};
  if (ssse3CodeListKernels() && detectCpuFeatures().ssse3) kernels.push_back(ssse3CodeListKernels());
  for (const CodeListKernels* k : kernels) {
    SCOPED_TRACE(k->name);
    for (int p = 1; p < 64; ++p) {
      int16_t scan[64] = {};
      scan[0] = -100;  // the DC is never listed
      scan[p] = static_cast<int16_t>(p % 2 ? -p : p);
      NonZeroAc out;
      k->listNonZeroAc(scan, out);
      ASSERT_EQ(out.count, 1) << p;
      EXPECT_EQ(out.position[0], p);
      EXPECT_EQ(out.magnitude[0], p);
      EXPECT_EQ(out.negative, p % 2 ? 1u : 0u) << p;
      for (int a = 0; a < 4; ++a) EXPECT_EQ(out.areaEnd[a], p < kAreaStart[a + 1] ? 1 : 0) << p << " area " << a;
    }
  }
}

// The steps of a class at a QNO as buildQuantisedCodeList sets them
// (QNO 15 leaves classes 0 to 2 alone).
AreaSteps stepsOf(int qno, int classNumber, int roundingEighths) {
  AreaSteps steps;
  for (int area = 0; area < 4; ++area) {
    steps.shift[area] = qno != 15 || classNumber == 3 ? quantShift(classNumber, qno, area) : 0;
    steps.offset[area] = ((1 << steps.shift[area]) * roundingEighths) >> 3;
  }
  return steps;
}

// Random lists from empty to full, of small values, of values just past the
// largest amplitude and of the 16-bit extremes, quantised at every QNO,
// class and rounding by both kernels into outputs filled with different
// rubbish: the same entries, the same mask, no bit past count. The area
// ends fall anywhere, also past the SIMD kernel's last whole step of eight.
TEST(CodeListKernels, Ssse3QuantisesAsThePlainKernel) {
  const CodeListKernels* simd = ssse3CodeListKernels();
  if (simd == nullptr || !detectCpuFeatures().ssse3) GTEST_SKIP() << "no SSSE3 kernel here";
  std::mt19937 rng(41);
  const int16_t extremes[] = {-32768, 32767, -1, 1, -256, 255, 256, -2040, 2047};
  for (int round = 0; round < 3000; ++round) {
    const double density = (round % 11) / 10.0;
    std::bernoulli_distribution nonZero(density);
    std::uniform_int_distribution<int> small(-40, 40), near(-600, 600), any(-32768, 32767), pickExtreme(0, 8);
    int16_t scan[64];
    for (int i = 0; i < 64; ++i) {
      int v = 0;
      if (nonZero(rng)) {
        switch (round % 4) {
          case 0: v = small(rng); break;
          case 1: v = near(rng); break;
          case 2: v = any(rng); break;
          default: v = extremes[pickExtreme(rng)]; break;
        }
      }
      scan[i] = static_cast<int16_t>(v);
    }
    NonZeroAc values;
    listNonZeroAcPlain(scan, values);
    for (int k = values.count; k < 64 + 8; ++k) values.magnitude[k] = 0x7FFF0000 + k;  // scratch: never counted
    for (int qno = 0; qno < 16; ++qno) {
      for (int c = 0; c < 4; ++c) {
        for (int rounding : {kTruncate, 2, kRoundToNearest}) {
          const AreaSteps steps = stepsOf(qno, c, rounding);
          uint8_t plain[64 + 8], fast[64 + 8];
          std::memset(plain, 0xEE, sizeof plain);
          std::memset(fast, 0x11, sizeof fast);
          const uint64_t plainMask = quantiseNonZeroAcPlain(values, steps, plain);
          const uint64_t fastMask = simd->quantiseNonZeroAc(values, steps, fast);
          SCOPED_TRACE("round " + std::to_string(round) + " qno " + std::to_string(qno) + " class " +
                       std::to_string(c) + " rounding " + std::to_string(rounding));
          ASSERT_EQ(fastMask, plainMask);
          ASSERT_EQ(plainMask >> values.count, 0u);  // count is at most 63
          for (int k = 0; k < values.count; ++k) ASSERT_EQ(fast[k], plain[k]) << "entry " << k;
        }
      }
    }
  }
}

// The plain kernel against quantiseBlock itself: each listed value divided
// and clamped as the whole block's, and the mask exactly its non-zero ones.
TEST(CodeListKernels, PlainQuantisesAsQuantiseBlock) {
  std::mt19937 rng(43);
  std::uniform_int_distribution<int> value(-4000, 4000), pick(0, 2);
  for (int round = 0; round < 300; ++round) {
    int16_t scan[64] = {};
    for (int i = 1; i < 64; ++i) {
      if (pick(rng) == 0) scan[i] = static_cast<int16_t>(value(rng));
    }
    NonZeroAc values;
    listNonZeroAcPlain(scan, values);
    for (int qno = 0; qno < 16; ++qno) {
      for (int c = 0; c < 4; ++c) {
        for (int rounding : {kTruncate, kRoundToNearest}) {
          int16_t whole[64];
          std::memcpy(whole, scan, sizeof whole);
          quantiseBlock(whole, qno, c, rounding);
          uint8_t quantised[64 + 8];
          const uint64_t mask = quantiseNonZeroAcPlain(values, stepsOf(qno, c, rounding), quantised);
          for (int k = 0; k < values.count; ++k) {
            const int expected = std::min(std::abs(int{whole[values.position[k]]}), kMaxAmplitude);
            ASSERT_EQ(quantised[k], expected) << "round " << round << " qno " << qno << " class " << c << " entry " << k;
            ASSERT_EQ((mask >> k) & 1, uint64_t{expected != 0}) << "entry " << k;
          }
          ASSERT_EQ(mask >> values.count, 0u);
        }
      }
    }
  }
}

TEST(CodeListKernels, ChoiceFollowsTheFeatureBitsAndTheSetting) {
  CpuFeatures all;
  all.mmx = all.sse = all.sse2 = all.ssse3 = all.sse41 = true;
  CpuFeatures sse2Only = all;
  sse2Only.ssse3 = false;
  EXPECT_EQ(&chooseCodeListKernels(all, true), &plainCodeListKernels());
  EXPECT_EQ(&chooseCodeListKernels(sse2Only, false), &plainCodeListKernels());
  EXPECT_EQ(&chooseCodeListKernels(CpuFeatures{}, false), &plainCodeListKernels());
  const CodeListKernels* simd = ssse3CodeListKernels();
  EXPECT_EQ(&chooseCodeListKernels(all, false), simd ? simd : &plainCodeListKernels());
  EXPECT_EQ(&codeListKernels(), &chooseCodeListKernels(detectCpuFeatures(),
                                                      plainKernelsForced(std::getenv("QAV_KERNELS"))));
}

}  // namespace
}  // namespace qav
