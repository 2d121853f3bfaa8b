// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Constant tables of 25 Mbit/s DV video coding (data in codec_data.cpp).

#include <cstdint>

namespace qav {

// One entry of the AC code table: `length` bits of `code`, sign bit not
// included. EOB is stored as run -1, amplitude 0.
struct VlcTableEntry {
  int8_t run;
  int8_t amplitude;
  uint16_t code;
  uint8_t length;
};

constexpr int kVlcTableSize = 89;
extern const VlcTableEntry kVlcTable[kVlcTableSize];

// [class][qno][area]: log2 of the quantisation step.
extern const uint8_t kQuantShift[4][16][4];

// First scan position of each AC area, and one past the last (64).
inline constexpr int kAreaStart[5] = {1, 6, 21, 43, 64};

// The area of each scan position (the DC counts as area 0).
struct AreaOfScanPosition {
  uint8_t area[64];
  constexpr AreaOfScanPosition() : area() {
    for (int position = 0; position < 64; ++position) {
      int a = 0;
      while (a < 3 && position >= kAreaStart[a + 1]) ++a;
      area[position] = static_cast<uint8_t>(a);
    }
  }
};
inline constexpr AreaOfScanPosition kAreaOfScanPosition{};
inline constexpr int areaOfScanPosition(int position) { return kAreaOfScanPosition.area[position]; }

}  // namespace qav
