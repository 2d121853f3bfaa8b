// SPDX-License-Identifier: GPL-3.0-or-later
#include "dv/codec_tables.h"

#include <cassert>
#include <mutex>

#include "dv/codec_data.h"
#include "dv/transform_tables.h"
#include "dv/vlc.h"

namespace qav {
namespace {

// Derives lookup tables from the constant scan orders and step shifts, and hands out pointers into
// them. initCodecTables must have run before an accessor's result is read, since these arrays hold
// zeros until then.
uint8_t gNaturalToScan[2][64];
uint8_t gAreaOfIndex[2][64];
int16_t gDequantFactors[2][4][16][64];  // [dctMode][class][qno][natural index]

void buildScanTables() {
  for (int mode = 0; mode < 2; ++mode) {
    for (int position = 0; position < 64; ++position) {
      const int index = kScanToNatural[mode][position];
      // Inverts the scan order: the index found at a position gets that position back.
      gNaturalToScan[mode][index] = static_cast<uint8_t>(position);
      gAreaOfIndex[mode][index] = static_cast<uint8_t>(areaOfScanPosition(position));
    }
  }
}

void buildDequantFactors() {
  for (int mode = 0; mode < 2; ++mode) {
    for (int c = 0; c < 4; ++c) {
      for (int qno = 0; qno < 16; ++qno) {
        int16_t* factor = gDequantFactors[mode][c][qno];
        for (int index = 0; index < 64; ++index) {
          // The table holds log2 of the step, so a shift of 3 becomes the factor 8.
          factor[index] = static_cast<int16_t>(1 << kQuantShift[c][qno][gAreaOfIndex[mode][index]]);
        }
        // Replaces the area 0 step that the loop gave the DC.
        factor[0] = 1;
      }
    }
  }
}

}  // namespace

void initCodecTables() {
  static std::once_flag once;
  std::call_once(once, [] {
    buildTransformTables();
    buildVlcTables();
    buildScanTables();
    // Must follow buildScanTables: it reads gAreaOfIndex, which would otherwise put each index in
    // area 0.
    buildDequantFactors();
  });
}

const uint8_t* naturalToScan(int dctMode) {
  assert(dctMode == 0 || dctMode == 1);
  return gNaturalToScan[dctMode];
}

const uint8_t* areaOfIndex(int dctMode) {
  assert(dctMode == 0 || dctMode == 1);
  return gAreaOfIndex[dctMode];
}

const int16_t* dequantFactors(int dctMode, int classNumber, int qno) {
  assert((dctMode == 0 || dctMode == 1) && classNumber >= 0 && classNumber < 4 && qno >= 0 && qno < 16);
  return gDequantFactors[dctMode][classNumber][qno];
}

}  // namespace qav
