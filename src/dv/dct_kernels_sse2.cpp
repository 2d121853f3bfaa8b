// SSE2 twins of the plain 8-8 inverse DCT and transpose (dct_kernels.cpp).
//
// The inverse is Intel's AP-922 row-column scheme in 16-bit fixed point: a
// row pass of pmaddwd products with per-row cosine tables (each row group
// prescaled for the column pass), rounded by 2048 and shifted by 12, then a
// column pass of tangent butterflies with saturating additions, rounded by 16
// (or 15 on the mirrored outputs, so that the pair rounds symmetrically) and
// shifted by 5. It rounds where the plain kernel truncates: results differ
// from the plain kernel's by at most one.

#include "dv/transform_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace qav {
namespace {

// Row cosine constants, 2^15 cos(k pi / 16) cos(g pi / 16) rounded, for the
// row groups g: rows 0 and 4 (g = 4), 1 and 7 (g = 1), 2 and 6 (g = 2),
// 3 and 5 (g = 3). Columns: c4, c2, c6, c1, c3, c5, c7.
constexpr int16_t kRowCos[4][7] = {
    {16384, 21407, 8867, 22725, 19266, 12873, 4520},
    {22725, 29692, 12299, 31521, 26722, 17855, 6270},
    {21407, 27969, 11585, 29692, 25172, 16819, 5906},
    {19266, 25172, 10426, 26722, 22654, 15137, 5315},
};
constexpr int kRowGroup[8] = {0, 1, 2, 3, 0, 3, 2, 1};

// Column-pass constants as 16-bit fractions.
constexpr int16_t kTan1 = 13036;        // tan(pi/16)
constexpr int16_t kTan2 = 27146;        // tan(2 pi/16)
constexpr int16_t kTan3Minus1 = -21746; // tan(3 pi/16) - 1
constexpr int16_t kCos4Minus1 = -19195; // cos(pi/4) - 1

struct RowTable {
  __m128i even02, even46, odd13, odd57;
};

RowTable rowTable(int group) {
  const int16_t* c = kRowCos[group];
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
  const __m128i rounding = _mm_set1_epi32(2048);
  const __m128i even = _mm_add_epi32(
      _mm_add_epi32(_mm_madd_epi16(p02, t.even02), _mm_madd_epi16(p46, t.even46)), rounding);
  const __m128i odd = _mm_add_epi32(_mm_madd_epi16(p13, t.odd13), _mm_madd_epi16(p57, t.odd57));
  const __m128i low = _mm_srai_epi32(_mm_add_epi32(even, odd), 12);   // y0 y1 y2 y3
  __m128i high = _mm_srai_epi32(_mm_sub_epi32(even, odd), 12);        // y7 y6 y5 y4
  high = _mm_shuffle_epi32(high, _MM_SHUFFLE(0, 1, 2, 3));
  return _mm_packs_epi32(low, high);
}

__m128i mulFraction(__m128i x, int16_t k) { return _mm_mulhi_epi16(x, _mm_set1_epi16(k)); }

void idct88Sse2(int16_t block[64]) {
  static const RowTable tables[4] = {rowTable(0), rowTable(1), rowTable(2), rowTable(3)};
  __m128i x[8];
  for (int r = 0; r < 8; ++r) {
    const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
    x[r] = inverseRow(row, tables[kRowGroup[r]]);
  }

  // column pass, all eight columns at once
  const __m128i tp17 = _mm_adds_epi16(x[1], mulFraction(x[7], kTan1));
  const __m128i tm17 = _mm_subs_epi16(mulFraction(x[1], kTan1), x[7]);
  const __m128i tp35 = _mm_adds_epi16(x[3], _mm_adds_epi16(mulFraction(x[5], kTan3Minus1), x[5]));
  const __m128i tm35 = _mm_subs_epi16(_mm_adds_epi16(mulFraction(x[3], kTan3Minus1), x[3]), x[5]);
  const __m128i b0 = _mm_adds_epi16(tp17, tp35);
  const __m128i b3 = _mm_subs_epi16(tm17, tm35);
  const __m128i t1 = _mm_subs_epi16(tp17, tp35);
  const __m128i t2 = _mm_adds_epi16(tm17, tm35);
  const __m128i sum12 = _mm_adds_epi16(t1, t2);
  const __m128i diff12 = _mm_subs_epi16(t1, t2);
  const __m128i b1 = _mm_adds_epi16(mulFraction(sum12, kCos4Minus1), sum12);
  const __m128i b2 = _mm_adds_epi16(mulFraction(diff12, kCos4Minus1), diff12);

  const __m128i tp26 = _mm_adds_epi16(x[2], mulFraction(x[6], kTan2));
  const __m128i tm26 = _mm_subs_epi16(mulFraction(x[2], kTan2), x[6]);
  const __m128i tp04 = _mm_adds_epi16(x[0], x[4]);
  const __m128i tm04 = _mm_subs_epi16(x[0], x[4]);
  const __m128i a[4] = {_mm_adds_epi16(tp04, tp26), _mm_adds_epi16(tm04, tm26),
                        _mm_subs_epi16(tm04, tm26), _mm_subs_epi16(tp04, tp26)};
  const __m128i b[4] = {b0, b1, b2, b3};

  const __m128i round16 = _mm_set1_epi16(16);
  const __m128i round15 = _mm_set1_epi16(15);
  for (int n = 0; n < 4; ++n) {
    const __m128i up = _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(a[n], round16), b[n]), 5);
    const __m128i down = _mm_srai_epi16(_mm_subs_epi16(_mm_adds_epi16(a[n], round15), b[n]), 5);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * n), up);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * (7 - n)), down);
  }
}

void transposeSse2(int16_t block[64]) {
  __m128i r[8];
  for (int i = 0; i < 8; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  const __m128i out[8] = {_mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4),
                          _mm_unpacklo_epi64(b1, b5), _mm_unpackhi_epi64(b1, b5),
                          _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
                          _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7)};
  for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * i), out[i]);
}

}  // namespace

const TransformKernels* sse2TransformKernels() {
  static constexpr TransformKernels kSse2{"sse2", idct88Sse2, transposeSse2, fdct88Plain};
  return &kSse2;
}

}  // namespace qav

#else

namespace qav {
const TransformKernels* sse2TransformKernels() { return nullptr; }
}  // namespace qav

#endif
