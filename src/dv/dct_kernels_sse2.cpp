// SPDX-License-Identifier: GPL-3.0-or-later
// SSE2 twins of the plain 8-8 inverse DCT, transpose, 8-8 and 2-4-8
// forward DCTs and block activity (dct_kernels.cpp); each computes exactly
// the plain kernel's integers.
//
// The inverse is Intel's AP-922 row-column scheme in 16-bit fixed point: a
// row pass of pmaddwd products with per-row cosine tables (each row group
// prescaled for the column pass), rounded and shifted, then a column pass of
// tangent butterflies with saturating additions. The forward DCT runs the
// Arai-Agui-Nakajima butterflies on eight lines at once in 16-bit lanes,
// which wrap as the plain kernel's wrap16 does.

#include "dv/dct_kernel_constants.h"
#include "dv/transform_kernels.h"
#include "dv/transform_tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace qav {
namespace {

// The forward transforms' steps work on arrays of registers: inlined, the
// arrays stay in registers instead of going through memory at each call.
#define QAV_INLINE_STEP inline __attribute__((always_inline))

struct RowTable {
  __m128i even02, even46, odd13, odd57;
};

RowTable rowTable(int group) {
  const int16_t* c = kIdctRowCos[group];
  const int16_t c4 = c[0], c2 = c[1], c6 = c[2], c1 = c[3], c3 = c[4], c5 = c[5], c7 = c[6];
  RowTable t;
  // pmaddwd pairs: lane n of the result is output n of the half transform.
  t.even02 = _mm_setr_epi16(c4, c2, c4, c6, c4, static_cast<int16_t>(-c6), c4,
                            static_cast<int16_t>(-c2));
  t.even46 = _mm_setr_epi16(c4, c6, static_cast<int16_t>(-c4), static_cast<int16_t>(-c2),
                            static_cast<int16_t>(-c4), c2, c4, static_cast<int16_t>(-c6));
  t.odd13 = _mm_setr_epi16(c1, c3, c3, static_cast<int16_t>(-c7), c5, static_cast<int16_t>(-c1),
                           c7, static_cast<int16_t>(-c5));
  t.odd57 = _mm_setr_epi16(c5, c7, static_cast<int16_t>(-c1), static_cast<int16_t>(-c5), c7, c3,
                           c3, static_cast<int16_t>(-c1));
  return t;
}

__m128i inverseRow(__m128i x, const RowTable& t) {
  // (x0 x2 x1 x3 | x4 x6 x5 x7), then each 32-bit pair broadcast.
  __m128i y = _mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0));
  y = _mm_shufflehi_epi16(y, _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i p02 = _mm_shuffle_epi32(y, _MM_SHUFFLE(0, 0, 0, 0));
  const __m128i p13 = _mm_shuffle_epi32(y, _MM_SHUFFLE(1, 1, 1, 1));
  const __m128i p46 = _mm_shuffle_epi32(y, _MM_SHUFFLE(2, 2, 2, 2));
  const __m128i p57 = _mm_shuffle_epi32(y, _MM_SHUFFLE(3, 3, 3, 3));
  const __m128i rounding = _mm_set1_epi32(kIdctRowRounding);
  const __m128i even = _mm_add_epi32(
      _mm_add_epi32(_mm_madd_epi16(p02, t.even02), _mm_madd_epi16(p46, t.even46)), rounding);
  const __m128i odd = _mm_add_epi32(_mm_madd_epi16(p13, t.odd13), _mm_madd_epi16(p57, t.odd57));
  const __m128i low = _mm_srai_epi32(_mm_add_epi32(even, odd), kIdctRowShift);   // y0 y1 y2 y3
  __m128i high = _mm_srai_epi32(_mm_sub_epi32(even, odd), kIdctRowShift);        // y7 y6 y5 y4
  high = _mm_shuffle_epi32(high, _MM_SHUFFLE(0, 1, 2, 3));
  return _mm_packs_epi32(low, high);
}

__m128i mulFraction(__m128i x, int16_t k) { return _mm_mulhi_epi16(x, _mm_set1_epi16(k)); }

void idct88Sse2(int16_t block[64]) {
  static const RowTable tables[4] = {rowTable(0), rowTable(1), rowTable(2), rowTable(3)};
  __m128i x[8];
  for (int r = 0; r < 8; ++r) {
    const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
    x[r] = inverseRow(row, tables[kIdctRowGroup[r]]);
  }

  // column pass, all eight columns at once
  const __m128i tp17 = _mm_adds_epi16(x[1], mulFraction(x[7], kIdctTan1));
  const __m128i tm17 = _mm_subs_epi16(mulFraction(x[1], kIdctTan1), x[7]);
  const __m128i tp35 = _mm_adds_epi16(x[3], _mm_adds_epi16(mulFraction(x[5], kIdctTan3Minus1), x[5]));
  const __m128i tm35 = _mm_subs_epi16(_mm_adds_epi16(mulFraction(x[3], kIdctTan3Minus1), x[3]), x[5]);
  const __m128i b0 = _mm_adds_epi16(tp17, tp35);
  const __m128i b3 = _mm_subs_epi16(tm17, tm35);
  const __m128i t1 = _mm_subs_epi16(tp17, tp35);
  const __m128i t2 = _mm_adds_epi16(tm17, tm35);
  const __m128i sum12 = _mm_adds_epi16(t1, t2);
  const __m128i diff12 = _mm_subs_epi16(t1, t2);
  const __m128i b1 = _mm_adds_epi16(mulFraction(sum12, kIdctCos4Minus1), sum12);
  const __m128i b2 = _mm_adds_epi16(mulFraction(diff12, kIdctCos4Minus1), diff12);

  const __m128i tp26 = _mm_adds_epi16(x[2], mulFraction(x[6], kIdctTan2));
  const __m128i tm26 = _mm_subs_epi16(mulFraction(x[2], kIdctTan2), x[6]);
  const __m128i tp04 = _mm_adds_epi16(x[0], x[4]);
  const __m128i tm04 = _mm_subs_epi16(x[0], x[4]);
  const __m128i a[4] = {_mm_adds_epi16(tp04, tp26), _mm_adds_epi16(tm04, tm26),
                        _mm_subs_epi16(tm04, tm26), _mm_subs_epi16(tp04, tp26)};
  const __m128i b[4] = {b0, b1, b2, b3};

  const __m128i round16 = _mm_set1_epi16(kIdctColumnRoundingUp);
  const __m128i round15 = _mm_set1_epi16(kIdctColumnRoundingDown);
  for (int n = 0; n < 4; ++n) {
    const __m128i up = _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(a[n], round16), b[n]), kIdctColumnShift);
    const __m128i down = _mm_srai_epi16(_mm_subs_epi16(_mm_adds_epi16(a[n], round15), b[n]), kIdctColumnShift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * n), up);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * (7 - n)), down);
  }
}

QAV_INLINE_STEP void transposeRegisters(__m128i r[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

QAV_INLINE_STEP void load8(const int16_t* p, __m128i r[8]) {
  for (int i = 0; i < 8; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * i));
}

QAV_INLINE_STEP void store8(const __m128i r[8], int16_t* p) {
  for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8 * i), r[i]);
}

void transposeSse2(int16_t block[64]) {
  __m128i r[8];
  load8(block, r);
  transposeRegisters(r);
  store8(r, block);
}

// Bits shift..shift+15 of the 32-bit products x * k, as (x * k) >> shift
// keeps them in a 16-bit register.
template <int kShift>
__m128i mulShift(__m128i x, int16_t k) {
  const __m128i kk = _mm_set1_epi16(k);
  const __m128i high = _mm_mulhi_epi16(x, kk);
  const __m128i low = _mm_mullo_epi16(x, kk);
  return _mm_or_si128(_mm_slli_epi16(high, 16 - kShift), _mm_srli_epi16(low, kShift));
}

// ((p + q) * k) >> 16 with the sum taken in 32 bits.
__m128i sumMulHigh(__m128i p, __m128i q, int16_t k) {
  const __m128i kk = _mm_set1_epi16(k);
  const __m128i low = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(p, q), kk), 16);
  const __m128i high = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(p, q), kk), 16);
  return _mm_packs_epi32(low, high);
}

// The plain kernel's aan8 on each lane: register k holds value k of eight
// lines.
QAV_INLINE_STEP void aan8Lanes(__m128i x[8]) {
  const __m128i t0 = _mm_add_epi16(x[0], x[7]), t7 = _mm_sub_epi16(x[0], x[7]);
  const __m128i t1 = _mm_add_epi16(x[1], x[6]), t6 = _mm_sub_epi16(x[1], x[6]);
  const __m128i t2 = _mm_add_epi16(x[2], x[5]), t5 = _mm_sub_epi16(x[2], x[5]);
  const __m128i t3 = _mm_add_epi16(x[3], x[4]), t4 = _mm_sub_epi16(x[3], x[4]);

  // even part
  const __m128i s03 = _mm_add_epi16(t0, t3), d03 = _mm_sub_epi16(t0, t3);
  const __m128i s12 = _mm_add_epi16(t1, t2), d12 = _mm_sub_epi16(t1, t2);
  const __m128i z1 = mulShift<kFdctCos4Shift>(_mm_add_epi16(d03, d12), kFdctCos4);
  x[0] = _mm_add_epi16(s03, s12);
  x[4] = _mm_sub_epi16(s03, s12);
  x[2] = _mm_add_epi16(d03, z1);
  x[6] = _mm_sub_epi16(d03, z1);

  // odd part
  const __m128i p = _mm_sub_epi16(_mm_setzero_si128(), _mm_add_epi16(t4, t5));
  const __m128i q = _mm_add_epi16(t6, t7);
  static_assert(kFdctSin6Shift == 16, "sumMulHigh keeps the high half");
  const __m128i z5 = sumMulHigh(p, q, kFdctSin6);
  const __m128i z3 = mulShift<kFdctCos4Shift>(_mm_add_epi16(t5, t6), kFdctCos4);
  const __m128i z4 =
      _mm_sub_epi16(mulShift<kFdctCos6PlusSin6Shift>(q, kFdctCos6PlusSin6), z5);
  const __m128i z2 = _mm_sub_epi16(_mm_sub_epi16(_mm_setzero_si128(), z5),
                                   mulShift<kFdctCos6MinusSin6Shift>(p, kFdctCos6MinusSin6));
  const __m128i t7z3 = _mm_add_epi16(t7, z3), t7mz3 = _mm_sub_epi16(t7, z3);
  x[1] = _mm_add_epi16(t7z3, z4);
  x[7] = _mm_sub_epi16(t7z3, z4);
  x[3] = _mm_sub_epi16(t7mz3, z2);
  x[5] = _mm_add_epi16(t7mz3, z2);
}

// scale * x / 2^17 per lane, truncated towards zero.
QAV_INLINE_STEP __m128i applyScale(__m128i x, __m128i scale) {
  const __m128i low = _mm_mullo_epi16(x, scale);
  const __m128i high = _mm_mulhi_epi16(x, scale);
  const __m128i bias = _mm_set1_epi32(kFdctScaleDivisor - 1);
  __m128i p[2] = {_mm_unpacklo_epi16(low, high), _mm_unpackhi_epi16(low, high)};
  for (__m128i& v : p) {
    v = _mm_add_epi32(v, _mm_and_si128(_mm_srai_epi32(v, 31), bias));
    v = _mm_srai_epi32(v, kFdctScaleShift);
  }
  return _mm_packs_epi32(p[0], p[1]);
}

void fdct88Sse2(int16_t block[64]) {
  // As the plain kernel: each row of the block, then each row of the
  // transposed result; a lane-wise pass works down columns, hence the
  // transposes around it.
  __m128i r[8];
  load8(block, r);
  transposeRegisters(r);
  aan8Lanes(r);
  transposeRegisters(r);
  aan8Lanes(r);
  transposeRegisters(r);
  const int16_t* scale = fdctScale88();
  for (int i = 0; i < 8; ++i) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scale + 8 * i));
    r[i] = applyScale(r[i], s);
  }
  store8(r, block);
}

// The plain kernel's aan4 on each lane of a, b, c, d.
QAV_INLINE_STEP void aan4Lanes(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i ad = _mm_sub_epi16(a, d), bc = _mm_sub_epi16(b, c);
  const __m128i e = mulShift<kFdctCos4Shift>(_mm_add_epi16(ad, bc), kFdctCos4);
  const __m128i sum = _mm_add_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, d));
  const __m128i difference = _mm_sub_epi16(_mm_add_epi16(a, d), _mm_add_epi16(b, c));
  a = sum;
  b = _mm_add_epi16(ad, e);
  c = difference;
  d = _mm_sub_epi16(ad, e);
}

void fdct248Sse2(int16_t block[64]) {
  // As the plain kernel: the two fields of each row (its even and odd
  // values) lane-wise after a transpose, then the 8-point transform across
  // the rows, then the field sum and difference of each pair of results.
  __m128i r[8];
  load8(block, r);
  transposeRegisters(r);
  aan4Lanes(r[0], r[2], r[4], r[6]);
  aan4Lanes(r[1], r[3], r[5], r[7]);
  transposeRegisters(r);
  aan8Lanes(r);
  transposeRegisters(r);
  __m128i out[8];
  for (int n = 0; n < 4; ++n) {
    out[n] = _mm_add_epi16(r[2 * n], r[2 * n + 1]);
    out[n + 4] = _mm_sub_epi16(r[2 * n], r[2 * n + 1]);
  }
  const int16_t* scale = fdctScale248();
  for (int i = 0; i < 8; ++i) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scale + 8 * i));
    out[i] = applyScale(out[i], s);
  }
  store8(out, block);
}

// |a - b| of each lane pair as an unsigned 16-bit value (it never exceeds
// 65535).
__m128i absoluteDifference(__m128i a, __m128i b) {
  return _mm_sub_epi16(_mm_max_epi16(a, b), _mm_min_epi16(a, b));
}

// Adds eight unsigned 16-bit lanes into four 32-bit sums, each lane less
// 32768 (pmaddwd multiplies signed words): the caller adds 32768 back for
// every lane.
__m128i addUnsignedLanes(__m128i sums, __m128i u) {
  const __m128i lessHalf = _mm_xor_si128(u, _mm_set1_epi16(static_cast<int16_t>(0x8000)));
  return _mm_add_epi32(sums, _mm_madd_epi16(lessHalf, _mm_set1_epi16(1)));
}

int sumOfLanes(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}

BlockActivity activitySse2(const int16_t x[64]) {
  __m128i r[8];
  load8(x, r);
  // Between lines: each value against the next in its row; the last lane
  // has no next and is masked to zero (it still counts its 32768).
  const __m128i firstSeven = _mm_setr_epi16(-1, -1, -1, -1, -1, -1, -1, 0);
  __m128i lines = _mm_setzero_si128();
  for (int i = 0; i < 8; ++i) {
    const __m128i next = _mm_srli_si128(r[i], 2);
    lines = addUnsignedLanes(lines, _mm_and_si128(absoluteDifference(r[i], next), firstSeven));
  }
  __m128i columns = _mm_setzero_si128();
  for (int i = 0; i < 7; ++i) columns = addUnsignedLanes(columns, absoluteDifference(r[i], r[i + 1]));
  BlockActivity a;
  a.betweenLines = sumOfLanes(lines) + 64 * 32768;
  a.betweenColumns = sumOfLanes(columns) + 56 * 32768;
  return a;
}

// As scalePlain: the 32-bit products of eight lanes at a time, packed back
// to 16 bits with saturation.
void scaleSse2(int16_t block[64], const int16_t factor[64]) {
  for (int i = 0; i < 64; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(factor + i));
    const __m128i low = _mm_mullo_epi16(v, f);
    const __m128i high = _mm_mulhi_epi16(v, f);
    const __m128i products = _mm_packs_epi32(_mm_unpacklo_epi16(low, high), _mm_unpackhi_epi16(low, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i), products);
  }
}

}  // namespace

const TransformKernels* sse2TransformKernels() {
  static constexpr TransformKernels kSse2{"sse2", idct88Sse2, transposeSse2, fdct88Sse2,
                                          scaleSse2, fdct248Sse2, activitySse2};
  return &kSse2;
}

}  // namespace qav

#else

namespace qav {
const TransformKernels* sse2TransformKernels() { return nullptr; }
}  // namespace qav

#endif
