// SPDX-License-Identifier: GPL-3.0-or-later
#include "dv/transform_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "dv/transform_tables.h"

namespace qav {
namespace {

constexpr double kPi = 3.141592653589793;

double orthoScale8(int k) { return k == 0 ? std::sqrt(0.125) : 0.5; }
double orthoScale4(int k) { return k == 0 ? 0.5 : std::sqrt(0.5); }

// Orthonormal 8-8 DCT of pixels p[y][x].
void referenceDct88(const double p[8][8], double f[8][8]) {
  for (int v = 0; v < 8; ++v)
    for (int h = 0; h < 8; ++h) {
      double s = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          s += p[y][x] * std::cos((2 * y + 1) * v * kPi / 16) * std::cos((2 * x + 1) * h * kPi / 16);
      f[v][h] = orthoScale8(v) * orthoScale8(h) * s;
    }
}

// Orthonormal 2-4-8 DCT: rows 0..3 field sum, rows 4..7 field difference.
void referenceDct248(const double p[8][8], double f[8][8]) {
  for (int v = 0; v < 4; ++v)
    for (int h = 0; h < 8; ++h) {
      double field[2] = {0, 0};
      for (int fld = 0; fld < 2; ++fld)
        for (int z = 0; z < 4; ++z)
          for (int x = 0; x < 8; ++x)
            field[fld] += p[2 * z + fld][x] * std::cos((2 * z + 1) * v * kPi / 8) *
                          std::cos((2 * x + 1) * h * kPi / 16);
      const double scale = orthoScale4(v) * orthoScale8(h) / std::sqrt(2.0);
      f[v][h] = scale * (field[0] + field[1]);
      f[v + 4][h] = scale * (field[0] - field[1]);
    }
}

void randomPixels(std::mt19937& rng, int lo, int hi, double p[8][8]) {
  std::uniform_int_distribution<int> d(lo, hi);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) p[y][x] = d(rng);
}

// Stores pixels the way the forward DCTs take them: element 8a + b is line b,
// column a.
void storeTransposed(const double p[8][8], int16_t block[64]) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) block[8 * x + y] = static_cast<int16_t>(p[y][x]);
}

// Inputs of the 8-8 inverse kernels: exact coefficients of random pixels, in
// the kernels' domain (orthonormal DCT values, already weighted back).
void randomKernelInput(std::mt19937& rng, int16_t block[64]) {
  double p[8][8], f[8][8];
  randomPixels(rng, -256, 255, p);
  referenceDct88(p, f);
  for (int k = 0; k < 64; ++k) block[k] = static_cast<int16_t>(std::lround(f[k / 8][k % 8]));
}

std::vector<const TransformKernels*> allKernels() {
  std::vector<const TransformKernels*> k{&plainTransformKernels()};
  if (const TransformKernels* simd = sse2TransformKernels()) k.push_back(simd);
  return k;
}

TEST(Idct88, DcOnlyGivesFlatBlockThroughEveryInverse) {
  for (void (*inverse)(int16_t*) : {idct88Reference, idct88Plain}) {
    int16_t block[64] = {};
    block[0] = 10 * 8;  // DC 10 after its inverse weight of 8
    inverse(block);
    for (int k = 0; k < 64; ++k) ASSERT_EQ(block[k], 10) << k;
  }
}

TEST(Idct88, FirstHorizontalCosineInBothKernels) {
  struct Case {
    const TransformKernels* kernels;
    int16_t expected[8];
  };
  // The reference truncates: 34, 29, 19, 6; the kernels round.
  const TransformKernels reference{"reference", idct88Reference, transposePlain, fdct88Plain,
                                   scalePlain,  fdct248Plain,    activityPlain};
  std::vector<Case> cases{{&reference, {34, 29, 19, 6, -6, -19, -29, -34}},
                          {&plainTransformKernels(), {35, 29, 20, 7, -7, -20, -29, -35}}};
  if (sse2TransformKernels()) cases.push_back({sse2TransformKernels(), {35, 29, 20, 7, -7, -20, -29, -35}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kernels->name);
    int16_t across[64] = {}, down[64] = {};
    across[1] = 200;  // coeff[0][1]: varies along each row
    down[8] = 200;    // coeff[1][0]: varies down each column
    c.kernels->idct88(across);
    c.kernels->idct88(down);
    for (int r = 0; r < 8; ++r)
      for (int q = 0; q < 8; ++q) {
        EXPECT_EQ(across[8 * r + q], c.expected[q]) << "row " << r << " column " << q;
        EXPECT_EQ(down[8 * q + r], c.expected[q]) << "line " << q << " column " << r;
      }
  }
}

TEST(Idct88, ReferenceAndPlainKernelMatchTheDoubleDct) {
  for (void (*inverse)(int16_t*) : {idct88Reference, idct88Plain}) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 200; ++trial) {
      double p[8][8], f[8][8];
      randomPixels(rng, -256, 255, p);
      referenceDct88(p, f);
      int16_t block[64];
      for (int k = 0; k < 64; ++k) block[k] = static_cast<int16_t>(std::lround(f[k / 8][k % 8]));
      inverse(block);
      for (int k = 0; k < 64; ++k) ASSERT_NEAR(block[k], p[k / 8][k % 8], 2.0) << trial << "/" << k;
    }
  }
}

// Random blocks of every kind a kernel may meet: exact coefficients of
// pixels, sparse small values as quantisation leaves them, and full-range
// garbage that drives every saturation and wrap.
void randomKernelBlock(std::mt19937& rng, int kind, int16_t block[64]) {
  if (kind == 0) return randomKernelInput(rng, block);
  std::uniform_int_distribution<int> small(-300, 300), pick(0, 5), full(-32768, 32767);
  for (int k = 0; k < 64; ++k) {
    block[k] = static_cast<int16_t>(kind == 1 ? (pick(rng) == 0 ? small(rng) : 0) : full(rng));
  }
}

// Each SIMD kernel gives exactly its plain twin's integers.
TEST(KernelTwins, Sse2KernelsEqualPlainTwinsBitForBit) {
  const TransformKernels* simd = sse2TransformKernels();
  if (!simd) GTEST_SKIP() << "no SSE2 kernels in this build";
  const TransformKernels& plain = plainTransformKernels();
  struct Twin {
    const char* name;
    void (*plain)(int16_t*);
    void (*simd)(int16_t*);
  } twins[] = {{"idct88", plain.idct88, simd->idct88},
               {"transpose", plain.transpose, simd->transpose},
               {"fdct88", plain.fdct88, simd->fdct88},
               {"fdct248", plain.fdct248, simd->fdct248}};
  std::mt19937 rng(29);
  for (const Twin& t : twins) {
    SCOPED_TRACE(t.name);
    EXPECT_NE(t.plain, t.simd);
    for (int trial = 0; trial < 6000; ++trial) {
      int16_t a[64];
      randomKernelBlock(rng, trial % 3, a);
      if (trial < 2) std::fill(a, a + 64, static_cast<int16_t>(trial == 0 ? -32768 : 32767));
      int16_t b[64];
      std::memcpy(b, a, sizeof a);
      t.plain(a);
      t.simd(b);
      ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "trial " << trial;
    }
  }
}

// The activity decideDctMode weighs: the same sums from both kernels on
// every kind of block, including the largest differences 16-bit samples can
// have (which overflow 16-bit lanes); and the sums themselves on blocks
// whose activity is known.
TEST(KernelTwins, ActivityEqualsPlainTwinAndKnownSums) {
  std::mt19937 rng(37);
  const TransformKernels* simd = sse2TransformKernels();
  const TransformKernels& plain = plainTransformKernels();
  for (int trial = 0; simd && trial < 6000; ++trial) {
    int16_t a[64];
    randomKernelBlock(rng, trial % 3, a);
    if (trial < 4) {
      // Alternating extremes along rows or down columns.
      for (int k = 0; k < 64; ++k) {
        const bool odd = trial < 2 ? k % 2 : (k / 8) % 2;
        a[k] = static_cast<int16_t>(odd == (trial % 2 == 0) ? -32768 : 32767);
      }
    }
    const BlockActivity p = plain.activity(a);
    const BlockActivity s = simd->activity(a);
    ASSERT_EQ(p.betweenLines, s.betweenLines) << "trial " << trial;
    ASSERT_EQ(p.betweenColumns, s.betweenColumns) << "trial " << trial;
  }
  struct Known {
    const char* name;
    int16_t (*value)(int row, int column);
    int betweenLines, betweenColumns;
  } known[] = {
      {"flat", [](int, int) { return int16_t{-7}; }, 0, 0},
      {"lines alternate", [](int, int c) { return static_cast<int16_t>(c % 2 ? 32767 : -32768); }, 56 * 65535, 0},
      {"rows rise", [](int r, int) { return static_cast<int16_t>(3 * r); }, 0, 56 * 3},
      {"one value", [](int r, int c) { return static_cast<int16_t>(r == 7 && c == 7 ? -100 : 0); }, 100, 100},
  };
  for (const TransformKernels* k : allKernels()) {
    for (const Known& c : known) {
      SCOPED_TRACE(std::string(k->name) + " " + c.name);
      int16_t block[64];
      for (int k2 = 0; k2 < 64; ++k2) block[k2] = c.value(k2 / 8, k2 % 8);
      const BlockActivity a = k->activity(block);
      EXPECT_EQ(a.betweenLines, c.betweenLines);
      EXPECT_EQ(a.betweenColumns, c.betweenColumns);
    }
  }
}

// Scaling (dequantisation steps, inverse weights): every kernel gives the
// saturated 32-bit product, including the products that overflow 16 bits
// either way.
TEST(KernelTwins, ScaleSaturatesTheProductAlike) {
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> full(-32768, 32767), step(0, 5), small(-300, 300);
  for (const TransformKernels* k : allKernels()) {
    SCOPED_TRACE(k->name);
    for (int trial = 0; trial < 3000; ++trial) {
      int16_t block[64], factor[64], expected[64];
      for (int i = 0; i < 64; ++i) {
        // Steps of powers of two on decoded amplitudes, and any factor on
        // any value.
        block[i] = static_cast<int16_t>(trial % 2 ? small(rng) : full(rng));
        factor[i] = static_cast<int16_t>(trial % 2 ? 1 << step(rng) : full(rng));
        const int32_t product = int32_t{block[i]} * factor[i];
        expected[i] = static_cast<int16_t>(std::clamp<int32_t>(product, -32768, 32767));
      }
      k->scale(block, factor);
      ASSERT_EQ(0, std::memcmp(block, expected, sizeof block)) << "trial " << trial;
    }
  }
}

TEST(Idct88, Sse2KernelWithinOneOfReference) {
  if (!sse2TransformKernels()) GTEST_SKIP() << "no SSE2 kernels in this build";
  std::mt19937 rng(11);
  int differing = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    int16_t a[64];
    if (trial % 2 == 0) {
      randomKernelInput(rng, a);
    } else {
      // Sparse, small coefficients as quantisation leaves them.
      std::uniform_int_distribution<int> value(-300, 300), pick(0, 5);
      for (int16_t& v : a) v = static_cast<int16_t>(pick(rng) == 0 ? value(rng) : 0);
    }
    int16_t b[64];
    std::memcpy(b, a, sizeof a);
    idct88Reference(a);
    sse2TransformKernels()->idct88(b);
    for (int k = 0; k < 64; ++k) {
      ASSERT_LE(std::abs(a[k] - b[k]), 1) << "trial " << trial << " sample " << k;
      differing += a[k] != b[k];
    }
  }
  // Truncation against rounding: a large share of samples differ by one.
  EXPECT_GT(differing, 2000 * 64 / 10);
}

TEST(Transpose, TwiceIsIdentityAndKernelsAgree) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> d(-32768, 32767);
  for (const TransformKernels* k : allKernels()) {
    SCOPED_TRACE(k->name);
    int16_t block[64], original[64];
    for (int16_t& v : original) v = static_cast<int16_t>(d(rng));
    std::memcpy(block, original, sizeof block);
    k->transpose(block);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) ASSERT_EQ(block[8 * r + c], original[8 * c + r]);
    k->transpose(block);
    EXPECT_EQ(0, std::memcmp(block, original, sizeof block));
  }
}

TEST(Fdct88, FlatBlockGivesItsValueAsDc) {
  for (int s : {-256, -100, -1, 0, 1, 37, 128, 255}) {
    int16_t block[64];
    for (int16_t& v : block) v = static_cast<int16_t>(s);
    fdct88Plain(block);
    EXPECT_NEAR(block[0], s, 1) << s;
    for (int k = 1; k < 64; ++k) EXPECT_EQ(block[k], 0) << s << " at " << k;
  }
}

// Weighted coefficients as the format defines them: W(v,h) F(v,h) / 2 with
// W = w(v) w(h) / 2 (1/4 for the DC).
TEST(Fdct88, MatchesWeightedDoubleDct) {
  const double* w = dctWeight();
  std::mt19937 rng(5);
  for (int trial = 0; trial < 200; ++trial) {
    double p[8][8], f[8][8];
    randomPixels(rng, trial % 2 ? -256 : -40, trial % 2 ? 255 : 40, p);
    referenceDct88(p, f);
    int16_t block[64];
    storeTransposed(p, block);
    fdct88Plain(block);
    for (int v = 0; v < 8; ++v)
      for (int h = 0; h < 8; ++h) {
        const double expected = (v == 0 && h == 0) ? f[0][0] / 8 : w[v] * w[h] * f[v][h] / 4;
        ASSERT_NEAR(block[8 * v + h], expected, 1.5) << "trial " << trial << " (" << v << "," << h << ")";
      }
  }
}

TEST(Fdct248, MatchesWeightedDoubleDct) {
  const double* w = dctWeight();
  std::mt19937 rng(9);
  for (int trial = 0; trial < 200; ++trial) {
    double p[8][8], f[8][8];
    randomPixels(rng, trial % 2 ? -256 : -40, trial % 2 ? 255 : 40, p);
    referenceDct248(p, f);
    int16_t block[64];
    storeTransposed(p, block);
    fdct248Plain(block);
    for (int v = 0; v < 8; ++v)
      for (int h = 0; h < 8; ++h) {
        // Only the DC of the field sum has the 1/4 weight.
        const int r = v % 4;
        const double expected = (v == 0 && h == 0) ? f[0][0] / 8 : w[2 * r] * w[h] * f[v][h] / 4;
        ASSERT_NEAR(block[8 * v + h], expected, 1.5) << "trial " << trial << " (" << v << "," << h << ")";
      }
  }
}

TEST(Idct248, DcOnlyGivesElevenEverywhere) {
  int64_t x[64] = {};
  x[0] = 10 * dequantWeight248()[0];
  int16_t out[64];
  idct248(x, out);
  // The final rounding adds a whole unit (8192 before the shift by 13).
  for (int k = 0; k < 64; ++k) ASSERT_EQ(out[k], 11) << k;
}

TEST(Idct248, FieldDifferenceSplitsEvenAndOddLines) {
  int64_t x[64] = {};
  x[32] = 20 * dequantWeight248()[32];  // coeff[4][0]
  int16_t out[64];
  idct248(x, out);
  for (int y = 0; y < 8; ++y)
    for (int c = 0; c < 8; ++c) ASSERT_EQ(out[8 * y + c], y % 2 == 0 ? 11 : -9) << y << "," << c;
}

// P(2z+f, x) = 1 + sum sqrt2 k(h) m(v) cos cos [W^(v,h) c(v,h) +- W^(v+4,h) c(v+4,h)]
// with W^ = inverseWeight248.
TEST(Idct248, WithinOneOfTheFormula) {
  std::mt19937 rng(13);
  std::uniform_int_distribution<int> dc(-256, 255), ac(-400, 400), pick(0, 3);
  for (int trial = 0; trial < 300; ++trial) {
    int c[64];
    c[0] = dc(rng);
    for (int k = 1; k < 64; ++k) c[k] = pick(rng) == 0 ? ac(rng) : 0;
    int64_t x[64];
    for (int k = 0; k < 64; ++k) x[k] = int64_t{c[k]} * dequantWeight248()[k];
    int16_t out[64];
    idct248(x, out);
    for (int y = 0; y < 8; ++y)
      for (int col = 0; col < 8; ++col) {
        const int z = y / 2, f = y % 2;
        double s = 0;
        for (int v = 0; v < 4; ++v)
          for (int h = 0; h < 8; ++h) {
            const double k = h == 0 ? 1 / (2 * std::sqrt(2.0)) : 0.5;
            const double m = v == 0 ? 0.5 : 1 / std::sqrt(2.0);
            const double sum = inverseWeight248()[8 * v + h] * c[8 * v + h];
            const double diff = inverseWeight248()[8 * (v + 4) + h] * c[8 * (v + 4) + h];
            s += std::sqrt(2.0) * k * m * std::cos((2 * col + 1) * h * kPi / 16) *
                 std::cos((2 * z + 1) * v * kPi / 8) * (f == 0 ? sum + diff : sum - diff);
          }
        ASSERT_NEAR(out[8 * y + col], std::floor(s) + 1, 1.0) << "trial " << trial << " at " << y << "," << col;
      }
  }
}

// The forward DCT, weighted back with the exact weights, and the plain
// inverse kernel agree on orientation and scale: the pixels come back.
TEST(RoundTrip, Fdct88ThenPlainInverseGivesPixelsBack) {
  const double* w = dctWeight();
  std::mt19937 rng(17);
  for (int trial = 0; trial < 100; ++trial) {
    double p[8][8];
    randomPixels(rng, -256, 255, p);
    int16_t block[64];
    storeTransposed(p, block);
    fdct88Plain(block);
    for (int k = 0; k < 64; ++k) {
      const int v = k / 8, h = k % 8;
      const double exactWeight = k == 0 ? 8.0 : 4.0 / (w[v] * w[h]);
      block[k] = static_cast<int16_t>(std::lround(block[k] * exactWeight));
    }
    idct88Plain(block);
    double err = 0;
    for (int k = 0; k < 64; ++k) err += std::pow(block[k] - p[k / 8][k % 8], 2);
    // Coefficient rounding (times weights up to 8) and truncation add up to a
    // few units; a wrong orientation or scale gives errors near 100.
    EXPECT_LT(std::sqrt(err / 64), 5.0) << trial;
  }
}

// Forward and inverse 2-4-8 agree: fields come back, each one unit high
// (the inverse's final rounding adds a whole unit).
TEST(RoundTrip, Fdct248ThenInverseGivesPixelsBack) {
  std::mt19937 rng(19);
  for (int trial = 0; trial < 100; ++trial) {
    double p[8][8];
    randomPixels(rng, trial % 2 ? -256 : -30, trial % 2 ? 255 : 30, p);
    int16_t block[64];
    storeTransposed(p, block);
    fdct248Plain(block);
    int64_t x[64];
    for (int k = 0; k < 64; ++k) x[k] = int64_t{block[k]} * dequantWeight248()[k];
    int16_t out[64];
    idct248(x, out);
    double err = 0;
    for (int k = 0; k < 64; ++k) err += std::pow(out[k] - 1 - p[k / 8][k % 8], 2);
    EXPECT_LT(std::sqrt(err / 64), 5.0) << trial;  // as for 8-8: rounding only
  }
}

TEST(RoundTrip, FieldDifferenceSurvivesForwardAndInverse) {
  int16_t block[64];
  for (int k = 0; k < 64; ++k) block[k] = (k % 2 == 0) ? 10 : -10;  // even lines 10, odd -10
  fdct248Plain(block);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[32], 20);  // coeff[4][0]
  int64_t x[64];
  for (int k = 0; k < 64; ++k) x[k] = int64_t{block[k]} * dequantWeight248()[k];
  int16_t out[64];
  idct248(x, out);
  for (int y = 0; y < 8; ++y)
    for (int c = 0; c < 8; ++c) EXPECT_EQ(out[8 * y + c], y % 2 == 0 ? 11 : -9) << y << "," << c;
}

TEST(KernelChoice, SimdNeedsMmxSseAndSse2FeatureBits) {
  auto cpu = [](bool mmx, bool sse, bool sse2) {
    CpuFeatures c;
    c.mmx = mmx;
    c.sse = sse;
    c.sse2 = sse2;
    return c;
  };
  struct Case {
    CpuFeatures cpu;
    bool usable;
  } cases[] = {
      {cpu(true, true, true), true},
      {cpu(false, true, true), false},
      {cpu(true, false, true), false},
      {cpu(true, true, false), false},
      {cpu(false, false, false), false},
  };
  for (const Case& c : cases) EXPECT_EQ(simdKernelsUsable(c.cpu), c.usable);
}

TEST(KernelChoice, ForcedPlainOnlyByThePlainSetting) {
  EXPECT_TRUE(plainKernelsForced("plain"));
  for (const char* other : {static_cast<const char*>(nullptr), "", "sse2", "Plain", "plain "}) {
    EXPECT_FALSE(plainKernelsForced(other)) << (other ? other : "(unset)");
  }
  CpuFeatures all;
  all.mmx = all.sse = all.sse2 = true;
  EXPECT_EQ(&chooseTransformKernels(all, true), &plainTransformKernels());
  EXPECT_EQ(&chooseTransformKernels(CpuFeatures{}, false), &plainTransformKernels());
  const TransformKernels* simd = sse2TransformKernels();
  EXPECT_EQ(&chooseTransformKernels(all, false), simd ? simd : &plainTransformKernels());
}

TEST(KernelChoice, MadeOnceByFeaturesAndEnvironment) {
  const TransformKernels& chosen = transformKernels();
  EXPECT_EQ(&chosen, &transformKernels());
  EXPECT_EQ(&chosen, &chooseTransformKernels(detectCpuFeatures(),
                                             plainKernelsForced(std::getenv("QAV_KERNELS"))));
}

}  // namespace
}  // namespace qav
