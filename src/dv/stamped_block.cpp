// SPDX-License-Identifier: GPL-3.0-or-later
// The stamped block's choices: DCT mode, class, and its transform into scan
// order within the ranges the codes can hold.

#include "dv/stamped_block.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dv/block_code_list.h"
#include "dv/codec_data.h"
#include "dv/codec_tables.h"
#include "dv/transform_kernels.h"
#include "dv/transforms.h"

namespace qav {
namespace {

// The largest AC magnitude from the largest and the smallest value, which
// the compiler takes eight at a time (there is no 16-bit magnitude of
// -32768).
int peakAc(const int16_t scan[64]) {
  int16_t highest = 0, lowest = 0;
  for (int i = 1; i < 64; ++i) {
    highest = std::max(highest, scan[i]);
    lowest = std::min(lowest, scan[i]);
  }
  return std::max(int{highest}, -int{lowest});
}

// The AC limit of each scan position at QNO 12, per class: what 8 bits of
// amplitude can code there (the DC's entry is unused).
struct ClassLimits {
  int16_t limit[4][64];
};

ClassLimits workOutClassLimits() {
  ClassLimits t{};
  for (int c = 0; c < 4; ++c)
    for (int i = 1; i < 64; ++i) t.limit[c][i] = static_cast<int16_t>(kMaxAmplitude << quantShift(c, kStampedQno, areaOfScanPosition(i)));
  return t;
}

const ClassLimits& classLimits() {
  static const ClassLimits limits = workOutClassLimits();
  return limits;
}

// Keeps every AC value within what 8 bits of amplitude can code at QNO 12.
// One limit per position, so the compiler clamps eight values at a time.
void clampForQno12(int16_t scan[64], int classNumber) {
  const int16_t* limit = classLimits().limit[classNumber];
  for (int i = 1; i < 64; ++i) scan[i] = std::clamp(scan[i], static_cast<int16_t>(-limit[i]), limit[i]);
}

// A block in pixel form (transposed) to weighted coefficients in scan order,
// with the 9-bit DC field's range kept.
void transformToScan(BlockRecord& block) {
  if (block.dctMode == 0) {
    fdct88(block);
  } else {
    fdct248(block);
  }
  // A 9-bit DC field: keep the mean within what it can hold.
  block.coeff[0] = static_cast<int16_t>(std::clamp(int{block.coeff[0]}, -256, 255));
  toScanOrder(block);
}

}  // namespace

void toScanOrder(BlockRecord& block) {
  const uint8_t* toNatural = kScanToNatural[block.dctMode];
  int16_t scan[64];
  // Unrolled: the loop's own steps cost as much as the moves.
#pragma GCC unroll 16
  for (int k = 0; k < 64; ++k) scan[k] = block.coeff[toNatural[k]];
  std::memcpy(block.coeff, scan, sizeof scan);
}

void prepareStampedLuminance(BlockRecord& block) {
  block.dctMode = decideDctMode(block.coeff);
  transformToScan(block);
  block.classNumber = luminanceClass(peakAc(block.coeff));
  clampForQno12(block.coeff, block.classNumber);
}

void prepareStampedChrominance(BlockRecord& block, int decodedQno) {
  transformToScan(block);
  block.classNumber = widenClassToFit(chrominanceClass(block.classNumber, decodedQno), block.coeff);
  clampForQno12(block.coeff, block.classNumber);
}

int decideDctMode(const int16_t x[64]) {
  const BlockActivity a = transformKernels().activity(x);
  const int v = a.betweenLines + 1, h = a.betweenColumns + 1;
  return (int64_t{v} * 65536) / h > 111411 ? 1 : 0;
}

int luminanceClass(int peak) {
  if (peak > 35) return 3;
  if (peak > 23) return 2;
  if (peak > 11) return 1;
  return 0;
}

int chrominanceClass(int decodedClass, int decodedQno) {
  int decodedSteps = 0;
  for (int a = 0; a < 4; ++a) decodedSteps += quantShift(decodedClass, decodedQno, a);
  for (int c = 3; c > 1; --c) {
    int steps = 0;
    for (int a = 0; a < 4; ++a) steps += quantShift(c, kStampedQno, a);
    if (steps <= decodedSteps) return c;
  }
  return 1;
}

int widenClassToFit(int classNumber, const int16_t scan[64]) {
  auto fits = [&](int c) {
    for (int i = 1; i < 64; ++i) {
      if (std::abs(int{scan[i]}) > (kMaxAmplitude << quantShift(c, kStampedQno, areaOfScanPosition(i))))
        return false;
    }
    return true;
  };
  while (classNumber < 3 && !fits(classNumber)) ++classNumber;
  return classNumber;
}

void areaPeaks(const int16_t scan[64], int peak[4]) {
  for (int area = 0; area < 4; ++area) {
    int p = 0;
    for (int i = kAreaStart[area]; i < kAreaStart[area + 1]; ++i) p = std::max(p, std::abs(int{scan[i]}));
    peak[area] = p;
  }
}

int chromaClassAt(const int decodedShift[4], int qno, const int areaPeak[4]) {
  auto holds = [&](int c) {
    for (int a = 0; a < 4; ++a) {
      if (areaPeak[a] > (kMaxAmplitude << quantShift(c, qno, a))) return false;
    }
    return true;
  };
  auto noCoarser = [&](int c) {
    for (int a = 0; a < 4; ++a)
      if (quantShift(c, qno, a) > decodedShift[a]) return false;
    return true;
  };
  for (int c = 3; c >= 0; --c) {
    if (noCoarser(c) && holds(c)) return c;
  }
  for (int c = 0; c < 3; ++c) {
    if (holds(c)) return c;
  }
  return 3;
}

int chromaClassAt(const int decodedShift[4], int qno, const int16_t scan[64]) {
  int peak[4];
  areaPeaks(scan, peak);
  return chromaClassAt(decodedShift, qno, peak);
}

}  // namespace qav
