// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One block's codes: quantising its AC values, counting the bits of their
// codes, and the list of variable-length code words a block is written from.

#include <algorithm>
#include <cstdint>

#include "dv/block_code_list_bits.h"
#include "dv/codec_data.h"
#include "dv/codec_tables.h"
#include "dv/code_list_kernels.h"
#include "dv/segment.h"
#include "dv/vlc.h"

namespace qav {

constexpr int kBlocksPerSegment = kMacroblocksPerSegment * kBlocksPerMacroblock;  // 30
constexpr int kFirstChromaBlock = 4;  // Y0..Y3, then Cr and Cb
constexpr int kMaxAmplitude = 255;    // the largest magnitude a code holds
// Rounding of quantisation, in eighths of the step added to the magnitude
// before the division: 0 truncates toward zero, 4 rounds to the nearest.
constexpr int kTruncate = 0;
constexpr int kRoundToNearest = 4;

inline bool isLuminance(int b) { return b < kFirstChromaBlock; }

// The variable-length codes of one block and its writing state: the words
// (a code, or a code's prefix or main word as buildQuantisedCodeList makes
// them) as one bit string, and where each word starts, for the cuts that
// drop words from the end. The writer copies ranges of the string.
struct BlockCodeList {
  static constexpr int kMaxWords = 128;  // ending with EOB; at most 63 * 2 + 1 are used
  static constexpr int kMaxBits = kMaxWords * 24;  // words are at most 24 bits long
  uint64_t bits[kMaxBits / 64 + 2];  // room for the word past the string (block_code_list_bits.h)
  uint16_t wordStart[kMaxWords + 1];  // of each word in bits; wordStart[end] is where the string ends
  int end = 0;           // one past the last word
  int totalBits = 0;     // bits still to write
  int bitPos = 0;        // where the next bits go into the block's own area
  int freeBits = 0;      // bits left in the block's own area
  bool ownAreaDone = false;  // every word fitted into the own area (first pass)
  int readPos = 0;       // the next bit of `bits` the writer puts

  // An empty list (no words, not even EOB), to be appended to.
  void clear() {
    end = 0;
    totalBits = 0;
    ownAreaDone = false;
    readPos = 0;
    wordStart[0] = 0;
    bits[0] = 0;
  }
  int wordLength(int w) const { return wordStart[w + 1] - wordStart[w]; }
  // Word w's bits, as a word.
  CodeWord word(int w) const {
    const int length = wordLength(w);
    return CodeWord{static_cast<uint32_t>(readBits(bits, wordStart[w], length)), static_cast<uint8_t>(length)};
  }
  // Appends a word (length 1..24) after the last (any words dropped from
  // the end before are gone); totalBits counts it.
  void appendWord(CodeWord w) {
    int count = wordStart[end];
    truncateBits(bits, count);
    appendBits(bits, count, w.bits, w.length);
    wordStart[++end] = static_cast<uint16_t>(count);
    totalBits += w.length;
  }
  // Makes the last word EOB, as a store of kEobCode over it would: totalBits
  // is left to the caller.
  void setLastWordToEob() {
    int count = wordStart[end - 1];
    truncateBits(bits, count);
    appendBits(bits, count, kEobCode.bits, kEobCode.length);
    wordStart[end] = static_cast<uint16_t>(count);
  }
};

// A kept block's decoded code c (BlockRecord::codeBits, codeEnd), as a word.
inline CodeWord decodedCode(const BlockRecord& block, int c) {
  const int start = c > 0 ? block.codeEnd[c - 1] : 0;
  const int length = block.codeEnd[c] - start;
  return CodeWord{static_cast<uint32_t>(readBits(block.codeBits, start, length)), static_cast<uint8_t>(length)};
}

// The whole-block steps (quantiseBlock, blockBits, buildBlockCodeList) are
// what the coder's list-based steps (quantisedBlockBits,
// buildQuantisedCodeList) must equal; the tests hold them to it.
// Divides the AC values (scan order) by their steps; the DC stays.
// roundingEighths: kTruncate or kRoundToNearest (or a dead zone between).
void quantiseBlock(int16_t scan[64], int qno, int classNumber, int roundingEighths = kTruncate);
// Bits of a quantised block's codes, EOB included.
int blockBits(const int16_t scan[64]);
// The non-zero AC values of a block (scan order) as position and magnitude:
// what the bit count at any QNO needs, without the zeros between.
struct NonZeroAc {
  int count = 0;
  int areaEnd[4];        // one past the last entry of each area (areas follow scan order)
  uint64_t negative;     // bit k: entry k is below zero
  uint8_t position[64];  // one spare entry: the list is written without branches
  // Eight more: the SIMD quantiser's last step of eight reads past entry 63
  // (lanes it never counts).
  int32_t magnitude[64 + 8];
};
void listNonZeroAc(const int16_t scan[64], NonZeroAc& out);
// blockBits of the block quantiseBlock would make, without making it.
int quantisedBlockBits(const NonZeroAc& values, int qno, int classNumber, int roundingEighths);
// The same with the steps given (areaSteps of the QNO, class and rounding).
int quantisedBlockBits(const NonZeroAc& values, const AreaSteps& steps);
// The codes of a quantised block, ending with EOB.
void buildBlockCodeList(const int16_t scan[64], BlockCodeList& list);
// quantiseBlock and then buildBlockCodeList, from the non-zero values alone:
// the codes go to list, the quantised AC values (scan order) to scan[1..63].
void buildQuantisedCodeList(const NonZeroAc& values, int qno, int classNumber, int roundingEighths,
                            int16_t scan[64], BlockCodeList& list);
// buildQuantisedCodeList with the quantising done: magnitudes and nonZero as
// the kernel (CodeListKernels::quantiseNonZeroAc) made them from values.
void buildCodeListFromQuantised(const NonZeroAc& values, const uint8_t magnitudes[64 + 8], uint64_t nonZero,
                                int16_t scan[64], BlockCodeList& list);
// The decoded codes of a kept block, ended with EOB: an incomplete block
// keeps what was decoded of it and ends there, as every decoder ended it.
void listDecodedCodes(const BlockRecord& block, BlockCodeList& list);

// ---- inline definitions ----------------------------------------------------

// How quantiseBlock divides each area's values at a QNO and class: QNO 15
// leaves classes 0..2 alone.
inline AreaSteps areaSteps(int qno, int classNumber, int roundingEighths) {
  const bool quantised = qno != 15 || classNumber == 3;
  AreaSteps steps;
  for (int area = 0; area < 4; ++area) {
    steps.shift[area] = quantised ? quantShift(classNumber, qno, area) : 0;
    steps.offset[area] = ((1 << steps.shift[area]) * roundingEighths) >> 3;
  }
  return steps;
}

// In the header: the bit-count memo asks for it at every QNO the searches
// try, and a call across files would keep its sums in memory. The kernel
// quantises every listed value at once; the mask's lowest bit then walks
// the ones left non-zero (a value quantised to zero joins the next run),
// without a test per value.
// The same, keeping the quantised magnitudes (magnitudes, as the kernel
// leaves them) and the mask of those left non-zero (*kept), from which
// buildCodeListFromQuantised makes the block's codes without quantising again.
inline int quantisedBlockBits(const NonZeroAc& values, const AreaSteps& steps, uint8_t magnitudes[64 + 8],
                              uint64_t* kept) {
  uint64_t nonZero = codeListKernels().quantiseNonZeroAc(values, steps, magnitudes);
  *kept = nonZero;
  int bits = kEobBits;
  int last = 0;  // scan position of the previous code (the DC to begin with)
  while (nonZero != 0) {
    const int k = __builtin_ctzll(nonZero);
    nonZero &= nonZero - 1;
    const int position = values.position[k];
    bits += vlcMagnitudeLength(position - last - 1, magnitudes[k]);
    last = position;
  }
  return bits;
}
inline int quantisedBlockBits(const NonZeroAc& values, const AreaSteps& steps) {
  uint8_t magnitudes[64 + 8];
  uint64_t nonZero;
  return quantisedBlockBits(values, steps, magnitudes, &nonZero);
}
inline int quantisedBlockBits(const NonZeroAc& values, int qno, int classNumber, int roundingEighths) {
  return quantisedBlockBits(values, areaSteps(qno, classNumber, roundingEighths));
}

}  // namespace qav
