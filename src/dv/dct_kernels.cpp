// SPDX-License-Identifier: GPL-3.0-or-later
// Plain DCT kernels, the 2-4-8 transforms and the one-time kernel choice.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "dv/dct_kernel_constants.h"
#include "dv/transform_kernels.h"
#include "dv/transform_tables.h"

namespace qav {
namespace {

int16_t saturate16(int64_t v) {
  if (v > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  if (v < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(v);
}

// Keeps the low 16 bits, as 16-bit registers do.
int16_t wrap16(int v) { return static_cast<int16_t>(v); }

// Arai-Agui-Nakajima 8-point forward DCT on 8 values spaced `step` apart.
// The outputs carry the factorisation's own scale, removed by fdctScale88.
void aan8(int16_t* x, int step) {
  const int x0 = x[0], x1 = x[step], x2 = x[2 * step], x3 = x[3 * step];
  const int x4 = x[4 * step], x5 = x[5 * step], x6 = x[6 * step], x7 = x[7 * step];
  const int t0 = x0 + x7, t7 = x0 - x7;
  const int t1 = x1 + x6, t6 = x1 - x6;
  const int t2 = x2 + x5, t5 = x2 - x5;
  const int t3 = x3 + x4, t4 = x3 - x4;

  // even part
  const int y0 = t0 + t1 + t2 + t3;
  const int y4 = t0 + t3 - t1 - t2;
  const int z1 = (wrap16((t0 - t3) + (t1 - t2)) * kFdctCos4) >> kFdctCos4Shift;
  const int y2 = (t0 - t3) + z1;
  const int y6 = (t0 - t3) - z1;

  // odd part
  const int p = wrap16(-(t4 + t5));
  const int q = wrap16(t6 + t7);
  const int z5 = ((p + q) * kFdctSin6) >> kFdctSin6Shift;
  const int z3 = (wrap16(t5 + t6) * kFdctCos4) >> kFdctCos4Shift;
  const int z4 = ((q * kFdctCos6PlusSin6) >> kFdctCos6PlusSin6Shift) - z5;
  const int z2 = -z5 - ((p * kFdctCos6MinusSin6) >> kFdctCos6MinusSin6Shift);
  const int y1 = t7 + z3 + z4;
  const int y7 = t7 + z3 - z4;
  const int y3 = t7 - z3 - z2;
  const int y5 = t7 - z3 + z2;

  const int y[8] = {y0, y1, y2, y3, y4, y5, y6, y7};
  for (int k = 0; k < 8; ++k) x[k * step] = wrap16(y[k]);
}

// Scaled 4-point forward DCT (the even half of aan8) of a, b, c, d.
void aan4(int16_t& a, int16_t& b, int16_t& c, int16_t& d) {
  const int ad = a - d, bc = b - c;
  const int e = (wrap16(ad + bc) * kFdctCos4) >> kFdctCos4Shift;
  const int y0 = a + b + c + d;
  const int y2 = (a + d) - (b + c);
  const int y1 = ad + e;
  const int y3 = ad - e;
  a = wrap16(y0);
  b = wrap16(y1);
  c = wrap16(y2);
  d = wrap16(y3);
}

void applyForwardScale(int16_t block[64], const int16_t* scale) {
  for (int k = 0; k < 64; ++k) {
    block[k] = wrap16((int32_t{scale[k]} * block[k]) / kFdctScaleDivisor);
  }
}

int64_t mul30(int64_t v, int32_t k) { return (v * k) >> 30; }

// Bounds that keep every 64-bit product of the 2-4-8 inverse from
// overflowing; no coefficient a segment can carry comes near them.
int64_t clampMagnitude(int64_t v, int64_t limit) { return v > limit ? limit : v < -limit ? -limit : v; }
constexpr int64_t kInputLimit = int64_t{1} << 32;
constexpr int64_t kLineLimit = int64_t{1} << 31;


// 16-bit lane operations of the SIMD kernels, one value at a time.
int16_t addSaturated(int a, int b) { return saturate16(int64_t{a} + b); }
int16_t subSaturated(int a, int b) { return saturate16(int64_t{a} - b); }
int16_t mulHigh(int a, int16_t k) { return static_cast<int16_t>((a * k) >> 16); }
// 32-bit lane addition, wrapping as the registers do.
int32_t addWrapped(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t subWrapped(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Row pass of the 8-8 inverse: even and odd halves as pairs of products, the
// outputs rounded, shifted and saturated to 16 bits.
void inverseRowPlain(int16_t* x, const int16_t* c) {
  const int c4 = c[0], c2 = c[1], c6 = c[2], c1 = c[3], c3 = c[4], c5 = c[5], c7 = c[6];
  const int x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3], x4 = x[4], x5 = x[5], x6 = x[6], x7 = x[7];
  const int32_t even[4] = {
      addWrapped(addWrapped(x0 * c4 + x2 * c2, x4 * c4 + x6 * c6), kIdctRowRounding),
      addWrapped(addWrapped(x0 * c4 + x2 * c6, -x4 * c4 - x6 * c2), kIdctRowRounding),
      addWrapped(addWrapped(x0 * c4 - x2 * c6, -x4 * c4 + x6 * c2), kIdctRowRounding),
      addWrapped(addWrapped(x0 * c4 - x2 * c2, x4 * c4 - x6 * c6), kIdctRowRounding)};
  const int32_t odd[4] = {addWrapped(x1 * c1 + x3 * c3, x5 * c5 + x7 * c7),
                          addWrapped(x1 * c3 - x3 * c7, -x5 * c1 - x7 * c5),
                          addWrapped(x1 * c5 - x3 * c1, x5 * c7 + x7 * c3),
                          addWrapped(x1 * c7 - x3 * c5, x5 * c3 - x7 * c1)};
  for (int n = 0; n < 4; ++n) {
    x[n] = saturate16(addWrapped(even[n], odd[n]) >> kIdctRowShift);
    x[7 - n] = saturate16(subWrapped(even[n], odd[n]) >> kIdctRowShift);
  }
}

// Column pass of the 8-8 inverse on the column starting at x (stride 8):
// tangent butterflies with saturating additions.
void inverseColumnPlain(int16_t* x) {
  const int x0 = x[0], x1 = x[8], x2 = x[16], x3 = x[24];
  const int x4 = x[32], x5 = x[40], x6 = x[48], x7 = x[56];
  const int tp17 = addSaturated(x1, mulHigh(x7, kIdctTan1));
  const int tm17 = subSaturated(mulHigh(x1, kIdctTan1), x7);
  const int tp35 = addSaturated(x3, addSaturated(mulHigh(x5, kIdctTan3Minus1), x5));
  const int tm35 = subSaturated(addSaturated(mulHigh(x3, kIdctTan3Minus1), x3), x5);
  const int b0 = addSaturated(tp17, tp35);
  const int b3 = subSaturated(tm17, tm35);
  const int t1 = subSaturated(tp17, tp35);
  const int t2 = addSaturated(tm17, tm35);
  const int sum12 = addSaturated(t1, t2);
  const int diff12 = subSaturated(t1, t2);
  const int b1 = addSaturated(mulHigh(sum12, kIdctCos4Minus1), sum12);
  const int b2 = addSaturated(mulHigh(diff12, kIdctCos4Minus1), diff12);

  const int tp26 = addSaturated(x2, mulHigh(x6, kIdctTan2));
  const int tm26 = subSaturated(mulHigh(x2, kIdctTan2), x6);
  const int tp04 = addSaturated(x0, x4);
  const int tm04 = subSaturated(x0, x4);
  const int a[4] = {addSaturated(tp04, tp26), addSaturated(tm04, tm26), subSaturated(tm04, tm26),
                    subSaturated(tp04, tp26)};
  const int b[4] = {b0, b1, b2, b3};
  for (int n = 0; n < 4; ++n) {
    x[8 * n] = static_cast<int16_t>(
        addSaturated(addSaturated(a[n], kIdctColumnRoundingUp), b[n]) >> kIdctColumnShift);
    x[8 * (7 - n)] = static_cast<int16_t>(
        subSaturated(addSaturated(a[n], kIdctColumnRoundingDown), b[n]) >> kIdctColumnShift);
  }
}

}  // namespace

void idct88Plain(int16_t block[64]) {
  for (int r = 0; r < 8; ++r) inverseRowPlain(block + 8 * r, kIdctRowCos[kIdctRowGroup[r]]);
  for (int c = 0; c < 8; ++c) inverseColumnPlain(block + c);
}

void idct88Reference(int16_t block[64]) {
  const double* basis = idctBasis();
  double acc[64] = {};
  for (int in = 0; in < 64; ++in) {
    if (block[in] == 0) continue;  // adds nothing
    const double v = block[in];
    const double* b = basis + in * 64;
    for (int out = 0; out < 64; ++out) acc[out] += v * b[out];
  }
  for (int out = 0; out < 64; ++out) {
    // Truncation towards zero; out-of-range results (garbage input) saturate.
    const double v = acc[out];
    block[out] = v >= 32767.0 ? int16_t{32767} : v <= -32768.0 ? int16_t{-32768}
                                                               : static_cast<int16_t>(v);
  }
}

void transposePlain(int16_t block[64]) {
  for (int r = 0; r < 8; ++r) {
    for (int c = r + 1; c < 8; ++c) {
      const int16_t t = block[8 * r + c];
      block[8 * r + c] = block[8 * c + r];
      block[8 * c + r] = t;
    }
  }
}

void scalePlain(int16_t block[64], const int16_t factor[64]) {
  for (int k = 0; k < 64; ++k) block[k] = saturate16(int32_t{block[k]} * factor[k]);
}

void fdct88Plain(int16_t block[64]) {
  // Rows of the transposed block are picture columns: first the vertical
  // transform, then the horizontal one on the transposed result.
  for (int r = 0; r < 8; ++r) aan8(block + 8 * r, 1);
  int16_t scratch[64];
  std::memcpy(scratch, block, sizeof scratch);
  transposePlain(scratch);
  for (int r = 0; r < 8; ++r) aan8(scratch + 8 * r, 1);
  std::memcpy(block, scratch, sizeof scratch);
  applyForwardScale(block, fdctScale88());
}

void fdct248Plain(int16_t block[64]) {
  // Each row is one picture column; its even and odd positions are the two
  // fields, transformed separately.
  for (int r = 0; r < 8; ++r) {
    int16_t* x = block + 8 * r;
    aan4(x[0], x[2], x[4], x[6]);
    aan4(x[1], x[3], x[5], x[7]);
  }
  int16_t scratch[64];
  std::memcpy(scratch, block, sizeof scratch);
  transposePlain(scratch);
  for (int r = 0; r < 8; ++r) aan8(scratch + 8 * r, 1);
  // Sum of the fields into rows 0..3, their difference into rows 4..7.
  for (int n = 0; n < 4; ++n) {
    for (int i = 0; i < 8; ++i) {
      const int even = scratch[8 * (2 * n) + i];
      const int odd = scratch[8 * (2 * n + 1) + i];
      block[8 * n + i] = wrap16(even + odd);
      block[8 * (n + 4) + i] = wrap16(even - odd);
    }
  }
  applyForwardScale(block, fdctScale248());
}

BlockActivity activityPlain(const int16_t x[64]) {
  // 32-bit sums: 56 differences of 16-bit samples fit.
  BlockActivity a;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 7; ++c) a.betweenLines += std::abs(x[8 * r + c] - x[8 * r + c + 1]);
  for (int k = 0; k < 7; ++k)
    for (int c = 0; c < 8; ++c) a.betweenColumns += std::abs(x[8 * k + c] - x[8 * k + 8 + c]);
  return a;
}

void idct248(const int64_t x[64], int16_t out[64]) {
  const int32_t* k = idct248Constants();
  int64_t lines[64];

  // passes 1 and 2: per column, the 4-point inverse of the field sum (rows
  // 0..3) and of the field difference (rows 4..7), then the two fields
  // rebuilt from them; the input carries the 4-point prescale.
  for (int h = 0; h < 8; ++h) {
    int64_t g[2][4];
    for (int half = 0; half < 2; ++half) {
      const int64_t* col = x + 8 * 4 * half + h;
      const int64_t x0 = clampMagnitude(col[0], kInputLimit), x1 = clampMagnitude(col[8], kInputLimit);
      const int64_t x2 = clampMagnitude(col[16], kInputLimit), x3 = clampMagnitude(col[24], kInputLimit);
      const int64_t e0 = x0 / 4;
      const int64_t e2 = x2 / 2;
      const int64_t s13 = (x1 + x3) / 2;
      const int64_t t = mul30(x1, k[kIdct248AMinusHalf]) + mul30(x3, k[kIdct248MinusAPlusHalf]);
      g[half][0] = e0 + e2 + s13;
      g[half][1] = e0 - e2 + t;
      g[half][2] = e0 - e2 - t;
      g[half][3] = e0 + e2 - s13;
    }
    for (int z = 0; z < 4; ++z) {
      lines[8 * (2 * z) + h] = clampMagnitude((g[0][z] + g[1][z]) / 4, kLineLimit);
      lines[8 * (2 * z + 1) + h] = clampMagnitude((g[0][z] - g[1][z]) / 4, kLineLimit);
    }
  }

  // passes 3 and 4: per line, the 8-point inverse. The input carries
  // 1 / cos(h pi / 16), so each output is the sum of two neighbouring values
  // of D(j) = T0 / 2 + sum over h of T(h) cos(j h pi / 8).
  for (int y = 0; y < 8; ++y) {
    const int64_t* t = lines + 8 * y;
    // cosTerm[h][m] = T(h) cos(m pi / 8), for m = 0..15
    int64_t cosTerm[8][16];
    for (int h = 1; h < 8; ++h) {
      const int64_t c1 = mul30(t[h], k[kIdct248Cos1]);
      const int64_t c2 = mul30(t[h], k[kIdct248A]);
      const int64_t c3 = -mul30(t[h], k[kIdct248MinusCos3]);
      const int64_t quarter[5] = {t[h], c1, c2, c3, 0};
      for (int m = 0; m < 16; ++m) {
        // cos(m pi / 8) by its quadrant
        const int r = m % 8;
        const int64_t v = r <= 4 ? quarter[r] : -quarter[8 - r];
        cosTerm[h][m] = m < 8 ? v : -v;
      }
    }
    int64_t d[9];
    for (int j = 0; j <= 8; ++j) {
      int64_t sum = t[0] / 2;
      for (int h = 1; h < 8; ++h) sum += cosTerm[h][(j * h) % 16];
      d[j] = sum;
    }
    for (int col = 0; col < 8; ++col) {
      const int64_t v = d[col] + d[col + 1];
      out[8 * y + col] = saturate16((v + 8192) >> 13);
    }
  }
}

const TransformKernels& plainTransformKernels() {
  static constexpr TransformKernels kPlain{"plain", idct88Plain, transposePlain, fdct88Plain,
                                           scalePlain, fdct248Plain, activityPlain};
  return kPlain;
}

bool simdKernelsUsable(const CpuFeatures& cpu) { return cpu.mmx && cpu.sse && cpu.sse2; }

const TransformKernels& chooseTransformKernels(const CpuFeatures& cpu, bool forcePlain) {
  const TransformKernels* simd = sse2TransformKernels();
  if (forcePlain || simd == nullptr || !simdKernelsUsable(cpu)) return plainTransformKernels();
  return *simd;
}

const TransformKernels& transformKernels() {
  // Chosen once, before any frame is coded, and read-only from then on.
  static const TransformKernels& chosen =
      chooseTransformKernels(detectCpuFeatures(), plainKernelsForced(std::getenv("QAV_KERNELS")));
  return chosen;
}

}  // namespace qav
