// SPDX-License-Identifier: GPL-3.0-or-later
// The SSE2 twin of blendBlockLinesPlain (overlay_blend.cpp): a block line at a time,
// every kind of cell blended and the right one picked per lane, instead of a
// branch and a 64-bit division per cell. The arithmetic is single precision
// on whole numbers below 2^24, where the products and sums are exact and a
// division by a + b < 512 rounds by less than the 1 / (a + b) that separates
// a quotient from a whole number, so truncation gives the integer result.
// Rows with a cell no mask holds, and plans whose mixes are larger (fades),
// go to the plain twin.

#include <cstring>

#include "stamp/blend_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

namespace qav {
namespace {

// What one row's lanes need of the plan, in vector form.
struct PlanLanes {
  __m128 brightness;
  __m128 textSpan;  // brightness - outline level
  __m128 by255;
  __m128i level;
  __m128 a[4], b[4], c[4];
  __m128 ringTerm[4];  // a * outline level
};

PlanLanes lanesOf(const BlendPlan& plan) {
  PlanLanes l;
  l.brightness = _mm_set1_ps(static_cast<float>(plan.brightness));
  l.textSpan = _mm_set1_ps(static_cast<float>(plan.brightness - plan.outlineLevel));
  l.by255 = _mm_set1_ps(255.0f);
  l.level = _mm_set1_epi32(plan.outlineLevel);
  for (int w = 0; w < 4; ++w) {
    l.a[w] = _mm_set1_ps(static_cast<float>(plan.mixA[w]));
    l.b[w] = _mm_set1_ps(static_cast<float>(plan.mixB[w]));
    l.c[w] = _mm_set1_ps(static_cast<float>(plan.mixA[w] + plan.mixB[w]));
    l.ringTerm[w] = _mm_set1_ps(static_cast<float>(plan.mixA[w] * plan.outlineLevel));
  }
  return l;
}

__m128i select32(__m128i where, __m128i then, __m128i otherwise) {
  return _mm_or_si128(_mm_and_si128(where, then), _mm_andnot_si128(where, otherwise));
}

// Four lanes: cells v and samples s as 32-bit values.
inline __attribute__((always_inline)) __m128i blendFour(const BlendPlan& plan, const PlanLanes& l, __m128i v, __m128i s) {
  const __m128 sf = _mm_cvtepi32_ps(s);
  const __m128 vf = _mm_cvtepi32_ps(v);
  // The text's target: the outline level raised by the coverage, or the
  // sample moved toward the brightness by it.
  __m128i target;
  if (plan.outline) {
    target = _mm_add_epi32(l.level, _mm_cvttps_epi32(_mm_div_ps(_mm_mul_ps(l.textSpan, vf), l.by255)));
  } else {
    target = _mm_add_epi32(s, _mm_cvttps_epi32(_mm_div_ps(_mm_mul_ps(_mm_sub_ps(l.brightness, sf), vf), l.by255)));
  }
  __m128i out = target;
  if (plan.keep[0] != 0) {
    const __m128 mixed = _mm_add_ps(_mm_mul_ps(l.a[0], _mm_cvtepi32_ps(target)), _mm_mul_ps(l.b[0], sf));
    out = _mm_cvttps_epi32(_mm_div_ps(mixed, l.c[0]));
  }
  for (int w = 1; w <= 3; ++w) {
    const __m128i isRing = _mm_cmpeq_epi32(v, _mm_set1_epi32(1000 + w));
    __m128i ring = l.level;
    if (plan.keep[w] != 0) {
      ring = _mm_cvttps_epi32(_mm_div_ps(_mm_add_ps(l.ringTerm[w], _mm_mul_ps(l.b[w], sf)), l.c[w]));
    }
    out = select32(isRing, ring, out);
  }
  return select32(_mm_cmpeq_epi32(v, _mm_setzero_si128()), s, out);  // empty cells keep the sample
}

// Every lane 0..255 or a ring.
bool cellsAMaskHolds(__m128i v) {
  const __m128i text =
      _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16(-1)), _mm_cmplt_epi16(v, _mm_set1_epi16(256)));
  const __m128i ring = _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16(kOutlineRing1 - 1)),
                                     _mm_cmplt_epi16(v, _mm_set1_epi16(kOutlineRing3 + 1)));
  return _mm_movemask_epi8(_mm_or_si128(text, ring)) == 0xFFFF;
}

void blendBlockLinesSse2(const BlendPlan& plan, const int16_t* cells, int cellStride, int16_t* lines, int rows,
                         int from, int to) {
  if (!plan.smallMixes) {
    blendBlockLinesPlain(plan, cells, cellStride, lines, rows, from, to);
    return;
  }
  const PlanLanes l = lanesOf(plan);
  const __m128i zero = _mm_setzero_si128();
  const bool whole = from == 0 && to == 8;
  for (int r = 0; r < rows; ++r) {
    const int16_t* rowCells = cells + r * cellStride;
    int16_t* line = lines + 8 * r;
    // A part of a line goes through eight lanes whose other cells are empty
    // (only the covered cells are read).
    alignas(16) int16_t cellLanes[8] = {};
    if (!whole) std::memcpy(cellLanes + from, rowCells + from, sizeof(int16_t) * (to - from));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(whole ? rowCells : cellLanes));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero)) == 0xFFFF) continue;  // no ink
    if (!cellsAMaskHolds(v)) {
      blendBlockLinesPlain(plan, rowCells, cellStride, line, 1, from, to);
      continue;
    }
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
    // Widened to 32 bits (the cells are non-negative here, the samples signed).
    const __m128i vLow = _mm_unpacklo_epi16(v, zero);
    const __m128i vHigh = _mm_unpackhi_epi16(v, zero);
    const __m128i sLow = _mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16);
    const __m128i sHigh = _mm_srai_epi32(_mm_unpackhi_epi16(s, s), 16);
    // Every blend lies between 16-bit values: the pack does not saturate.
    const __m128i out = _mm_packs_epi32(blendFour(plan, l, vLow, sLow), blendFour(plan, l, vHigh, sHigh));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line), out);
  }
}

}  // namespace

const BlendKernels* sse2BlendKernels() {
  static constexpr BlendKernels kSse2{"sse2", blendBlockLinesSse2};
  return &kSse2;
}

}  // namespace qav

#else

namespace qav {
const BlendKernels* sse2BlendKernels() { return nullptr; }
}  // namespace qav

#endif
