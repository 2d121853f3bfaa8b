// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which DV profile a frame is, from its header block (DSF, APT) and the
// VAUX source pack (50/60 flag, STYPE), as a DV demuxer's profile table
// decides it. Only the two 25 Mbit/s profiles are stamped.

#include <cstddef>
#include <cstdint>

namespace qav {

// Bytes the profile reader looks at: header block, two subcode and three VAUX blocks.
constexpr int kDvHeaderProbeBytes = 6 * 80;

struct DvFrameProfile {
  bool headerBlock = false;          // the data starts with the header block of DIF sequence 0
  int videoSystem = 0;               // kVideoSystem525 or kVideoSystem625
  bool dv25 = false;                 // 625/50 4:2:0 (APT 0) or 525/60 4:1:1, STYPE 0
  int16_t sourcePackFieldFlag = -1;  // 0x20 or 0 from the source pack, -1 without one
};

// Reads dv[0 .. kDvHeaderProbeBytes); fewer bytes give no header block.
DvFrameProfile dvFrameProfileOf(const uint8_t* dv, size_t bytes);

// The refusal for a file whose first frame is of another profile.
inline constexpr const char* kNotDv25Line =
    "not 25 Mbit/s DV (IEC 61834 / SMPTE 314M 4:2:0 or 525/60 4:1:1)";

}  // namespace qav
