// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the frames of one file have told so far: their DV profile and the
// recording date and time of the latest frame read. The date/time readers,
// the frame reader's pre-scan and the stamping state (stamp/stamp_context.h)
// share it.

#include <cstdint>
#include <ctime>

#include "dv/dv_profile.h"

namespace qav {

// A frame's adjusted recording date and time (tm_yday and tm_isdst stay -1).
using RecordingDateTime = std::tm;

struct FrameContext {
  const DvProfile* profile = nullptr;  // a stamped profile's row; nullptr = not known yet
  int16_t sourcePackFieldFlag = 0;
  uint32_t prevTimeKey = 0xFFFFFFFFu;
  uint32_t timeKey = 0;
  int32_t prevDateKey = -1;
  int32_t dateKey = 0;
  bool dateFound = false;
  RecordingDateTime recording = makeEmptyRecording();
  bool timeFound = false;
  bool epochDefault = false;  // the latest valid pair was dated 1 January 70 (isEpochDefaultDate)
  int32_t frameInSecond = 0;

  // The row the frame arithmetic uses: 525/60's until the profile is known.
  const DvProfile& dvProfile() const { return profile != nullptr ? *profile : kDv525; }

  static RecordingDateTime makeEmptyRecording() {
    RecordingDateTime r{};
    r.tm_yday = -1;
    r.tm_isdst = -1;
    return r;
  }
};

}  // namespace qav
