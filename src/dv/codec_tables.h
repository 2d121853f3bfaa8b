// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Scan orders, quantisation areas and steps of 25 Mbit/s DV, and the one-time
// build of every computed codec table (VLC encode/length tables and the
// transform tables of dv/transform_tables.h).

#include <cassert>
#include <cstdint>

#include "dv/codec_data.h"

namespace qav {

// Builds every computed codec table once per process; thread-safe, later calls
// return at once.
void initCodecTables();

// [dctMode][scan position] -> natural index (8 * vertical + horizontal).
extern const uint8_t kScanToNatural[2][64];
// [dctMode][natural index] -> scan position.
const uint8_t* naturalToScan(int dctMode);
// [dctMode][natural index] -> quantisation area 0..3.
const uint8_t* areaOfIndex(int dctMode);
// [natural index] -> the quantisation step of the index's area at a class
// and QNO, as a factor; 1 for the DC, which is never scaled.
const int16_t* dequantFactors(int dctMode, int classNumber, int qno);
// log2 of the quantisation step; inline, as the QNO search reads it per coefficient.
inline int quantShift(int classNumber, int qno, int area) {
  assert(classNumber >= 0 && classNumber < 4 && qno >= 0 && qno < 16 && area >= 0 && area < 4);
  return kQuantShift[classNumber][qno][area];
}

}  // namespace qav
