// SPDX-License-Identifier: GPL-3.0-or-later
#include "dv/code_list_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "dv/block_code_list.h"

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
