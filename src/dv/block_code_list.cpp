// SPDX-License-Identifier: GPL-3.0-or-later
// Quantising a block, counting its bits and listing its codes.

#include "dv/block_code_list.h"

#include "dv/code_list_kernels.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dv/codec_data.h"
#include "dv/codec_tables.h"

namespace qav {

void quantiseBlock(int16_t scan[64], int qno, int classNumber, int roundingEighths) {
  if (qno == 15 && classNumber != 3) return;
  for (int area = 0; area < 4; ++area) {
    const int shift = quantShift(classNumber, qno, area);
    const int offset = ((1 << shift) * roundingEighths) >> 3;
    for (int i = kAreaStart[area]; i < kAreaStart[area + 1]; ++i) {
      // The magnitude is divided so that both signs round alike; the clamp
      // catches a value rounded up past the largest amplitude.
      const int magnitude = std::min((std::abs(int{scan[i]}) + offset) >> shift, kMaxAmplitude);
      scan[i] = static_cast<int16_t>(scan[i] < 0 ? -magnitude : magnitude);
    }
  }
}

int blockBits(const int16_t scan[64]) {
  int bits = kEobBits;
  int run = 0;
  for (int i = 1; i <= kLastScanPosition; ++i) {
    if (scan[i] == 0) {
      ++run;
      continue;
    }
    bits += vlcLength(run, scan[i]);
    run = 0;
  }
  return bits;
}

void listNonZeroAcPlain(const int16_t scan[64], NonZeroAc& out) {
  int count = 0;
  uint64_t negative = 0;
  for (int area = 0; area < 4; ++area) {
    for (int i = kAreaStart[area]; i < kAreaStart[area + 1]; ++i) {
      // Every value is written; only a non-zero one is kept (count moves on).
      const int value = scan[i];
      out.position[count] = static_cast<uint8_t>(i);
      out.magnitude[count] = value < 0 ? -value : value;
      negative |= uint64_t{value < 0} << count;
      count += value != 0;
    }
    out.areaEnd[area] = count;
  }
  out.count = count;
  out.negative = negative;
}

uint64_t quantiseNonZeroAcPlain(const NonZeroAc& values, const AreaSteps& steps, uint8_t quantised[64 + 8]) {
  uint64_t nonZero = 0;
  int k = 0;
  for (int area = 0; area < 4; ++area) {
    const int shift = steps.shift[area];
    const int offset = steps.offset[area];
    for (; k < values.areaEnd[area]; ++k) {
      const int magnitude = std::min((values.magnitude[k] + offset) >> shift, kMaxAmplitude);
      quantised[k] = static_cast<uint8_t>(magnitude);
      nonZero |= uint64_t{magnitude != 0} << k;
    }
  }
  return nonZero;
}

const CodeListKernels& plainCodeListKernels() {
  static constexpr CodeListKernels kPlain{"plain", listNonZeroAcPlain, quantiseNonZeroAcPlain};
  return kPlain;
}

const CodeListKernels& chooseCodeListKernels(const CpuFeatures& cpu, bool forcePlain) {
  const CodeListKernels* simd = ssse3CodeListKernels();
  if (forcePlain || simd == nullptr || !simdKernelsUsable(cpu) || !cpu.ssse3) return plainCodeListKernels();
  return *simd;
}

const CodeListKernels& codeListKernels() {
  // Chosen once, before any frame is coded, and read-only from then on.
  static const CodeListKernels& chosen =
      chooseCodeListKernels(detectCpuFeatures(), plainKernelsForced(std::getenv("QAV_KERNELS")));
  return chosen;
}

void listNonZeroAc(const int16_t scan[64], NonZeroAc& out) { codeListKernels().listNonZeroAc(scan, out); }

namespace {

// The words of `run` zeros and a non-zero value.
void appendCode(BlockCodeList& list, int run, int magnitude, bool negative) {
  const VlcCode code = vlcEncodeMagnitude(run, magnitude);
  if (code.prefix.length > 0) list.appendWord(code.prefix);
  list.appendWord(CodeWord{code.main.bits | (negative ? 1u : 0u), code.main.length});  // sign bit
}

// A code as buildQuantisedCodeList appends it: the bits of both words (the
// prefix, when the code has one, then the main word, whose last bit is the
// sign), their length, the prefix's length and whether it is a word of its
// own; 8 bytes, so that the table's index is shifts alone.
struct ListedCode {
  uint32_t bits;
  uint8_t length;
  uint8_t prefixLength;
  uint8_t prefixWords;  // 0 or 1
};
static_assert(sizeof(ListedCode) == 8, "the table's index is shifts alone");

ListedCode listedCode(int run, int magnitude) {
  const VlcCode code = vlcEncodeMagnitude(run, magnitude);
  return ListedCode{(code.prefix.bits << code.main.length) | code.main.bits,
                    static_cast<uint8_t>(code.prefix.length + code.main.length), code.prefix.length,
                    static_cast<uint8_t>(code.prefix.length > 0 ? 1 : 0)};
}

// listedCode for a magnitude past the table's: rare, and kept out of the
// loop that lists codes so that the loop's state stays in registers.
__attribute__((noinline)) ListedCode longerListedCode(int run, int magnitude) { return listedCode(run, magnitude); }

// The codes of every run and the small magnitudes most values have, with
// their counts at hand, indexed by the step from the previous value's scan
// position (the run plus one), so that no run needs a bounds test. Built on
// the first use, from the VLC tables (built before any block is coded),
// and only read afterwards.
constexpr int kListedMagnitudes = 32;
struct ListedCodeTable {
  ListedCode code[kLastScanPosition + 1][kListedMagnitudes];  // [run + 1][magnitude]; row 0 unused
};

const ListedCodeTable& listedCodeTable() {
  static const ListedCodeTable table = [] {
    ListedCodeTable t{};
    for (int step = 1; step <= kLastScanPosition; ++step) {
      for (int magnitude = 0; magnitude < kListedMagnitudes; ++magnitude) {
        t.code[step][magnitude] = listedCode(step - 1, magnitude);
      }
    }
    return t;
  }();
  return table;
}

}  // namespace

void buildBlockCodeList(const int16_t scan[64], BlockCodeList& list) {
  list.clear();
  int run = 0;
  for (int i = 1; i <= kLastScanPosition; ++i) {
    const int v = scan[i];
    if (v == 0) {
      ++run;
      continue;
    }
    // Quantised values are within the codes' range by construction; the
    // clamp keeps the table read inside the table in release builds too.
    appendCode(list, run, std::min(std::abs(v), kMaxAmplitude), v < 0);
    run = 0;
  }
  list.appendWord(kEobCode);
}

void buildQuantisedCodeList(const NonZeroAc& values, int qno, int classNumber, int roundingEighths,
                            int16_t scan[64], BlockCodeList& list) {
  // As quantisedBlockBits, in two steps: every value quantised at once by
  // the kernel, then the codes of those that stay non-zero.
  uint8_t magnitudes[64 + 8];
  const uint64_t nonZero =
      codeListKernels().quantiseNonZeroAc(values, areaSteps(qno, classNumber, roundingEighths), magnitudes);
  buildCodeListFromQuantised(values, magnitudes, nonZero, scan, list);
}

void buildCodeListFromQuantised(const NonZeroAc& values, const uint8_t magnitudes[64 + 8], uint64_t nonZero,
                                int16_t scan[64], BlockCodeList& list) {
  // The whole block cleared in 16-byte pieces and its DC put back: a few
  // vector stores, where the compiler makes a clear of the 126 bytes after
  // the DC a string instruction, slow to start.
  const int16_t dc = scan[0];
  for (int i = 0; i < 64; i += 8) std::memset(scan + i, 0, sizeof(int16_t) * 8);
  scan[0] = dc;
  // A code for each value that stays non-zero, found from the mask without
  // a test per value. Each code's words go into the string at once, and
  // their ends into wordStart.
  const ListedCodeTable& table = listedCodeTable();
  const uint64_t negative = values.negative;
  BitStringAppender out(list.bits);
  uint16_t* const ends = list.wordStart + 1;  // word w ends where word w + 1 starts
  uint16_t* wordEnd = ends;
  int bits = 0;
  unsigned last = 0;  // scan position of the previous code (the DC to begin with)
  while (nonZero != 0) {
    const unsigned k = static_cast<unsigned>(__builtin_ctzll(nonZero));
    nonZero &= nonZero - 1;
    const unsigned position = values.position[k];
    const unsigned magnitude = magnitudes[k];
    const uint32_t sign = static_cast<uint32_t>(negative >> k) & 1;
    scan[position] = static_cast<int16_t>((magnitude ^ -sign) + sign);
    const unsigned step = position - last;  // 1..63
    last = position;
    ListedCode longer;
    const ListedCode* code = &longer;
    if (magnitude < kListedMagnitudes) {
      code = &table.code[step][magnitude];
    } else {
      longer = longerListedCode(static_cast<int>(step) - 1, static_cast<int>(magnitude));
    }
    out.put(code->bits | sign, code->length);
    // The prefix's end is stored either way; without one the main word's
    // end takes its place.
    *wordEnd = static_cast<uint16_t>(bits + code->prefixLength);
    wordEnd += code->prefixWords;
    bits += code->length;
    *wordEnd++ = static_cast<uint16_t>(bits);
  }
  out.put(kEobCode.bits, kEobCode.length);
  bits += kEobCode.length;
  *wordEnd++ = static_cast<uint16_t>(bits);
  out.finish();
  list.wordStart[0] = 0;
  list.end = static_cast<int>(wordEnd - ends);
  list.totalBits = bits;
  list.ownAreaDone = false;
  list.readPos = 0;
}

void listDecodedCodes(const BlockRecord& block, BlockCodeList& list) {
  // The string as the decoder copied it from the input, and the codes' ends.
  const int count = block.codeCount;
  int bits = count > 0 ? block.codeEnd[count - 1] : 0;
  // Whole arrays: a copy of fixed size is a few vector moves, where one of
  // the used part would be a call (what lies past the codes is overwritten
  // or never read).
  static_assert(sizeof block.codeBits <= sizeof list.bits && sizeof block.codeEnd < sizeof list.wordStart);
  std::memcpy(list.bits, block.codeBits, sizeof block.codeBits);
  truncateBits(list.bits, bits);  // a block whose last codes were cut holds them still
  appendBits(list.bits, bits, kEobCode.bits, kEobCode.length);
  list.wordStart[0] = 0;
  std::memcpy(list.wordStart + 1, block.codeEnd, sizeof block.codeEnd);
  list.wordStart[count + 1] = static_cast<uint16_t>(bits);
  list.end = count + 1;
  list.totalBits = bits;
  list.ownAreaDone = false;
  list.readPos = 0;
}

}  // namespace qav
