// SPDX-License-Identifier: GPL-3.0-or-later
// SSSE3 twins of listNonZeroAcPlain and quantiseNonZeroAcPlain
// (block_code_list.cpp): eight values at a time. Listing moves the non-zero
// ones together with one byte shuffle chosen by the mask of non-zero lanes,
// instead of a step per value; quantising divides eight at once.

#include "dv/code_list_kernels.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "dv/block_code_list.h"
#include "dv/codec_data.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define QAV_SSSE3_TARGET __attribute__((target("ssse3")))

namespace qav {
namespace {

// For every mask of eight lanes: the lanes that are set, in order, then
// unused entries. shuffle16 picks 16-bit lanes (0x80: a zero byte), lane the
// lane numbers themselves, count how many are set.
struct LaneCompaction {
  alignas(16) uint8_t shuffle16[256][16];
  alignas(8) uint8_t lane[256][8];
  uint8_t count[256];
};

constexpr LaneCompaction makeLaneCompaction() {
  LaneCompaction t{};
  for (int m = 0; m < 256; ++m) {
    int k = 0;
    for (int j = 0; j < 8; ++j) {
      if (((m >> j) & 1) == 0) continue;
      t.shuffle16[m][2 * k] = static_cast<uint8_t>(2 * j);
      t.shuffle16[m][2 * k + 1] = static_cast<uint8_t>(2 * j + 1);
      t.lane[m][k] = static_cast<uint8_t>(j);
      ++k;
    }
    t.count[m] = static_cast<uint8_t>(k);
    for (int e = k; e < 8; ++e) {
      t.shuffle16[m][2 * e] = 0x80;
      t.shuffle16[m][2 * e + 1] = 0x80;
    }
  }
  return t;
}

constexpr LaneCompaction kCompaction = makeLaneCompaction();

// Sign bits of eight 16-bit lanes as bits 0..7 (the saturating pack keeps
// each value's sign and whether it is zero).
QAV_SSSE3_TARGET inline int laneSigns(__m128i v) {
  return _mm_movemask_epi8(_mm_packs_epi16(v, _mm_setzero_si128()));
}

QAV_SSSE3_TARGET void listNonZeroAcSsse3(const int16_t scan[64], NonZeroAc& out) {
  const __m128i zero = _mm_setzero_si128();
  int count = 0;
  uint64_t negative = 0;
  // Unrolled, each group of eight knows at compile time which area ends in it.
#pragma GCC unroll 8
  for (int c = 0; c < 8; ++c) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scan + 8 * c));
    int mask = ~laneSigns(_mm_cmpeq_epi16(v, zero)) & 0xFF;
    if (c == 0) mask &= 0xFE;  // the DC is not an AC value
    // An area ending within these eight lanes ends after the listed lanes
    // below its end: counted from the table, as a popcount instruction
    // needs a feature bit of its own.
    for (int area = 0; area < 3; ++area) {
      const int end = kAreaStart[area + 1];
      if (end / 8 == c) out.areaEnd[area] = count + kCompaction.count[mask & ((1 << (end % 8)) - 1)];
    }
    if (mask == 0) continue;  // nothing to list (and the entries past count are scratch)
    const __m128i pick = _mm_load_si128(reinterpret_cast<const __m128i*>(kCompaction.shuffle16[mask]));
    // Entries count .. count + 7 are written whole: at most count + 7 <=
    // 8 * c + 6 < 64, and those past the new count are scratch.
    const __m128i magnitudes = _mm_shuffle_epi8(_mm_abs_epi16(v), pick);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.magnitude + count), _mm_unpacklo_epi16(magnitudes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.magnitude + count + 4), _mm_unpackhi_epi16(magnitudes, zero));
    const __m128i lanes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompaction.lane[mask]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out.position + count),
                     _mm_add_epi8(lanes, _mm_set1_epi8(static_cast<char>(8 * c))));
    // The picked values' signs; unused entries are zero and add none.
    negative |= uint64_t(static_cast<unsigned>(laneSigns(_mm_shuffle_epi8(v, pick)))) << count;
    count += kCompaction.count[mask];
  }
  out.areaEnd[3] = count;
  out.count = count;
  out.negative = negative;
}

QAV_SSSE3_TARGET uint64_t quantiseNonZeroAcSsse3(const NonZeroAc& values, const AreaSteps& steps,
                                                  uint8_t quantised[64 + 8]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i largest = _mm_set1_epi16(kMaxAmplitude);
  uint64_t nonZero = 0;
  int k = 0;
#pragma GCC unroll 4
  for (int area = 0; area < 4; ++area) {
    const int end = values.areaEnd[area];
    if (k >= end) continue;
    const __m128i offset = _mm_set1_epi32(steps.offset[area]);
    const __m128i shift = _mm_cvtsi32_si128(steps.shift[area]);
    // Eight entries a step; lanes past the area's end are written too (the
    // next area writes them again, or they are scratch past count, or room
    // past the 64), and their bits are cleared once the area is done.
    for (; k < end; k += 8) {
      const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values.magnitude + k));
      const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values.magnitude + k + 4));
      // Magnitudes are never below zero: the signed saturating pack keeps
      // every one at or above the clamp at or above it.
      const __m128i divided = _mm_packs_epi32(_mm_sra_epi32(_mm_add_epi32(low, offset), shift),
                                              _mm_sra_epi32(_mm_add_epi32(high, offset), shift));
      const __m128i clamped = _mm_min_epi16(divided, largest);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(quantised + k), _mm_packus_epi16(clamped, zero));
      const unsigned lanes = ~static_cast<unsigned>(laneSigns(_mm_cmpeq_epi16(clamped, zero))) & 0xFFu;
      nonZero |= uint64_t{lanes} << k;
    }
    k = end;
    nonZero &= (uint64_t{1} << end) - 1;  // an area ends at 63 at most
  }
  return nonZero;
}

}  // namespace

const CodeListKernels* ssse3CodeListKernels() {
  static constexpr CodeListKernels kSsse3{"ssse3", listNonZeroAcSsse3, quantiseNonZeroAcSsse3};
  return &kSsse3;
}

}  // namespace qav

#else

namespace qav {
const CodeListKernels* ssse3CodeListKernels() { return nullptr; }
}  // namespace qav

#endif
