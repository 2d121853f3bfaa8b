// SPDX-License-Identifier: GPL-3.0-or-later
// SSSE3 twin of listNonZeroAcPlain (block_code_list.cpp): eight values at a
// time, the non-zero ones moved together with one byte shuffle chosen by the
// mask of non-zero lanes, instead of a step per value.

#include "dv/code_list_kernels.h"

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
  uint64_t nonZero = 0;  // bit i: scan position i holds a listed value
  for (int c = 0; c < 8; ++c) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scan + 8 * c));
    int mask = ~laneSigns(_mm_cmpeq_epi16(v, zero)) & 0xFF;
    if (c == 0) mask &= 0xFE;  // the DC is not an AC value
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
    nonZero |= uint64_t(static_cast<unsigned>(mask)) << (8 * c);
    count += kCompaction.count[mask];
  }
  for (int area = 0; area < 3; ++area) {
    out.areaEnd[area] = __builtin_popcountll(nonZero & ((uint64_t{1} << kAreaStart[area + 1]) - 1));
  }
  out.areaEnd[3] = count;
  out.count = count;
  out.negative = negative;
}

}  // namespace

const CodeListKernels* ssse3CodeListKernels() {
  static constexpr CodeListKernels kSsse3{"ssse3", listNonZeroAcSsse3};
  return &kSsse3;
}

}  // namespace qav

#else

namespace qav {
const CodeListKernels* ssse3CodeListKernels() { return nullptr; }
}  // namespace qav

#endif
