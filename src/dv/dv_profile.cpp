// SPDX-License-Identifier: GPL-3.0-or-later
#include "dv/dv_profile.h"

#include <ostream>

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

// The row of a header block's DSF and APT and a source pack's STYPE: the
// 25 Mbit/s ones by APT at 625/50 (0 = IEC 61834 4:2:0, else SMPTE 314M
// 4:1:1), the others by system and STYPE alone.
const DvProfile* profileRow(bool system625, int apt, int stype) {
  if (stype == 0) return !system625 ? &kDv525 : apt == 0 ? &kDv625 : &kDvcpro25;
  for (const DvProfile* row : kDvProfiles) {
    if (!row->stamped && row->system625 == system625 && row->stype == stype) return row;
  }
  return nullptr;
}

}  // namespace

DvFrameProfile dvFrameProfileOf(const uint8_t* dv, size_t bytes) {
  DvFrameProfile p;
  if (bytes < static_cast<size_t>(kDvHeaderProbeBytes) || !isFirstHeaderBlock(dv)) return p;
  p.headerBlock = true;
  const bool dsf = (dv[3] & 0x80) != 0;  // DSF: 625/50 when set
  const int apt = dv[4] & 0x07;          // APT: 0 = IEC 61834, else SMPTE 314M
  const int pc3 = sourcePackByte3(dv);
  const int stype = pc3 < 0 ? 0 : (pc3 & 0x1F);  // STYPE: 0 = 25 Mbit/s
  p.sourcePackFieldFlag = static_cast<int16_t>(pc3 < 0 ? -1 : (pc3 & 0x20));
  // Some writers leave DSF clear in 625/50 frames; the source pack's 50/60 flag tells.
  p.system625 = dsf || p.sourcePackFieldFlag == 0x20;
  p.row = profileRow(p.system625, apt, stype);
  return p;
}

std::ostream& operator<<(std::ostream& out, const DvProfile& profile) { return out << profile.name; }

std::string notStampedText(const DvFrameProfile& profile) {
  if (profile.row == nullptr) return std::string("the file is ") + kNotDv25Line;
  return std::string(profile.row->name) +
         " is not stamped: only 25 Mbit/s DV is (525/60 4:1:1, 625/50 4:2:0 and DVCPRO25 625/50 4:1:1)";
}

}  // namespace qav
