// SPDX-License-Identifier: GPL-3.0-or-later
// The SHA-NI twins of the plain pair kernels (sha256_pair.cpp).
//
// One SHA-NI stream is bound by the latency of sha256rnds2, so the rounds of
// the two states are interleaved: each waits on its own chain while the other
// issues. A state lives in two registers, ABEF and CDGH, as sha256rnds2 wants
// it; each call of fourRounds consumes four schedule words.

#include "base/cpu_features.h"
#include "undo/sha256_constants.h"
#include "undo/sha256_pair_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

#define QAV_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace qav {
namespace {

struct NiState {
  __m128i abef;
  __m128i cdgh;
};

QAV_SHA_TARGET inline NiState loadState(const uint32_t state[8]) {
  const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  return {_mm_alignr_epi8(cdab, efgh, 8), _mm_blend_epi16(efgh, cdab, 0xF0)};
}

QAV_SHA_TARGET inline void storeState(const NiState& s, uint32_t state[8]) {
  const __m128i feba = _mm_shuffle_epi32(s.abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(s.cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

QAV_SHA_TARGET inline void addState(NiState& s, const NiState& before) {
  s.abef = _mm_add_epi32(s.abef, before.abef);
  s.cdgh = _mm_add_epi32(s.cdgh, before.cdgh);
}

// Schedule words 0..15: the block's big-endian words.
QAV_SHA_TARGET inline void loadMessage(const uint8_t* block, __m128i w[4]) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  for (int i = 0; i < 4; ++i) {
    w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i)), byteSwap);
  }
}

// The next four schedule words from the last sixteen (w[0] oldest); the
// window moves on by four.
QAV_SHA_TARGET inline void nextWords(__m128i w[4]) {
  __m128i next = _mm_sha256msg1_epu32(w[0], w[1]);
  next = _mm_add_epi32(next, _mm_alignr_epi8(w[3], w[2], 4));
  next = _mm_sha256msg2_epu32(next, w[3]);
  w[0] = w[1], w[1] = w[2], w[2] = w[3], w[3] = next;
}

// Four rounds: words and round constants added, two per sha256rnds2.
QAV_SHA_TARGET inline __m128i roundInput(__m128i words, int group) {
  return _mm_add_epi32(words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha256RoundConstants + 4 * group)));
}

QAV_SHA_TARGET inline void fourRounds(NiState& s, __m128i input) {
  s.cdgh = _mm_sha256rnds2_epu32(s.cdgh, s.abef, input);
  s.abef = _mm_sha256rnds2_epu32(s.abef, s.cdgh, _mm_shuffle_epi32(input, 0x0E));
}

QAV_SHA_TARGET void shaNiSame(uint32_t first[8], uint32_t second[8], const uint8_t* blocks, size_t count) {
  NiState a = loadState(first), b = loadState(second);
  for (size_t n = 0; n < count; ++n, blocks += 64) {
    const NiState aBefore = a, bBefore = b;
    __m128i w[4];
    loadMessage(blocks, w);
#pragma GCC unroll 16
    for (int group = 0; group < 16; ++group) {
      if (group >= 4) nextWords(w);
      const __m128i input = roundInput(w[group >= 4 ? 3 : group], group);
      fourRounds(a, input);
      fourRounds(b, input);
    }
    addState(a, aBefore);
    addState(b, bBefore);
  }
  storeState(a, first);
  storeState(b, second);
}

QAV_SHA_TARGET void shaNiTwo(uint32_t first[8], uint32_t second[8], const uint8_t* firstBlocks,
                             const uint8_t* secondBlocks, size_t count) {
  NiState a = loadState(first), b = loadState(second);
  for (size_t n = 0; n < count; ++n, firstBlocks += 64, secondBlocks += 64) {
    const NiState aBefore = a, bBefore = b;
    __m128i wa[4], wb[4];
    loadMessage(firstBlocks, wa);
    loadMessage(secondBlocks, wb);
#pragma GCC unroll 16
    for (int group = 0; group < 16; ++group) {
      if (group >= 4) nextWords(wa), nextWords(wb);
      const int last = group >= 4 ? 3 : group;
      fourRounds(a, roundInput(wa[last], group));
      fourRounds(b, roundInput(wb[last], group));
    }
    addState(a, aBefore);
    addState(b, bBefore);
  }
  storeState(a, first);
  storeState(b, second);
}

}  // namespace

// The kernels need the SHA extensions and the SSSE3 and SSE4.1 shuffles and
// blends.
const Sha256PairKernels* shaNiSha256PairKernels() {
  static constexpr Sha256PairKernels kShaNi{shaNiSame, shaNiTwo};
  static const CpuFeatures cpu = detectCpuFeatures();
  return cpu.sha && cpu.ssse3 && cpu.sse41 ? &kShaNi : nullptr;
}

}  // namespace qav

#else

namespace qav {

const Sha256PairKernels* shaNiSha256PairKernels() { return nullptr; }

}  // namespace qav

#endif
