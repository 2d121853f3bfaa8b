// SPDX-License-Identifier: GPL-3.0-or-later
#include "dv/dv_profile.h"

#include "dv/video_system.h"

namespace qav {

namespace {

// The three VAUX blocks of DIF sequence 0 and their packs.
constexpr int kVauxBlockOffsets[3] = {3 * kDifBlockBytes, 4 * kDifBlockBytes, 5 * kDifBlockBytes};
constexpr int kPacksPerVauxBlock = 15;
constexpr int kVauxPackBytes = 5;
constexpr uint8_t kSourcePack = 0x60;

// Header block ID: SCT (3 bits) 0, DIF sequence number 0, DIF block number 0.
bool isFirstHeaderBlock(const uint8_t* dv) { return (dv[0] >> 5) == 0 && (dv[1] >> 4) == 0 && dv[2] == 0; }

// PC3 of the first VAUX source pack, or -1 when the frame carries none.
int sourcePackByte3(const uint8_t* dv) {
  for (int block : kVauxBlockOffsets) {
    for (int k = 0; k < kPacksPerVauxBlock; ++k) {
      const uint8_t* pack = dv + block + 3 + kVauxPackBytes * k;
      if (pack[0] == kSourcePack) return pack[3];
    }
  }
  return -1;
}

}  // namespace

DvFrameProfile dvFrameProfileOf(const uint8_t* dv, size_t bytes) {
  DvFrameProfile p;
  if (bytes < static_cast<size_t>(kDvHeaderProbeBytes) || !isFirstHeaderBlock(dv)) return p;
  p.headerBlock = true;
  const bool dsf = (dv[3] & 0x80) != 0;   // DSF: 625/50 when set
  const int apt = dv[4] & 0x07;           // APT: 0 = IEC 61834 4:2:0 for 625/50
  const int pc3 = sourcePackByte3(dv);
  const int stype = pc3 < 0 ? 0 : (pc3 & 0x1F);  // STYPE: 0 = 25 Mbit/s
  p.sourcePackFieldFlag = static_cast<int16_t>(pc3 < 0 ? -1 : (pc3 & 0x20));
  // Some writers leave DSF clear in 625/50 frames; the source pack's 50/60 flag tells.
  p.videoSystem = (dsf || p.sourcePackFieldFlag == 0x20) ? kVideoSystem625 : kVideoSystem525;
  p.dv25 = stype == 0 && (p.videoSystem == kVideoSystem525 || apt == 0);
  return p;
}

}  // namespace qav
