// SPDX-License-Identifier: GPL-3.0-or-later
#include "dv/timecode.h"

#include "dv/recording_date.h"

namespace qav {

namespace {

constexpr uint8_t kTimecodePack = 0x13;
constexpr int kPacksPerSubcodeBlock = 6;

// Two BCD digits of byte, the tens masked by tensMask; -1 when a digit is above 9.
int bcdDigits(uint8_t byte, uint8_t tensMask) {
  const int units = byte & 0x0F;
  const int tens = (byte & tensMask) >> 4;
  return units > 9 || tens > 9 ? -1 : units + 10 * tens;
}

}  // namespace

bool readTimecode(const uint8_t* subcode, DvTimecode& timecode) {
  for (const int blockOffset : kSubcodeSearchOffsets) {
    const uint8_t* block = subcode + blockOffset;
    for (int k = 0; k < kPacksPerSubcodeBlock; ++k) {
      const uint8_t* pack = block + 6 + 8 * k;  // PC0 (header), then PC1..PC4
      if (pack[0] != kTimecodePack) continue;
      if (pack[1] == 0xFF && pack[2] == 0xFF && pack[3] == 0xFF && pack[4] == 0xFF) return false;
      // PC1 frames (the colour frame and drop flags above them), PC2 seconds,
      // PC3 minutes, PC4 hours.
      timecode.frames = bcdDigits(pack[1], 0x30);
      timecode.seconds = bcdDigits(pack[2], 0x70);
      timecode.minutes = bcdDigits(pack[3], 0x70);
      timecode.hours = bcdDigits(pack[4], 0x30);
      return timecode.frames >= 0 && timecode.frames < 30 && timecode.seconds >= 0 && timecode.seconds <= 59 &&
             timecode.minutes >= 0 && timecode.minutes <= 59 && timecode.hours >= 0 && timecode.hours <= 23;
    }
  }
  return false;
}

}  // namespace qav
