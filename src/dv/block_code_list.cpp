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

const CodeListKernels& plainCodeListKernels() {
  static constexpr CodeListKernels kPlain{"plain", listNonZeroAcPlain};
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

void startCodeList(BlockCodeList& list) {
  list.cursor = 0;
  list.end = 0;
  list.totalBits = 0;
  list.ownAreaDone = false;
}

void appendWord(BlockCodeList& list, CodeWord w) {
  list.words[list.end++] = w;
  list.totalBits += w.length;
}

// The words of `run` zeros and a non-zero value.
void appendCode(BlockCodeList& list, int run, int magnitude, bool negative) {
  const VlcCode code = vlcEncodeMagnitude(run, magnitude);
  if (code.prefix.length > 0) appendWord(list, code.prefix);
  appendWord(list, CodeWord{code.main.bits | (negative ? 1u : 0u), code.main.length});  // sign bit
}

}  // namespace

void buildBlockCodeList(const int16_t scan[64], BlockCodeList& list) {
  startCodeList(list);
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
  appendWord(list, kEobCode);
}

void buildQuantisedCodeList(const NonZeroAc& values, int qno, int classNumber, int roundingEighths,
                            int16_t scan[64], BlockCodeList& list) {
  startCodeList(list);
  std::memset(scan + 1, 0, sizeof(int16_t) * 63);
  int last = 0;  // scan position of the previous code (the DC to begin with)
  forEachQuantisedValue(values, qno, classNumber, roundingEighths, [&](int k, int position, int magnitude) {
    if (magnitude == 0) return;  // joins the next run
    const bool negative = (values.negative >> k) & 1;
    scan[position] = static_cast<int16_t>(negative ? -magnitude : magnitude);
    appendCode(list, position - last - 1, magnitude, negative);
    last = position;
  });
  appendWord(list, kEobCode);
}

void listDecodedCodes(const BlockRecord& block, BlockCodeList& list) {
  list.cursor = 0;
  list.end = block.codeCount + 1;
  list.ownAreaDone = false;
  std::memcpy(list.words, block.codes, sizeof(CodeWord) * static_cast<size_t>(block.codeCount));
  list.words[block.codeCount] = kEobCode;
  int bits = kEobCode.length;
  for (int w = 0; w < block.codeCount; ++w) bits += block.codes[w].length;
  list.totalBits = bits;
}

}  // namespace qav
