// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The time code of a DV frame: the subcode's time code pack (0x13), the
// tape position a deck shows, hours:minutes:seconds:frames.

#include <cstdint>

namespace qav {

struct DvTimecode {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int frames = 0;
};

// The first time code pack in SC0 and SC1 of DIF sequences 0 and 6. subcode
// points at DV frame data + 80 and spans kSubcodeSearchSpan bytes (as for
// readRecordingDateTime). False when there is none, it is unset (all ones)
// or a digit is no BCD digit or out of range.
bool readTimecode(const uint8_t* subcode, DvTimecode& timecode);

}  // namespace qav
