// Plain DCT kernels, the 2-4-8 transforms and the one-time kernel choice.

#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>

#include "dv/transform_kernels.h"
#include "dv/transform_tables.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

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
  const int z1 = (wrap16((t0 - t3) + (t1 - t2)) * 23171) >> 15;  // x 0.70711
  const int y2 = (t0 - t3) + z1;
  const int y6 = (t0 - t3) - z1;

  // odd part
  const int p = wrap16(-(t4 + t5));
  const int q = wrap16(t6 + t7);
  const int z5 = ((p + q) * 25079) >> 16;            // x 0.38268
  const int z3 = (wrap16(t5 + t6) * 23171) >> 15;    // x 0.70711
  const int z4 = ((q * 21407) >> 14) - z5;           // x 1.30656
  const int z2 = -z5 - ((p * 17734) >> 15);          // x 0.54120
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
  const int e = (wrap16(ad + bc) * 23171) >> 15;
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
    block[k] = wrap16((int32_t{scale[k]} * block[k]) / 131072);
  }
}

int64_t mul30(int64_t v, int32_t k) { return (v * k) >> 30; }

// Bounds that keep every 64-bit product of the 2-4-8 inverse from
// overflowing; no coefficient a segment can carry comes near them.
int64_t clampMagnitude(int64_t v, int64_t limit) { return v > limit ? limit : v < -limit ? -limit : v; }
constexpr int64_t kInputLimit = int64_t{1} << 32;
constexpr int64_t kLineLimit = int64_t{1} << 31;

}  // namespace

void idct88Plain(int16_t block[64]) {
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
  static constexpr TransformKernels kPlain{"plain", idct88Plain, transposePlain, fdct88Plain};
  return kPlain;
}

CpuFeatures detectCpuFeatures() {
  CpuFeatures cpu;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return cpu;
  char vendor[13] = {};
  std::memcpy(vendor, &b, 4);
  std::memcpy(vendor + 4, &d, 4);
  std::memcpy(vendor + 8, &c, 4);
  cpu.intel = std::strcmp(vendor, "GenuineIntel") == 0;
  cpu.amd = std::strcmp(vendor, "AuthenticAMD") == 0;
  if (a >= 1 && __get_cpuid(1, &a, &b, &c, &d)) {
    cpu.mmx = (d >> 23) & 1;
    cpu.sse = (d >> 25) & 1;
    cpu.sse2 = (d >> 26) & 1;
  }
  if ((cpu.amd || (cpu.intel && !cpu.sse)) && __get_cpuid_max(0x80000000u, nullptr) > 0x80000000u &&
      __get_cpuid(0x80000001u, &a, &b, &c, &d)) {
    cpu.amd3dNow = (d >> 31) & 1;
    cpu.amd3dNowExt = cpu.amd3dNow && ((d >> 30) & 1);
    cpu.amdMmxExt = cpu.amd3dNowExt && ((d >> 22) & 1);
  }
#endif
  return cpu;
}

bool simdKernelsUsable(const CpuFeatures& cpu) {
  if (!cpu.intel && !cpu.amd) return false;
  if (!cpu.mmx) return false;
  const bool wordShuffle = cpu.sse || (cpu.amd && cpu.amdMmxExt);
  return wordShuffle && cpu.sse2;
}

const TransformKernels& transformKernels() {
  static std::once_flag once;
  static const TransformKernels* chosen = nullptr;
  std::call_once(once, [] {
    const TransformKernels* simd = sse2TransformKernels();
    chosen = (simd && simdKernelsUsable(detectCpuFeatures())) ? simd : &plainTransformKernels();
  });
  return *chosen;
}

}  // namespace qav
